/*
 * Checks a parsed SDF model and copies what the host needs from it into plain link, joint and
 * plugin descriptions. readModel refuses an unfit model before it writes any output, then reads
 * the links, the joints and the plugins in that order. Links come first because a joint stores
 * positions in the link list. Poses and axes go through SDF's frame resolution, and where that
 * reports errors a raw value stands in. Nothing is kept between calls: results leave through
 * return values and output parameters.
 */
#include "scene_reader.h"

#include <vector>

#include "../log.h"
#include "../pose_math.h"
#include "model_validator.h"

namespace sim_host
{
namespace scene
{

namespace
{

ignition::math::Pose3d poseInModel(const sdf::SemanticPose& semantic, const ignition::math::Pose3d& raw)
{
  // Resolve returns a list of errors, so an empty list means that pose was filled in. Otherwise
  // the pose as written is used, as if it were already given in the model frame.
  ignition::math::Pose3d pose;
  return semantic.Resolve(pose, "__model__").empty() ? pose : raw;
}

bool supportedJoint(sdf::JointType type)
{
  return type == sdf::JointType::REVOLUTE || type == sdf::JointType::CONTINUOUS ||
         type == sdf::JointType::FIXED;
}

/// The joint's <physics><ode><fudge_factor>; SDF's default is 0.
double fudgeFactor(const sdf::Joint& sdfJoint)
{
  sdf::ElementPtr element = sdfJoint.Element();
  // Goes one level down per name. Once a level is missing the pointer is null and stays null for
  // the remaining names, so a joint with <physics> but no <ode> ends at the 0.0 below.
  for (const char* name : {"physics", "ode", "fudge_factor"})
    element = element && element->HasElement(name) ? element->GetElement(name) : sdf::ElementPtr();
  return element ? element->Get<double>() : 0.0;
}

/// What a model keeps of its SDF: its name and its plugins, which plugins and the world read.
sdf::ElementPtr keptElement(const sdf::ElementPtr& model, const std::string& name)
{
  sdf::ElementPtr kept(new sdf::Element());
  kept->SetName("model");
  kept->AddAttribute("name", "string", "", true);
  kept->GetAttribute("name")->Set(name);
  // Collected before any is moved, because GetNextElement finds the next sibling through the
  // parent. Changing the parent during the walk would end it or send it through the new element.
  std::vector<sdf::ElementPtr> plugins;
  for (sdf::ElementPtr plugin = model->FindElement("plugin"); plugin; plugin = plugin->GetNextElement("plugin"))
    plugins.push_back(plugin);
  for (const sdf::ElementPtr& plugin : plugins)
  {
    // The plugin elements are shared with the source tree, not copied. The new parent is what lets
    // readModel step from one plugin to the next inside the kept element.
    plugin->SetParent(kept);
    kept->InsertElement(plugin);
  }
  return kept;
}

// Position of the first link with this name. The -1 for an unknown name is also the value that
// stands for the world, so callers rely on check having confirmed that the link exists.
int linkIndex(const ModelDescription& model, const std::string& name)
{
  for (size_t i = 0; i < model.links.size(); ++i)
    if (model.links[i].name == name)
      return static_cast<int>(i);
  return -1;
}

}  // namespace

// Reports the first fault found and stops. The structural tests come before ModelValidator, and
// readLink and readJoint depend on them, so a new joint type or parent rule has to be changed both
// here and there.
bool SceneReader::check(const sdf::Model& model, const std::string& name, const ignition::math::Pose3d& placement,
                        std::string& error)
{
  // Scoped names ("model::link") are taken apart at the separator: a model named "a::b" would pass for a
  // part of the model "a".
  if (name.find(kScopeSeparator) != std::string::npos)
  {
    error = "model name '" + name + "' holds '" + kScopeSeparator + "', the separator of scoped names";
    return false;
  }
  if (model.ModelCount() > 0)
  {
    error = "model " + name + ": nested models are not supported";
    return false;
  }
  for (uint64_t i = 0; i < model.JointCount(); ++i)
  {
    const sdf::Joint* joint = model.JointByIndex(i);
    if (!supportedJoint(joint->Type()))
    {
      error = "model " + name + ": joint " + joint->Name() +
              " is of a type the host does not support (revolute, continuous and fixed are)";
      return false;
    }
    // readJoint may use the child's index as a subscript into the links, so the child has to be a
    // real link. Unlike the parent, it cannot be "world".
    if (!model.LinkNameExists(joint->ChildLinkName()))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no child link '" + joint->ChildLinkName() + "'";
      return false;
    }
    if (joint->ParentLinkName() != "world" && !model.LinkNameExists(joint->ParentLinkName()))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no parent link '" + joint->ParentLinkName() +
              "'";
      return false;
    }
    // A fixed joint may come without an axis. For a moving one, readJoint would otherwise silently
    // keep the default Z axis.
    if (joint->Type() != sdf::JointType::FIXED && !joint->Axis(0))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no axis";
      return false;
    }
  }
  return ModelValidator::check(model, name, placement, error);
}

bool SceneReader::readModel(const sdf::Model& sdfModel, const std::string& name,
                            const ignition::math::Pose3d& placement, ModelDescription& model, std::string& error)
{
  // On failure the caller's description is left as it was, since nothing has been written to it
  // yet.
  if (!check(sdfModel, name, placement, error))
    return false;
  // Clears whatever a reused description held; the links, joints and plugins below are appended.
  model = ModelDescription();
  model.name = name;
  model.isStatic = sdfModel.Static();
  model.placement = placement;
  // A single joint is enough to make this false, whatever the element says. With no joints the
  // value of allow_auto_disable decides.
  model.allowAutoDisable = sdfModel.JointCount() == 0 && sdfModel.Element()->Get<bool>("allow_auto_disable");
  for (uint64_t i = 0; i < sdfModel.LinkCount(); ++i)
    model.links.push_back(readLink(*sdfModel.LinkByIndex(i), name, model.isStatic));
  // Needs the complete link list from the loop above, because readJoint looks up its parent and
  // child in it.
  for (uint64_t i = 0; i < sdfModel.JointCount(); ++i)
    model.joints.push_back(readJoint(*sdfModel.JointByIndex(i), model));
  model.element = keptElement(sdfModel.Element(), name);
  // Walks the kept element rather than the source model, so each stored element pointer belongs to
  // the tree that the description itself holds.
  for (sdf::ElementPtr plugin = model.element->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin"))
    model.plugins.push_back({plugin->Get<std::string>("filename"), plugin->Get<std::string>("name"), plugin});
  return true;
}

LinkDescription SceneReader::readLink(const sdf::Link& sdfLink, const std::string& modelName, bool isStatic)
{
  LinkDescription link;
  link.name = sdfLink.Name();
  link.pose = poseInModel(sdfLink.SemanticPose(), sdfLink.RawPose());
  const ignition::math::Inertiald& inertial = sdfLink.Inertial();
  link.mass = inertial.MassMatrix().Mass();
  // Moi() applies the rotation of the inertial pose to the matrix. That is why only the position
  // of that pose is stored next; a rotation kept as well would be applied twice.
  link.inertia = inertial.Moi();
  link.centreOfMass = inertial.Pose().Pos();
  // A link that does not mention gravity is subject to it.
  link.gravity = !sdfLink.Element()->HasElement("gravity") || sdfLink.Element()->Get<bool>("gravity");

  for (uint64_t i = 0; i < sdfLink.CollisionCount(); ++i)
  {
    const sdf::Collision& sdfCollision = *sdfLink.CollisionByIndex(i);
    CollisionDescription collision;
    collision.name = sdfCollision.Name();
    // Without a frame name the pose is resolved against the collision's default frame, its link,
    // and not against the model as link poses are.
    if (!sdfCollision.SemanticPose().Resolve(collision.pose).empty())
      collision.pose = sdfCollision.RawPose();
    collision.friction = friction(sdfCollision.Element());

    const sdf::Geometry& geometry = *sdfCollision.Geom();
    const std::string where =
        "collision " + sdfCollision.Name() + " of link " + sdfLink.Name() + " of model " + modelName;
    engine::ShapeSpec& shape = collision.shape;
    switch (geometry.Type())
    {
      case sdf::GeometryType::BOX:
        shape.kind = engine::ShapeKind::BOX;
        shape.size = geometry.BoxShape()->Size();
        break;
      case sdf::GeometryType::SPHERE:
        shape.kind = engine::ShapeKind::SPHERE;
        shape.radius = geometry.SphereShape()->Radius();
        break;
      case sdf::GeometryType::CYLINDER:
        shape.kind = engine::ShapeKind::CYLINDER;
        shape.radius = geometry.CylinderShape()->Radius();
        shape.length = geometry.CylinderShape()->Length();
        break;
      case sdf::GeometryType::PLANE:
        if (!isStatic)
        {
          SIM_HOST_WARN("The plane " << where << " is skipped: planes need a static model");
          // Continues the loop over collisions, not the switch, so the push_back below is passed
          // over. The link keeps its mass and inertia even if none of its collisions remain.
          continue;
        }
        shape.kind = engine::ShapeKind::PLANE;
        shape.normal = geometry.PlaneShape()->Normal();
        collision.planeSize = geometry.PlaneShape()->Size();
        break;
      case sdf::GeometryType::MESH:
        SIM_HOST_WARN("The mesh " << where << " is skipped: mesh collisions are not supported");
        continue;
      default:
        SIM_HOST_WARN("The " << where << " is skipped: only box, sphere, cylinder and plane are supported");
        continue;
    }
    // Reached only by shapes that were given a kind above; the skipped ones have already gone on
    // to the next collision.
    link.collisions.push_back(collision);
  }
  return link;
}

JointDescription SceneReader::readJoint(const sdf::Joint& sdfJoint, const ModelDescription& model)
{
  JointDescription joint;
  joint.name = sdfJoint.Name();
  // Whatever is neither fixed nor revolute becomes continuous. This holds because check lets only
  // those three types through.
  joint.kind = sdfJoint.Type() == sdf::JointType::FIXED      ? JointKind::FIXED
               : sdfJoint.Type() == sdf::JointType::REVOLUTE ? JointKind::REVOLUTE
                                                             : JointKind::CONTINUOUS;
  joint.child = linkIndex(model, sdfJoint.ChildLinkName());
  joint.parent = sdfJoint.ParentLinkName() == "world" ? -1 : linkIndex(model, sdfJoint.ParentLinkName());
  // Null for a fixed joint without an axis, which then keeps the defaults: no effort or velocity
  // limit and zero damping.
  if (const sdf::JointAxis* sdfAxis = sdfJoint.Axis(0))
  {
    if (!sdfAxis->ResolveXyz(joint.axis, "__model__").empty())
      joint.axis = sdfAxis->Xyz();
    // A continuous joint keeps the default range of -1e16 to 1e16, even if its axis states limits.
    if (joint.kind == JointKind::REVOLUTE)
    {
      joint.lower = sdfAxis->Lower();
      joint.upper = sdfAxis->Upper();
    }
    joint.effortLimit = sdfAxis->Effort();
    joint.velocityLimit = sdfAxis->MaxVelocity();
    joint.damping = sdfAxis->Damping();
  }
  ignition::math::Pose3d inModel;
  // The fallback takes the joint's raw pose as relative to its child link. Without rotations, a
  // link at (0, 0, 1) and a joint at (0, 0, 0.5) put the anchor at (0, 0, 1.5).
  if (!sdfJoint.SemanticPose().Resolve(inModel, "__model__").empty())
    inModel = detail::compose(model.links[joint.child].pose, sdfJoint.RawPose());
  // Only the position is needed, since the axis direction was read separately above.
  joint.anchor = inModel.Pos();
  joint.fudgeFactor = fudgeFactor(sdfJoint);
  return joint;
}

ignition::math::Pose3d SceneReader::insertionPlacement(const ignition::math::Pose3d& pose, const sdf::Model& model)
{
  // Without rotations, inserting at (1, 0, 0) a model whose own pose is (0, 0, 0.5) places it at
  // (1, 0, 0.5).
  return detail::compose(pose, model.RawPose());
}

ignition::math::Pose3d SceneReader::worldPlacement(const sdf::Model& model)
{
  ignition::math::Pose3d placement;
  if (!model.SemanticPose().Resolve(placement, "world").empty())
    placement = model.RawPose();
  return placement;
}

}  // namespace scene
}  // namespace sim_host
