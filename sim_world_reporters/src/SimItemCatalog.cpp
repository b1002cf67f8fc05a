/*
 * Describes the models of a running world as messages with the world poses of their collisions
 * and, on request, their solid primitives. Load reads the settings, then connects the update hook
 * if publishing is wanted, starts the timer and advertises the lookup service. For publishing, the
 * update hook builds a batch of all models and the timer callback takes and sends it; the ready
 * flag, guarded by the same mutex as the batch, lets the hook build a new one only after the last
 * was taken. The service bypasses the batch and describes its one model directly.
 */
#include "sim_world_reporters/SimItemCatalog.h"

#include <boost/bind/bind.hpp>

#include <atomic>

#include <sim_api_shims/SimApiShims.h>
#include <sim_api_shims/SimApiShimsInline.h>
#include <typed_params/typed_params.h>

namespace gazebo
{
namespace
{

const char* const kParameterNamespace = "/sim_world_reporters";
const double kPublishRate = 5.0;
const uint32_t kQueueSize = 100;
// A primitive with a side shorter than this has no volume worth describing.
const double kFlatSide = 1e-5;

bool isFlat(const ignition::math::Vector3d& size)
{
  // One short side is enough: a 1 x 1 x 0.000001 m box counts as flat.
  return GetX(size) < kFlatSide || GetY(size) < kFlatSide || GetZ(size) < kFlatSide;
}

// Logs the flat-primitive warning the first time `warned` is passed.
void warnFlatOnce(std::atomic<bool>& warned, const std::string& collision)
{
  // The exchange returns the former value in one atomic step, so even with concurrent callers just
  // one of them sees false and logs.
  if (!warned.exchange(true))
    ROS_WARN("Skipping coll %s because its bounding box is flat", collision.c_str());
}

shape_msgs::SolidPrimitivePtr boxPrimitive(const ignition::math::Vector3d& size)
{
  shape_msgs::SolidPrimitivePtr primitive(new shape_msgs::SolidPrimitive());
  primitive->type = shape_msgs::SolidPrimitive::BOX;
  primitive->dimensions.resize(3);
  primitive->dimensions[shape_msgs::SolidPrimitive::BOX_X] = GetX(size);
  primitive->dimensions[shape_msgs::SolidPrimitive::BOX_Y] = GetY(size);
  primitive->dimensions[shape_msgs::SolidPrimitive::BOX_Z] = GetZ(size);
  return primitive;
}

geometry_msgs::Pose toPoseMsg(const ignition::math::Pose3d& pose)
{
  const ignition::math::Vector3d position = GetPos(pose);
  const ignition::math::Quaterniond rotation = GetRot(pose);
  geometry_msgs::Pose msg;
  msg.position.x = GetX(position);
  msg.position.y = GetY(position);
  msg.position.z = GetZ(position);
  msg.orientation.x = GetX(rotation);
  msg.orientation.y = GetY(rotation);
  msg.orientation.z = GetZ(rotation);
  msg.orientation.w = GetW(rotation);
  return msg;
}

}  // namespace

// readyToCollect_ starts true, so the first world update with a subscriber builds a batch without
// waiting for a timer tick.
SimItemCatalog::SimItemCatalog() : publishObjects_(false), readyToCollect_(true) {}

SimItemCatalog::~SimItemCatalog()
{
  // Stop the callbacks before the members they use go.
  updateConnection_.reset();
  timer_.stop();
  service_.shutdown();
}

void SimItemCatalog::Load(physics::WorldPtr world, sdf::ElementPtr /*sdf*/)
{
  // A node handle without ROS would abort the whole simulator.
  if (!ros::isInitialized())
  {
    ROS_FATAL(
        "SimItemCat: ROS is not initialised; load the ROS API system plugin "
        "first. The object catalog stays inactive.");
    return;
  }

  ros::NodeHandle node(kParameterNamespace);
  typed_params::read(node, "publish_world_objects", publishObjects_, false);
  ROS_INFO("SimItemCat: Got objects publish flag: <%i>", publishObjects_ ? 1 : 0);
  typed_params::read<std::string>(node, "world_objects_topic", objectsTopic_, "world/objects");
  ROS_INFO("SimItemCat: Got objects topic name: <%s>", objectsTopic_.c_str());
  typed_params::read<std::string>(node, "request_object_service", serviceName_, "world/request_object");
  ROS_INFO("SimItemCat: Got object info service name: <%s>", serviceName_.c_str());
  typed_params::read<std::string>(node, "objects_frame_id", frameId_, "world");
  ROS_INFO("SimItemCat: Got objects frame id: <%s>", frameId_.c_str());

  // Has to be set before the hook and the service exist, since both look up models in it as soon
  // as they are called.
  world_ = world;
  if (publishObjects_)
  {
    // The publisher first: the update hook may run at once in a running world.
    publisher_ = node.advertise<ObjectMsg>(objectsTopic_, kQueueSize);
    updateConnection_ = event::Events::ConnectWorldUpdateBegin([this](const common::UpdateInfo&) {
      onWorldUpdate();
    });
  }
  // The 5 Hz rate gives a period of 0.2 s. The timer also runs when publishing is off; advertEvent
  // then returns at once, because a publisher that was never advertised reports no subscribers.
  timer_.start(node, ros::Rate(kPublishRate).expectedCycleTime(),
               boost::bind(&SimItemCatalog::advertEvent, this, boost::placeholders::_1));
  service_ = node.advertiseService(serviceName_, &SimItemCatalog::requestObject, this);
}

bool SimItemCatalog::requestObject(percept_msgs::ObjectInfoRequest& request,
                                   percept_msgs::ObjectInfoResponse& response)
{
  const physics::ModelPtr model = GetModelByName(world_, request.name);
  if (!model)
  {
    response.success = false;
    response.error_code = 1;
    // An unknown name still returns true: with false the ROS call itself would fail and the caller
    // would not receive the error code.
    return true;
  }
  response.error_code = 0;
  response.success = true;
  // get_geometry decides whether primitives are built; the poses are filled in either way.
  response.object = createBoundingBoxObject(model, request.get_geometry);
  return true;
}

void SimItemCatalog::onWorldUpdate()
{
  // Keeps the simulation step cheap while nobody listens, as describing all models costs time on
  // the update thread.
  if (publisher_.getNumSubscribers() == 0)
    return;
  {
    std::lock_guard<std::mutex> lock(batchMutex_);
    // The previous batch still waits for the timer. Skipping here limits the work to one batch per
    // tick, however fast the world steps.
    if (!readyToCollect_)
      return;
  }
  // Only this thread clears the ready flag, so the batch can be built unlocked.
  std::vector<ObjectMsg> batch;
  for (const physics::ModelPtr& model : GetModels(world_))
    batch.push_back(createBoundingBoxObject(model, false));

  std::lock_guard<std::mutex> lock(batchMutex_);
  // Batch and flag change under one lock, so the timer cannot take the batch and have its ready
  // signal overwritten. What the swap leaves in the local vector is freed after the lock is
  // released.
  collectedObjects_.swap(batch);
  readyToCollect_ = false;
}

void SimItemCatalog::advertEvent(const ros::TimerEvent& /*event*/)
{
  if (publisher_.getNumSubscribers() == 0)
    return;
  std::vector<ObjectMsg> batch;
  {
    std::lock_guard<std::mutex> lock(batchMutex_);
    // The swap leaves the shared vector empty, so a tick without a new batch publishes nothing.
    // Sending happens after the lock is released and does not hold up the update thread.
    batch.swap(collectedObjects_);
    readyToCollect_ = true;
  }
  for (const ObjectMsg& object : batch)
    publisher_.publish(object);
}

SimItemCatalog::ObjectMsg SimItemCatalog::createBoundingBoxObject(const physics::ModelPtr& model,
                                                                  bool shapes) const
{
  ObjectMsg object;
  object.name = model->GetName();
  object.header.stamp = ros::Time::now();
  object.header.frame_id = frameId_;

  bool originSet = false;
  for (const physics::LinkPtr& link : model->GetLinks())
  {
    const ignition::math::Pose3d linkPose = GetWorldPose(link);
    const std::string linkName = link->GetName();
    for (physics::CollisionPtr collision : link->GetCollisions())
    {
      // In this pose sum the left operand is given in the frame of the right one, so the order
      // matters. A collision at (2, 0, 0) in a link that stands at (1, 0, 0) and is turned 90
      // degrees about z ends up at (1, 2, 0).
      const geometry_msgs::Pose pose = toPoseMsg(GetRelativePose(*collision) + linkPose);
      object.primitive_poses.push_back(pose);
      // The first collision met provides the origin; a model without collisions keeps the default
      // pose.
      if (!originSet)
      {
        object.origin = pose;
        originSet = true;
      }
      if (!shapes)
      {
        object.content = ObjectMsg::POSE;
        continue;
      }
      const shape_msgs::SolidPrimitivePtr primitive = getSolidPrimitive(collision);
      if (!primitive)
      {
        ROS_WARN("Skipping coll %s of link %s of model %s, could not get SolidPrimitive. ",
                 collision->GetName().c_str(), linkName.c_str(), object.name.c_str());
        continue;
      }
      object.primitives.push_back(*primitive);
      object.content = ObjectMsg::SHAPE;
    }
  }
  object.primitive_origin = ObjectMsg::ORIGIN_AVERAGE;
  object.mesh_origin = ObjectMsg::ORIGIN_UNDEFINED;
  return object;
}

shape_msgs::SolidPrimitivePtr SimItemCatalog::getSolidPrimitive(const physics::CollisionPtr& collision)
{
  // The flags are static, so each of the two warnings appears once per process, whichever
  // collision or model causes it.
  static std::atomic<bool> flatBoxWarned(false);
  static std::atomic<bool> flatBoundsWarned(false);

  const physics::ShapePtr shape = collision->GetShape();
  if (!shape)
    return shape_msgs::SolidPrimitivePtr();
  msgs::Geometry geometry;
  // The filled message tells which kind of shape this is; the pointer is then cast to that class
  // to read its size.
  shape->FillMsg(geometry);

  if (geometry.has_box())
  {
    const physics::BoxShapePtr box = boost::dynamic_pointer_cast<physics::BoxShape>(shape);
    if (!box)
    {
      ROS_ERROR("Dynamic cast failed for box shape");
      return shape_msgs::SolidPrimitivePtr();
    }
    const ignition::math::Vector3d size = GetSize3(*box);
    if (isFlat(size))
    {
      warnFlatOnce(flatBoxWarned, collision->GetName());
      // An empty pointer makes createBoundingBoxObject warn and leave the primitive out.
      return shape_msgs::SolidPrimitivePtr();
    }
    return boxPrimitive(size);
  }

  if (geometry.has_sphere())
  {
    const physics::SphereShapePtr sphere = boost::dynamic_pointer_cast<physics::SphereShape>(shape);
    if (!sphere)
    {
      ROS_ERROR("Dynamic cast failed for sphere shape");
      return shape_msgs::SolidPrimitivePtr();
    }
    shape_msgs::SolidPrimitivePtr primitive(new shape_msgs::SolidPrimitive());
    primitive->type = shape_msgs::SolidPrimitive::SPHERE;
    primitive->dimensions.resize(1);
    primitive->dimensions[shape_msgs::SolidPrimitive::SPHERE_RADIUS] = sphere->GetRadius();
    return primitive;
  }

  ROS_WARN("shape type %i of collision %s not supported. Using bounding box instead. ",
           static_cast<int>(collision->GetShapeType()), collision->GetName().c_str());
  // Cylinders, meshes and other shapes arrive here, and the size is that of the box around the
  // collision. The flatness test therefore has to be made again on this box.
  const ignition::math::Vector3d size = GetBoundingBoxDimensions(GetBoundingBox(*collision));
  if (isFlat(size))
  {
    warnFlatOnce(flatBoundsWarned, collision->GetName());
    return shape_msgs::SolidPrimitivePtr();
  }
  return boxPrimitive(size);
}

}  // namespace gazebo

GZ_REGISTER_WORLD_PLUGIN(gazebo::SimItemCatalog)
