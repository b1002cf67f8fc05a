#ifndef SIM_HOST_WORLD_MODEL_FACTORY_H
#define SIM_HOST_WORLD_MODEL_FACTORY_H

#include <memory>
#include <string>
#include <vector>

#include <gazebo/physics/PhysicsTypes.hh>

#include "../scene/scene.h"
#include "records.h"

namespace sim_host
{
namespace detail
{

struct BuiltModel
{
  gazebo::physics::ModelPtr model;
  std::shared_ptr<ModelRecord> record;
};

/**
 * Builds a checked model description into a world: its bodies, geoms and
 * joints in the engine, and the entities that view them. The model takes
 * part from the next step on.
 */
class ModelFactory
{
public:
  /// Empty, with why in error, when the world already has a model of its name.
  static BuiltModel build(const gazebo::physics::WorldPtr& world, const scene::ModelDescription& description,
                          std::string& error);

private:
  static gazebo::physics::LinkPtr buildLink(const std::shared_ptr<WorldState>& state,
                                            const gazebo::physics::ModelPtr& model,
                                            const scene::LinkDescription& link, engine::BodyId body,
                                            const ignition::math::Pose3d& offset, std::uint32_t group);
  /// simulated false: a fixed joint within one rigid body, which the engine never sees.
  static gazebo::physics::JointPtr buildJoint(const std::shared_ptr<WorldState>& state,
                                              const gazebo::physics::ModelPtr& model, const ModelRecord& record,
                                              const std::vector<engine::BodyId>& bodies,
                                              const scene::ModelDescription& description,
                                              const scene::JointDescription& joint, bool simulated);
  static gazebo::physics::ShapePtr makeShape(const gazebo::physics::CollisionPtr& collision,
                                             const scene::CollisionDescription& description);
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_MODEL_FACTORY_H
