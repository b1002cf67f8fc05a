#include "model_factory.h"

#include <boost/make_shared.hpp>
#include <set>

#include <gazebo/physics/physics.hh>

#include "../pose_math.h"
#include "rigid_groups.h"
#include "world_state.h"

namespace sim_host
{
namespace detail
{

using namespace gazebo::physics;
using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{
/// The links that move when the joint turns: its child and all below it.
std::vector<int> downstreamLinks(const scene::ModelDescription& model, const scene::JointDescription& joint)
{
  std::vector<int> downstream;
  std::set<int> seen{joint.parent};
  std::vector<int> pending{joint.child};
  while (!pending.empty())
  {
    const int link = pending.back();
    pending.pop_back();
    if (!seen.insert(link).second)
      continue;
    downstream.push_back(link);
    for (const auto& other : model.joints)
      if (other.parent == link)
        pending.push_back(other.child);
  }
  return downstream;
}
}  // namespace

BuiltModel ModelFactory::build(const WorldPtr& world, const scene::ModelDescription& description,
                               std::string& error)
{
  const std::shared_ptr<WorldState>& state = world->State();
  std::lock_guard<std::mutex> insertLock(state->insertMutex);
  if (world->ModelByName(description.name))
  {
    error = "a model named '" + description.name + "' already exists";
    return BuiltModel();
  }

  BuiltModel built;
  built.record = std::make_shared<ModelRecord>();
  built.record->isStatic = description.isStatic;
  built.record->canonicalOffset = description.placement;
  built.model = boost::make_shared<Model>(world, built.record);
  built.model->SetName(description.name);
  built.model->Load(description.element);
  {
    Lock lock(state->mutex());
    const std::uint32_t group = state->nextGroup++;
    const RigidGroups rigid(description, state->joinFixedLinks);
    std::vector<engine::BodyId> groupBodies;
    for (std::size_t g = 0; g < rigid.size(); ++g)
    {
      engine::BodySpec body = rigid.body(g);
      body.pose = compose(description.placement, body.pose);
      groupBodies.push_back(state->engine->addBody(body));
    }
    std::vector<engine::BodyId> bodies;
    for (std::size_t i = 0; i < description.links.size(); ++i)
    {
      const int link = static_cast<int>(i);
      bodies.push_back(groupBodies[rigid.groupOf(link)]);
      // A body of several links is named by its first.
      if (state->bodyOwners.size() <= bodies.back())
        state->bodyOwners.resize(bodies.back() + 1);
      if (state->bodyOwners[bodies.back()].model.empty())
        state->bodyOwners[bodies.back()] = {description.name, description.links[i].name};
      LinkPtr entity = buildLink(state, built.model, description.links[i], bodies.back(), rigid.offset(link), group);
      built.record->links.push_back(entity);
      built.model->AddChild(entity);
    }
    for (std::size_t j = 0; j < description.joints.size(); ++j)
    {
      JointPtr entity = buildJoint(state, built.model, *built.record, bodies, description, description.joints[j],
                                   !rigid.joins(j));
      built.record->joints.push_back(entity);
      built.model->AddChild(entity);
    }
  }
  if (!description.links.empty())
    built.record->canonicalOffset = inverse(description.links.front().pose);
  built.record->jointController = boost::make_shared<JointController>(built.model);
  std::lock_guard<std::mutex> modelsLock(state->modelsMutex);
  state->models.push_back(built.model);
  return built;
}

LinkPtr ModelFactory::buildLink(const std::shared_ptr<WorldState>& state, const ModelPtr& model,
                                const scene::LinkDescription& link, engine::BodyId body,
                                const ignition::math::Pose3d& offset, std::uint32_t group)
{
  auto record = std::make_shared<LinkRecord>();
  record->description = link;
  record->body = body;
  record->offset = offset;
  record->offsetIsIdentity = offset == ignition::math::Pose3d::Zero;
  auto entity = boost::make_shared<Link>(model, record, state);
  for (const auto& collision : link.collisions)
  {
    engine::GeomSpec geom;
    geom.body = record->body;
    geom.pose = compose(offset, collision.pose);
    geom.shape = collision.shape;
    geom.friction = collision.friction;
    geom.group = group;
    auto collisionRecord = std::make_shared<CollisionRecord>();
    collisionRecord->description = collision;
    collisionRecord->geom = state->engine->addGeom(geom);
    auto collisionEntity = boost::make_shared<Collision>(entity, collisionRecord, state);
    collisionRecord->shape = makeShape(collisionEntity, collision);
    record->collisions.push_back(collisionEntity);
    entity->AddChild(collisionEntity);
    if (state->geomNames.size() <= collisionRecord->geom)
    {
      state->geomNames.resize(collisionRecord->geom + 1);
      state->geomModels.resize(collisionRecord->geom + 1);
    }
    state->geomNames[collisionRecord->geom] = collisionEntity->GetScopedName();
    state->geomModels[collisionRecord->geom] = model->GetName();
  }
  return entity;
}

JointPtr ModelFactory::buildJoint(const std::shared_ptr<WorldState>& state, const ModelPtr& model,
                                  const ModelRecord& modelRecord, const std::vector<engine::BodyId>& bodies,
                                  const scene::ModelDescription& description, const scene::JointDescription& joint,
                                  bool simulated)
{
  auto record = std::make_shared<JointRecord>();
  record->description = joint;
  record->effortLimit = joint.effortLimit;
  record->velocityLimit = joint.velocityLimit;
  record->parent = joint.parent < 0 ? LinkPtr() : modelRecord.links[joint.parent];
  record->child = modelRecord.links[joint.child];

  if (simulated)
  {
    engine::JointSpec spec;
    spec.kind = joint.kind == scene::JointKind::FIXED ? engine::JointKind::FIXED : engine::JointKind::HINGE;
    spec.parent = joint.parent < 0 ? engine::kNone : bodies[joint.parent];
    spec.child = bodies[joint.child];
    spec.anchor = compose(description.placement, ignition::math::Pose3d(joint.anchor, {})).Pos();
    spec.axis = description.placement.Rot().RotateVector(joint.axis).Normalized();
    // ODE's stops act on its own angle, which wraps at +-pi; the hinge places wider ones anew each step.
    spec.limited = joint.kind == scene::JointKind::REVOLUTE && joint.lower <= joint.upper;
    spec.lower = joint.lower;
    spec.upper = joint.upper;
    spec.damping = joint.damping;
    spec.fudgeFactor = joint.fudgeFactor;
    // Links joined into one body share it: each body once.
    std::set<engine::BodyId> downstream;
    for (int link : downstreamLinks(description, joint))
      if (downstream.insert(bodies[link]).second)
        spec.downstream.push_back(bodies[link]);
    record->joint = state->engine->addJoint(spec);
  }
  auto entity = boost::make_shared<Joint>(model, record, state);
  return entity;
}

ShapePtr ModelFactory::makeShape(const CollisionPtr& collision, const scene::CollisionDescription& description)
{
  const engine::ShapeSpec& shape = description.shape;
  switch (shape.kind)
  {
    case engine::ShapeKind::BOX:
      return ShapePtr(new BoxShape(collision, shape.size));
    case engine::ShapeKind::SPHERE:
      return ShapePtr(new SphereShape(collision, shape.radius));
    case engine::ShapeKind::CYLINDER:
      return ShapePtr(new CylinderShape(collision, shape.radius, shape.length));
    case engine::ShapeKind::PLANE:
      return ShapePtr(new PlaneShape(collision, shape.normal, description.planeSize));
  }
  return ShapePtr();
}

}  // namespace detail
}  // namespace sim_host
