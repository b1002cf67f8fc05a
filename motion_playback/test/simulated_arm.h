// The owner's side of the shared trajectory state, standing in for the arm:
// every millisecond, under the value mutex, it moves each joint with
// inertia (its velocity follows the commanded one as a first-order lag)
// towards the position targets, or at the velocity targets, within the
// joint's limits, and records every change of the targets.
#ifndef MOTION_PLAYBACK_TEST_SIMULATED_ARM_H
#define MOTION_PLAYBACK_TEST_SIMULATED_ARM_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "server_probe.h"

namespace motion_playback_test
{

/// The targets as the arm found them changed, `seconds` after the arm started.
struct TargetChange
{
  double seconds;
  std::vector<float> positions, velocities;
};

class SimulatedArm
{
public:
  /**
   * `maxSpeed`: rad/s at which position targets are approached at most.
   * `lag`: time constant (s) of the velocity's approach to the commanded
   * one; in position mode the commanded velocity is the remaining distance
   * times 1 / (4 `lag`), so that the arm comes to its target without overshoot.
   */
  SimulatedArm(bool positionMode, double maxSpeed = 2.0, double lag = 0.05);
  ~SimulatedArm();

  SimulatedArm(const SimulatedArm&) = delete;
  SimulatedArm& operator=(const SimulatedArm&) = delete;

  /// Puts the arm at rest at `angles` and makes them the position targets too.
  void place(const std::vector<float>& angles);
  /// Moves joint `k` by `delta` at once, keeping its velocity.
  void displace(int k, float delta);
  /// Joint `k` stays within [lower, upper]; it stops at a limit.
  void limit(int k, float lower, float upper);

  std::vector<float> angles();
  std::vector<float> velocities();
  std::vector<float> targetPositions();
  std::vector<float> targetVelocities();
  std::vector<TargetChange> targetChanges();
  /// Steps the arm has made so far: its own clock, for waits on what it does meanwhile.
  uint64_t steps() const { return stepCount; }

  SharedState state;

private:
  void run();

  const bool positionMode;
  const double maxSpeed;
  const double lag;
  std::vector<float> lower, upper;
  std::vector<TargetChange> changes;
  const std::chrono::steady_clock::time_point started;
  std::atomic<uint64_t> stepCount;
  std::atomic<bool> stop;
  std::thread thread;
};

}  // namespace motion_playback_test

#endif  // MOTION_PLAYBACK_TEST_SIMULATED_ARM_H
