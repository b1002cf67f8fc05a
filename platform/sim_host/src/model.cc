/*
 * Answers for a whole model by asking its links: pose and velocity come from the first link, and
 * the bounding box merges those of all links. It also finds links and joints by plain or scoped
 * name and tears down the model's plugins.
 */
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include "ode_math.h"

namespace gazebo
{
namespace physics
{

Model::Model(WorldPtr world, const std::string& name) : Entity(BasePtr())
{
  AddType(MODEL);
  SetName(name);
  SetWorld(world);
}

Model::~Model() { DestroyPlugins(); }

ignition::math::Pose3d Model::WorldPose() const
{
  // The offset undoes the first link's own pose within the model: for a link at height 1 in the
  // model it is -1, so that link at world height 3 puts the model at 2. Without links the offset
  // is the world pose itself.
  if (links_.empty())
    return canonicalOffset_;
  return sim_host::detail::compose(links_.front()->WorldPose(), canonicalOffset_);
}

ignition::math::Vector3d Model::WorldLinearVel() const
{
  return links_.empty() ? ignition::math::Vector3d::Zero : links_.front()->WorldLinearVel();
}

ignition::math::AxisAlignedBox Model::BoundingBox() const
{
  ignition::math::AxisAlignedBox box;
  for (const auto& link : links_)
    box.Merge(link->BoundingBox());
  return box;
}

LinkPtr Model::GetLink(const std::string& name) const
{
  for (const auto& link : links_)
    if (link->GetName() == name || link->GetScopedName() == name)
      return link;
  return LinkPtr();
}

JointPtr Model::GetJoint(const std::string& name) const
{
  for (const auto& joint : joints_)
    if (joint->GetName() == name || joint->GetScopedName() == name)
      return joint;
  return JointPtr();
}

unsigned int Model::GetPluginCount() const
{
  std::lock_guard<std::mutex> lock(pluginsMutex_);
  return static_cast<unsigned int>(plugins_.size());
}

void Model::DestroyPlugins()
{
  // Plugins are moved out under the lock and destroyed after its release, from the back of the
  // list, so a plugin's destructor may call GetPluginCount without deadlocking.
  std::vector<std::unique_ptr<ModelPlugin>> plugins;
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    plugins.swap(plugins_);
  }
  while (!plugins.empty())
    plugins.pop_back();
}

}  // namespace physics
}  // namespace gazebo
