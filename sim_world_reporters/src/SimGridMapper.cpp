#include "sim_world_reporters/SimGridMapper.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include <Eigen/Geometry>
#include <sim_host/geometry_snapshot.h>
#include <typed_params/typed_params.h>
#include <xmlrpcpp/XmlRpcValue.h>

namespace gazebo
{
namespace
{

const char* const kParameterNamespace = "/sim_world_reporters";
const uint32_t kQueueSize = 50;
const int8_t kOccupied = 100;
// Rays end just above the ground so that a ground plane never counts.
const double kRayEndHeight = 0.001;
const float kFallbackFrequency = 1.0f;
// How far below a robot part a ray starts again, and how many robot parts
// one ray may pass (a bound, should a ray ever stick in one).
const double kBelowRobotPart = 1e-4;
const int kMaxRobotPartsPerRay = 64;

// The leading integer of the text, as the C text-to-integer conversion reads it.
int leadingInteger(const std::string& text)
{
  // Text without leading digits gives 0, which Load later replaces by the fallback rate.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // A long can be wider than an int, so the value is clamped before the cast: 3000000000 becomes
  // INT_MAX instead of wrapping round.
  return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, value)));
}

// map_pub_frequency: a text is read by its leading integer ("2.5" gives 2);
// a number, as a YAML user writes a rate, is taken as it is.
float readFrequency(const ros::NodeHandle& parameters, std::string& text)
{
  const char* const key = "map_pub_frequency";
  XmlRpc::XmlRpcValue value;
  // The raw XmlRpcValue is fetched so that its type can be examined; a missing parameter skips the
  // switch and gets the default at the end.
  if (parameters.getParam(key, value))
  {
    switch (value.getType())
    {
      case XmlRpc::XmlRpcValue::TypeString:
        text = static_cast<std::string>(value);
        return static_cast<float>(leadingInteger(text));
      case XmlRpc::XmlRpcValue::TypeInt:
      case XmlRpc::XmlRpcValue::TypeDouble:
      {
        // An XmlRpcValue converts only to the type it holds, so an integer has to be read as int
        // before it is widened to double.
        const double number = value.getType() == XmlRpc::XmlRpcValue::TypeInt ? static_cast<int>(value)
                                                                              : static_cast<double>(value);
        std::ostringstream written;
        written << number;
        text = written.str();
        return static_cast<float>(number);
      }
      default:
        ROS_WARN_STREAM("Parameter " << parameters.resolveName(key) << " should be a number of Hz; using its default 1");
    }
  }
  // Reached both by a missing parameter and by one of another type, such as a list, because the
  // default case does not return.
  text = "1";
  return static_cast<float>(leadingInteger(text));
}

}  // namespace

// worldUpdated_ starts true, so that the first timer tick can publish even if the world has not
// moved yet.
SimGridMapper::SimGridMapper()
  : resolution_(0.1f)
  , rayStartHeight_(1.0f)
  , originX_(-10.0)
  , originY_(-10.0)
  , width_(20.0)
  , height_(20.0)
  , publishFrequency_(kFallbackFrequency)
  , worldUpdated_(true)
{
  // A node handle without ROS would abort the whole simulator.
  if (!ros::isInitialized())
  {
    ROS_FATAL(
        "SimGridMapper: ROS is not initialised; load the ROS API system "
        "plugin first. No map will be offered.");
    return;
  }
  node_.reset(new ros::NodeHandle());

  ros::NodeHandle parameters(kParameterNamespace);
  typed_params::read<std::string>(parameters, "publish_map_topic", mapTopic_, "");
  std::cout << "Got gazebo map topic name :" << mapTopic_ << std::endl;
  typed_params::read<std::string>(parameters, "map_frame_id", mapFrameId_, "/map");
  std::cout << "Got gazebo map frame id: " << mapFrameId_ << std::endl;
  typed_params::read<std::string>(parameters, "map_metadata_topic", metadataTopic_, "map_metadata");
  std::cout << "Got gazebo map metadata topic name:" << metadataTopic_ << std::endl;
  typed_params::read<std::string>(parameters, "request_map_service", mapServiceName_, "dynamic_map");
  std::cout << "Got gazebo map service name: " << mapServiceName_ << std::endl;
  typed_params::read<std::string>(parameters, "robot_name", robotName_, "robot");
  std::cout << "Got gazebo map publisher robot name: " << robotName_ << std::endl;
  std::string frequencyText;
  // The rate is kept and printed as read, even when it is zero or negative; Load checks it once it
  // knows that there is something to publish.
  publishFrequency_ = readFrequency(parameters, frequencyText);
  std::cout << "Got gazebo map publish frequency: <" << publishFrequency_ << "> from string "
            << frequencyText << std::endl;
}

SimGridMapper::~SimGridMapper()
{
  // Stop the callbacks before the members they use go.
  updateConnection_.reset();
  timer_.stop();
  service_.shutdown();
}

void SimGridMapper::Load(physics::WorldPtr world, sdf::ElementPtr /*sdf*/)
{
  if (!node_)
    return;
  // Must come before the service is advertised, because a request may be handled at once and
  // createMap takes the physics engine from world_.
  world_ = world;
  service_ = node_->advertiseService(mapServiceName_, &SimGridMapper::requestMap, this);
  if (mapTopic_.empty())
  {
    ROS_WARN(
        "SimGridMapper: publish_map_topic is empty, so no map is published; "
        "the map is offered by the service %s only.",
        service_.getService().c_str());
    // Leaving here means no update hook and no timer, so a mapper that only serves requests adds
    // no work to the simulation steps.
    return;
  }

  float frequency = publishFrequency_;
  if (frequency <= 0.0f)
  {
    ROS_WARN(
        "SimGridMapper: map_pub_frequency %g is not a positive number of Hz; "
        "publishing at %g Hz instead.",
        frequency, kFallbackFrequency);
    // Only the local copy is corrected. Some positive rate is needed because the timer period
    // below is its inverse: 2 Hz gives 0.5 s.
    frequency = kFallbackFrequency;
  }
  // The publishers before the timer, whose first tick may come at once.
  mapPublisher_ = node_->advertise<nav_msgs::OccupancyGrid>(mapTopic_, kQueueSize);
  metadataPublisher_ = node_->advertise<nav_msgs::MapMetaData>(metadataTopic_, kQueueSize);
  updateConnection_ = event::Events::ConnectWorldUpdateBegin([this](const common::UpdateInfo&) {
    onWorldUpdate();
  });
  timer_.start(*node_, ros::Rate(frequency).expectedCycleTime(),
               boost::bind(&SimGridMapper::advertEvent, this, boost::placeholders::_1));
}

// Runs at every simulation step and therefore does no more than set the flag; many steps between
// two ticks merge into one publication.
void SimGridMapper::onWorldUpdate() { worldUpdated_ = true; }

void SimGridMapper::advertEvent(const ros::TimerEvent& /*event*/)
{
  // Cleared before the map is cast, so that an update meanwhile asks for the next one.
  if (!worldUpdated_.exchange(false))
    return;
  // The flag is already cleared here even if nobody subscribes, so a subscriber that joins a
  // halted world waits for the next world update.
  if (mapPublisher_.getNumSubscribers() > 0)
    mapPublisher_.publish(getMap());
  if (metadataPublisher_.getNumSubscribers() > 0)
    metadataPublisher_.publish(getMetaData());
}

bool SimGridMapper::requestMap(nav_msgs::GetMapRequest& /*request*/, nav_msgs::GetMapResponse& response)
{
  // A failed map arrives as a default grid while the call still succeeds, so a caller recognises
  // the failure by the empty data.
  response.map = getMap();
  std::cout << "Received service request for map!" << std::endl;
  return true;
}

SimGridMapper::CollisionMapRequest SimGridMapper::getCollisionRequest() const
{
  CollisionMapRequest request;
  // With the constructor's values the corners are (-10, 10), (10, 10) and (-10, -10). They are
  // integers, so the square has to start and end on whole metres.
  request.upperLeft = Eigen::Vector2i(static_cast<int>(originX_), static_cast<int>(originY_ + height_));
  request.upperRight =
      Eigen::Vector2i(static_cast<int>(originX_ + width_), static_cast<int>(originY_ + height_));
  request.lowerLeft = Eigen::Vector2i(static_cast<int>(originX_), static_cast<int>(originY_));
  request.height = rayStartHeight_;
  request.resolution = resolution_;
  return request;
}

nav_msgs::OccupancyGrid SimGridMapper::getMap() const
{
  nav_msgs::OccupancyGrid grid;
  if (!createMap(getCollisionRequest(), mapFrameId_, grid))
    ROS_ERROR("Could not request map");
  return grid;
}

nav_msgs::MapMetaData SimGridMapper::getMetaData() const
{
  nav_msgs::MapMetaData meta;
  meta.map_load_time = ros::Time::now();
  meta.resolution = resolution_;
  meta.width = static_cast<uint32_t>(width_ / static_cast<double>(resolution_));
  meta.height = static_cast<uint32_t>(height_ / static_cast<double>(resolution_));
  meta.origin.position.x = originX_;
  meta.origin.position.y = originY_;
  meta.origin.position.z = 0.0;
  // The cells are not rotated against the map's frame: the identity, which tf and rviz take (all zeros is no rotation).
  meta.origin.orientation.x = 0.0;
  meta.origin.orientation.y = 0.0;
  meta.origin.orientation.z = 0.0;
  meta.origin.orientation.w = 1.0;
  return meta;
}

bool SimGridMapper::createMap(const CollisionMapRequest& request, const std::string& frameId,
                              nav_msgs::OccupancyGrid& grid) const
{
  const Eigen::Vector2d vertical = (request.upperLeft - request.lowerLeft).cast<double>();
  const Eigen::Vector2d horizontal = (request.upperRight - request.upperLeft).cast<double>();
  const unsigned int rows = static_cast<unsigned int>(vertical.norm() / request.resolution);
  const unsigned int cells = static_cast<unsigned int>(horizontal.norm() / request.resolution);
  if (rows == 0 || cells == 0)
  {
    std::cout << "Image has a zero dimensions, check coordinates" << std::endl;
    return false;
  }
  const Eigen::Vector2d verticalStep = request.resolution * vertical.normalized();
  const Eigen::Vector2d horizontalStep = request.resolution * horizontal.normalized();

  const unsigned int threshold = static_cast<unsigned int>(request.threshold);
  const int8_t freeValue = static_cast<int8_t>(100 - std::min(threshold, 100u));
  std::vector<int8_t> data(static_cast<size_t>(rows) * cells, freeValue);

  // The rays go into a copy of the world's geometry over the square, taken
  // between two steps: the map shows one state of the world, and the physics
  // goes on stepping while it is cast.
  const Eigen::Vector2d lowerLeft = request.lowerLeft.cast<double>();
  const Eigen::Vector2d upperRight = lowerLeft + vertical + horizontal;
  const sim_host::GeometrySnapshot geometry(world_, lowerLeft.x(), lowerLeft.y(), upperRight.x(),
                                            upperRight.y());

  for (unsigned int i = 0; i < rows; ++i)
  {
    Eigen::Vector2d point = lowerLeft + i * verticalStep;
    for (unsigned int j = 0; j < cells; ++j)
    {
      point += horizontalStep;
      // The robot is seen through: the ray goes on below each part of it,
      // so that what the robot stands on or reaches over stays in the map.
      double top = request.height;
      for (int part = 0; part < kMaxRobotPartsPerRay; ++part)
      {
        double distance = 0.0;
        const sim_host::GeometrySnapshot::Hit* hit =
            geometry.castDown(point.x(), point.y(), top, kRayEndHeight, distance);
        if (!hit)
          break;
        if (hit->model != robotName_)
        {
          data[static_cast<size_t>(i) * cells + j] = kOccupied;
          break;
        }
        top -= distance + kBelowRobotPart;
        if (top <= kRayEndHeight)
          break;
      }
    }
  }

  grid.header.frame_id = frameId;
  grid.header.stamp = ros::Time::now();
  grid.info = getMetaData();
  grid.data.swap(data);
  return true;
}

}  // namespace gazebo

GZ_REGISTER_WORLD_PLUGIN(gazebo::SimGridMapper)
