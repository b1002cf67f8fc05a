/*
 * A model presents its record of links, joints and plugins, and derives its own motion from the
 * first link, since it has no engine body of its own. Its plugins are destroyed at the latest with
 * the model itself.
 */
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include "../pose_math.h"
#include "../world/records.h"

namespace gazebo
{
namespace physics
{

Model::Model(WorldPtr world, std::shared_ptr<sim_host::detail::ModelRecord> record)
  : Entity(BasePtr()), record_(std::move(record))
{
  // A model is the root of its object tree, so its scoped name is its plain name, and the world
  // has to be handed over explicitly.
  AddType(MODEL);
  SetWorld(world);
}

Model::~Model() { DestroyPlugins(); }

ignition::math::Pose3d Model::WorldPose() const
{
  // The offset is the model frame seen from the first link: a link at (0, 0, 1) with offset (0, 0,
  // -1) puts the model at the origin. Without links it serves as the world pose itself.
  if (record_->links.empty())
    return record_->canonicalOffset;
  return sim_host::detail::compose(record_->links.front()->WorldPose(), record_->canonicalOffset);
}

ignition::math::Vector3d Model::WorldLinearVel() const
{
  return record_->links.empty() ? ignition::math::Vector3d::Zero : record_->links.front()->WorldLinearVel();
}

ignition::math::AxisAlignedBox Model::BoundingBox() const
{
  ignition::math::AxisAlignedBox box;
  for (const auto& link : record_->links)
    box.Merge(link->BoundingBox());
  return box;
}

bool Model::IsStatic() const { return record_->isStatic; }
const Link_V& Model::GetLinks() const { return record_->links; }
const Joint_V& Model::GetJoints() const { return record_->joints; }
unsigned int Model::GetJointCount() const { return static_cast<unsigned int>(record_->joints.size()); }
JointControllerPtr Model::GetJointController() const { return record_->jointController; }

LinkPtr Model::GetLink(const std::string& name) const
{
  for (const auto& link : record_->links)
    if (link->GetName() == name || link->GetScopedName() == name)
      return link;
  return LinkPtr();
}

JointPtr Model::GetJoint(const std::string& name) const
{
  for (const auto& joint : record_->joints)
    if (joint->GetName() == name || joint->GetScopedName() == name)
      return joint;
  return JointPtr();
}

unsigned int Model::GetPluginCount() const
{
  std::lock_guard<std::mutex> lock(record_->pluginsMutex);
  return static_cast<unsigned int>(record_->plugins.size());
}

void Model::DestroyPlugins()
{
  std::vector<std::unique_ptr<ModelPlugin>> plugins;
  {
    std::lock_guard<std::mutex> lock(record_->pluginsMutex);
    // The list is emptied under the lock but destroyed after it, since a plugin destructor that
    // asks for GetPluginCount would otherwise block on the same mutex. A second call finds nothing
    // left to destroy.
    plugins.swap(record_->plugins);
  }
  // Destroys from the back, so a plugin goes before those listed ahead of it.
  while (!plugins.empty())
    plugins.pop_back();
  // The names are given up after the plugins are gone, so they stay claimed while a plugin may
  // still serve them.
  record_->servedNames.release();
}

}  // namespace physics
}  // namespace gazebo
