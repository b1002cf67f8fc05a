#ifndef SIM_WORLD_REPORTERS_TEST_REPORTER_WORLD_H
#define SIM_WORLD_REPORTERS_TEST_REPORTER_WORLD_H

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/wait.h>

namespace sim_world_reporters_test
{

/**
 * A world in the test's own process with the ROS API plugin, on a master of
 * its own, into which a test loads world plugins with the parameters it
 * chooses. ROS can be initialised once per process, so a test binary keeps
 * one of these for all its tests. The log capture records from before the
 * world is built and goes before the ROS shutdown that ends the world.
 */
class ReporterWorld
{
public:
  typedef std::map<std::string, XmlRpc::XmlRpcValue> Parameters;

  explicit ReporterWorld(const std::string& worldSdf)
    : log_(new ros_test_support::LogCapture()), rosWorld_(worldSdf)
  {
  }

  ~ReporterWorld() { log_.reset(); }

  /// Replaces the parameters under /sim_world_reporters and loads a world plugin, which reads them.
  void loadPlugin(const std::string& file, const std::string& name, const Parameters& parameters)
  {
    ros::param::del("/sim_world_reporters");
    for (const auto& parameter : parameters)
      ros::param::set("/sim_world_reporters/" + parameter.first, parameter.second);
    world().world()->LoadPlugin(file, name, sdf::ElementPtr());
  }

  sim_host::TestWorld& world() { return rosWorld_.world(); }
  ros_test_support::LogCapture& log() { return *log_; }

  /// Steps the world in small batches until the condition holds; false after `seconds` of wall time.
  bool stepUntil(const std::function<bool()>& condition, double seconds)
  {
    return ros_test_support::waitUntil(
        [&] {
          if (condition())
            return true;
          world().step(10);
          return false;
        },
        seconds, std::chrono::milliseconds(5));
  }

private:
  std::unique_ptr<ros_test_support::LogCapture> log_;
  gazebo_ros_api::testing::RosApiWorld rosWorld_;
};

}  // namespace sim_world_reporters_test

#endif  // SIM_WORLD_REPORTERS_TEST_REPORTER_WORLD_H
