// The owner's side of the shared trajectory state, standing in for the arm:
// every millisecond it moves the current angles toward the position
// targets, or integrates the velocity targets, under the value mutex.
#ifndef MOTION_PLAYBACK_TEST_SIMULATED_ARM_H
#define MOTION_PLAYBACK_TEST_SIMULATED_ARM_H

#include <atomic>
#include <thread>
#include <vector>

#include "server_probe.h"

namespace motion_playback_test
{

class SimulatedArm
{
public:
  /// `maxSpeed`: rad/s at which position targets are approached.
  SimulatedArm(bool positionMode, double maxSpeed = 2.0);
  ~SimulatedArm();

  SimulatedArm(const SimulatedArm&) = delete;
  SimulatedArm& operator=(const SimulatedArm&) = delete;

  /// Puts the arm at `angles` and makes them the position targets too.
  void place(const std::vector<float>& angles);
  std::vector<float> angles();
  std::vector<float> targetPositions();
  std::vector<float> targetVelocities();

  SharedState state;

private:
  void run();

  const bool positionMode;
  const double maxSpeed;
  std::atomic<bool> stop;
  std::thread thread;
};

}  // namespace motion_playback_test

#endif  // MOTION_PLAYBACK_TEST_SIMULATED_ARM_H
