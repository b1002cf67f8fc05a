#ifndef SIM_HOST_TESTING_MOTOR_PLAYBACK_H
#define SIM_HOST_TESTING_MOTOR_PLAYBACK_H

#include <map>
#include <string>
#include <vector>

#include <gazebo/physics/PhysicsTypes.hh>
#include <ignition/math/Pose3.hh>

#include <sim_host_testing/test_world.h>

namespace sim_host
{

/// From `time` (simulated seconds) on, the joint's motor drives it at `velocity` with at most `maxEffort`.
struct MotorCommand
{
  double time;
  std::string joint;
  double velocity;
  double maxEffort;
};

/// Every joint's position and every link's pose of one model, by name.
struct ModelState
{
  std::map<std::string, double> joints;
  std::map<std::string, ignition::math::Pose3d> links;
};

/// The largest differences between two states of one model, and where they are.
struct StateDifference
{
  double joint = 0.0;  ///< rad
  std::string worstJoint;
  double position = 0.0;  ///< m, of a link's origin
  double rotation = 0.0;  ///< rad, of a link's frame
  std::string worstLink;
};

ModelState modelState(const gazebo::physics::ModelPtr& model);
StateDifference compareStates(const ModelState& a, const ModelState& b);

/**
 * Steps the world for `duration` of simulated time, setting each command's
 * motor once its time has come (commands in time order), and gives the
 * model's state at the end: the same commands on two worlds of the same
 * bodies should end in the same state.
 */
ModelState playMotorCommands(TestWorld& world, const std::string& model, const std::vector<MotorCommand>& commands,
                             double duration);

}  // namespace sim_host

#endif  // SIM_HOST_TESTING_MOTOR_PLAYBACK_H
