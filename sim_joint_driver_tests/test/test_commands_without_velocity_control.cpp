// The jaco arm with its velocity controllers not loaded
// ("gazebo/load_velocity_controllers" false): joint commands on the topic
// move joints by their positions, a velocity is refused, and control goes on.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>

#include "ArmSimulation.h"
#include "JointCommandTable.h"

namespace
{

using sim_joint_driver_test::ArmSimulation;
using sim_joint_driver_test::CommandCase;
using sim_joint_driver_test::jointCommand;

// One simulated world, built in the suite's static set-up, serves the whole binary, because ROS
// can be initialised only once per process.
class CommandsWithoutVelocityControl : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    // Capturing starts before the world is built, so that messages logged while the plugins load
    // are kept for the test to search.
    log_ = new ros_test_support::LogCapture();
    sim_ = new ArmSimulation(ArmSimulation::demoWorld(), [] {
      gazebo_ros_api::testing::setParameter("/gazebo/load_velocity_controllers", "false");
    });
  }

  // The capture goes first: it cannot outlive the ROS shutdown that ends the world.
  static void TearDownTestCase()
  {
    delete log_;
    delete sim_;
  }

  // Static, since gtest makes a new fixture object for each test while the world has to outlast
  // them.
  static ros_test_support::LogCapture* log_;
  static ArmSimulation* sim_;
};

ros_test_support::LogCapture* CommandsWithoutVelocityControl::log_ = nullptr;
ArmSimulation* CommandsWithoutVelocityControl::sim_ = nullptr;

TEST_F(CommandsWithoutVelocityControl, PositionsMoveTheJointsAndControlGoesOn)
{
  ASSERT_TRUE(log_->contains(ros::console::levels::Info, "Set to load velocity controlers: 0")) << log_->dump();

  // The cases run in order on the same arm. In the third, the velocity 0.2 is refused with an
  // ERROR, yet the position 0.6 beside it must still be reached.
  const std::vector<CommandCase> cases = {
    {"a position", {jointCommand({"jaco_arm_4_joint"}, {0.3})}, "", {{"jaco_arm_4_joint", 0.3}}, {}},
    {"a velocity alone", {jointCommand({"jaco_finger_joint_2"}, {}, {0.5})},
     "joint jaco_finger_joint_2 has no velocity controller", {}, {"jaco_finger_joint_2"}},
    {"a position with a velocity", {jointCommand({"jaco_finger_joint_0"}, {0.6}, {0.2})},
     "joint jaco_finger_joint_0 has no velocity controller", {{"jaco_finger_joint_0", 0.6}}, {}},
    {"a position after them", {jointCommand({"jaco_arm_2_joint"}, {1.0})}, "", {{"jaco_arm_2_joint", 1.0}}, {}},
  };
  ros::NodeHandle node;
  ros::Publisher publisher = sim_joint_driver_test::commandPublisher(node);
  // commandPublisher() drops the result of its 20 s wait, so a missing subscriber shows up only
  // here.
  ASSERT_EQ(publisher.getNumSubscribers(), 1u);
  for (const CommandCase& c : cases)
    sim_joint_driver_test::runCommandCase(*sim_, publisher, c);

  EXPECT_TRUE(sim_->controller("jaco")->GetVelocities().empty());
  // For a case that expects an error, runCommandCase() counts that message alone; log_ spans the
  // whole run and reveals these others.
  EXPECT_FALSE(log_->contains(ros::console::levels::Error, "Cannot update SimJointDriver")) << log_->dump();
  EXPECT_FALSE(log_->contains(ros::console::levels::Error, "No velocity controllers loaded")) << log_->dump();
}

}  // namespace
