/*
 * Builds a running model from a parsed SDFormat model in a fixed order: check, name test, links,
 * joints, derived data, and finally handover to the world. Links come before joints because a
 * joint looks up its links by name and ODE takes the joint's reference pose from where the bodies
 * already stand. The insert mutex is held from the name test to the handover, and the world's own
 * mutex while ODE objects are made. Poses are resolved in the model frame and then composed with
 * the placement, the model frame's pose in the world. A static model gets geoms but no bodies, and
 * so no ODE joints.
 */
#include "model_builder.h"

#include <ode/ode.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "log.h"
#include "model_validator.h"
#include "ode_math.h"
#include "world_access.h"

namespace sim_host
{
namespace detail
{

using namespace gazebo::physics;
using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{

ignition::math::Pose3d poseInModel(const sdf::SemanticPose& semantic,
                                   const ignition::math::Pose3d& raw)
{
  ignition::math::Pose3d pose;
  // Resolve returns a list of errors, so an empty list means success. When the frame cannot be
  // resolved, the pose is used as written in the SDF.
  return semantic.Resolve(pose, "__model__").empty() ? pose : raw;
}

bool supportedJoint(sdf::JointType type)
{
  return type == sdf::JointType::REVOLUTE || type == sdf::JointType::CONTINUOUS ||
         type == sdf::JointType::FIXED;
}

/// SDFormat wants an <sdf> root; a bare <model> gets one.
std::string wrapInSdf(const std::string& text)
{
  if (text.find("<sdf") != std::string::npos)
    return text;
  std::string body = text;
  const size_t declaration = body.find("<?xml");
  // An XML declaration may stand only at the start of a document, so it has to go before a root is
  // put in front of the text. The erased length runs from "<?xml" through the two characters of
  // "?>".
  if (declaration != std::string::npos)
    body.erase(declaration, body.find("?>", declaration) + 2 - declaration);
  return "<sdf version='1.7'>" + body + "</sdf>";
}

/**
 * What a model keeps of its SDF: its name and its plugins, which plugins and
 * the world read. The parsed tree holds a copy of SDF's description at every
 * element, megabytes for one small model, and none of it is read after the
 * model is built.
 */
sdf::ElementPtr keptElement(const sdf::ElementPtr& model, const std::string& name)
{
  sdf::ElementPtr kept(new sdf::Element());
  kept->SetName("model");
  kept->AddAttribute("name", "string", "", true);
  // This is the name the model is added under, which the caller passes in and which may differ
  // from the one in the SDF.
  kept->GetAttribute("name")->Set(name);
  std::vector<sdf::ElementPtr> plugins;
  // The plugins are collected first because GetNextElement finds the next sibling through the
  // parent, which the loop below replaces.
  for (sdf::ElementPtr plugin = model->FindElement("plugin"); plugin; plugin = plugin->GetNextElement("plugin"))
    plugins.push_back(plugin);
  for (const sdf::ElementPtr& plugin : plugins)
  {
    plugin->SetParent(kept);
    kept->InsertElement(plugin);
  }
  return kept;
}

}  // namespace

bool ModelBuilder::check(const sdf::Model& model, const std::string& name,
                         const ignition::math::Pose3d& placement, std::string& error)
{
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
    // buildJoint uses the child link without a null test and relies on this check.
    if (!model.LinkNameExists(joint->ChildLinkName()))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no child link '" +
              joint->ChildLinkName() + "'";
      return false;
    }
    // "world" is accepted as a parent only; buildJoint turns it into a null parent link.
    if (joint->ParentLinkName() != "world" && !model.LinkNameExists(joint->ParentLinkName()))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no parent link '" +
              joint->ParentLinkName() + "'";
      return false;
    }
    // A fixed joint needs no axis. For the other kinds a missing one would leave buildJoint with
    // its default of Z.
    if (joint->Type() != sdf::JointType::FIXED && !joint->Axis(0))
    {
      error = "model " + name + ": joint " + joint->Name() + " has no axis";
      return false;
    }
  }
  return ModelValidator::check(model, name, placement, error);
}

ModelPtr ModelBuilder::add(const WorldPtr& world, const sdf::Model& sdfModel,
                           const std::string& name, const ignition::math::Pose3d& placement,
                           std::string& error)
{
  if (!check(sdfModel, name, placement, error))
    return ModelPtr();

  // Held until the function returns, so no other add can take the same name between the test below
  // and addModel. The checks above run without it, since they touch only the SDF model. The
  // world's mutex is taken after this one; keep that order.
  std::lock_guard<std::mutex> insertLock(WorldAccess::insertMutex(*world));
  if (WorldAccess::hasModelNamed(*world, name))
  {
    error = "a model named '" + name + "' already exists";
    return ModelPtr();
  }

  auto model = boost::make_shared<Model>(world, name);
  model->static_ = sdfModel.Static();
  // Only a model without joints may fall asleep, and only if its SDF allows it.
  model->allowAutoDisable_ =
      sdfModel.JointCount() == 0 && sdfModel.Element()->Get<bool>("allow_auto_disable");
  model->Load(keptElement(sdfModel.Element(), name));
  model->canonicalOffset_ = placement;
  {
    // buildLink and buildJoint call ODE and SetWorldPoseLocked without locking, so they count on
    // this lock.
    Lock lock(WorldAccess::mutex(*world));
    for (uint64_t i = 0; i < sdfModel.LinkCount(); ++i)
      buildLink(world, model, *sdfModel.LinkByIndex(i), placement);
    for (uint64_t i = 0; i < sdfModel.JointCount(); ++i)
      buildJoint(world, model, *sdfModel.JointByIndex(i), placement);
  }
  // Needs the complete joint list, because it follows joints from link to link.
  findDownstream(model);
  // Replaces the placement set above once the first link exists. Composed with that link's world
  // pose, this inverse gives the model's pose: a model at z = 2 whose first link sits 0.5 higher
  // has the link at 2.5 and an offset of -0.5.
  if (!model->links_.empty())
    model->canonicalOffset_ = inverse(model->links_.front()->relativePose_);
  model->jointController_ = boost::make_shared<JointController>(model);
  // Comes last, so the world receives the model with its links, joints and controller in place.
  WorldAccess::addModel(*world, model);
  return model;
}

const sdf::Model* ModelBuilder::parse(const std::string& sdfText, sdf::Root& root, std::string& error)
{
  const sdf::Errors errors = root.LoadSdfString(wrapInSdf(sdfText), parserConfig());
  // Any reported error rejects the text, even if the parser still got a model out of it.
  if (!errors.empty())
  {
    error = "invalid SDF: " + describe(errors);
    return nullptr;
  }
  const sdf::Model* model = root.Model();
  if (!model)
    error = "the SDF text holds no model";
  return model;
}

ignition::math::Pose3d ModelBuilder::placement(const ignition::math::Pose3d& pose,
                                               const sdf::Model& model)
{
  return compose(pose, model.RawPose());
}

// Creates the link, its body unless the model is static, and a geom for each supported collision
// shape. The caller must hold the world's mutex.
void ModelBuilder::buildLink(const WorldPtr& world, const ModelPtr& model, const sdf::Link& sdfLink,
                             const ignition::math::Pose3d& placement)
{
  auto link = boost::make_shared<Link>(model, sdfLink.Name());
  link->mutex_ = &WorldAccess::mutex(*world);
  link->relativePose_ = poseInModel(sdfLink.SemanticPose(), sdfLink.RawPose());
  const ignition::math::Pose3d worldPose = compose(placement, link->relativePose_);
  const ignition::math::Inertiald& inertial = sdfLink.Inertial();
  link->mass_ = inertial.MassMatrix().Mass();
  link->inertia_ = inertial.Moi();
  link->cog_ = inertial.Pose().Pos();
  // A link without a <gravity> element is subject to gravity.
  link->gravity_ = !sdfLink.Element()->HasElement("gravity") ||
                   sdfLink.Element()->Get<bool>("gravity");

  if (!model->static_)
  {
    link->body_ = dBodyCreate(WorldAccess::odeWorld(*world));
    dMass mass;
    const auto& I = link->inertia_;
    // The centre is given as zero because the body's origin is the centre of mass; cog_ carries
    // the offset to the link origin instead. Moi() is expressed along the link's axes, so body and
    // link share one rotation. The off-diagonal terms go in as xy, xz, yz.
    dMassSetParameters(&mass, link->mass_, 0, 0, 0, I(0, 0), I(1, 1), I(2, 2), I(0, 1), I(0, 2),
                       I(1, 2));
    dBodySetMass(link->body_, &mass);
    dBodySetGravityMode(link->body_, link->gravity_ ? 1 : 0);
  }

  dSpaceID space = WorldAccess::space(*world);
  for (uint64_t i = 0; i < sdfLink.CollisionCount(); ++i)
  {
    const sdf::Collision& sdfCollision = *sdfLink.CollisionByIndex(i);
    ignition::math::Pose3d relative;
    if (!sdfCollision.SemanticPose().Resolve(relative).empty())
      relative = sdfCollision.RawPose();
    auto collision = boost::make_shared<Collision>(link, sdfCollision.Name(), relative);
    collision->mutex_ = link->mutex_;
    // A plain pointer, which does not keep the model alive.
    collision->owner_ = model.get();
    collision->mu_ = friction(sdfCollision.Element());

    const sdf::Geometry& geometry = *sdfCollision.Geom();
    const std::string where = "collision " + sdfCollision.Name() + " of link " + sdfLink.Name() +
                              " of model " + model->GetName();
    dGeomID geom = nullptr;
    switch (geometry.Type())
    {
      case sdf::GeometryType::BOX:
      {
        const auto size = geometry.BoxShape()->Size();
        geom = dCreateBox(space, size.X(), size.Y(), size.Z());
        collision->shape_.reset(new BoxShape(collision, size));
        break;
      }
      case sdf::GeometryType::SPHERE:
      {
        const double radius = geometry.SphereShape()->Radius();
        geom = dCreateSphere(space, radius);
        collision->shape_.reset(new SphereShape(collision, radius));
        break;
      }
      case sdf::GeometryType::CYLINDER:
      {
        const double radius = geometry.CylinderShape()->Radius();
        const double length = geometry.CylinderShape()->Length();
        geom = dCreateCylinder(space, radius, length);
        collision->shape_.reset(new CylinderShape(collision, radius, length));
        break;
      }
      case sdf::GeometryType::PLANE:
      {
        // ODE planes cannot be attached to a body. The continue moves on to the next collision
        // before any geom exists, so the Collision object made above is simply released; the other
        // skipped shapes work the same way.
        if (link->body_)
        {
          SIM_HOST_WARN("The plane " << where << " is skipped: planes need a static model");
          continue;
        }
        const auto pose = compose(worldPose, relative);
        const auto normal = pose.Rot().RotateVector(geometry.PlaneShape()->Normal()).Normalized();
        // ODE describes a plane by a unit normal and its distance from the world origin along that
        // normal, hence the dot product. A level floor at z = 0.1 gives normal (0, 0, 1) and
        // distance 0.1. Both are in world coordinates, unlike the shape, which keeps the normal
        // from the SDF.
        geom = dCreatePlane(space, normal.X(), normal.Y(), normal.Z(), normal.Dot(pose.Pos()));
        collision->shape_.reset(
            new PlaneShape(collision, geometry.PlaneShape()->Normal(), geometry.PlaneShape()->Size()));
        break;
      }
      case sdf::GeometryType::MESH:
        SIM_HOST_WARN("The mesh " << where << " is skipped: mesh collisions are not supported");
        continue;
      default:
        SIM_HOST_WARN("The " << where
                             << " is skipped: only box, sphere, cylinder and plane are supported");
        continue;
    }
    collision->geom_ = geom;
    // The geom holds a plain pointer to the collision; the references stored in the link below are
    // what keep the collision alive.
    dGeomSetData(geom, collision.get());
    if (link->body_)
    {
      // Offsets are measured from the body's origin, the centre of mass. A collision at z = 0.5 in
      // a link whose cog_ is at z = 0.2 gets an offset of 0.3. The geom must be attached to the
      // body before ODE accepts an offset.
      const auto offset = relative.Pos() - link->cog_;
      dQuaternion q;
      toOde(relative.Rot(), q);
      dGeomSetBody(geom, link->body_);
      dGeomSetOffsetPosition(geom, offset.X(), offset.Y(), offset.Z());
      dGeomSetOffsetQuaternion(geom, q);
    }
    link->collisions_.push_back(collision);
    link->AddChild(collision);
  }
  // Must follow the loop: for a link without a body, this call places the geoms found in
  // collisions_. It also needs cog_ to be set, as the body goes to the centre of mass.
  link->SetWorldPoseLocked(worldPose);
  model->links_.push_back(link);
  model->AddChild(link);
}

namespace
{
/// The joint's <physics><ode><fudge_factor>; SDF's default is 0.
double fudgeFactor(const sdf::Joint& sdfJoint)
{
  sdf::ElementPtr element = sdfJoint.Element();
  // Goes down one level per name. Once a level is missing the element stays null for the rest of
  // the loop, and the default is returned.
  for (const char* name : {"physics", "ode", "fudge_factor"})
    element = element && element->HasElement(name) ? element->GetElement(name) : sdf::ElementPtr();
  return element ? element->Get<double>() : 0.0;
}
}  // namespace

// Creates the joint record and, if the links have bodies, the ODE joint behind it. It needs the
// model's links built and placed, and the world's mutex held by the caller.
void ModelBuilder::buildJoint(const WorldPtr& world, const ModelPtr& model,
                              const sdf::Joint& sdfJoint, const ignition::math::Pose3d& placement)
{
  Joint::Kind kind = sdfJoint.Type() == sdf::JointType::FIXED      ? Joint::FIXED
                     : sdfJoint.Type() == sdf::JointType::REVOLUTE ? Joint::REVOLUTE
                                                                   : Joint::CONTINUOUS;
  auto joint = boost::make_shared<Joint>(model, sdfJoint.Name(), kind);
  joint->mutex_ = &WorldAccess::mutex(*world);
  joint->childLink_ = model->GetLink(sdfJoint.ChildLinkName());
  joint->parentLink_ =
      sdfJoint.ParentLinkName() == "world" ? LinkPtr() : model->GetLink(sdfJoint.ParentLinkName());

  ignition::math::Vector3d axis = ignition::math::Vector3d::UnitZ;
  if (const sdf::JointAxis* sdfAxis = sdfJoint.Axis(0))
  {
    // The axis may be written relative to another frame, so it is resolved into the model frame
    // first; if that fails, its raw components are used.
    if (!sdfAxis->ResolveXyz(axis, "__model__").empty())
      axis = sdfAxis->Xyz();
    // A continuous joint ignores any position limits in the SDF, but still takes effort, velocity
    // and damping below.
    if (kind == Joint::REVOLUTE)
    {
      joint->lower_ = sdfAxis->Lower();
      joint->upper_ = sdfAxis->Upper();
    }
    joint->effortLimit_ = sdfAxis->Effort();
    joint->velocityLimit_ = sdfAxis->MaxVelocity();
    joint->damping_ = sdfAxis->Damping();
  }

  dBodyID child = joint->childLink_->body_;
  dBodyID parent = joint->parentLink_ ? joint->parentLink_->body_ : nullptr;
  // Bodies exist for all links of a model or for none. A static model therefore skips this block,
  // and its joint is recorded without an ODE joint.
  if (child || parent)
  {
    dWorldID ode = WorldAccess::odeWorld(*world);
    if (kind == Joint::FIXED)
    {
      joint->joint_ = dJointCreateFixed(ode, nullptr);
      // A null parent body attaches the child to the fixed world. dJointSetFixed then freezes the
      // present relative pose, so both bodies must already be in position.
      dJointAttach(joint->joint_, child, parent);
      dJointSetFixed(joint->joint_);
    }
    else
    {
      ignition::math::Pose3d inModel;
      // Falls back to reading the joint's pose relative to its child link, which is SDF's default
      // frame for it.
      if (!sdfJoint.SemanticPose().Resolve(inModel, "__model__").empty())
        inModel = compose(joint->childLink_->relativePose_, sdfJoint.RawPose());
      const auto anchor = compose(placement, inModel).Pos();
      const auto worldAxis = placement.Rot().RotateVector(axis).Normalized();
      joint->joint_ = dJointCreateHinge(ode, nullptr);
      // The joint is attached before its anchor and axis are set, because ODE stores both relative
      // to the attached bodies. Setting the axis also makes the pose as built the hinge's zero
      // angle.
      dJointAttach(joint->joint_, child, parent);
      dJointSetHingeAnchor(joint->joint_, anchor.X(), anchor.Y(), anchor.Z());
      dJointSetHingeAxis(joint->joint_, worldAxis.X(), worldAxis.Y(), worldAxis.Z());
      // A motor at a stop, driven away from it at however small a speed, otherwise
      // pushes with its whole force for a step.
      dJointSetHingeParam(joint->joint_, dParamFudgeFactor, fudgeFactor(sdfJoint));
      // ODE's stops act on its own angle, which wraps at +-pi; wider limits
      // get stops placed anew before each step.
      if (kind == Joint::REVOLUTE && joint->lower_ <= joint->upper_)
      {
        // Limits of -1.5 to 1.5 become ODE stops here, while -6 to 6 only sets wideLimits_. If
        // lower_ exceeds upper_, neither happens and the hinge gets no stops.
        if (joint->lower_ >= -M_PI && joint->upper_ <= M_PI)
        {
          dJointSetHingeParam(joint->joint_, dParamLoStop, joint->lower_);
          dJointSetHingeParam(joint->joint_, dParamHiStop, joint->upper_);
        }
        else
          joint->wideLimits_ = true;
      }
      // Read after the axis is set, since that defines the zero the angle is measured from.
      joint->lastRawAngle_ = dJointGetHingeAngle(joint->joint_);
    }
  }
  model->joints_.push_back(joint);
  model->AddChild(joint);
}

// Lists for each joint the links that hang from it, by a depth-first walk from its child link. In
// a chain base, arm, hand, the joint from base to arm gets arm and hand, and the joint from arm to
// hand gets only hand.
void ModelBuilder::findDownstream(const ModelPtr& model)
{
  for (const auto& joint : model->joints_)
  {
    // Starting with the parent as seen keeps a closed loop of joints from leading the walk back
    // through it. For a joint to the world this entry is null.
    std::set<Link*> seen{joint->parentLink_.get()};
    Link_V pending{joint->childLink_};
    while (!pending.empty())
    {
      LinkPtr link = pending.back();
      pending.pop_back();
      // A link reachable by two routes can be pending twice; only its first visit counts, which
      // also ends the walk on loops.
      if (!seen.insert(link.get()).second)
        continue;
      joint->downstream_.push_back(link);
      for (const auto& other : model->joints_)
        if (other->parentLink_ == link)
          pending.push_back(other->childLink_);
    }
  }
}

}  // namespace detail
}  // namespace sim_host
