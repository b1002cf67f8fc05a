// On simulated time the ROS API plugin keeps this process's ROS time in
// lockstep with the physics: every callback of a step that runs after the
// plugin's own reads the step's time from ros::Time::now().
#include <gtest/gtest.h>

#include <ros/ros.h>

#include <gazebo/common/Events.hh>
#include <gazebo/common/UpdateInfo.hh>

#include <gazebo_ros_api_testing/RosApiWorld.h>

namespace
{

TEST(RosApiSimTime, CallbacksOfAStepReadItsTime)
{
  gazebo_ros_api::testing::RosApiWorld world(sim_host::TestWorld::worldWith(""), [] {
    gazebo_ros_api::testing::setParameter("/use_sim_time", "true");
  });
  ASSERT_TRUE(ros::Time::isSimTime());

  int steps = 0;
  int behind = 0;
  std::string first;
  const gazebo::event::ConnectionPtr probe =
      gazebo::event::Events::ConnectWorldUpdateBegin([&](const gazebo::common::UpdateInfo& info) {
        const ros::Time step(info.simTime.sec, info.simTime.nsec);
        const ros::Time now = ros::Time::now();
        ++steps;
        if (now != step && behind++ == 0)
          first = "ROS time " + std::to_string(now.toSec()) + " in the step of " + std::to_string(step.toSec());
      });
  world.world().step(200);
  EXPECT_EQ(steps, 200);
  EXPECT_EQ(behind, 0) << first;
}

}  // namespace
