#ifndef SIM_HOST_ENGINE_ODE_HINGE_JOINT_H
#define SIM_HOST_ENGINE_ODE_HINGE_JOINT_H

#include <vector>

#include "../engine.h"
#include "ode_joint.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

/**
 * A hinge of one axis. ODE's hinge angle wraps at +-pi; this one counts
 * on past it, and limits wider than ODE's range get their stops placed
 * anew before every step.
 */
class HingeJoint : public OdeJoint
{
public:
  /// downstream: the bodies that turn with the child (fixed ones left out).
  HingeJoint(dWorldID world, const JointSpec& spec, dBodyID parent, dBodyID child,
             std::vector<dBodyID> downstream);
  ~HingeJoint() override;

  unsigned int axes() const override { return 1; }
  dJointID handle() const override { return joint_; }

  void beforeStep() override;
  void afterStep() override;

  double damping(unsigned int) const override { return damping_; }
  double position(unsigned int) const override { return position_; }
  double velocity(unsigned int) const override;
  ignition::math::Vector3d axis(unsigned int) const override;
  bool anchor(unsigned int, ignition::math::Vector3d& anchor) const override;
  void setEffort(unsigned int, double effort) override { effort_ = effort; }
  void setVelocity(unsigned int, double velocity) override;
  bool setPosition(unsigned int, double position) override;
  void setMotor(unsigned int, double maxEffort, double velocity) override;

private:
  void placeStops();

  dJointID joint_ = nullptr;
  dBodyID child_ = nullptr;
  std::vector<dBodyID> downstream_;
  double lower_ = 0.0;
  double upper_ = 0.0;
  double damping_ = 0.0;
  /// Limits beyond ODE's wrapping angle range: stops follow the joint each step.
  bool wideLimits_ = false;
  double position_ = 0.0;
  double lastRawAngle_ = 0.0;
  double effort_ = 0.0;
};

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_HINGE_JOINT_H
