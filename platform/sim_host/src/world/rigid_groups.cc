#include "rigid_groups.h"

#include <algorithm>
#include <numeric>

#include <ignition/math/Matrix3.hh>

#include "../pose_math.h"

namespace sim_host
{
namespace detail
{

namespace
{
std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t link)
{
  while (parent[link] != link)
    link = parent[link] = parent[parent[link]];
  return link;
}
}  // namespace

RigidGroups::RigidGroups(const scene::ModelDescription& model, bool join)
  : model_(model), joinedJoints_(model.joints.size(), false)
{
  const std::size_t links = model.links.size();
  std::vector<std::size_t> parent(links);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<bool> weldedLink(links, false);
  for (std::size_t j = 0; join && !model.isStatic && j < model.joints.size(); ++j)
  {
    const scene::JointDescription& joint = model.joints[j];
    if (joint.kind != scene::JointKind::FIXED || joint.child < 0)
      continue;
    if (joint.parent < 0)
    {
      weldedLink[joint.child] = true;
      joinedJoints_[j] = true;
      continue;
    }
    if (model.links[joint.parent].gravity != model.links[joint.child].gravity)
      continue;
    std::size_t a = findRoot(parent, joint.parent), b = findRoot(parent, joint.child);
    // The lower index stays the root: a group's frame is its first link's.
    if (a > b)
      std::swap(a, b);
    parent[b] = a;
    joinedJoints_[j] = true;
  }

  groupOfLink_.resize(links);
  offsets_.resize(links);
  std::vector<std::size_t> groupOfRoot(links, links);
  for (std::size_t link = 0; link < links; ++link)
  {
    const std::size_t root = findRoot(parent, link);
    if (groupOfRoot[root] == links)
    {
      groupOfRoot[root] = roots_.size();
      roots_.push_back(static_cast<int>(root));
      welded_.push_back(false);
    }
    const std::size_t group = groupOfRoot[root];
    groupOfLink_[link] = group;
    offsets_[link] = compose(inverse(model.links[root].pose), model.links[link].pose);
    if (weldedLink[link])
      welded_[group] = true;
  }
  // A fixed joint between two links of one group that another path already joined is within it too.
  for (std::size_t j = 0; join && !model.isStatic && j < model.joints.size(); ++j)
  {
    const scene::JointDescription& joint = model.joints[j];
    if (joint.kind == scene::JointKind::FIXED && joint.parent >= 0 && joint.child >= 0 &&
        groupOfLink_[joint.parent] == groupOfLink_[joint.child])
      joinedJoints_[j] = true;
  }
}

engine::BodySpec RigidGroups::body(std::size_t group) const
{
  const scene::LinkDescription& root = model_.links[roots_[group]];
  engine::BodySpec body;
  body.fixed = model_.isStatic || welded_[group];
  body.pose = root.pose;
  body.gravity = root.gravity;
  body.maySleep = model_.allowAutoDisable;
  if (std::count(groupOfLink_.begin(), groupOfLink_.end(), group) == 1)
  {
    body.mass = root.mass;
    body.inertia = root.inertia;
    body.centreOfMass = root.centreOfMass;
    return body;
  }
  body.mass = 0.0;
  ignition::math::Vector3d moment;
  for (std::size_t link = 0; link < model_.links.size(); ++link)
    if (groupOfLink_[link] == group)
    {
      const scene::LinkDescription& description = model_.links[link];
      body.mass += description.mass;
      moment += (offsets_[link].Pos() + offsets_[link].Rot().RotateVector(description.centreOfMass)) * description.mass;
    }
  body.centreOfMass = moment / body.mass;
  // Each link's inertia turned into the body frame and moved to the common centre of mass.
  body.inertia = ignition::math::Matrix3d::Zero;
  for (std::size_t link = 0; link < model_.links.size(); ++link)
    if (groupOfLink_[link] == group)
    {
      const scene::LinkDescription& description = model_.links[link];
      const ignition::math::Matrix3d turn(offsets_[link].Rot());
      const ignition::math::Vector3d d =
          offsets_[link].Pos() + offsets_[link].Rot().RotateVector(description.centreOfMass) - body.centreOfMass;
      const ignition::math::Matrix3d shift(d.Dot(d) - d.X() * d.X(), -d.X() * d.Y(), -d.X() * d.Z(),
                                           -d.Y() * d.X(), d.Dot(d) - d.Y() * d.Y(), -d.Y() * d.Z(),
                                           -d.Z() * d.X(), -d.Z() * d.Y(), d.Dot(d) - d.Z() * d.Z());
      body.inertia = body.inertia + turn * description.inertia * turn.Transposed() + shift * description.mass;
    }
  return body;
}

}  // namespace detail
}  // namespace sim_host
