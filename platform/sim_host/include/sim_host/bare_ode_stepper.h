#ifndef SIM_HOST_BARE_ODE_STEPPER_H
#define SIM_HOST_BARE_ODE_STEPPER_H

#include <memory>

#include <gazebo/physics/PhysicsTypes.hh>

namespace sim_host
{

/**
 * Steps the ODE world of a host's world with plain ODE calls only, for
 * benchmarks that set the host against ODE over the very same bodies,
 * joints and geometries: per step the joints' damping
 * torques, the collisions under the host's contact rules, the world's solver
 * and the contact cleanup, as the least ODE program over that world does.
 * No event is signalled, no plugin runs and the simulation time stays; the
 * motors keep the commands they last had. Each call puts the bodies back
 * where and as fast as they were, so that the host's steps go on from the
 * state they left and the bare steps of the next call start from there too.
 */
class BareOdeStepper
{
public:
  explicit BareOdeStepper(const gazebo::physics::WorldPtr& world);
  ~BareOdeStepper();

  BareOdeStepper(const BareOdeStepper&) = delete;
  BareOdeStepper& operator=(const BareOdeStepper&) = delete;

  /// n bare steps, then every body as it was before them.
  void step(unsigned int n = 1);

private:
  struct Bare;

  gazebo::physics::WorldPtr world_;
  std::unique_ptr<Bare> bare_;
};

}  // namespace sim_host

#endif  // SIM_HOST_BARE_ODE_STEPPER_H
