#ifndef SIM_HOST_ENGINE_ENGINE_H
#define SIM_HOST_ENGINE_ENGINE_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <ignition/math/AxisAlignedBox.hh>
#include <ignition/math/Matrix3.hh>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

namespace sim_host
{
namespace engine
{

/// Handles of what an engine simulates: indices in the order things were added.
using BodyId = std::uint32_t;
using GeomId = std::uint32_t;
using JointId = std::uint32_t;
/// No body (the world frame), no geom (a ray that hit nothing).
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

/// Solver settings, already checked against sim_host/limits.h.
struct Settings
{
  /// The exact solver; otherwise the iterative one, as good as its iterations allow.
  bool exactSolver = false;
  int iterations = 50;
  double sor = 1.3;
  double erp = 0.2;
  double cfm = 0.0;
  double contactSurfaceLayer = 0.001;
  double contactMaxCorrectingVel = 100;
  unsigned int maxContacts = 20;
};

/// A rigid body, described in its link frame.
struct BodySpec
{
  /// Never moved by the solver, only by teleports (the links of a static model).
  bool fixed = false;
  ignition::math::Pose3d pose;
  double mass = 1.0;
  /// About the centre of mass, in the link frame.
  ignition::math::Matrix3d inertia = ignition::math::Matrix3d::Identity;
  /// Centre of mass in the link frame.
  ignition::math::Vector3d centreOfMass;
  bool gravity = true;
  /// May sleep at rest while the engine's auto-disable is on.
  bool maySleep = true;
};

enum class ShapeKind
{
  BOX,
  SPHERE,
  CYLINDER,
  PLANE
};

struct ShapeSpec
{
  ShapeKind kind = ShapeKind::BOX;
  ignition::math::Vector3d size;  ///< box
  double radius = 0.0;            ///< sphere, cylinder
  double length = 0.0;            ///< cylinder, along its z axis
  ignition::math::Vector3d normal = ignition::math::Vector3d::UnitZ;  ///< plane, in its own frame
};

/// A collision geometry fixed to a body.
struct GeomSpec
{
  BodyId body = kNone;
  /// Relative to the body's link frame.
  ignition::math::Pose3d pose;
  ShapeSpec shape;
  double friction = 1.0;
  /// The contact filter: geoms of one non-zero group never touch each other.
  std::uint32_t group = 0;
};

enum class JointKind
{
  HINGE,
  FIXED
};

struct JointSpec
{
  JointKind kind = JointKind::FIXED;
  BodyId parent = kNone;  ///< kNone: the world
  BodyId child = kNone;
  /// Hinges: the axis runs through anchor along axis (world frame, unit length).
  ignition::math::Vector3d anchor;
  ignition::math::Vector3d axis = ignition::math::Vector3d::UnitZ;
  /// Hinges with limits: stops at these angles from the pose the joint is made in.
  bool limited = false;
  double lower = 0.0;
  double upper = 0.0;
  /// Viscous damping (N m s / rad), applied every step.
  double damping = 0.0;
  double fudgeFactor = 0.0;
  /// The bodies that move when the joint turns: the child and all below it.
  std::vector<BodyId> downstream;
};

/// A body whose state a step could not integrate: put back where it stood before the step, at rest.
struct BodyFault
{
  /// kNone: ODE failed with no body to blame, and the step was undone.
  BodyId body = kNone;
  std::string what;
};

struct RayHit
{
  GeomId geom = kNone;
  /// From the start to the hit; the ray's length on a miss.
  double distance = 0.0;
};

/**
 * A still copy of the geometry above a rectangle of the ground, for many
 * vertical casts that hold no lock. One copy belongs to one thread at a time.
 */
class GeometryCopy
{
public:
  virtual ~GeometryCopy() = default;

  /// Geoms copied.
  virtual std::size_t size() const = 0;
  /// The geom the copy at index was taken of.
  virtual GeomId geom(std::size_t index) const = 0;
  /**
   * Casts from (x, y, top) straight down to (x, y, bottom): the index of the
   * nearest copy hit, with distance from the top, as a cast into the
   * engine would find it; or -1 with the ray's length.
   */
  virtual long castDown(double x, double y, double top, double bottom, double& distance) const = 0;
};

/**
 * A physics engine as the host uses it. Every call comes from one thread at
 * a time (the world's lock is held), but not always the same thread. Ids
 * passed in are ids this engine gave out. Joint axes past a joint's own
 * count, and joints between two fixed bodies or within one body, are not
 * simulated: their getters give 0 and setters have no effect.
 */
class Engine
{
public:
  virtual ~Engine() = default;

  virtual void setGravity(const ignition::math::Vector3d& gravity) = 0;
  virtual void setSettings(const Settings& settings) = 0;
  /**
   * Lets resting bodies that may sleep do so, until something awake touches
   * them, they are moved or pushed, a joint torques them or gravity changes;
   * off wakes every body.
   */
  virtual void setAutoDisable(bool enabled) = 0;

  virtual BodyId addBody(const BodySpec& spec) = 0;
  virtual GeomId addGeom(const GeomSpec& spec) = 0;
  virtual JointId addJoint(const JointSpec& spec) = 0;

  /**
   * Integrates one step of dt seconds: joint efforts, contacts, solver.
   * False when it went wrong, with the bodies that could not be integrated
   * (a pose or velocity not finite, or a runaway speed) in faults; those
   * stand where they stood before the step, at rest. ODE never ends the process.
   */
  virtual bool step(double dt, std::vector<BodyFault>& faults) = 0;
  /**
   * Holds the body where it is, at rest, for good: pushes, joints and
   * gravity no longer move it, and what touches it meets an immovable body.
   */
  virtual void freezeBody(BodyId body) = 0;

  /// Pose of the body's link frame.
  virtual ignition::math::Pose3d bodyPose(BodyId body) const = 0;
  /// Teleports the body (and its geoms); velocities stay as they are.
  virtual void setBodyPose(BodyId body, const ignition::math::Pose3d& pose) = 0;
  /// Velocity of the link frame's origin; zero for a fixed body.
  virtual ignition::math::Vector3d bodyLinearVelocity(BodyId body) const = 0;
  virtual ignition::math::Vector3d bodyAngularVelocity(BodyId body) const = 0;
  virtual void setBodyLinearVelocity(BodyId body, const ignition::math::Vector3d& velocity) = 0;
  virtual void setBodyAngularVelocity(BodyId body, const ignition::math::Vector3d& velocity) = 0;
  virtual void setBodyGravity(BodyId body, bool enabled) = 0;
  virtual bool bodyGravity(BodyId body) const = 0;
  /// False while the body sleeps; a fixed body is always enabled.
  virtual bool bodyEnabled(BodyId body) const = 0;

  virtual ignition::math::AxisAlignedBox geomBounds(GeomId geom) const = 0;

  /// Angle (or offset) of the axis, counted on without wrapping; 0 where the joint was made.
  virtual double jointPosition(JointId joint, unsigned int axis) const = 0;
  virtual double jointVelocity(JointId joint, unsigned int axis) const = 0;
  /// The axis in world coordinates; zero when not simulated.
  virtual ignition::math::Vector3d jointAxis(JointId joint, unsigned int axis) const = 0;
  /// The point the axis runs through; false when not simulated.
  virtual bool jointAnchor(JointId joint, unsigned int axis, ignition::math::Vector3d& anchor) const = 0;
  /// The effort (besides damping) applied in the coming step only.
  virtual void setJointEffort(JointId joint, unsigned int axis, double effort) = 0;
  /// Gives the downstream bodies this rate about the axis relative to the parent.
  virtual void setJointVelocity(JointId joint, unsigned int axis, double velocity) = 0;
  /// Moves the downstream bodies to this position and stops them; false when not simulated.
  virtual bool setJointPosition(JointId joint, unsigned int axis, double position) = 0;
  /// The axis motor: its largest effort and its target velocity.
  virtual void setJointMotor(JointId joint, unsigned int axis, double maxEffort, double velocity) = 0;

  /// The nearest geom on the segment from start to end.
  virtual RayHit castRay(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end) = 0;
  /// Copies every geom whose bounding box reaches over [minX, maxX] x [minY, maxY].
  virtual std::unique_ptr<GeometryCopy> copyGeometry(double minX, double minY, double maxX, double maxY) const = 0;
};

}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ENGINE_H
