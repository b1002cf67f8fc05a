#ifndef SIM_HOST_ENGINE_ODE_ODE_JOINT_H
#define SIM_HOST_ENGINE_ODE_ODE_JOINT_H

#include <ode/ode.h>

#include <ignition/math/Vector3.hh>

namespace sim_host
{
namespace engine
{
namespace ode
{

/**
 * One joint of the ODE engine; one subclass per joint kind. Axis indices
 * are checked by the engine against axes(). A joint between two fixed
 * bodies has no ODE joint and is not simulated.
 */
class OdeJoint
{
public:
  virtual ~OdeJoint() = default;

  virtual unsigned int axes() const = 0;
  /// Whether ODE simulates the joint.
  bool simulated() const { return handle() != nullptr; }
  /// The ODE joint; null when not simulated.
  virtual dJointID handle() const = 0;

  /// Before ODE integrates a step: efforts, damping, stops.
  virtual void beforeStep() {}
  /// After the step.
  virtual void afterStep() {}

  /// Viscous damping of the axis.
  virtual double damping(unsigned int) const { return 0.0; }
  virtual double position(unsigned int) const { return 0.0; }
  virtual double velocity(unsigned int) const { return 0.0; }
  virtual ignition::math::Vector3d axis(unsigned int) const { return ignition::math::Vector3d::Zero; }
  virtual bool anchor(unsigned int, ignition::math::Vector3d&) const { return false; }
  virtual void setEffort(unsigned int, double) {}
  virtual void setVelocity(unsigned int, double) {}
  virtual bool setPosition(unsigned int, double) { return false; }
  virtual void setMotor(unsigned int, double, double) {}
};

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_ODE_JOINT_H
