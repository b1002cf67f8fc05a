#ifndef GAZEBO_PHYSICS_MODEL_HH
#define GAZEBO_PHYSICS_MODEL_HH

#include <memory>
#include <string>
#include <vector>

#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/Entity.hh>

namespace gazebo
{
namespace physics
{

/**
 * A model of the world: links, joints and plugins, all fixed after load
 * (children such as a joint controller may be added later). Its links and
 * joints are its children; so is anything a plugin adds with AddChild.
 */
class Model : public Entity
{
public:
  Model(WorldPtr world, const std::string& name);
  ~Model() override;

  /// Pose of the model frame (where it was placed, moved with its canonical link).
  ignition::math::Pose3d WorldPose() const override;
  ignition::math::Vector3d WorldLinearVel() const override;
  ignition::math::AxisAlignedBox BoundingBox() const override;

  bool IsStatic() const { return static_; }

  /// In declaration order.
  const Link_V& GetLinks() const { return links_; }
  LinkPtr GetLink(const std::string& name) const;
  /// In declaration order.
  const Joint_V& GetJoints() const { return joints_; }
  unsigned int GetJointCount() const { return static_cast<unsigned int>(joints_.size()); }
  /// The joint of this name or scoped name ("model::joint"), or empty.
  JointPtr GetJoint(const std::string& name) const;

  /// The model's default joint controller, made when the model is loaded.
  JointControllerPtr GetJointController() const { return jointController_; }

  /// Number of model plugins loaded on this model.
  unsigned int GetPluginCount() const;

  /// Destroys the model's plugins, last loaded first. Called by the host.
  void DestroyPlugins();

private:
  friend class sim_host::detail::ModelBuilder;
  friend class sim_host::detail::WorldAccess;

  bool static_ = false;
  // SDF's allow_auto_disable, which only models without joints use.
  bool allowAutoDisable_ = true;
  Link_V links_;
  Joint_V joints_;
  JointControllerPtr jointController_;
  /// Pose of the model frame relative to its first link.
  ignition::math::Pose3d canonicalOffset_;
  mutable std::mutex pluginsMutex_;
  std::vector<std::unique_ptr<ModelPlugin>> plugins_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_MODEL_HH
