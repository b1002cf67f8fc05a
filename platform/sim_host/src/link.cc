/*
 * Gives links and collisions their poses, velocities and bounds by converting between the link
 * frame and the ODE body, which sits at the centre of mass. cog_ is the offset between the two, so
 * reading a position or linear velocity takes it out and writing one puts it back. A link without
 * a body keeps its pose in fixedPose_ and reports zero velocity. ModelBuilder points mutex_ at the
 * world's recursive mutex after construction, so the locking methods need that assignment first;
 * the Locked variants expect the caller to hold the mutex.
 */
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/Shape.hh>

#include <mutex>

#include "ode_math.h"

namespace gazebo
{
namespace physics
{

using sim_host::detail::compose;
using sim_host::detail::toQuaternion;
using sim_host::detail::toVector;
using Lock = std::lock_guard<boost::recursive_mutex>;

Link::Link(ModelPtr model, const std::string& name) : Entity(model)
{
  AddType(LINK);
  SetName(name);
}

Link::~Link() = default;

ModelPtr Link::GetModel() const { return boost::dynamic_pointer_cast<Model>(GetParent()); }

ignition::math::Pose3d Link::WorldPoseLocked() const
{
  if (!body_)
    return fixedPose_;
  const auto rot = toQuaternion(dBodyGetQuaternion(body_));
  const auto com = toVector(dBodyGetPosition(body_));
  // cog_ is in link coordinates and must be rotated before it is subtracted. An unrotated body at
  // (1, 0, 2) with cog_ (0, 0, 0.5) puts the link origin at (1, 0, 1.5).
  return ignition::math::Pose3d(com - rot.RotateVector(cog_), rot);
}

ignition::math::Pose3d Link::WorldPose() const
{
  Lock lock(*mutex_);
  return WorldPoseLocked();
}

ignition::math::Pose3d Link::RelativePose() const
{
  ModelPtr model = GetModel();
  return model ? compose(sim_host::detail::inverse(model->WorldPose()), WorldPose()) : WorldPose();
}

ignition::math::Vector3d Link::WorldLinearVel() const
{
  Lock lock(*mutex_);
  if (!body_)
    return ignition::math::Vector3d::Zero;
  const auto rot = toQuaternion(dBodyGetQuaternion(body_));
  const auto w = toVector(dBodyGetAngularVel(body_));
  // Moves the velocity from the centre of mass to the link origin. With cog_ (1, 0, 0), no
  // rotation, a spin of (0, 0, 2) and a resting centre of mass, the origin moves at (0, -2, 0).
  return toVector(dBodyGetLinearVel(body_)) + w.Cross(-rot.RotateVector(cog_));
}

ignition::math::Vector3d Link::WorldAngularVel() const
{
  Lock lock(*mutex_);
  return body_ ? toVector(dBodyGetAngularVel(body_)) : ignition::math::Vector3d::Zero;
}

ignition::math::AxisAlignedBox Link::BoundingBox() const
{
  ignition::math::AxisAlignedBox box;
  for (const auto& collision : collisions_)
    box.Merge(collision->BoundingBox());
  return box;
}

CollisionPtr Link::GetCollision(const std::string& name) const
{
  for (const auto& collision : collisions_)
    if (collision->GetName() == name)
      return collision;
  return CollisionPtr();
}

void Link::SetGravityMode(bool enabled)
{
  Lock lock(*mutex_);
  gravity_ = enabled;
  if (body_)
  {
    dBodySetGravityMode(body_, enabled ? 1 : 0);
    // A body that ODE has put to sleep would not respond to the new mode until something else woke
    // it.
    dBodyEnable(body_);
  }
}

bool Link::GetGravityMode() const
{
  Lock lock(*mutex_);
  return gravity_;
}

bool Link::GetEnabled() const
{
  Lock lock(*mutex_);
  // A link without a body has nothing that could sleep and counts as enabled.
  return !body_ || dBodyIsEnabled(body_);
}

void Link::SetWorldPoseLocked(const ignition::math::Pose3d& pose)
{
  if (!body_)
  {
    fixedPose_ = pose;
    for (const auto& collision : collisions_)
    {
      // With no body to carry them, the geoms are moved one by one. Planes are left out because
      // ODE geoms of that class have no position to set.
      if (!collision->geom_ || dGeomGetClass(collision->geom_) == dPlaneClass)
        continue;
      const auto p = compose(pose, collision->RelativePose());
      dQuaternion q;
      sim_host::detail::toOde(p.Rot(), q);
      dGeomSetPosition(collision->geom_, p.Pos().X(), p.Pos().Y(), p.Pos().Z());
      dGeomSetQuaternion(collision->geom_, q);
    }
    return;
  }
  // Geoms attached to the body follow it through the offsets buildLink gave them, so only the body
  // is moved. Its velocities stay as they were.
  const auto com = pose.Pos() + pose.Rot().RotateVector(cog_);
  dQuaternion q;
  sim_host::detail::toOde(pose.Rot(), q);
  dBodySetPosition(body_, com.X(), com.Y(), com.Z());
  dBodySetQuaternion(body_, q);
  dBodyEnable(body_);
}

void Link::SetWorldPose(const ignition::math::Pose3d& pose)
{
  Lock lock(*mutex_);
  SetWorldPoseLocked(pose);
}

void Link::SetLinearVel(const ignition::math::Vector3d& v)
{
  Lock lock(*mutex_);
  if (!body_)
    return;
  // The body sits at the centre of mass; v is the velocity of the link origin.
  const auto rot = toQuaternion(dBodyGetQuaternion(body_));
  const auto w = toVector(dBodyGetAngularVel(body_));
  // Uses the spin the body has now. To set both velocities, call SetAngularVel first: a later
  // change of spin keeps the velocity of the centre of mass and so alters that of the origin.
  const auto vCom = v + w.Cross(rot.RotateVector(cog_));
  dBodySetLinearVel(body_, vCom.X(), vCom.Y(), vCom.Z());
  dBodyEnable(body_);
}

void Link::SetAngularVel(const ignition::math::Vector3d& w)
{
  Lock lock(*mutex_);
  if (!body_)
    return;
  dBodySetAngularVel(body_, w.X(), w.Y(), w.Z());
  dBodyEnable(body_);
}

Collision::Collision(LinkPtr link, const std::string& name,
                     const ignition::math::Pose3d& relativePose)
  : Entity(link), relativePose_(relativePose)
{
  AddType(COLLISION);
  SetName(name);
}

Collision::~Collision() = default;

unsigned int Collision::GetShapeType() const
{
  // Clears the two general type bits so that only those of the concrete shape remain; 0 means no
  // shape is set.
  return shape_ ? shape_->GetType() & ~(BASE | SHAPE) : 0u;
}

LinkPtr Collision::GetLink() const { return boost::dynamic_pointer_cast<Link>(GetParent()); }

ignition::math::Pose3d Collision::WorldPose() const
{
  LinkPtr link = GetLink();
  return link ? compose(link->WorldPose(), relativePose_) : relativePose_;
}

ignition::math::Vector3d Collision::WorldLinearVel() const
{
  LinkPtr link = GetLink();
  if (!link)
    return ignition::math::Vector3d::Zero;
  const auto linkPose = link->WorldPose();
  // The lever arm runs from the link origin, not the centre of mass, because WorldLinearVel of the
  // link already refers to the origin.
  const auto offset = linkPose.Rot().RotateVector(relativePose_.Pos());
  return link->WorldLinearVel() + link->WorldAngularVel().Cross(offset);
}

ignition::math::AxisAlignedBox Collision::BoundingBox() const
{
  if (auto plane = boost::dynamic_pointer_cast<PlaneShape>(shape_))
  {
    // A plane has no finite box; describe the rectangle of its stated size.
    const auto pose = WorldPose();
    const double hx = plane->Size().X() / 2, hy = plane->Size().Y() / 2;
    ignition::math::AxisAlignedBox box;
    for (double sx : {-hx, hx})
      for (double sy : {-hy, hy})
      {
        // A size of 2 by 4 gives corners at x = +-1, y = +-2 and z = 0 in the collision's frame,
        // which are then taken to the world.
        const auto corner = pose.Pos() + pose.Rot().RotateVector({sx, sy, 0});
        box.Merge(ignition::math::AxisAlignedBox(corner, corner));
      }
    return box;
  }
  Lock lock(*mutex_);
  if (!geom_)
    return Entity::BoundingBox();
  dReal aabb[6];
  dGeomGetAABB(geom_, aabb);
  // ODE orders the six values as min x, max x, min y, max y, min z, max z, hence the even and odd
  // indices.
  return ignition::math::AxisAlignedBox(ignition::math::Vector3d(aabb[0], aabb[2], aabb[4]),
                                        ignition::math::Vector3d(aabb[1], aabb[3], aabb[5]));
}

}  // namespace physics
}  // namespace gazebo
