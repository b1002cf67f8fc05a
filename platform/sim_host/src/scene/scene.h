#ifndef SIM_HOST_SCENE_SCENE_H
#define SIM_HOST_SCENE_SCENE_H

#include <string>
#include <vector>

#include <ignition/math/Matrix3.hh>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector2.hh>
#include <ignition/math/Vector3.hh>
#include <sdf/Element.hh>

#include "../engine/engine.h"

namespace sim_host
{
namespace scene
{

// What a model is, read from SDF and checked, before any of it is built.
// Poses are in the model frame unless said otherwise. Of the SDF tree only
// the model's name and plugin elements are kept: the parsed tree holds a copy
// of SDF's description at every element, megabytes for one small model.

struct CollisionDescription
{
  std::string name;
  /// Relative to the link frame.
  ignition::math::Pose3d pose;
  engine::ShapeSpec shape;
  /// Describes a plane; planes are infinite.
  ignition::math::Vector2d planeSize;
  double friction = 1.0;
};

struct LinkDescription
{
  std::string name;
  ignition::math::Pose3d pose;
  double mass = 1.0;
  /// About the centre of mass, in the link frame.
  ignition::math::Matrix3d inertia;
  /// Centre of mass in the link frame.
  ignition::math::Vector3d centreOfMass;
  bool gravity = true;
  std::vector<CollisionDescription> collisions;
};

enum class JointKind
{
  REVOLUTE,
  CONTINUOUS,
  FIXED
};

struct JointDescription
{
  std::string name;
  JointKind kind = JointKind::FIXED;
  /// Indices into the model's links; -1 for the world.
  int parent = -1;
  int child = -1;
  /// Where the axis runs through, and its direction.
  ignition::math::Vector3d anchor;
  ignition::math::Vector3d axis = ignition::math::Vector3d::UnitZ;
  /// Revolute joints; continuous ones reach +-1e16.
  double lower = -1e16;
  double upper = 1e16;
  /// Negative: none.
  double effortLimit = -1.0;
  double velocityLimit = -1.0;
  double damping = 0.0;
  double fudgeFactor = 0.0;

  unsigned int axes() const { return kind == JointKind::FIXED ? 0u : 1u; }
};

struct PluginDescription
{
  std::string filename;
  std::string name;
  sdf::ElementPtr element;
};

struct ModelDescription
{
  std::string name;
  bool isStatic = false;
  /// SDF's allow_auto_disable, which only models without joints use.
  bool allowAutoDisable = true;
  /// The model frame in the world.
  ignition::math::Pose3d placement;
  std::vector<LinkDescription> links;
  std::vector<JointDescription> joints;
  std::vector<PluginDescription> plugins;
  /// The model's name and its plugin elements, for Model::GetSDF().
  sdf::ElementPtr element;
};

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_SCENE_H
