// Another node publishing /clock changes nothing of the simulator's time:
// ROS time in the simulator is its steps' time, and a WARN names the node.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros_test_support/child_process.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

namespace
{

TEST(ForeignClock, TheSimulatorKeepsTheTimeOfItsStepsAndNamesThePublisher)
{
  ros_test_support::LogCapture log;
  gazebo_ros_api::testing::RosApiWorld world(sim_host::TestWorld::worldWith("", false), [] {
    gazebo_ros_api::testing::setParameter("/use_sim_time", "true");
  });
  world.world().step(100);
  ASSERT_TRUE(ros::Time::isSimTime());
  // A step sets the time it starts at.
  EXPECT_NEAR(world.world().simTime(), ros::Time::now().toSec(), 0.0011);

  // Far in the future, at 1 kHz.
  ros_test_support::MessageRecorder<rosgraph_msgs::Clock> clocks("/clock");
  const auto intruderMessages = [&] {
    size_t count = 0;
    for (const rosgraph_msgs::Clock& clock : clocks.messages())
      count += clock.clock.sec == 1000000;
    return count;
  };
  ros_test_support::ChildProcess intruder(
      { "rostopic", "pub", "-r", "1000", "/clock", "rosgraph_msgs/Clock", "{clock: {secs: 1000000, nsecs: 0}}",
        "__name:=intruder" });
  ASSERT_TRUE(log.waitFor(ros::console::levels::Warn, "/clock is published by /intruder as well", 30.0))
      << log.dump() << intruder.standardError();
  for (int i = 0; i < 20; ++i)
  {
    world.world().step(10);
    // Two more of its messages have come to this process: were they taken, the time would be theirs.
    const size_t seen = intruderMessages();
    ASSERT_TRUE(ros_test_support::waitUntil([&] { return intruderMessages() >= seen + 2; }, 20.0)) << i;
    EXPECT_NEAR(world.world().simTime(), ros::Time::now().toSec(), 0.0011) << i;
  }
  intruder.signal(SIGINT);
  intruder.wait(20.0);
}

}  // namespace
