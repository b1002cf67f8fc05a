#ifndef SIM_HOST_SCENE_MODEL_VALIDATOR_H
#define SIM_HOST_SCENE_MODEL_VALIDATOR_H

#include <string>

#include <ignition/math/Pose3.hh>
#include <sdf/sdf.hh>

namespace sim_host
{
namespace scene
{

/**
 * Checks that a model description is physically sound before any of it
 * reaches ODE: poses finite and within the world (sim_host/limits.h),
 * masses and inertias positive and finite, shape sizes
 * finite and not negative, joint axes non-zero. The SDF defaults stand in for
 * what a description leaves out; the inertia of a static model's links is
 * never used and not checked.
 */
class ModelValidator
{
public:
  /// False with the model (by the name it gets), element and value at fault in error.
  static bool check(const sdf::Model& model, const std::string& name,
                    const ignition::math::Pose3d& placement, std::string& error);

private:
  static std::string checkLink(const sdf::Link& link, bool isStatic,
                               const ignition::math::Pose3d& placement);
  static std::string checkInertial(const ignition::math::Inertiald& inertial);
  static std::string checkCollision(const sdf::Collision& collision);
  static std::string checkJoint(const sdf::Joint& joint);
};

/// mu of <surface><friction><ode><mu>, 1 when absent.
double friction(const sdf::ElementPtr& collision);

/// Why a pose is not finite, not within the world or not a rotation, or "".
std::string checkPose(const std::string& what, const ignition::math::Pose3d& pose);

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_MODEL_VALIDATOR_H
