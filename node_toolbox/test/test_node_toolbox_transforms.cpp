/*
 * Exercises the transform helpers against live ROS transforms, so a running master and an
 * initialised node are needed. The fixture publishes one static and one continuously refreshed
 * frame for the whole suite, creates the singleton, and has each test wait until both frames can
 * be looked up. The tests then compare return codes, output values, elapsed wall time and captured
 * log text. The singleton test stands apart from the fixture and creates and drops its own
 * instances.
 */
#include <geometry_msgs/TransformStamped.h>
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <tf/transform_broadcaster.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "node_toolbox/NodeToolbox.h"
#include "ros_test_support/log_capture.h"

using node_toolbox::NodeToolbox;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

namespace
{

// Builds an unrotated pose whose stamp stays zero, which tf reads as "use the latest transform".
// Tests needing another time or orientation change the result afterwards.
geometry_msgs::PoseStamped poseIn(const std::string& frame, double x, double y, double z)
{
  geometry_msgs::PoseStamped pose;
  pose.header.frame_id = frame;
  pose.pose.position.x = x;
  pose.pose.position.y = y;
  pose.pose.position.z = z;
  // A default message quaternion is all zeros, which is no rotation at all; w = 1 makes it the
  // identity.
  pose.pose.orientation.w = 1;
  return pose;
}

// Wall time keeps the measured waits independent of simulated ROS time.
double seconds(const ros::WallTime& since)
{
  return (ros::WallTime::now() - since).toSec();
}

}  // namespace

// "arm_base" sits in "world" at (1, 0, 0), turned a quarter turn about z
// (a static transform); "moving" is broadcast continuously at the identity.
class TransformHelpers : public testing::Test
{
protected:
  // Both frames are being published before the singleton is created, so its start-up wait can
  // already receive them.
  static void SetUpTestSuite()
  {
    staticBroadcaster.reset(new tf2_ros::StaticTransformBroadcaster());
    geometry_msgs::TransformStamped armBase;
    armBase.header.frame_id = "world";
    armBase.header.stamp = ros::Time::now();
    armBase.child_frame_id = "arm_base";
    armBase.transform.translation.x = 1;
    // A turn by angle t about z is the quaternion (0, 0, sin(t/2), cos(t/2)); for a quarter turn,
    // t/2 is PI/4 and both parts are about 0.7071.
    armBase.transform.rotation.z = std::sin(M_PI / 4);
    armBase.transform.rotation.w = std::cos(M_PI / 4);
    staticBroadcaster->sendTransform(armBase);

    // Must be set before the thread starts, or its loop could end before the first broadcast.
    broadcasting = true;
    broadcaster = std::thread([] {
      tf::TransformBroadcaster moving;
      while (broadcasting)
      {
        // Each transform carries the current time, so unlike the static frame this one is known
        // only over a limited time span.
        moving.sendTransform(tf::StampedTransform(tf::Transform::getIdentity(), ros::Time::now(), "world", "moving"));
        ros::WallDuration(0.02).sleep();
      }
    });
    NodeToolbox::initSingleton();
  }

  // The flag has to be cleared before the join, which would otherwise never return. The join in
  // turn is needed because destroying a joinable std::thread terminates the process.
  static void TearDownTestSuite()
  {
    broadcasting = false;
    broadcaster.join();
    NodeToolbox::destroySingleton();
    staticBroadcaster.reset();
  }

  // Lets each test start with both transforms in the listener's cache, which the calls with a zero
  // wait depend on. A failed assertion here keeps the test body from running.
  void SetUp() override
  {
    toolbox = NodeToolbox::Singleton();
    ASSERT_TRUE(toolbox->waitForTransform("world", "arm_base", ros::Time(0), 10.0f, true));
    ASSERT_TRUE(toolbox->waitForTransform("world", "moving", ros::Time(0), 10.0f, true));
  }

  // Holds a reference for the length of one test; it goes with the fixture object, before the
  // suite is torn down.
  NodeToolbox::NodeToolboxPtr toolbox;
  static std::unique_ptr<tf2_ros::StaticTransformBroadcaster> staticBroadcaster;
  static std::thread broadcaster;
  // Atomic because the main thread writes it while the broadcasting thread reads it.
  static std::atomic<bool> broadcasting;
};

std::unique_ptr<tf2_ros::StaticTransformBroadcaster> TransformHelpers::staticBroadcaster;
std::thread TransformHelpers::broadcaster;
std::atomic<bool> TransformHelpers::broadcasting(false);

TEST(NodeToolboxSingleton, OneInstanceUntilDestroyedAndAWarningWhenNotInitialised)
{
  // Starts from no instance, so that the next Singleton() call is the one that creates it and
  // warns.
  NodeToolbox::destroySingleton();
  LogCapture capture;
  const NodeToolbox::NodeToolboxPtr first = NodeToolbox::Singleton();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, NodeToolbox::Singleton());
  // With an instance present this must change nothing, as the next comparison checks.
  NodeToolbox::initSingleton();
  EXPECT_EQ(first, NodeToolbox::Singleton());
  EXPECT_EQ(1u, capture.count(levels::Warn, "Calling NodeToolbox::Singleton() without having called "
                                            "NodeToolbox::initSingleton() before. This will incur a small wait"));

  NodeToolbox::destroySingleton();
  NodeToolbox::initSingleton();
  NodeToolbox::initSingleton();
  const NodeToolbox::NodeToolboxPtr second = NodeToolbox::Singleton();
  // `first` still owns the old instance, so the new one cannot reuse its address and the pointers
  // are sure to differ.
  EXPECT_NE(first, second);
  // The capture spans the whole test: the count staying at 1 shows that creation through
  // initSingleton() gives no warning.
  EXPECT_EQ(1u, capture.count(levels::Warn, "Calling NodeToolbox::Singleton()"));
  NodeToolbox::destroySingleton();
}

TEST_F(TransformHelpers, TransformLookupAndPoseTransformation)
{
  geometry_msgs::Pose transform;
  ASSERT_EQ(0, toolbox->getTransform("world", "arm_base", transform, ros::Time(0), 1.0f, true));
  EXPECT_NEAR(1, transform.position.x, 1e-9);
  EXPECT_NEAR(0, transform.position.y, 1e-9);
  EXPECT_NEAR(std::sin(M_PI / 4), transform.orientation.z, 1e-9);
  EXPECT_NEAR(std::cos(M_PI / 4), transform.orientation.w, 1e-9);

  geometry_msgs::PoseStamped inWorld;
  // The quarter turn takes (1, 0, 0.5) to (0, 1, 0.5); adding the frame's offset (1, 0, 0) gives
  // (1, 1, 0.5).
  ASSERT_EQ(0, toolbox->transformPose(poseIn("arm_base", 1, 0, 0.5), "world", inWorld, 1.0f, true));
  EXPECT_EQ("world", inWorld.header.frame_id);
  EXPECT_NEAR(1, inWorld.pose.position.x, 1e-9);
  EXPECT_NEAR(1, inWorld.pose.position.y, 1e-9);
  EXPECT_NEAR(0.5, inWorld.pose.position.z, 1e-9);
}

TEST_F(TransformHelpers, RelativePoseDistanceAndEquality)
{
  const geometry_msgs::PoseStamped origin = poseIn("world", 0, 0, 0);
  const geometry_msgs::PoseStamped armBase = poseIn("arm_base", 0, 0, 0);

  geometry_msgs::Pose relative;
  ASSERT_EQ(0, toolbox->relativePose(origin, armBase, relative, false, 1.0f, true));
  EXPECT_NEAR(1, relative.position.x, 1e-9);
  // A quaternion and its negation are the same rotation, so only the magnitude is compared.
  EXPECT_NEAR(std::sin(M_PI / 4), std::fabs(relative.orientation.z), 1e-9);

  // Neither start value would pass the checks below, so an output left unwritten is noticed.
  float dist = -1, angle = -1;
  ASSERT_EQ(0, toolbox->poseDistance(origin, armBase, dist, angle, false, 1.0f, true));
  EXPECT_NEAR(1, dist, 1e-6);
  EXPECT_NEAR(M_PI / 2, std::fabs(angle), 1e-6);

  // The poses are 1 m and about 1.571 rad apart. The first call allows both; the next two each
  // tighten one limit below the real value, so distance and angle are shown to be checked
  // separately.
  EXPECT_EQ(1, toolbox->equalPoses(origin, armBase, 1.01f, 1.6f, false, 1.0f, true));
  EXPECT_EQ(0, toolbox->equalPoses(origin, armBase, 0.99f, 1.6f, false, 1.0f, true));
  EXPECT_EQ(0, toolbox->equalPoses(origin, armBase, 1.01f, 1.5f, false, 1.0f, true));
  EXPECT_EQ(1, toolbox->equalPoses(armBase, armBase, 0.0f, 0.0f, false, 0.0f, true));
}

TEST_F(TransformHelpers, APoseWithAGeneralOrientationEqualsItselfInEveryFrame)
{
  geometry_msgs::PoseStamped pose = poseIn("arm_base", 0.3, -0.2, 0.9);
  // The four numbers have a length of about 0.97, so they are normalised to form a valid rotation.
  const tf::Quaternion orientation = tf::Quaternion(0.2, -0.5, 0.7, 0.4).normalized();
  tf::quaternionTFToMsg(orientation, pose.pose.orientation);
  EXPECT_EQ(1, toolbox->equalPoses(pose, pose, 0.0f, 0.0f, false, 0.0f, true));

  geometry_msgs::PoseStamped inWorld;
  ASSERT_EQ(0, toolbox->transformPose(pose, "world", inWorld, 1.0f, true));
  // Going through "world" brings rounding errors, yet zero limits must still yield 1, so the
  // comparison has to absorb them.
  EXPECT_EQ(1, toolbox->equalPoses(pose, inWorld, 0.0f, 0.0f, false, 0.0f, true));

  // The tolerance is far below a real difference.
  geometry_msgs::PoseStamped moved = pose;
  moved.pose.position.x += 1e-6;
  EXPECT_EQ(0, toolbox->equalPoses(pose, moved, 0.0f, 0.0f, false, 0.0f, true));
  // Turns the pose by 1e-6 rad about its own z axis. The w of so small a turn is only about
  // 1.25e-13 below 1, so an angle derived from w alone could lose it.
  tf::quaternionTFToMsg(orientation * tf::Quaternion(tf::Vector3(0, 0, 1), 1e-6), moved.pose.orientation);
  // Restores the position, leaving orientation as the sole difference.
  moved.pose.position = pose.pose.position;
  EXPECT_EQ(0, toolbox->equalPoses(pose, moved, 0.0f, 0.0f, false, 0.0f, true));
}

TEST_F(TransformHelpers, EmptyFrameIsMinusOneAndLoggedOnlyWhenAsked)
{
  const geometry_msgs::PoseStamped noFrame = poseIn("", 0, 0, 0);
  const geometry_msgs::PoseStamped origin = poseIn("world", 0, 0, 0);
  geometry_msgs::Pose relative;
  LogCapture capture;
  // The silent calls come first because the capture accumulates; each argument is tried as the one
  // without a frame.
  EXPECT_EQ(-1, toolbox->relativePose(noFrame, origin, relative, false, 1.0f, false));
  EXPECT_EQ(-1, toolbox->relativePose(origin, noFrame, relative, false, 1.0f, false));
  EXPECT_EQ(0u, capture.count(levels::Error, ""));
  EXPECT_EQ(-1, toolbox->relativePose(origin, noFrame, relative, false, 1.0f, true));
  EXPECT_TRUE(capture.contains(levels::Error, "Frame ID's must be both set"));
  EXPECT_FALSE(toolbox->canGetTransform("", "world", ros::Time(0), false));
}

TEST_F(TransformHelpers, UnknownFrameWithoutWaitIsMinusOneAtOnce)
{
  const geometry_msgs::PoseStamped origin = poseIn("world", 0, 0, 0);
  const geometry_msgs::PoseStamped nowhere = poseIn("nowhere", 0, 0, 0);
  geometry_msgs::Pose pose;
  // A marker value: it must survive the failed calls, which leave their outputs unchanged.
  pose.position.x = 42;
  geometry_msgs::PoseStamped stamped = nowhere;
  LogCapture capture;
  // The time is the behaviour: no wait, within 1 s on a loaded machine.
  const ros::WallTime start = ros::WallTime::now();
  EXPECT_EQ(-1, toolbox->relativePose(origin, nowhere, pose, false, 0.0f, true));
  EXPECT_EQ(-1, toolbox->transformPose(nowhere, "world", stamped, 0.0f, true));
  EXPECT_EQ(-1, toolbox->getTransform("world", "nowhere", pose, ros::Time(0), 0.0f, true));
  EXPECT_LT(seconds(start), 1.0);
  EXPECT_EQ(42, pose.position.x);
  EXPECT_EQ("nowhere", stamped.header.frame_id);
  // Two of the three calls log this text; transformPose words its error differently.
  EXPECT_EQ(2u, capture.count(levels::Error, "Could not get the transform to get the relative pose"));
  EXPECT_TRUE(capture.contains(levels::Error, "transformPose(): Could not get the transform."));
}

// The same unknown frame gives -2 here instead of -1 because a wait above zero is allowed.
TEST_F(TransformHelpers, UnknownFrameWithWaitIsMinusTwoAfterTheWait)
{
  const geometry_msgs::PoseStamped origin = poseIn("world", 0, 0, 0);
  const geometry_msgs::PoseStamped nowhere = poseIn("nowhere", 0, 0, 0);
  geometry_msgs::Pose pose;
  geometry_msgs::PoseStamped stamped;
  LogCapture capture;

  // The time is the behaviour: each waits the 1 s asked for (0.1 s early for the clock's
  // grain), and the last no more than 10 s on a loaded machine.
  ros::WallTime start = ros::WallTime::now();
  EXPECT_EQ(-2, toolbox->relativePose(origin, nowhere, pose, false, 1.0f, true));
  EXPECT_GE(seconds(start), 0.9);
  EXPECT_TRUE(capture.contains(levels::Error, "Failed to wait for transform between frames world and nowhere"));
  EXPECT_TRUE(capture.contains(levels::Error, "Could not wait for the transform"));

  start = ros::WallTime::now();
  EXPECT_EQ(-2, toolbox->transformPose(nowhere, "world", stamped, 1.0f, true));
  EXPECT_GE(seconds(start), 0.9);
  EXPECT_TRUE(capture.contains(levels::Error, "transformPose(): Could not wait for the transform"));

  start = ros::WallTime::now();
  // Printing is off here, which must affect neither the code nor the waiting time.
  EXPECT_EQ(-2, toolbox->getTransform("world", "nowhere", pose, ros::Time(0), 1.0f, false));
  EXPECT_GE(seconds(start), 0.9);
  EXPECT_LT(seconds(start), 10.0);
}

TEST_F(TransformHelpers, TransformErrorIsMinusThree)
{
  // "moving" is known, but not a thousand seconds from now.
  geometry_msgs::PoseStamped future = poseIn("moving", 0, 0, 0);
  // Uses "moving" because a static transform is valid at any time, so a future stamp on "arm_base"
  // would not fail.
  future.header.stamp = ros::Time::now() + ros::Duration(1000);
  geometry_msgs::PoseStamped result = poseIn("untouched", 0, 0, 0);
  LogCapture capture;
  // The frames themselves are connected; it is the transformation at the pose's own stamp that
  // fails, hence -3 and not -2.
  EXPECT_EQ(-3, toolbox->transformPose(future, "world", result, 1.0f, true));
  EXPECT_EQ("untouched", result.header.frame_id);
  EXPECT_TRUE(capture.contains(levels::Error, "NodeToolbox::transformPose(): Could not get transform: "));
}
