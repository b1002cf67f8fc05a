#include "gazebo_ros_api/GazeboRosApiPlugin.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

#include <gazebo/gazebo.hh>
#include <gazebo/physics/World.hh>

namespace gazebo
{
namespace
{

// Threads of the spinner: the services, the plugins' timers and subscriptions.
constexpr uint32_t kSpinnerThreads = 4;
constexpr int kDefaultMaxModelXmlSize = 16 * 1024 * 1024;
// The key roscpp is sent to for /use_sim_time, which nobody sets.
constexpr const char* kUnsetSimTimeKey = "/gazebo/simulated_time_is_set_by_the_plugin";
// Seconds between two looks for other nodes that publish /clock.
constexpr double kClockWatchPeriod = 5.0;
// The slowest /clock rate taken (Hz of simulated time).
constexpr double kMinClockFrequency = 1.0;

}  // namespace

GazeboRosApiPlugin::GazeboRosApiPlugin() = default;

GazeboRosApiPlugin::~GazeboRosApiPlugin()
{
  // Created and never loaded (the host learns a library's kind by creating its plugin): ROS is not this
  // object's to shut down.
  if (!initialisedRos_)
    return;
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    unloading_ = true;
  }
  watchWake_.notify_all();
  if (shutdownWatch_.joinable())
    shutdownWatch_.join();

  worldCreatedConnection_.reset();
  clock_.reset();
  // Logged now: rosconsole goes silent once ROS is down.
  if (ros::ok())
    ROS_INFO("Shutting down ROS");
  if (spinner_)
    spinner_->stop();
  clockWatch_.stop();
  spawnService_.shutdown();
  physicsService_.shutdown();
  spawner_.reset();
  physics_.reset();
  spinner_.reset();
  loggerList_.reset();
  node_.reset();
  ros::shutdown();
}

void GazeboRosApiPlugin::Load(int argc, char** argv)
{
  // ros::init drops the arguments it consumes; the host keeps its own array.
  std::vector<char*> arguments(argv, argv + argc);
  // roscpp on simulated time takes ROS time from every /clock message of every node (a subscription it makes
  // at start when /use_sim_time is true): the simulator's time is its steps' alone. So roscpp reads that
  // setting from a key nobody sets, and the plugin turns simulated time on itself once the node is up.
  std::string ownTime = std::string("/use_sim_time:=") + kUnsetSimTimeKey;
  arguments.push_back(&ownTime[0]);
  int rosArgc = static_cast<int>(arguments.size());
  ros::init(rosArgc, arguments.data(), "gazebo", ros::init_options::NoSigintHandler);
  initialisedRos_ = true;

  // Throttled by wall time: ROS time cannot be read before ros::start.
  std::chrono::steady_clock::time_point nextWarning = std::chrono::steady_clock::now();
  while (!ros::master::check())
  {
    if (std::chrono::steady_clock::now() >= nextWarning)
    {
      ROS_WARN("Waiting for the ROS master at %s", ros::master::getURI().c_str());
      nextWarning += std::chrono::seconds(10);
    }
    if (StopRequested())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  node_.reset(new ros::NodeHandle("/gazebo"));
  if (simulatedTimeIsSet())
    ros::Time::setNow(ros::Time());  // until the first step sets its own
  clockWatch_ = node_->createWallTimer(ros::WallDuration(kClockWatchPeriod),
                                       [](const ros::WallTimerEvent&) { warnOfOtherClockPublishers(); });
  // At once: roscpp's own "~get_loggers" corrupts log4cxx, and the simulator crashes.
  loggerList_.reset(new safe_logger_services::LoggerListService());
  spinner_.reset(new ros::AsyncSpinner(kSpinnerThreads));
  spinner_->start();
  ROS_INFO("ROS node %s is up, serving callbacks with %u threads", ros::this_node::getName().c_str(), kSpinnerThreads);

  worldCreatedConnection_ = event::Events::ConnectWorldCreated(
      [this](const std::string& worldName) { onWorldCreated(worldName); });
  shutdownWatch_ = std::thread([this] { watchForRosShutdown(); });
}

void GazeboRosApiPlugin::onWorldCreated(const std::string& worldName)
{
  if (clock_)
  {
    ROS_WARN("Ignoring world %s: the ROS interface serves one world", worldName.c_str());
    return;
  }
  const physics::WorldPtr world = physics::get_world(worldName);
  if (!world)
  {
    ROS_ERROR("World %s was created but cannot be found", worldName.c_str());
    return;
  }

  double clockFrequency = 0.0;
  node_->param("pub_clock_frequency", clockFrequency, 0.0);
  if (clockFrequency != 0.0 && !(clockFrequency >= kMinClockFrequency && std::isfinite(clockFrequency)))
  {
    // Below it ROS time, and every timer and wait of the nodes on simulated time, would stand still for
    // more than a second of simulated time between two messages.
    ROS_WARN("pub_clock_frequency %g refused: it is 0 (every step) or %g to any finite number of Hz of simulated "
             "time; /clock is published at every step",
             clockFrequency, kMinClockFrequency);
    clockFrequency = 0.0;
  }
  int maxModelXmlSize = kDefaultMaxModelXmlSize;
  node_->param("max_model_xml_size", maxModelXmlSize, kDefaultMaxModelXmlSize);
  if (maxModelXmlSize < 0)
  {
    ROS_WARN("max_model_xml_size %d is negative; using %d", maxModelXmlSize, kDefaultMaxModelXmlSize);
    maxModelXmlSize = kDefaultMaxModelXmlSize;
  }

  clock_.reset(new gazebo_ros_api::ClockPublisher(*node_, clockFrequency));
  spawner_.reset(new gazebo_ros_api::ModelSpawner(world, static_cast<std::size_t>(maxModelXmlSize)));
  physics_.reset(new gazebo_ros_api::PhysicsConfigurator(world));
  spawnService_ = node_->advertiseService("spawn_sdf_model", &gazebo_ros_api::ModelSpawner::spawn,
                                          spawner_.get());
  physicsService_ = node_->advertiseService(
      "set_physics_properties", &gazebo_ros_api::PhysicsConfigurator::apply, physics_.get());
  ROS_INFO("Serving world %s: /clock, %s, %s", worldName.c_str(), spawnService_.getService().c_str(),
           physicsService_.getService().c_str());
}

bool GazeboRosApiPlugin::simulatedTimeIsSet()
{
  // Asked of the master itself: through roscpp the key is remapped away.
  XmlRpc::XmlRpcValue request, response, value;
  request[0] = ros::this_node::getName();
  request[1] = std::string("/use_sim_time");
  return ros::master::execute("getParam", request, response, value, false) &&
         value.getType() == XmlRpc::XmlRpcValue::TypeBoolean && static_cast<bool>(value);
}

void GazeboRosApiPlugin::warnOfOtherClockPublishers()
{
  XmlRpc::XmlRpcValue request, response, state;
  request[0] = ros::this_node::getName();
  if (!ros::master::execute("getSystemState", request, response, state, false) ||
      state.getType() != XmlRpc::XmlRpcValue::TypeArray || state.size() < 1)
    return;
  XmlRpc::XmlRpcValue& publications = state[0];
  std::string others;
  for (int i = 0; i < publications.size(); ++i)
  {
    XmlRpc::XmlRpcValue& topic = publications[i];
    if (topic.size() < 2 || topic[0].getType() != XmlRpc::XmlRpcValue::TypeString ||
        static_cast<std::string>(topic[0]) != "/clock")
      continue;
    for (int j = 0; j < topic[1].size(); ++j)
    {
      if (topic[1][j].getType() != XmlRpc::XmlRpcValue::TypeString)
        continue;
      const std::string node = topic[1][j];
      if (node != ros::this_node::getName())
        others += (others.empty() ? "" : ", ") + node;
    }
  }
  if (!others.empty())
    ROS_WARN("/clock is published by %s as well; the simulator keeps the time of its own steps and takes nothing "
             "from it (checked every %.0f s)",
             others.c_str(), kClockWatchPeriod);
}

void GazeboRosApiPlugin::watchForRosShutdown()
{
  std::unique_lock<std::mutex> lock(watchMutex_);
  while (!unloading_)
  {
    if (!ros::ok())
    {
      // rosconsole is already down.
      std::cerr << "gazebo_ros_api: ROS has shut down; stopping the simulator" << std::endl;
      RequestStop();
      return;
    }
    // Waiting releases the mutex, so the destructor can set unloading_; its notification ends the
    // wait before the 100 ms are over.
    watchWake_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

}  // namespace gazebo

GZ_REGISTER_SYSTEM_PLUGIN(gazebo::GazeboRosApiPlugin)
