#include "ode_engine.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "../../pose_math.h"
#include "fixed_joint.h"
#include "hinge_joint.h"
#include "ode_geometry_copy.h"
#include "ode_math.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

namespace
{
std::once_flag odeInitialised;

void* geomData(GeomId id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
GeomId geomId(dGeomID geom) { return static_cast<GeomId>(reinterpret_cast<std::uintptr_t>(dGeomGetData(geom))); }

struct RaySearch
{
  dGeomID ray;
  dReal depth = dInfinity;
  dGeomID geom = nullptr;
};

void rayCallback(void* data, dGeomID o1, dGeomID o2)
{
  auto* search = static_cast<RaySearch*>(data);
  dGeomID other = o1 == search->ray ? o2 : o1;
  dContactGeom contact;
  if (dCollide(search->ray, other, 1, &contact, sizeof(contact)) > 0 && contact.depth < search->depth)
  {
    search->depth = contact.depth;
    search->geom = other;
  }
}
}  // namespace

void OdeEngine::initThread()
{
  std::call_once(odeInitialised, [] { dInitODE2(0); });
  thread_local bool initialised = false;
  if (!initialised)
  {
    dAllocateODEDataForThread(dAllocateMaskAll);
    initialised = true;
  }
}

OdeEngine::OdeEngine()
{
  initThread();
  world_ = dWorldCreate();
  // Sweep and prune: its cost follows the bodies that overlap, where the hash
  // space's collide and its allocations grow with every body of the world,
  // sleeping ones included.
  space_ = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XYZ);
  contacts_ = dJointGroupCreate(0);
  setGravity({0, 0, -9.8});
  setSettings(settings_);
}

OdeEngine::~OdeEngine()
{
  joints_.clear();
  if (ray_)
    dGeomDestroy(ray_);
  dJointGroupDestroy(contacts_);
  // Destroys the geoms in it as well.
  dSpaceDestroy(space_);
  dWorldDestroy(world_);
}

void OdeEngine::setGravity(const ignition::math::Vector3d& gravity)
{
  dWorldSetGravity(world_, gravity.X(), gravity.Y(), gravity.Z());
  // Bodies at rest move under a new gravity.
  for (const Body& body : bodies_)
    if (body.body)
      dBodyEnable(body.body);
}

void OdeEngine::setSettings(const Settings& s)
{
  settings_ = s;
  dWorldSetQuickStepNumIterations(world_, s.iterations);
  dWorldSetQuickStepW(world_, s.sor);
  dWorldSetERP(world_, s.erp);
  dWorldSetCFM(world_, s.cfm);
  dWorldSetContactSurfaceLayer(world_, s.contactSurfaceLayer);
  dWorldSetContactMaxCorrectingVel(world_, s.contactMaxCorrectingVel);
}

void OdeEngine::setAutoDisable(bool enabled)
{
  autoDisable_ = enabled;
  dWorldSetAutoDisableFlag(world_, enabled ? 1 : 0);
  for (const Body& body : bodies_)
    if (body.body)
    {
      dBodySetAutoDisableFlag(body.body, enabled && body.maySleep ? 1 : 0);
      if (!enabled)
        dBodyEnable(body.body);
    }
}

BodyId OdeEngine::addBody(const BodySpec& spec)
{
  Body body;
  body.centreOfMass = spec.centreOfMass;
  body.gravity = spec.gravity;
  body.maySleep = spec.maySleep;
  body.pose = spec.pose;
  if (!spec.fixed)
  {
    body.body = dBodyCreate(world_);
    dMass mass;
    const auto& I = spec.inertia;
    dMassSetParameters(&mass, spec.mass, 0, 0, 0, I(0, 0), I(1, 1), I(2, 2), I(0, 1), I(0, 2), I(1, 2));
    dBodySetMass(body.body, &mass);
    dBodySetGravityMode(body.body, spec.gravity ? 1 : 0);
    dBodySetAutoDisableFlag(body.body, autoDisable_ && spec.maySleep ? 1 : 0);
  }
  bodies_.push_back(body);
  const auto id = static_cast<BodyId>(bodies_.size() - 1);
  setBodyPose(id, spec.pose);
  return id;
}

GeomId OdeEngine::addGeom(const GeomSpec& spec)
{
  Body& body = bodies_[spec.body];
  Geom geom;
  geom.pose = spec.pose;
  geom.friction = spec.friction;
  geom.group = spec.group;
  geom.body = spec.body;
  const ShapeSpec& shape = spec.shape;
  switch (shape.kind)
  {
    case ShapeKind::BOX:
      geom.geom = dCreateBox(space_, shape.size.X(), shape.size.Y(), shape.size.Z());
      break;
    case ShapeKind::SPHERE:
      geom.geom = dCreateSphere(space_, shape.radius);
      break;
    case ShapeKind::CYLINDER:
      geom.geom = dCreateCylinder(space_, shape.radius, shape.length);
      break;
    case ShapeKind::PLANE:
    {
      // Planes belong to fixed bodies and stay where they are made.
      const auto world = detail::compose(body.pose, spec.pose);
      const auto normal = world.Rot().RotateVector(shape.normal).Normalized();
      geom.geom = dCreatePlane(space_, normal.X(), normal.Y(), normal.Z(), normal.Dot(world.Pos()));
      geom.plane = true;
      break;
    }
  }
  const auto id = static_cast<GeomId>(geoms_.size());
  dGeomSetData(geom.geom, geomData(id));
  if (body.body)
  {
    const auto offset = spec.pose.Pos() - body.centreOfMass;
    dQuaternion q;
    toOde(spec.pose.Rot(), q);
    dGeomSetBody(geom.geom, body.body);
    dGeomSetOffsetPosition(geom.geom, offset.X(), offset.Y(), offset.Z());
    dGeomSetOffsetQuaternion(geom.geom, q);
  }
  else if (!geom.plane)
    placeFixedGeom(geom, body.pose);
  geoms_.push_back(geom);
  body.geoms.push_back(id);
  return id;
}

JointId OdeEngine::addJoint(const JointSpec& spec)
{
  dBodyID parent = spec.parent == kNone ? nullptr : bodies_[spec.parent].body;
  dBodyID child = spec.child == kNone ? nullptr : bodies_[spec.child].body;
  // Within one body nothing is left to simulate (and ODE refuses such a joint).
  if (parent == child)
    parent = child = nullptr;
  if (spec.kind == JointKind::FIXED)
  {
    joints_.emplace_back(new FixedJoint(world_, parent, child));
    if (joints_.back()->simulated())
    {
      fixedJoints_.emplace_back(spec.parent, spec.child);
      markWelded();
    }
  }
  else
  {
    std::vector<dBodyID> downstream;
    for (BodyId id : spec.downstream)
      if (bodies_[id].body)
        downstream.push_back(bodies_[id].body);
    joints_.emplace_back(new HingeJoint(world_, spec, parent, child, std::move(downstream)));
  }
  return static_cast<JointId>(joints_.size() - 1);
}

void OdeEngine::step(double dt)
{
  initThread();
  for (const auto& joint : joints_)
    joint->beforeStep();
  dSpaceCollide(space_, this, &OdeEngine::collide);
  if (settings_.exactSolver)
    dWorldStep(world_, dt);
  else
    dWorldQuickStep(world_, dt);
  dJointGroupEmpty(contacts_);
  for (const auto& joint : joints_)
    joint->afterStep();
}

void OdeEngine::collide(void* data, dGeomID g1, dGeomID g2)
{
  auto& engine = *static_cast<OdeEngine*>(data);
  dBodyID b1 = dGeomGetBody(g1);
  dBodyID b2 = dGeomGetBody(g2);
  // Nothing awake: bodies at rest on each other or on static geometry stay as they are.
  if ((!b1 || !dBodyIsEnabled(b1)) && (!b2 || !dBodyIsEnabled(b2)))
    return;
  const Geom& geom1 = engine.geoms_[geomId(g1)];
  const Geom& geom2 = engine.geoms_[geomId(g2)];
  // Neither can move: a body welded to the world on static geometry.
  if (engine.anchored(geom1) && engine.anchored(geom2))
    return;
  if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
    return;
  if (geom1.group != 0 && geom1.group == geom2.group)
    return;

  thread_local std::vector<dContact> contacts;
  contacts.resize(std::max(1u, engine.settings_.maxContacts));
  const int n = dCollide(g1, g2, static_cast<int>(contacts.size()), &contacts[0].geom, sizeof(dContact));
  const double mu = std::min(geom1.friction, geom2.friction);
  for (int i = 0; i < n; ++i)
  {
    dContact& contact = contacts[i];
    contact.surface.mode = dContactApprox1;
    contact.surface.mu = mu;
    dJointID joint = dJointCreateContact(engine.world_, engine.contacts_, &contact);
    dJointAttach(joint, b1, b2);
  }
}

bool OdeEngine::anchored(const Geom& geom) const
{
  const Body& body = bodies_[geom.body];
  return !body.body || body.welded;
}

void OdeEngine::markWelded()
{
  const auto anchoredBody = [this](BodyId id) { return id == kNone || !bodies_[id].body || bodies_[id].welded; };
  for (bool changed = true; changed;)
  {
    changed = false;
    for (const auto& joint : fixedJoints_)
      for (BodyId id : {joint.first, joint.second})
      {
        const BodyId other = id == joint.first ? joint.second : joint.first;
        if (!anchoredBody(id) && anchoredBody(other))
        {
          bodies_[id].welded = true;
          changed = true;
        }
      }
  }
}

void OdeEngine::placeFixedGeom(const Geom& geom, const ignition::math::Pose3d& linkPose)
{
  const auto p = detail::compose(linkPose, geom.pose);
  dQuaternion q;
  toOde(p.Rot(), q);
  dGeomSetPosition(geom.geom, p.Pos().X(), p.Pos().Y(), p.Pos().Z());
  dGeomSetQuaternion(geom.geom, q);
}

ignition::math::Pose3d OdeEngine::bodyPose(BodyId id) const
{
  const Body& body = bodies_[id];
  if (!body.body)
    return body.pose;
  const auto rot = toQuaternion(dBodyGetQuaternion(body.body));
  const auto com = toVector(dBodyGetPosition(body.body));
  return ignition::math::Pose3d(com - rot.RotateVector(body.centreOfMass), rot);
}

void OdeEngine::setBodyPose(BodyId id, const ignition::math::Pose3d& pose)
{
  Body& body = bodies_[id];
  if (!body.body)
  {
    body.pose = pose;
    for (GeomId geom : body.geoms)
      if (!geoms_[geom].plane)
        placeFixedGeom(geoms_[geom], pose);
    return;
  }
  const auto com = pose.Pos() + pose.Rot().RotateVector(body.centreOfMass);
  dQuaternion q;
  toOde(pose.Rot(), q);
  dBodySetPosition(body.body, com.X(), com.Y(), com.Z());
  dBodySetQuaternion(body.body, q);
  dBodyEnable(body.body);
}

ignition::math::Vector3d OdeEngine::bodyLinearVelocity(BodyId id) const
{
  const Body& body = bodies_[id];
  if (!body.body)
    return ignition::math::Vector3d::Zero;
  const auto rot = toQuaternion(dBodyGetQuaternion(body.body));
  const auto w = toVector(dBodyGetAngularVel(body.body));
  return toVector(dBodyGetLinearVel(body.body)) + w.Cross(-rot.RotateVector(body.centreOfMass));
}

ignition::math::Vector3d OdeEngine::bodyAngularVelocity(BodyId id) const
{
  const Body& body = bodies_[id];
  return body.body ? toVector(dBodyGetAngularVel(body.body)) : ignition::math::Vector3d::Zero;
}

void OdeEngine::setBodyLinearVelocity(BodyId id, const ignition::math::Vector3d& v)
{
  const Body& body = bodies_[id];
  if (!body.body)
    return;
  // The body sits at the centre of mass; v is the velocity of the link origin.
  const auto rot = toQuaternion(dBodyGetQuaternion(body.body));
  const auto w = toVector(dBodyGetAngularVel(body.body));
  const auto vCom = v + w.Cross(rot.RotateVector(body.centreOfMass));
  dBodySetLinearVel(body.body, vCom.X(), vCom.Y(), vCom.Z());
  dBodyEnable(body.body);
}

void OdeEngine::setBodyAngularVelocity(BodyId id, const ignition::math::Vector3d& w)
{
  const Body& body = bodies_[id];
  if (!body.body)
    return;
  dBodySetAngularVel(body.body, w.X(), w.Y(), w.Z());
  dBodyEnable(body.body);
}

void OdeEngine::setBodyGravity(BodyId id, bool enabled)
{
  Body& body = bodies_[id];
  body.gravity = enabled;
  if (body.body)
  {
    dBodySetGravityMode(body.body, enabled ? 1 : 0);
    dBodyEnable(body.body);
  }
}

bool OdeEngine::bodyGravity(BodyId id) const { return bodies_[id].gravity; }

bool OdeEngine::bodyEnabled(BodyId id) const
{
  const Body& body = bodies_[id];
  return !body.body || dBodyIsEnabled(body.body);
}

ignition::math::AxisAlignedBox OdeEngine::geomBounds(GeomId id) const
{
  dReal aabb[6];
  dGeomGetAABB(geoms_[id].geom, aabb);
  return ignition::math::AxisAlignedBox(ignition::math::Vector3d(aabb[0], aabb[2], aabb[4]),
                                        ignition::math::Vector3d(aabb[1], aabb[3], aabb[5]));
}

OdeJoint* OdeEngine::simulatedAxis(JointId id, unsigned int axis) const
{
  OdeJoint* joint = joints_[id].get();
  return axis < joint->axes() && joint->simulated() ? joint : nullptr;
}

double OdeEngine::jointPosition(JointId id, unsigned int axis) const
{
  const OdeJoint* joint = simulatedAxis(id, axis);
  return joint ? joint->position(axis) : 0.0;
}

double OdeEngine::jointVelocity(JointId id, unsigned int axis) const
{
  const OdeJoint* joint = simulatedAxis(id, axis);
  return joint ? joint->velocity(axis) : 0.0;
}

ignition::math::Vector3d OdeEngine::jointAxis(JointId id, unsigned int axis) const
{
  const OdeJoint* joint = simulatedAxis(id, axis);
  return joint ? joint->axis(axis) : ignition::math::Vector3d::Zero;
}

bool OdeEngine::jointAnchor(JointId id, unsigned int axis, ignition::math::Vector3d& anchor) const
{
  const OdeJoint* joint = simulatedAxis(id, axis);
  return joint && joint->anchor(axis, anchor);
}

void OdeEngine::setJointEffort(JointId id, unsigned int axis, double effort)
{
  if (OdeJoint* joint = simulatedAxis(id, axis))
    joint->setEffort(axis, effort);
}

void OdeEngine::setJointVelocity(JointId id, unsigned int axis, double velocity)
{
  if (OdeJoint* joint = simulatedAxis(id, axis))
    joint->setVelocity(axis, velocity);
}

bool OdeEngine::setJointPosition(JointId id, unsigned int axis, double position)
{
  OdeJoint* joint = simulatedAxis(id, axis);
  return joint && joint->setPosition(axis, position);
}

void OdeEngine::setJointMotor(JointId id, unsigned int axis, double maxEffort, double velocity)
{
  if (OdeJoint* joint = simulatedAxis(id, axis))
    joint->setMotor(axis, maxEffort, velocity);
}

std::unique_ptr<GeometryCopy> OdeEngine::copyGeometry(double minX, double minY, double maxX, double maxY) const
{
  initThread();
  return std::unique_ptr<GeometryCopy>(new OdeGeometryCopy(space_, minX, minY, maxX, maxY));
}

std::vector<std::pair<dJointID, double>> OdeEngine::dampedHinges() const
{
  std::vector<std::pair<dJointID, double>> hinges;
  for (const auto& joint : joints_)
    if (joint->handle() && joint->axes() == 1 && joint->damping(0) != 0.0)
      hinges.emplace_back(joint->handle(), joint->damping(0));
  return hinges;
}

std::vector<dJointID> OdeEngine::odeJoints() const
{
  std::vector<dJointID> handles;
  for (const auto& joint : joints_)
    if (joint->handle())
      handles.push_back(joint->handle());
  return handles;
}

RayHit OdeEngine::castRay(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end)
{
  const ignition::math::Vector3d direction = end - start;
  RayHit hit;
  hit.distance = direction.Length();
  if (hit.distance <= 0.0)
    return hit;
  initThread();
  if (!ray_)
    ray_ = dCreateRay(nullptr, 1.0);
  const ignition::math::Vector3d unit = direction / hit.distance;
  RaySearch search;
  search.ray = ray_;
  dGeomRaySetLength(ray_, hit.distance);
  dGeomRaySet(ray_, start.X(), start.Y(), start.Z(), unit.X(), unit.Y(), unit.Z());
  dSpaceCollide2(ray_, reinterpret_cast<dGeomID>(space_), &search, &rayCallback);
  if (search.geom)
  {
    hit.geom = geomId(search.geom);
    hit.distance = search.depth;
  }
  return hit;
}

}  // namespace ode
}  // namespace engine
}  // namespace sim_host
