/*
 * Links and collisions translate between their own frames and the engine's bodies and geometries.
 * A link finds its body through its record and applies the fixed offset between the two, one way
 * when reading and the opposite way when writing. Collisions build their pose and velocity on
 * their link's, and take their bounds from the engine except for planes. Once the world is gone,
 * queries fall back to neutral or described values and setters do nothing.
 */
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/Shape.hh>

#include "../pose_math.h"
#include "../world/locked_world.h"
#include "../world/records.h"

namespace gazebo
{
namespace physics
{

using sim_host::detail::compose;
using sim_host::detail::LockedWorld;

Link::Link(ModelPtr model, std::shared_ptr<const sim_host::detail::LinkRecord> record,
           std::weak_ptr<sim_host::detail::WorldState> world)
  : Entity(model), record_(std::move(record)), world_(std::move(world))
{
  AddType(LINK);
  SetName(record_->description.name);
}

Link::~Link() = default;

ModelPtr Link::GetModel() const { return boost::dynamic_pointer_cast<Model>(GetParent()); }

// A link joined with others into one rigid body sits in it at a fixed offset.

ignition::math::Pose3d Link::WorldPose() const
{
  LockedWorld world(world_);
  if (!world)
    return ignition::math::Pose3d::Zero;
  const auto body = world.engine().bodyPose(record_->body);
  // With the body at (1, 0, 0) turned 90 degrees about z and an offset of (0.5, 0, 0), the link
  // stands at (1, 0.5, 0).
  return record_->offsetIsIdentity ? body : compose(body, record_->offset);
}

ignition::math::Pose3d Link::RelativePose() const
{
  ModelPtr model = GetModel();
  // Undoes the model's pose before applying the link's: an unrotated model at (2, 0, 0) and a link
  // at (2, 0, 1) give (0, 0, 1).
  return model ? compose(sim_host::detail::inverse(model->WorldPose()), WorldPose()) : WorldPose();
}

ignition::math::Vector3d Link::WorldLinearVel() const
{
  LockedWorld world(world_);
  if (!world)
    return ignition::math::Vector3d::Zero;
  const auto& engine = world.engine();
  const auto velocity = engine.bodyLinearVelocity(record_->body);
  if (record_->offsetIsIdentity)
    return velocity;
  // The engine reports the velocity of the body's origin, so the link's adds angular velocity
  // cross lever. The lever is turned into world axes first, to match the angular velocity.
  // Spinning at (0, 0, 2) with a lever of (0.5, 0, 0) adds (0, 1, 0).
  const auto lever = engine.bodyPose(record_->body).Rot().RotateVector(record_->offset.Pos());
  return velocity + engine.bodyAngularVelocity(record_->body).Cross(lever);
}

ignition::math::Vector3d Link::WorldAngularVel() const
{
  LockedWorld world(world_);
  // All points of a rigid body share one angular velocity, so the offset plays no part.
  return world ? world.engine().bodyAngularVelocity(record_->body) : ignition::math::Vector3d::Zero;
}

ignition::math::AxisAlignedBox Link::BoundingBox() const
{
  // A default box is inverted, so the first merge simply takes over the collision's bounds. A link
  // without collisions returns it in that empty state.
  ignition::math::AxisAlignedBox box;
  for (const auto& collision : record_->collisions)
    box.Merge(collision->BoundingBox());
  return box;
}

const Collision_V& Link::GetCollisions() const { return record_->collisions; }

CollisionPtr Link::GetCollision(const std::string& name) const
{
  for (const auto& collision : record_->collisions)
    if (collision->GetName() == name)
      return collision;
  return CollisionPtr();
}

// Acts on the whole body, and so on the other links joined into it.
void Link::SetGravityMode(bool enabled)
{
  LockedWorld world(world_);
  if (world)
    world.engine().setBodyGravity(record_->body, enabled);
}

bool Link::GetGravityMode() const
{
  LockedWorld world(world_);
  return world ? world.engine().bodyGravity(record_->body) : record_->description.gravity;
}

bool Link::GetEnabled() const
{
  LockedWorld world(world_);
  // Without a world the link counts as enabled.
  return !world || world.engine().bodyEnabled(record_->body);
}

double Link::GetMass() const { return record_->description.mass; }
ignition::math::Matrix3d Link::GetInertia() const { return record_->description.inertia; }
ignition::math::Vector3d Link::GetCoG() const { return record_->description.centreOfMass; }

void Link::SetWorldPose(const ignition::math::Pose3d& pose)
{
  LockedWorld world(world_);
  // Solves body * offset = pose for the body, so that WorldPose gives back the pose asked for.
  // With an unrotated offset of (0.5, 0, 0) and a target of (2, 0, 0), the body goes to (1.5, 0,
  // 0), and links sharing it move along.
  if (world)
    world.engine().setBodyPose(record_->body, record_->offsetIsIdentity
                                                  ? pose
                                                  : compose(pose, sim_host::detail::inverse(record_->offset)));
}

void Link::SetLinearVel(const ignition::math::Vector3d& velocity)
{
  LockedWorld world(world_);
  if (!world)
    return;
  auto& engine = world.engine();
  if (record_->offsetIsIdentity)
  {
    engine.setBodyLinearVelocity(record_->body, velocity);
    return;
  }
  // Takes out the share that rotation contributes at the link, the reverse of WorldLinearVel. It
  // uses the angular velocity of this moment, so to set both on an offset link, call SetAngularVel
  // first; a later change of spin would alter the link's linear velocity.
  const auto lever = engine.bodyPose(record_->body).Rot().RotateVector(record_->offset.Pos());
  engine.setBodyLinearVelocity(record_->body, velocity - engine.bodyAngularVelocity(record_->body).Cross(lever));
}

void Link::SetAngularVel(const ignition::math::Vector3d& velocity)
{
  LockedWorld world(world_);
  if (world)
    world.engine().setBodyAngularVelocity(record_->body, velocity);
}

Collision::Collision(LinkPtr link, std::shared_ptr<const sim_host::detail::CollisionRecord> record,
                     std::weak_ptr<sim_host::detail::WorldState> world)
  : Entity(link), record_(std::move(record)), world_(std::move(world))
{
  AddType(COLLISION);
  SetName(record_->description.name);
}

Collision::~Collision() = default;

ShapePtr Collision::GetShape() const { return record_->shape; }

unsigned int Collision::GetShapeType() const
{
  // The type is a set of bits gathered by AddType. Masking BASE and SHAPE leaves the specific one,
  // such as BOX_SHAPE; without a shape the result is 0.
  return record_->shape ? record_->shape->GetType() & ~(BASE | SHAPE) : 0u;
}

LinkPtr Collision::GetLink() const { return boost::dynamic_pointer_cast<Link>(GetParent()); }

ignition::math::Pose3d Collision::RelativePose() const { return record_->description.pose; }

double Collision::Friction() const { return record_->description.friction; }

ignition::math::Pose3d Collision::WorldPose() const
{
  LinkPtr link = GetLink();
  return link ? compose(link->WorldPose(), RelativePose()) : RelativePose();
}

ignition::math::Vector3d Collision::WorldLinearVel() const
{
  LinkPtr link = GetLink();
  if (!link)
    return ignition::math::Vector3d::Zero;
  const auto linkPose = link->WorldPose();
  // Same lever rule as for an offset link, here with the collision's place in its link: the offset
  // has to be in world axes before the cross product.
  const auto offset = linkPose.Rot().RotateVector(RelativePose().Pos());
  return link->WorldLinearVel() + link->WorldAngularVel().Cross(offset);
}

ignition::math::AxisAlignedBox Collision::BoundingBox() const
{
  if (record_->description.shape.kind == sim_host::engine::ShapeKind::PLANE)
  {
    // A plane has no finite box; describe the rectangle of its stated size.
    const auto pose = WorldPose();
    const auto size = record_->description.planeSize;
    // Size 4 by 2 gives half extents 2 and 1, and so corners at (±2, ±1, 0) in the plane's frame.
    // The four are turned into the world one by one, so a tilted plane gets a box with height.
    const double hx = size.X() / 2, hy = size.Y() / 2;
    ignition::math::AxisAlignedBox box;
    for (double sx : {-hx, hx})
      for (double sy : {-hy, hy})
      {
        const auto corner = pose.Pos() + pose.Rot().RotateVector({sx, sy, 0});
        box.Merge(ignition::math::AxisAlignedBox(corner, corner));
      }
    return box;
  }
  LockedWorld world(world_);
  // Without the engine's bounds, the box shrinks to the point where the collision stands.
  if (!world)
    return Entity::BoundingBox();
  return world.engine().geomBounds(record_->geom);
}

}  // namespace physics
}  // namespace gazebo
