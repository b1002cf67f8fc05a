/*
 * Checks the numbers of a parsed SDF model against the host's limits before they are used: poses,
 * masses and inertias, friction, shape sizes and joint axes. check() goes through the links and
 * then the joints and stops at the first error. The helpers return an empty string for success or
 * a reason, and each level on the way up puts its own name in front, as in "model m: link a:
 * collision c: ...". Nothing in the model is changed or corrected.
 */
#include "model_validator.h"

#include <cmath>

#include <ignition/math/MassMatrix3.hh>

#include <sim_host/limits.h>

#include "../pose_math.h"

namespace sim_host
{
namespace scene
{

namespace
{

std::string text(double value) { return limits::numberText(value); }

std::string text(const ignition::math::Vector3d& value)
{
  return text(value.X()) + " " + text(value.Y()) + " " + text(value.Z());
}

/// Why the value is not finite, at least 0 and at most `highest`, or "". ODE takes
/// sizes of 0 (flat boxes, which the object catalog skips, are described so).
std::string checkSize(const std::string& what, double value, double highest)
{
  return limits::checkRange(what, value, 0.0, highest);
}

// All the checks in the list have run by the time the first error is picked, so none of them may
// rely on an earlier one having passed.
std::string firstError(std::initializer_list<std::string> errors)
{
  for (const std::string& error : errors)
    if (!error.empty())
      return error;
  return std::string();
}

}  // namespace

std::string checkPose(const std::string& what, const ignition::math::Pose3d& pose)
{
  const char* const axes[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i)
  {
    // The axis letter becomes part of the name that the message uses, for example "the pose
    // position y (m)".
    const std::string error = limits::checkRange(what + " position " + axes[i] + " (m)", pose.Pos()[i],
                                                 -limits::kMaxCoordinate, limits::kMaxCoordinate);
    if (!error.empty())
      return error;
  }
  const ignition::math::Quaterniond& q = pose.Rot();
  const double norm = std::sqrt(q.W() * q.W() + q.X() * q.X() + q.Y() * q.Y() + q.Z() * q.Z());
  // Only a quaternion of length 1 is a rotation. (0,0,0,0) has length 0 and is refused;
  // (1,0.01,0,0) has about 1.00005, which is off by more than 1e-6 and refused too. The isfinite
  // test is needed because a comparison with NaN is false and would let it pass.
  if (!std::isfinite(norm) || std::abs(norm - 1.0) > 1e-6)
  {
    return what + " orientation is not a rotation, got the quaternion (w x y z) " + text(q.W()) + " " +
           text(q.X()) + " " + text(q.Y()) + " " + text(q.Z());
  }
  return std::string();
}

// Goes down through surface, friction, ode and mu, one element per step, and gives 1.0 as soon as
// one is absent. A null collision element gives 1.0 as well.
double friction(const sdf::ElementPtr& collision)
{
  sdf::ElementPtr e = collision;
  for (const char* name : {"surface", "friction", "ode", "mu"})
  {
    // HasElement() is asked first because GetElement() would add a missing element to the model.
    if (!e || !e->HasElement(name))
      return 1.0;
    e = e->GetElement(name);
  }
  return e->Get<double>();
}

bool ModelValidator::check(const sdf::Model& model, const std::string& name,
                           const ignition::math::Pose3d& placement, std::string& error)
{
  // Assigning here also clears an old message in error, which the loop conditions and the result
  // depend on.
  error = checkPose("the pose", placement);
  for (uint64_t i = 0; error.empty() && i < model.LinkCount(); ++i)
    error = checkLink(*model.LinkByIndex(i), model.Static(), placement);
  for (uint64_t i = 0; error.empty() && i < model.JointCount(); ++i)
  {
    const sdf::Joint& joint = *model.JointByIndex(i);
    error = checkJoint(joint);
    if (!error.empty())
      error = "joint " + joint.Name() + ": " + error;
  }
  if (!error.empty())
    error = "model " + name + ": " + error;
  return error.empty();
}

std::string ModelValidator::checkLink(const sdf::Link& link, bool isStatic,
                                      const ignition::math::Pose3d& placement)
{
  // Both poses are checked because two that are within range can add up to one that is not: a link
  // near the edge of the range, in a model placed near the same edge, lies outside it.
  std::string error = firstError({checkPose("the pose", link.RawPose()),
                                  checkPose("the pose in the world", detail::compose(placement, link.RawPose()))});
  // A static model does not move, so its mass and inertia are not checked.
  if (error.empty() && !isStatic)
    error = checkInertial(link.Inertial());
  for (uint64_t i = 0; error.empty() && i < link.CollisionCount(); ++i)
  {
    const sdf::Collision& collision = *link.CollisionByIndex(i);
    error = checkCollision(collision);
    if (!error.empty())
      error = "collision " + collision.Name() + ": " + error;
  }
  return error.empty() ? error : "link " + link.Name() + ": " + error;
}

std::string ModelValidator::checkInertial(const ignition::math::Inertiald& inertial)
{
  const ignition::math::MassMatrix3d& matrix = inertial.MassMatrix();
  std::string error = firstError(
      {limits::checkRange("the mass (kg)", matrix.Mass(), limits::kMinMass, limits::kMaxMass),
       checkPose("the inertial pose", inertial.Pose())});
  if (!error.empty())
    return error;
  const ignition::math::Vector3d diagonal = matrix.DiagonalMoments();
  const ignition::math::Vector3d offDiagonal = matrix.OffDiagonalMoments();
  // Finite values are made sure of before the principal moments are computed from them.
  if (!diagonal.IsFinite() || !offDiagonal.IsFinite())
    return "the inertia (ixx iyy izz, ixy ixz iyz) must be finite, got " + text(diagonal) + ", " +
           text(offDiagonal);
  // Positive definite: every principal moment positive. (SDFormat itself
  // refuses negative moments and moments that break the triangle inequality.)
  const ignition::math::Vector3d principal = matrix.PrincipalMoments();
  // The diagonal alone does not tell: with ixx, iyy and izz all 1 and ixy 2, the principal moments
  // are -1, 1 and 3, and the model is refused for the -1.
  for (int i = 0; i < 3; ++i)
    if (principal[i] < limits::kMinInertia || principal[i] > limits::kMaxInertia)
      return "the principal moment of inertia " + text(principal[i]) + " (kg m^2) of " + text(diagonal) +
             ", " + text(offDiagonal) + " must lie in [" + text(limits::kMinInertia) + ", " +
             text(limits::kMaxInertia) + "]";
  return std::string();
}

std::string ModelValidator::checkCollision(const sdf::Collision& collision)
{
  const double mu = friction(collision.Element());
  // NaN has its own test because NaN < 0.0 is false. Infinity passes, and ODE takes an infinite mu
  // as friction that never slips.
  if (std::isnan(mu) || mu < 0.0)
    return "the friction coefficient mu must not be negative, got " + text(mu);
  std::string error = checkPose("the pose", collision.RawPose());
  if (!error.empty())
    return error;
  const sdf::Geometry& geometry = *collision.Geom();
  // The distance from the lowest allowed coordinate to the highest, so a shape may span the whole
  // range. Radii get the same bound as full sizes.
  const double extent = 2.0 * limits::kMaxCoordinate;
  switch (geometry.Type())
  {
    case sdf::GeometryType::BOX:
    {
      const ignition::math::Vector3d size = geometry.BoxShape()->Size();
      return firstError({checkSize("the box size x (m)", size.X(), extent),
                         checkSize("the box size y (m)", size.Y(), extent),
                         checkSize("the box size z (m)", size.Z(), extent)});
    }
    case sdf::GeometryType::SPHERE:
      return checkSize("the sphere radius (m)", geometry.SphereShape()->Radius(), extent);
    case sdf::GeometryType::CYLINDER:
      return firstError(
          {checkSize("the cylinder radius (m)", geometry.CylinderShape()->Radius(), extent),
           checkSize("the cylinder length (m)", geometry.CylinderShape()->Length(), extent)});
    case sdf::GeometryType::PLANE:
    {
      const ignition::math::Vector3d normal = geometry.PlaneShape()->Normal();
      // A vector this short gives no usable direction to normalise. Its length does not matter
      // otherwise, so (0,0,5) passes.
      if (!normal.IsFinite() || normal.Length() < 1e-9)
        return "the plane normal must be a finite, non-zero vector, got " + text(normal);
      return std::string();
    }
    default:
      return std::string();  // skipped by the builder
  }
}

std::string ModelValidator::checkJoint(const sdf::Joint& joint)
{
  std::string error = checkPose("the pose", joint.RawPose());
  const sdf::JointAxis* axis = joint.Axis(0);
  // A joint without an axis, such as a fixed one, has nothing more to check once its pose is
  // valid.
  if (!error.empty() || !axis)
    return error;
  const ignition::math::Vector3d xyz = axis->Xyz();
  if (!xyz.IsFinite() || xyz.Length() < 1e-9)
    return "the axis xyz must be a finite, non-zero vector, got " + text(xyz);
  // Only NaN is refused, because an infinite limit is a usual way to describe a joint that turns
  // or slides without end. The effort and velocity limits below follow the same rule.
  if (std::isnan(axis->Lower()) || std::isnan(axis->Upper()))
    return "the axis limits must be numbers, got " + text(axis->Lower()) + " " + text(axis->Upper());
  if (std::isnan(axis->Effort()) || std::isnan(axis->MaxVelocity()))
    return "the axis effort and velocity limits must be numbers, got " + text(axis->Effort()) + " " +
           text(axis->MaxVelocity());
  // Unlike the limits, damping is a factor in the calculation, so infinity is refused as well. A
  // negative value would speed the joint up instead of slowing it down.
  if (!std::isfinite(axis->Damping()) || axis->Damping() < 0.0)
    return "the axis damping must be a finite number of at least 0, got " + text(axis->Damping());
  return std::string();
}

}  // namespace scene
}  // namespace sim_host
