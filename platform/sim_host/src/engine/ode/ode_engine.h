#ifndef SIM_HOST_ENGINE_ODE_ODE_ENGINE_H
#define SIM_HOST_ENGINE_ODE_ODE_ENGINE_H

#include <ode/ode.h>

#include <memory>
#include <string>
#include <vector>

#include "../engine.h"
#include "ode_joint.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

/// The engine over ODE: one ODE world and one hash space.
class OdeEngine : public Engine
{
public:
  OdeEngine();
  ~OdeEngine() override;

  OdeEngine(const OdeEngine&) = delete;
  OdeEngine& operator=(const OdeEngine&) = delete;

  void setGravity(const ignition::math::Vector3d& gravity) override;
  void setSettings(const Settings& settings) override;
  void setAutoDisable(bool enabled) override;

  BodyId addBody(const BodySpec& spec) override;
  GeomId addGeom(const GeomSpec& spec) override;
  JointId addJoint(const JointSpec& spec) override;

  bool step(double dt, std::vector<BodyFault>& faults) override;
  void freezeBody(BodyId body) override;

  ignition::math::Pose3d bodyPose(BodyId body) const override;
  void setBodyPose(BodyId body, const ignition::math::Pose3d& pose) override;
  ignition::math::Vector3d bodyLinearVelocity(BodyId body) const override;
  ignition::math::Vector3d bodyAngularVelocity(BodyId body) const override;
  void setBodyLinearVelocity(BodyId body, const ignition::math::Vector3d& velocity) override;
  void setBodyAngularVelocity(BodyId body, const ignition::math::Vector3d& velocity) override;
  void setBodyGravity(BodyId body, bool enabled) override;
  bool bodyGravity(BodyId body) const override;
  bool bodyEnabled(BodyId body) const override;

  ignition::math::AxisAlignedBox geomBounds(GeomId geom) const override;

  double jointPosition(JointId joint, unsigned int axis) const override;
  double jointVelocity(JointId joint, unsigned int axis) const override;
  ignition::math::Vector3d jointAxis(JointId joint, unsigned int axis) const override;
  bool jointAnchor(JointId joint, unsigned int axis, ignition::math::Vector3d& anchor) const override;
  void setJointEffort(JointId joint, unsigned int axis, double effort) override;
  void setJointVelocity(JointId joint, unsigned int axis, double velocity) override;
  bool setJointPosition(JointId joint, unsigned int axis, double position) override;
  void setJointMotor(JointId joint, unsigned int axis, double maxEffort, double velocity) override;

  RayHit castRay(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end) override;
  std::unique_ptr<GeometryCopy> copyGeometry(double minX, double minY, double maxX, double maxY) const override;

  // ODE's own handles, for a comparison against plain ODE.
  dWorldID odeWorld() const { return world_; }
  dSpaceID odeSpace() const { return space_; }
  dJointGroupID odeContacts() const { return contacts_; }
  std::vector<dJointID> odeJoints() const;
  /// The hinges with damping, and their damping.
  std::vector<std::pair<dJointID, double>> dampedHinges() const;
  bool exactSolver() const { return settings_.exactSolver; }
  /// The near callback of the engine's space, for dSpaceCollide with this engine as data.
  static void collide(void* engine, dGeomID g1, dGeomID g2);

  /// Makes ODE usable from the calling thread; cheap after the first call.
  static void initThread();

private:
  struct Body
  {
    dBodyID body = nullptr;  // null for a fixed body
    ignition::math::Pose3d pose;  // of a fixed body
    ignition::math::Vector3d centreOfMass;
    bool gravity = true;
    bool maySleep = true;
    /// Held to the world by fixed joints (directly or through other welded bodies): it never moves.
    bool welded = false;
    std::vector<GeomId> geoms;
  };
  struct Geom
  {
    dGeomID geom = nullptr;
    ignition::math::Pose3d pose;  // relative to the link frame
    bool plane = false;
    double friction = 1.0;
    std::uint32_t group = 0;
    BodyId body = kNone;
  };

  /// The pose of a body before a step.
  struct Placement
  {
    dVector3 position;
    dQuaternion orientation;
  };

  void placeFixedGeom(const Geom& geom, const ignition::math::Pose3d& linkPose);
  /// Whether the geom's body can never move: fixed, or welded to the world.
  bool anchored(const Geom& geom) const;
  /// Marks the bodies that fixed joints hold to the world.
  void markWelded();
  /// Integrates, with ODE's failures as exceptions; empty, or what ODE said.
  std::string integrate(double dt);
  /// Why the body's state cannot go on, or empty.
  static std::string fault(dBodyID body);
  void putBack(BodyId body);
  /// The joint when it simulates this axis, else null.
  OdeJoint* simulatedAxis(JointId joint, unsigned int axis) const;
  /// The same, when efforts, motors and set velocities or positions may move it (its bodies are not frozen).
  OdeJoint* drivenAxis(JointId joint, unsigned int axis) const;

  dWorldID world_ = nullptr;
  dSpaceID space_ = nullptr;
  dJointGroupID contacts_ = nullptr;
  dGeomID ray_ = nullptr;
  Settings settings_;
  bool autoDisable_ = false;
  /// The step being integrated (s), for the contacts it makes.
  double stepSize_ = 0.0;
  /// Where each body stood before the step, by body id (kept to spare allocations).
  std::vector<Placement> beforeStep_;
  std::vector<Body> bodies_;
  std::vector<Geom> geoms_;
  std::vector<std::unique_ptr<OdeJoint>> joints_;
  /// The bodies of each fixed joint ODE solves; kNone for the world.
  std::vector<std::pair<BodyId, BodyId>> fixedJoints_;
};

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_ODE_ENGINE_H
