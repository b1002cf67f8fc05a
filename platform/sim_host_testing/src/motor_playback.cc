/*
 * Plays timed motor commands on a model and measures how far two end states lie apart.
 * playMotorCommands interleaves commands with single world steps and finishes with a modelState
 * snapshot; compareStates reduces two such snapshots to their largest differences. Snapshots hold
 * plain values keyed by name, so they can be compared after their worlds are gone.
 */
#include <sim_host_testing/motor_playback.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <gazebo/physics/physics.hh>

namespace sim_host
{

ModelState modelState(const gazebo::physics::ModelPtr& model)
{
  ModelState state;
  // Joints without a degree of freedom, such as fixed ones, are left out; for the others only axis
  // 0 is recorded.
  for (const auto& joint : model->GetJoints())
    if (joint->DOF() > 0)
      state.joints[joint->GetName()] = joint->Position(0);
  for (const auto& link : model->GetLinks())
    state.links[link->GetName()] = link->WorldPose();
  return state;
}

StateDifference compareStates(const ModelState& a, const ModelState& b)
{
  // With equal sizes, looping over a alone covers both states; a name that b lacks makes at()
  // throw std::out_of_range.
  if (a.joints.size() != b.joints.size() || a.links.size() != b.links.size())
    throw std::runtime_error("the states are of different models");
  StateDifference difference;
  for (const auto& joint : a.joints)
  {
    const double d = std::fabs(joint.second - b.joints.at(joint.first));
    // Using >= names a joint even when every difference is zero.
    if (d >= difference.joint)
    {
      difference.joint = d;
      difference.worstJoint = joint.first;
    }
  }
  for (const auto& link : a.links)
  {
    const ignition::math::Pose3d& other = b.links.at(link.first);
    const double position = link.second.Pos().Distance(other.Pos());
    // The angle of the rotation from one frame to the other.
    const double w = std::min(1.0, std::fabs((link.second.Rot().Inverse() * other.Rot()).W()));
    // A quaternion and its negative are the same rotation, hence fabs; min keeps rounding above 1
    // from turning acos into NaN. A quarter turn has w = 0.7071, giving 1.571 rad.
    const double rotation = 2.0 * std::acos(w);
    if (position >= difference.position || rotation >= difference.rotation)
      difference.worstLink = link.first;
    difference.position = std::max(difference.position, position);
    difference.rotation = std::max(difference.rotation, rotation);
  }
  return difference;
}

ModelState playMotorCommands(TestWorld& world, const std::string& modelName, const std::vector<MotorCommand>& commands,
                             double duration)
{
  const gazebo::physics::ModelPtr model = world.model(modelName);
  const double start = world.simTime();
  std::size_t next = 0;
  while (world.simTime() - start < duration - 1e-9)
  {
    // Times count from the call, not from the world's zero. A command at 0.5 is set before the
    // step that leaves 0.5, and 1e-9 absorbs rounding in the summed step times.
    for (; next < commands.size() && commands[next].time <= world.simTime() - start + 1e-9; ++next)
    {
      const MotorCommand& command = commands[next];
      const gazebo::physics::JointPtr joint = model->GetJoint(command.joint);
      if (!joint)
        throw std::runtime_error("the model has no joint " + command.joint);
      joint->SetParam("fmax", 0, command.maxEffort);
      joint->SetParam("vel", 0, command.velocity);
    }
    world.step();
  }
  return modelState(model);
}

}  // namespace sim_host
