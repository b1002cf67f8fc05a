#ifndef SIM_HOST_WORLD_RIGID_GROUPS_H
#define SIM_HOST_WORLD_RIGID_GROUPS_H

#include <vector>

#include <ignition/math/Pose3.hh>

#include "../engine/engine.h"
#include "../scene/scene.h"

namespace sim_host
{
namespace detail
{

/**
 * The rigid bodies of a model: its links, each held to its neighbours by
 * fixed joints joined into one body. A fixed joint the engine solves costs
 * six constraint rows every step and moves nothing; a joined body costs
 * none. Its mass, centre of mass and inertia are those of its links
 * together; its frame is that of its first link (the root), and every link
 * sits in it at a fixed offset. A group held to the world by a fixed joint
 * is part of the world (a fixed body). Links whose gravity differs stay
 * apart, as do the links of a static model, which never move anyway.
 */
class RigidGroups
{
public:
  /// join false: every link a group of its own, every fixed joint left to the engine.
  RigidGroups(const scene::ModelDescription& model, bool join);

  std::size_t size() const { return roots_.size(); }
  /// The group of a link (an index into the model's links).
  std::size_t groupOf(int link) const { return groupOfLink_[link]; }
  /// Pose of the link frame in the frame of its group's body.
  const ignition::math::Pose3d& offset(int link) const { return offsets_[link]; }
  /// Whether the joint (an index into the model's joints) lies within a group: nothing of it is left to simulate.
  bool joins(std::size_t joint) const { return joinedJoints_[joint]; }
  /// The group's body, its pose in the model frame.
  engine::BodySpec body(std::size_t group) const;

private:
  const scene::ModelDescription& model_;
  std::vector<std::size_t> groupOfLink_;
  std::vector<int> roots_;
  std::vector<bool> welded_;
  std::vector<ignition::math::Pose3d> offsets_;
  std::vector<bool> joinedJoints_;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_RIGID_GROUPS_H
