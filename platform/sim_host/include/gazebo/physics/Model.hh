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
  /// Made by the host when it builds a model.
  Model(WorldPtr world, std::shared_ptr<sim_host::detail::ModelRecord> record);
  ~Model() override;

  /// Pose of the model frame (where it was placed, moved with its canonical link).
  ignition::math::Pose3d WorldPose() const override;
  ignition::math::Vector3d WorldLinearVel() const override;
  ignition::math::AxisAlignedBox BoundingBox() const override;

  bool IsStatic() const;

  /// In declaration order.
  const Link_V& GetLinks() const;
  LinkPtr GetLink(const std::string& name) const;
  /// In declaration order.
  const Joint_V& GetJoints() const;
  unsigned int GetJointCount() const;
  /// The joint of this name or scoped name ("model::joint"), or empty.
  JointPtr GetJoint(const std::string& name) const;

  /// The model's default joint controller, made when the model is loaded.
  JointControllerPtr GetJointController() const;

  /// Number of model plugins loaded on this model.
  unsigned int GetPluginCount() const;

  /// Destroys the model's plugins, last loaded first. Called by the host.
  void DestroyPlugins();

private:
  std::shared_ptr<sim_host::detail::ModelRecord> record_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_MODEL_HH
