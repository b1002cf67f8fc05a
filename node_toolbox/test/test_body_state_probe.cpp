/*
 * Runs BodyStateProbe against live topics and against hand-made poses. A background publisher
 * sends numbered or fixed messages while the test thread asks the probe for the current joint
 * state or robot pose, so a read has a message to receive whenever it begins. The static
 * getVirtualJointState() is called directly with a pose and needs no publisher; when the target
 * frame differs from the pose's own, the tests first provide a tf transform and the NodeToolbox
 * singleton.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "node_toolbox/BodyStateProbe.h"
#include "node_toolbox/NodeToolbox.h"
#include "ros_test_support/log_capture.h"

using node_toolbox::BodyStateProbe;

namespace
{

// Publishes what `make` returns, numbered from 1, every 20 ms until destroyed.
template <typename Message>
class RepeatingPublisher
{
public:
  // The loop lambda copies `make`, because the parameter is gone once the constructor returns
  // while the thread still calls it. `running` is set in the initialiser list, before the thread
  // that reads it starts.
  RepeatingPublisher(const std::string& topic, std::function<Message(int)> make) : running(true)
  {
    ros::NodeHandle node;
    publisher = node.advertise<Message>(topic, 10);
    thread = std::thread([this, make] {
      for (int count = 1; running; ++count)
      {
        publisher.publish(make(count));
        ros::WallDuration(0.02).sleep();
      }
    });
  }

  // The flag must be cleared before the join, or the loop would never end. The join keeps the
  // members alive until the thread has stopped using them, and takes at most about one 20 ms
  // period.
  ~RepeatingPublisher()
  {
    running = false;
    thread.join();
  }

private:
  ros::Publisher publisher;
  // Atomic because the destructor writes it in one thread while the loop reads it in another.
  std::atomic<bool> running;
  std::thread thread;
};

// The fixed non-zero stamp of 5 s lets a test see whether the stamp is carried over or cleared. w
// = 1 makes the orientation the identity, so a transform's effect on the position is easy to
// predict.
geometry_msgs::PoseStamped poseIn(const std::string& frame, double x, double y, double z)
{
  geometry_msgs::PoseStamped pose;
  pose.header.frame_id = frame;
  pose.header.stamp = ros::Time(5, 0);
  pose.pose.position.x = x;
  pose.pose.position.y = y;
  pose.pose.position.z = z;
  pose.pose.orientation.w = 1;
  return pose;
}

}  // namespace

// The message number travels as the position of joint "a", which lets the test tell one message
// from the next.
TEST(BodyStateProbe, JointStateReadIsAlwaysAFreshMessage)
{
  RepeatingPublisher<sensor_msgs::JointState> states("/probe_joint_states", [](int count) {
    sensor_msgs::JointState state;
    state.name = { "a" };
    state.position = { static_cast<double>(count) };
    return state;
  });
  ros::NodeHandle node;
  BodyStateProbe probe("/probe_pose", "/probe_joint_states");
  const sensor_msgs::JointState first = probe.getCurrentJointState(node);
  ASSERT_EQ(1u, first.position.size());
  EXPECT_TRUE(probe.receivedJointState());
  const sensor_msgs::JointState second = probe.getCurrentJointState(node);
  ASSERT_EQ(1u, second.position.size());
  // Strictly greater, since the numbers only rise: a stored first message returned again would
  // give an equal value and fail.
  EXPECT_GT(second.position[0], first.position[0]);
}

// The pose, its header and its orientation must survive the change from PoseWithCovarianceStamped
// to PoseStamped. The orientation has z = 1 and w = 0, so it cannot be mistaken for an identity
// default.
TEST(BodyStateProbe, RobotPoseDropsTheCovariance)
{
  RepeatingPublisher<geometry_msgs::PoseWithCovarianceStamped> poses("/probe_pose", [](int) {
    geometry_msgs::PoseWithCovarianceStamped pose;
    pose.header.frame_id = "map";
    pose.header.stamp = ros::Time(7, 0);
    pose.pose.pose.position.x = 1;
    pose.pose.pose.position.y = 2;
    pose.pose.pose.orientation.z = 1;
    pose.pose.covariance[0] = 9;
    return pose;
  });
  ros::NodeHandle node;
  BodyStateProbe probe("/probe_pose", "/unused_joint_states");
  const geometry_msgs::PoseStamped pose = probe.getCurrentRobotPose(node);
  EXPECT_EQ("map", pose.header.frame_id);
  EXPECT_EQ(ros::Time(7, 0), pose.header.stamp);
  EXPECT_EQ(1, pose.pose.position.x);
  EXPECT_EQ(2, pose.pose.position.y);
  EXPECT_EQ(1, pose.pose.orientation.z);
  EXPECT_TRUE(probe.receivedRobotPose());

  // The requested frame "map" is the one the pose already arrives in, so this call works with no
  // transform being broadcast.
  const sensor_msgs::MultiDOFJointState virtualJoint =
      probe.getCurrentVirtualJointState("/probe_pose", node, "base", "map");
  ASSERT_EQ(1u, virtualJoint.transforms.size());
  EXPECT_EQ(1, virtualJoint.transforms[0].translation.x);
}

TEST(BodyStateProbe, VirtualJointStateInItsOwnFrameNeedsNoTransform)
{
  const sensor_msgs::MultiDOFJointState state =
      BodyStateProbe::getVirtualJointState(poseIn("odom", 1, 2, 3), "virtual_base", "odom");
  EXPECT_EQ("odom", state.header.frame_id);
  // The input pose is stamped 5 s, so a zero stamp shows that the result does not take over the
  // pose's time.
  EXPECT_TRUE(state.header.stamp.isZero());
  ASSERT_EQ(1u, state.joint_names.size());
  EXPECT_EQ("virtual_base", state.joint_names[0]);
  ASSERT_EQ(1u, state.transforms.size());
  EXPECT_EQ(1, state.transforms[0].translation.x);
  EXPECT_EQ(2, state.transforms[0].translation.y);
  EXPECT_EQ(3, state.transforms[0].translation.z);
  EXPECT_EQ(1, state.transforms[0].rotation.w);
  EXPECT_TRUE(state.twist.empty());
  EXPECT_TRUE(state.wrench.empty());
}

// Covers both outcomes of a frame change: a reachable frame gives converted values, an unreachable
// one gives the input values under their original frame name plus a warning.
TEST(BodyStateProbe, VirtualJointStateIsTransformedIntoTheFrameOrLeftAsItCame)
{
  tf2_ros::StaticTransformBroadcaster broadcaster;
  geometry_msgs::TransformStamped odomInMap;
  odomInMap.header.frame_id = "map";
  odomInMap.header.stamp = ros::Time::now();
  odomInMap.child_frame_id = "odom";
  odomInMap.transform.translation.z = 10;
  odomInMap.transform.rotation.w = 1;
  broadcaster.sendTransform(odomInMap);
  node_toolbox::NodeToolbox::initSingleton();

  // "odom" lies 10 above "map" without rotation, so z = 3 becomes 3 + 10 = 13.
  const sensor_msgs::MultiDOFJointState inMap =
      BodyStateProbe::getVirtualJointState(poseIn("odom", 1, 2, 3), "virtual_base", "map");
  EXPECT_EQ("map", inMap.header.frame_id);
  ASSERT_EQ(1u, inMap.transforms.size());
  EXPECT_NEAR(13, inMap.transforms[0].translation.z, 1e-9);

  ros_test_support::LogCapture capture;
  const sensor_msgs::MultiDOFJointState unknown =
      BodyStateProbe::getVirtualJointState(poseIn("odom", 1, 2, 3), "virtual_base", "nowhere");
  EXPECT_TRUE(capture.contains(ros::console::levels::Warn,
                               "getVirtualJointState(): Failed to transform robot pose into nowhere."));
  // Callers learn of the failed conversion from the frame id: it stays "odom" and z stays 3,
  // rather than the result being empty or labelled "nowhere".
  EXPECT_EQ("odom", unknown.header.frame_id);
  ASSERT_EQ(1u, unknown.transforms.size());
  EXPECT_EQ(3, unknown.transforms[0].translation.z);
  node_toolbox::NodeToolbox::destroySingleton();
}
