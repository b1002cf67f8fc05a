// Joint plugins that cannot work stay inert with the reason in the log:
// without the controller that the PID plugin creates, with an arm joint
// that the model lacks, and under a namespace that is not a ROS name; those
// that would serve the names of another model's plugins are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>

#include "ArmSimulation.h"
#include "MiniArm.h"

namespace
{

using sim_joint_driver_test::ArmSimulation;
using sim_joint_driver_test::miniArm;
using sim_joint_driver_test::plugin;

class LoadRefusals : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    log_ = new ros_test_support::LogCapture();
    const std::string models =
        miniArm("no_controller", 0, true, plugin("libsim_motion_server.so") + plugin("libsim_joint_command_sink.so")) +
        miniArm("partial_arm", 1, false,
                plugin("libsim_joint_driver_pid.so") + plugin("libsim_motion_server.so") +
                    plugin("libsim_joint_command_sink.so") + plugin("libsim_joint_reporter.so")) +
        // Without a namespace element the plugin reads under the model's name, here not a valid ROS name.
        miniArm("mini-arm", 2, true, "<plugin name='pid' filename='libsim_joint_driver_pid.so'/>");
    sim_ = new ArmSimulation(sim_host::TestWorld::worldWith(models),
                             [] { gazebo_ros_api::testing::loadParameters(SIM_JOINT_DRIVER_TEST_DIR "/mini_arm.yaml"); });
  }

  static void TearDownTestCase()
  {
    delete log_;
    delete sim_;
  }

  static bool published(const std::string& topic)
  {
    ros::master::V_TopicInfo topics;
    EXPECT_TRUE(ros::master::getTopics(topics));
    for (const ros::master::TopicInfo& info : topics)
      if (info.name == topic)
        return true;
    return false;
  }

  /// Whether any node subscribes to the topic, as the master knows it: subscribing registers at once.
  static bool subscribed(const std::string& topic)
  {
    XmlRpc::XmlRpcValue request, response, state;
    request[0] = ros::this_node::getName();
    EXPECT_TRUE(ros::master::execute("getSystemState", request, response, state, true));
    XmlRpc::XmlRpcValue& subscriptions = state[1];  // [topic, [node...]] each
    for (int i = 0; i < subscriptions.size(); ++i)
      if (static_cast<std::string>(subscriptions[i][0]) == topic)
        return true;
    return false;
  }

  static ros_test_support::LogCapture* log_;
  static ArmSimulation* sim_;
};

ros_test_support::LogCapture* LoadRefusals::log_ = nullptr;
ArmSimulation* LoadRefusals::sim_ = nullptr;

TEST_F(LoadRefusals, WithoutTheControllerChildTrajectoryAndCommandPluginsRefuse)
{
  EXPECT_FALSE(sim_->controller("no_controller"));
  EXPECT_EQ(log_->count(ros::console::levels::Error, "Cannot load SimMotionServer if no default "
                                                     "JointControllerThreadsafe is set for the model"),
            1u)
      << log_->dump();
  EXPECT_EQ(log_->count(ros::console::levels::Error, "Cannot load SimJointCommandSink if no default "
                                                     "JointControllerThreadsafe is set for the model"),
            1u)
      << log_->dump();
}

TEST_F(LoadRefusals, AnArmJointMissingFromTheModelStopsEveryPlugin)
{
  // The PID plugin and the reporter each say so. The trajectory server and the command plugin would serve
  // what those of the model before serve: one name has one owner, and they are left out.
  EXPECT_EQ(log_->count(ros::console::levels::Fatal, "Joint name elbow not found as robot joint"), 2u)
      << log_->dump();
  for (const char* name : {"/mini_arm/trajectory", "/joint_control"})
    EXPECT_TRUE(log_->contains(ros::console::levels::Error,
                               std::string("would serve ") + name + ", which model no_controller"))
        << log_->dump();
  EXPECT_FALSE(log_->contains(ros::console::levels::Info, "SimJointDriver loaded."));
  // The controller child was added before the PID plugin found the joint missing, and stays.
  EXPECT_TRUE(sim_->controller("partial_arm"));
}

TEST_F(LoadRefusals, AModelNameThatIsNotAValidRosNameLeavesTheArmDescriptionUnloaded)
{
  EXPECT_TRUE(log_->contains(ros::console::levels::Error,
                             "the arm components namespace 'mini-arm' is not a valid ROS name"))
      << log_->dump();
  EXPECT_TRUE(log_->contains(ros::console::levels::Fatal,
                             "Cannot load arm components for robot mini-arm from namespace mini-arm"))
      << log_->dump();
}

TEST_F(LoadRefusals, InertPluginsOfferNoTopicsAndNoAction)
{
  EXPECT_FALSE(published("/joints_in_gazebo"));
  EXPECT_FALSE(published("/mini_arm/trajectory/status"));

  sim_->world().step(100);
  EXPECT_FALSE(subscribed("/joint_control"));
}

}  // namespace
