#include "ode_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <sim_host/limits.h>

#include "../../log.h"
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

/// What ODE's error and debug handlers throw: ODE ends the process when a
/// handler returns, so the failure unwinds out of ODE into the step instead.
class OdeFailure : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

std::string odeText(int number, const char* message, va_list arguments)
{
  char text[512];
  std::vsnprintf(text, sizeof(text), message, arguments);
  return "ODE " + std::to_string(number) + ": " + text;
}

void throwOdeFailure(int number, const char* message, va_list arguments)
{
  throw OdeFailure(odeText(number, message, arguments));
}

void logOdeMessage(int number, const char* message, va_list arguments)
{
  SIM_HOST_WARN(odeText(number, message, arguments));
}

// A contact deeper than this (m) is an overlap, a body spawned or moved
// into another, not a touch: a step lets a body sink a few millimetres at
// most. ODE asks an overlap to close within one step, at ERP x depth / step
// (25 m/s for the 0.126 m of a 0.2 m box put into the arm's upper arm), all
// but rigidly at the demo world's CFM (1e-7), and along normals that point
// against each other when a body holds parts of the arm, or is held between
// a link and one welded to the world: no velocity meets them. The exact
// solver then pushes with about the correcting speed over the CFM (a 1 kg box
// in the arm's base leaves at 449 m/s), and friction at such forces whips the
// light links (shoulder and box at 606 rad/s after two steps, the wrist at
// 28,000 after nine), until ODE's explicit gyroscopic term squares their
// rate every step to infinity and its normalisation aborts.
constexpr double kOverlapDepth = 0.01;
/// Overlaps come apart without friction, at most this fast (m/s).
constexpr double kOverlapSeparatingSpeed = 1.0;

bool moves(dBodyID body) { return body && dBodyIsEnabled(body) && !dBodyIsKinematic(body); }

double mass(dBodyID body)
{
  dMass m;
  dBodyGetMass(body, &m);
  return m.mass;
}

bool finite(const dReal* values, int count)
{
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i]))
      return false;
  return true;
}

double length(const dReal* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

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
  std::call_once(odeInitialised, [] {
    dInitODE2(0);
    dSetErrorHandler(&throwOdeFailure);
    dSetDebugHandler(&throwOdeFailure);
    dSetMessageHandler(&logOdeMessage);
  });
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

bool OdeEngine::step(double dt, std::vector<BodyFault>& faults)
{
  initThread();
  faults.clear();
  // A sleeping body keeps the placement it had when it fell asleep: it does
  // not move until woken, and moving it wakes it.
  beforeStep_.resize(bodies_.size());
  for (std::size_t i = 0; i < bodies_.size(); ++i)
    if (dBodyID body = bodies_[i].body; body && dBodyIsEnabled(body))
    {
      Placement& placement = beforeStep_[i];
      std::copy_n(dBodyGetPosition(body), 3, placement.position);
      std::copy_n(dBodyGetQuaternion(body), 4, placement.orientation);
    }

  const std::string failure = integrate(dt);
  for (std::size_t i = 0; i < bodies_.size(); ++i)
    if (dBodyID body = bodies_[i].body)
    {
      std::string why = fault(body);
      if (why.empty())
        continue;
      putBack(static_cast<BodyId>(i));
      faults.push_back({static_cast<BodyId>(i), std::move(why)});
    }
  if (!failure.empty() && faults.empty())
  {
    // Nothing to blame: the whole step is undone.
    for (std::size_t i = 0; i < bodies_.size(); ++i)
      if (bodies_[i].body)
        putBack(static_cast<BodyId>(i));
    faults.push_back({kNone, failure});
  }
  return faults.empty();
}

std::string OdeEngine::integrate(double dt)
{
  stepSize_ = dt;
  std::string failure;
  try
  {
    for (const auto& joint : joints_)
      joint->beforeStep();
    dSpaceCollide(space_, this, &OdeEngine::collide);
    if (settings_.exactSolver)
      dWorldStep(world_, dt);
    else
      dWorldQuickStep(world_, dt);
  }
  catch (const OdeFailure& e)
  {
    failure = e.what();
    // The failure unwound past the release of ODE's step memory: start it afresh.
    dWorldCleanupWorkingMemory(world_);
  }
  dJointGroupEmpty(contacts_);
  for (const auto& joint : joints_)
    joint->afterStep();
  return failure;
}

std::string OdeEngine::fault(dBodyID body)
{
  const dReal* linear = dBodyGetLinearVel(body);
  const dReal* angular = dBodyGetAngularVel(body);
  if (!finite(dBodyGetPosition(body), 3) || !finite(dBodyGetQuaternion(body), 4) || !finite(linear, 3) ||
      !finite(angular, 3))
    return "a pose or velocity that is not a finite number";
  if (length(linear) > limits::kMaxLinearSpeed)
    return "a speed of " + limits::numberText(length(linear)) + " m/s";
  if (length(angular) > limits::kMaxAngularSpeed)
    return "a turning rate of " + limits::numberText(length(angular)) + " rad/s";
  return std::string();
}

void OdeEngine::putBack(BodyId id)
{
  dBodyID body = bodies_[id].body;
  const Placement& placement = beforeStep_[id];
  dBodySetPosition(body, placement.position[0], placement.position[1], placement.position[2]);
  dBodySetQuaternion(body, placement.orientation);
  dBodySetLinearVel(body, 0, 0, 0);
  dBodySetAngularVel(body, 0, 0, 0);
  dBodySetForce(body, 0, 0, 0);
  dBodySetTorque(body, 0, 0, 0);
}

void OdeEngine::freezeBody(BodyId id)
{
  dBodyID body = bodies_[id].body;
  if (!body)
    return;
  dBodySetLinearVel(body, 0, 0, 0);
  dBodySetAngularVel(body, 0, 0, 0);
  dBodySetForce(body, 0, 0, 0);
  dBodySetTorque(body, 0, 0, 0);
  // Its joints would pull on nothing that moves.
  for (int i = dBodyGetNumJoints(body) - 1; i >= 0; --i)
    dJointDisable(dBodyGetJoint(body, i));
  dBodySetKinematic(body);
}

void OdeEngine::collide(void* data, dGeomID g1, dGeomID g2)
{
  auto& engine = *static_cast<OdeEngine*>(data);
  dBodyID b1 = dGeomGetBody(g1);
  dBodyID b2 = dGeomGetBody(g2);
  // Nothing awake: bodies at rest (or frozen) on each other or on static geometry stay as they are.
  if (!moves(b1) && !moves(b2))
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
  const double h = engine.stepSize_;
  // An overlap's contacts are soft enough that those no velocity meets give
  // the lighter body at most the separating speed per step: their impulse
  // is about the correcting speed x step / CFM.
  const double lighter = std::min(b1 && !dBodyIsKinematic(b1) ? mass(b1) : dInfinity,
                                  b2 && !dBodyIsKinematic(b2) ? mass(b2) : dInfinity);
  for (int i = 0; i < n; ++i)
  {
    dContact& contact = contacts[i];
    contact.surface.mode = dContactApprox1;
    contact.surface.mu = mu;
    if (contact.geom.depth > kOverlapDepth)
    {
      contact.surface.mode |= dContactSoftERP | dContactSoftCFM;
      contact.surface.mu = 0.0;
      contact.surface.soft_erp = std::min(engine.settings_.erp, kOverlapSeparatingSpeed * h / contact.geom.depth);
      contact.surface.soft_cfm = n * h / lighter;
    }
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
  // A frozen body stays at rest.
  if (!body.body || dBodyIsKinematic(body.body))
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
  // A frozen body stays at rest.
  if (!body.body || dBodyIsKinematic(body.body))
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

OdeJoint* OdeEngine::drivenAxis(JointId id, unsigned int axis) const
{
  // Only the joints of frozen bodies are disabled.
  OdeJoint* joint = simulatedAxis(id, axis);
  return joint && dJointIsEnabled(joint->handle()) ? joint : nullptr;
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
  if (OdeJoint* joint = drivenAxis(id, axis))
    joint->setEffort(axis, effort);
}

void OdeEngine::setJointVelocity(JointId id, unsigned int axis, double velocity)
{
  if (OdeJoint* joint = drivenAxis(id, axis))
    joint->setVelocity(axis, velocity);
}

bool OdeEngine::setJointPosition(JointId id, unsigned int axis, double position)
{
  OdeJoint* joint = drivenAxis(id, axis);
  return joint && joint->setPosition(axis, position);
}

void OdeEngine::setJointMotor(JointId id, unsigned int axis, double maxEffort, double velocity)
{
  if (OdeJoint* joint = drivenAxis(id, axis))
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
  try
  {
    dGeomRaySetLength(ray_, hit.distance);
    dGeomRaySet(ray_, start.X(), start.Y(), start.Z(), unit.X(), unit.Y(), unit.Z());
    dSpaceCollide2(ray_, reinterpret_cast<dGeomID>(space_), &search, &rayCallback);
  }
  catch (const OdeFailure& e)
  {
    SIM_HOST_ERROR("A ray cast found nothing: " << e.what());
    return hit;
  }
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
