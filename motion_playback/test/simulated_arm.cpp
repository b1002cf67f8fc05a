/*
 * Runs a thread that plays the arm: about once a millisecond it reads the shared targets, moves
 * the joints and writes back their angles and velocities. The other methods are called from the
 * test's thread and meet the loop only through the mutex in `state`, which also guards the limits
 * and the recorded changes. Getters therefore return copies, each consistent in itself, but two
 * calls in a row may see different steps.
 */
#include "simulated_arm.h"

#include <numeric_toolbox/MathFunctions.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace motion_playback_test
{

typedef numeric_toolbox::MathFunctions MF;

// The thread member is declared last, so it starts only after everything run() reads has been
// initialised; moving it up in the class would let the loop use unbuilt members.
SimulatedArm::SimulatedArm(bool positionMode, double maxSpeed, double lag)
  : positionMode(positionMode)
  , maxSpeed(maxSpeed)
  , lag(lag)
  , lower(NUM_JOINTS, -std::numeric_limits<float>::infinity())
  , upper(NUM_JOINTS, std::numeric_limits<float>::infinity())
  , started(std::chrono::steady_clock::now())
  , stepCount(0)
  , stop(false)
  , thread(&SimulatedArm::run, this)
{
}

SimulatedArm::~SimulatedArm()
{
  // Must come before join(), or the loop would not end; destroying a thread that was not joined
  // would terminate the program.
  stop = true;
  thread.join();
}

void SimulatedArm::place(const std::vector<float>& angles)
{
  boost::mutex::scoped_lock lock(state.lock);
  state.currentAngles = angles;
  // Without this the arm would set off towards its former targets at the next step.
  state.targetPos = angles;
  state.targetVel.assign(angles.size(), 0);
  state.currentVels.assign(angles.size(), 0);
}

void SimulatedArm::displace(int k, float delta)
{
  boost::mutex::scoped_lock lock(state.lock);
  state.currentAngles[k] = MF::capToPI(state.currentAngles[k] + delta);
}

void SimulatedArm::limit(int k, float lowerLimit, float upperLimit)
{
  boost::mutex::scoped_lock lock(state.lock);
  lower[k] = lowerLimit;
  upper[k] = upperLimit;
}

std::vector<float> SimulatedArm::angles()
{
  boost::mutex::scoped_lock lock(state.lock);
  return state.currentAngles;
}

std::vector<float> SimulatedArm::velocities()
{
  boost::mutex::scoped_lock lock(state.lock);
  return state.currentVels;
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

std::vector<TargetChange> SimulatedArm::targetChanges()
{
  boost::mutex::scoped_lock lock(state.lock);
  return changes;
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
    // The first step records the initial targets, so entry 0 is no change made by the server.
    // Targets replaced twice between two steps leave only the later value.
    if (changes.empty() || changes.back().positions != state.targetPos ||
        changes.back().velocities != state.targetVel)
      changes.push_back({ std::chrono::duration<double>(now - started).count(), state.targetPos, state.targetVel });

    // The shortest length bounds the loop, so a vector that was assigned another size is not read
    // past its end.
    const size_t n = std::min({ state.currentAngles.size(), state.currentVels.size(), state.targetPos.size(),
                                state.targetVel.size(), lower.size() });
    // Stays below 1 however late the thread wakes, so a long step cannot overshoot the commanded
    // velocity. With dt 0.001 and lag 0.05 it is about 0.02.
    const double approach = 1 - std::exp(-dt / lag);
    for (size_t k = 0; k < n; ++k)
    {
      double commanded = state.targetVel[k];
      if (positionMode)
      {
        const double distance = MF::angleDistance(state.currentAngles[k], state.targetPos[k]);
        // With lag 0.05 the factor is 5: 0.1 rad gives 0.5 rad/s, while 1 rad gives 5 and is cut
        // to a maxSpeed of 2.
        commanded = std::max(-maxSpeed, std::min(maxSpeed, distance / (4 * lag)));
      }
      double velocity = state.currentVels[k] + (commanded - state.currentVels[k]) * approach;
      double angle = state.currentAngles[k] + velocity * dt;
      // Tested before the angle is wrapped, so a step across PI cannot slip past a limit by
      // changing sign.
      if (angle <= lower[k] || angle >= upper[k])
      {
        angle = std::max<double>(lower[k], std::min<double>(upper[k], angle));
        velocity = 0;
      }
      state.currentAngles[k] = MF::capToPI(angle);
      state.currentVels[k] = velocity;
    }
    ++stepCount;
  }
}

}  // namespace motion_playback_test
