#ifndef SIM_API_SHIMS_SIM_API_SHIMS_H
#define SIM_API_SHIMS_SIM_API_SHIMS_H

// Simulator and math calls whose form differs between releases, compiled
// once into the library sim_api_shims. Every function forwards to exactly
// one call and returns a copy; pointer arguments must not be empty.

#include <string>

#include <gazebo/physics/physics.hh>
#include <ignition/math/AxisAlignedBox.hh>
#include <ignition/math/Matrix4.hh>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Quaternion.hh>
#include <ignition/math/Vector3.hh>

namespace gazebo
{

ignition::math::Pose3d GetWorldPose(const physics::LinkPtr& link);
ignition::math::Vector3d GetWorldVelocity(const physics::LinkPtr& link);

ignition::math::Matrix4d GetIdentity();
ignition::math::Matrix4d GetMatrix(const ignition::math::Pose3d& pose);
/// The identity with v as its translation.
ignition::math::Matrix4d GetMatrix(const ignition::math::Vector3d& v);

double GetLength(const ignition::math::Vector3d& v);

void SetX(ignition::math::Vector3d& v, double value);
void SetY(ignition::math::Vector3d& v, double value);
void SetZ(ignition::math::Vector3d& v, double value);
double GetX(const ignition::math::Vector3d& v);
double GetY(const ignition::math::Vector3d& v);
double GetZ(const ignition::math::Vector3d& v);

void SetX(ignition::math::Quaterniond& q, double value);
void SetY(ignition::math::Quaterniond& q, double value);
void SetZ(ignition::math::Quaterniond& q, double value);
void SetW(ignition::math::Quaterniond& q, double value);
double GetX(const ignition::math::Quaterniond& q);
double GetY(const ignition::math::Quaterniond& q);
double GetZ(const ignition::math::Quaterniond& q);
double GetW(const ignition::math::Quaterniond& q);

ignition::math::Vector3d GetVector(double x, double y, double z);

ignition::math::Vector3d GetPos(const ignition::math::Pose3d& pose);
ignition::math::Quaterniond GetRot(const ignition::math::Pose3d& pose);
ignition::math::Vector3d GetPos(const ignition::math::Matrix4d& m);
ignition::math::Quaterniond GetRot(const ignition::math::Matrix4d& m);

physics::PhysicsEnginePtr GetPhysics(const physics::WorldPtr& world);
physics::EntityPtr GetEntityByName(const physics::WorldPtr& world, const std::string& name);
/// Empty when the world has no model of that name.
physics::ModelPtr GetModelByName(const physics::WorldPtr& world, const std::string& name);
physics::Model_V GetModels(const physics::WorldPtr& world);

/// Lengths of the box along x, y and z.
ignition::math::Vector3d GetBoundingBoxDimensions(const ignition::math::AxisAlignedBox& box);

}  // namespace gazebo

#endif  // SIM_API_SHIMS_SIM_API_SHIMS_H
