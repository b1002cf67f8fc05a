#include "simulated_arm.h"

#include <numeric_toolbox/MathFunctions.h>

#include <algorithm>
#include <chrono>

namespace motion_playback_test
{

typedef numeric_toolbox::MathFunctions MF;

SimulatedArm::SimulatedArm(bool positionMode, double maxSpeed)
  : positionMode(positionMode), maxSpeed(maxSpeed), stop(false), thread(&SimulatedArm::run, this)
{
}

SimulatedArm::~SimulatedArm()
{
  stop = true;
  thread.join();
}

void SimulatedArm::place(const std::vector<float>& angles)
{
  boost::mutex::scoped_lock lock(state.lock);
  state.currentAngles = angles;
  state.targetPos = angles;
  state.targetVel.assign(angles.size(), 0);
  state.currentVels.assign(angles.size(), 0);
}

std::vector<float> SimulatedArm::angles()
{
  boost::mutex::scoped_lock lock(state.lock);
  return state.currentAngles;
}

std::vector<float> SimulatedArm::targetPositions()
{
  boost::mutex::scoped_lock lock(state.lock);
  return state.targetPos;
}

std::vector<float> SimulatedArm::targetVelocities()
{
  boost::mutex::scoped_lock lock(state.lock);
  return state.targetVel;
}

void SimulatedArm::run()
{
  typedef std::chrono::steady_clock Clock;
  Clock::time_point last = Clock::now();
  while (!stop)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;

    boost::mutex::scoped_lock lock(state.lock);
    const size_t n = std::min({ state.currentAngles.size(), state.currentVels.size(), state.targetPos.size(),
                                state.targetVel.size() });
    for (size_t k = 0; k < n; ++k)
    {
      double step;
      if (positionMode)
      {
        const double maxStep = maxSpeed * dt;
        step = std::max(-maxStep, std::min(maxStep, MF::angleDistance(state.currentAngles[k], state.targetPos[k])));
      }
      else
      {
        step = state.targetVel[k] * dt;
      }
      state.currentAngles[k] = MF::capToPI(state.currentAngles[k] + step);
      state.currentVels[k] = dt > 0 ? step / dt : 0;
    }
  }
}

}  // namespace motion_playback_test
