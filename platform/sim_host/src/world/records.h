#ifndef SIM_HOST_WORLD_RECORDS_H
#define SIM_HOST_WORLD_RECORDS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/PhysicsTypes.hh>

#include "../engine/engine.h"
#include "../scene/scene.h"
#include "served_names.h"

namespace sim_host
{
namespace detail
{

// What an entity is beyond its name: its description and its id in the
// world's engine. Entities share their record, so it lives as long as they
// do; what is in the engine lives as long as the world.

struct CollisionRecord
{
  scene::CollisionDescription description;
  engine::GeomId geom = engine::kNone;
  gazebo::physics::ShapePtr shape;
};

struct LinkRecord
{
  scene::LinkDescription description;
  /// The link's rigid body, which links held together by fixed joints share.
  engine::BodyId body = engine::kNone;
  /// Pose of the link frame in the body's frame.
  ignition::math::Pose3d offset;
  bool offsetIsIdentity = true;
  gazebo::physics::Collision_V collisions;
};

struct JointRecord
{
  scene::JointDescription description;
  engine::JointId joint = engine::kNone;
  gazebo::physics::LinkPtr parent;
  gazebo::physics::LinkPtr child;
  // Under the world's lock.
  double effortLimit = -1.0;
  double velocityLimit = -1.0;
  double motorMaxEffort = 0.0;
  double motorVelocity = 0.0;
  double force = 0.0;
  std::int64_t forceStep = -1;  // the step force belongs to
};

struct ModelRecord
{
  bool isStatic = false;
  gazebo::physics::Link_V links;
  gazebo::physics::Joint_V joints;
  gazebo::physics::JointControllerPtr jointController;
  /// Pose of the model frame relative to its first link (the placement when it has none).
  ignition::math::Pose3d canonicalOffset;
  std::mutex pluginsMutex;
  std::vector<std::unique_ptr<gazebo::ModelPlugin>> plugins;
  /// The names the plugins serve; given back once they are destroyed.
  ServedNames::Claim servedNames;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_RECORDS_H
