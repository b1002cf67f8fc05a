/*
 * Drives gazebo's PID controller with short sequences of error and time step and compares the
 * command it returns with values worked out by hand. The expected values fix the sign convention:
 * the command is the negated sum of the proportional, integral and derivative terms. A second test
 * checks that Init clears what earlier updates built up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <gazebo/common/PID.hh>

namespace
{

using gazebo::common::PID;

struct Step
{
  double error;
  double dt;
};

struct PidCase
{
  const char* what;
  PID pid;
  std::vector<Step> steps;
  // Only the command of the last step is compared; the steps before it just build up the integral
  // and the last error.
  double lastCommand;
};

TEST(PID, commandFollowsTheContract)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<PidCase> cases = {
      {"proportional", PID(2, 0, 0), {{0.5, 0.1}}, -1.0},
      {"integral grows by i*dt*e", PID(0, 1, 0, 10, -10), {{1, 0.5}, {1, 0.5}}, -1.0},
      {"integral clamped to iMax", PID(0, 1, 0, 0.3, -0.3), {{1, 1}}, -0.3},
      {"integral clamped to iMin", PID(0, 1, 0, 0.3, -0.3), {{-1, 1}}, 0.3},
      {"iMax = iMin = 0 switches the integral off", PID(0, 1, 0, 0, 0), {{1, 1}}, 0.0},
      {"iMax < iMin leaves the integral unclamped", PID(0, 1, 0, -1, 1), {{1, 5}}, -5.0},
      {"derivative of the error", PID(0, 0, 1), {{1, 0.5}, {2, 0.5}}, -2.0},
      {"command clamped to cmdMax", PID(10, 0, 0, 0, 0, 1, -1), {{-1, 0.1}}, 1.0},
      {"command clamped to cmdMin", PID(10, 0, 0, 0, 0, 1, -1), {{1, 0.1}}, -1.0},
      {"a zero cmdMax is no bound", PID(10, 0, 0, 0, 0, 0, -1), {{-1, 0.1}}, 10.0},
      {"a zero cmdMin is no bound", PID(10, 0, 0, 0, 0, 1, 0), {{1, 0.1}}, -10.0},
      {"zero dt returns 0", PID(1, 1, 1, 10, -10), {{1, 0}}, 0.0},
      // The skipped step must not count as the last error: de/dt = (3 - 1) / 1.
      {"zero dt changes no state", PID(0, 0, 1), {{1, 1}, {5, 0}, {3, 1}}, -2.0},
      {"non-finite error returns 0", PID(1, 0, 0), {{nan, 0.1}}, 0.0},
      {"infinite error changes no state", PID(0, 0, 1),
       {{1, 1}, {std::numeric_limits<double>::infinity(), 1}, {3, 1}}, -2.0},
  };
  // Copied by value because Update changes the controller and cases is const.
  for (PidCase c : cases)
  {
    double command = 0.0;
    for (const Step& step : c.steps)
      command = c.pid.Update(step.error, step.dt);
    EXPECT_NEAR(command, c.lastCommand, 1e-12) << c.what;
  }
}

TEST(PID, initResetsTheState)
{
  PID pid(0, 1, 0, 10, -10);
  pid.Update(1, 1);
  // The first update leaves an integral of 1, so without this reset the next command would be -2
  // instead of -1.
  pid.Init(0, 1, 0, 10, -10);
  EXPECT_DOUBLE_EQ(pid.Update(1, 1), -1.0);
  EXPECT_DOUBLE_EQ(pid.GetCmd(), -1.0);
  EXPECT_DOUBLE_EQ(pid.GetIGain(), 1.0);
}

}  // namespace
