/*
 * Checks the static NodeToolbox helpers that search, merge, intersect and compare joint states,
 * read a state from a trajectory point and combine poses. The inputs are small literal states
 * built by one helper, with values scaled by 1, 10 and 100 so that a position, velocity or effort
 * put in the wrong array shows up. No singleton or tf data is involved. Where a failure is also
 * reported in the log, a LogCapture is created before the call that should fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "node_toolbox/NodeToolbox.h"
#include "ros_test_support/log_capture.h"

using node_toolbox::NodeToolbox;
using Names = std::vector<std::string>;
using Values = std::vector<double>;

namespace
{

// The arrays may differ in length from the names and from each other; nothing is padded here,
// which is how the tests build incomplete states.
sensor_msgs::JointState jointState(const Names& names, const Values& positions, const Values& velocities,
                                   const Values& efforts)
{
  sensor_msgs::JointState state;
  state.name = names;
  state.position = positions;
  state.velocity = velocities;
  state.effort = efforts;
  return state;
}

}  // namespace

TEST(JointStateHelpers, HasVal)
{
  EXPECT_EQ(-1, NodeToolbox::hasVal("a", {}));
  // With "b" at indices 1 and 2 the first match wins, and the result is an index, not a count; -1
  // means not found.
  EXPECT_EQ(1, NodeToolbox::hasVal("b", { "a", "b", "b" }));
  EXPECT_EQ(-1, NodeToolbox::hasVal("c", { "a", "b" }));
}

TEST(JointStateHelpers, AssignOverwritesCommonJointsAndAppendsNewOnes)
{
  sensor_msgs::JointState dst = jointState({ "a", "b" }, { 1, 2 }, { 10, 20 }, { 100, 200 });
  // "b" is found at index 1 and its 2, 20 and 200 are replaced by 5, 50 and 500; "c" is not found
  // and goes to the end. "a" is missing from the source and keeps its values.
  NodeToolbox::assignJointState(jointState({ "b", "c" }, { 5, 6 }, { 50, 60 }, { 500, 600 }), dst);
  EXPECT_EQ((Names{ "a", "b", "c" }), dst.name);
  EXPECT_EQ((Values{ 1, 5, 6 }), dst.position);
  EXPECT_EQ((Values{ 10, 50, 60 }), dst.velocity);
  EXPECT_EQ((Values{ 100, 500, 600 }), dst.effort);
}

TEST(JointStateHelpers, AssignWithShortArraysNeverReadsOrWritesPastTheirEnd)
{
  // Positions only on both sides: the empty arrays stay empty.
  sensor_msgs::JointState dst = jointState({ "a", "b" }, { 1, 2 }, {}, {});
  NodeToolbox::assignJointState(jointState({ "b", "c" }, { 5, 6 }, {}, {}), dst);
  EXPECT_EQ((Values{ 1, 5, 6 }), dst.position);
  EXPECT_TRUE(dst.velocity.empty());

  // A source without velocities gives appended joints a zero velocity.
  sensor_msgs::JointState full = jointState({ "a" }, { 1 }, { 10 }, { 100 });
  // The source names two joints but has one position. "a" takes the 3, while "c" has no value to
  // take and gets 0. "a" keeps velocity 10 and effort 100 because the source offers none, so
  // missing data does not erase existing data.
  NodeToolbox::assignJointState(jointState({ "a", "c" }, { 3 }, {}, {}), full);
  EXPECT_EQ((Names{ "a", "c" }), full.name);
  EXPECT_EQ((Values{ 3, 0 }), full.position);
  EXPECT_EQ((Values{ 10, 0 }), full.velocity);
  EXPECT_EQ((Values{ 100, 0 }), full.effort);
}

TEST(JointStateHelpers, IntersectTakesValuesOfTheSecondStateUnlessKept)
{
  const sensor_msgs::JointState a = jointState({ "a", "b" }, { 1, 2 }, { 10, 20 }, { 100, 200 });
  const sensor_msgs::JointState b = jointState({ "x", "b" }, { 0, 5 }, { 0, 50 }, {});
  sensor_msgs::JointState out;
  // The result keeps the names and order of the first state. Only "b" is shared, so its 2 becomes
  // 5, taken from index 1 of the second state; "x" is ignored and "a" keeps its own values.
  EXPECT_TRUE(NodeToolbox::intersectJointStates(a, b, out, false));
  EXPECT_EQ(a.name, out.name);
  EXPECT_EQ((Values{ 1, 5 }), out.position);
  EXPECT_EQ((Values{ 10, 50 }), out.velocity);
  EXPECT_EQ((Values{ 100, 200 }), out.effort) << "b has no efforts to take";

  // With the fourth argument true the values of the first state are kept, so the output equals `a`
  // in full, including the fields that the earlier call had changed in `out`.
  EXPECT_TRUE(NodeToolbox::intersectJointState(a, b, out, true, false));
  EXPECT_EQ(a, out);

  ros_test_support::LogCapture capture;
  // The last argument demands that the second state has all the names of the first. "a" is missing
  // from `b`, so the call fails and names the joint in the log.
  EXPECT_FALSE(NodeToolbox::intersectJointStates(a, b, out, true));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "Joint states do not have name a"));
}

// The result is a code, not a truth value: 1 equal, -1 different, -2 a name is missing, -3 the
// sizes do not fit. The negative codes would all count as true in a plain condition, so callers
// must compare with 1.
TEST(JointStateHelpers, EqualJointPositions)
{
  const sensor_msgs::JointState a = jointState({ "a", "b" }, { 1, 2 }, {}, {});
  // The largest difference is 0.05, inside the tolerance of 0.1; the next case differs by 0.2 and
  // is outside it.
  EXPECT_EQ(1, NodeToolbox::equalJointPositions(a, jointState({ "a", "b" }, { 1.05, 2 }, {}, {}), 0.1f));
  EXPECT_EQ(-1, NodeToolbox::equalJointPositions(a, jointState({ "a", "b" }, { 1.2, 2 }, {}, {}), 0.1f));
  EXPECT_EQ(-1, NodeToolbox::equalJointPositions(a, jointState({ "b", "a" }, { 2, 1 }, {}, {}), 0.1f))
      << "names are compared index by index";
  EXPECT_EQ(-3, NodeToolbox::equalJointPositions(a, jointState({ "a", "b" }, { 1, 2, 3 }, {}, {}), 0.1f));

  ros_test_support::LogCapture capture;
  // Unlike the swapped names above, "b" does not occur in the other state at all, which gives -2
  // and a log entry instead of -1.
  EXPECT_EQ(-2, NodeToolbox::equalJointPositions(a, jointState({ "a", "c" }, { 1, 2 }, {}, {}), 0.1f));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "Joint states do not have name b"));
  EXPECT_EQ(Names{ "ros.node_toolbox" }, ros_test_support::loggersOf("node_toolbox"));

  // The second state has one joint, so only "a" is compared, and 1 against 1 passes even with zero
  // tolerance.
  EXPECT_TRUE(NodeToolbox::equalJointPositionsSimple(a, jointState({ "a" }, { 1 }, {}, {}), 0.0f))
      << "only the common length counts";
  // Here both states name "b" but one has no position for it; even a tolerance of 1 does not make
  // up for that.
  EXPECT_FALSE(NodeToolbox::equalJointPositionsSimple(a, jointState({ "a", "b" }, { 1 }, {}, {}), 1.0f))
      << "a missing position is not equal";
}

// Point 0 is complete, point 1 has too few positions for the two joints, and point 2 has enough
// positions but one velocity instead of two.
TEST(JointStateHelpers, JointStateAtTrajectoryPoint)
{
  trajectory_msgs::JointTrajectory trajectory;
  trajectory.joint_names = { "a", "b" };
  trajectory.points.resize(3);
  trajectory.points[0].positions = { 1, 2 };
  trajectory.points[1].positions = { 1 };
  trajectory.points[2].positions = { 1, 2 };
  trajectory.points[2].velocities = { 3 };

  sensor_msgs::JointState state;
  state.header.frame_id = "kept";
  // Valid indices run from 0 to 2, so -1 and 3 are the nearest values outside the range. Both fail
  // without filling in names.
  EXPECT_FALSE(NodeToolbox::getJointStateAt(-1, trajectory, state));
  EXPECT_FALSE(NodeToolbox::getJointStateAt(3, trajectory, state));
  EXPECT_TRUE(state.name.empty());

  ASSERT_TRUE(NodeToolbox::getJointStateAt(0, trajectory, state));
  EXPECT_EQ(trajectory.joint_names, state.name);
  EXPECT_EQ((Values{ 1, 2 }), state.position);
  // Absent velocities and efforts are filled with one zero per joint, so a reader can index them
  // like the positions. Too short but non-empty velocities are an error instead, as point 2 shows.
  EXPECT_EQ((Values{ 0, 0 }), state.velocity);
  EXPECT_EQ((Values{ 0, 0 }), state.effort);
  // The header is left to the caller; only the joint data is written.
  EXPECT_EQ("kept", state.header.frame_id);

  ros_test_support::LogCapture capture;
  EXPECT_FALSE(NodeToolbox::getJointStateAt(1, trajectory, state));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "NodeToolbox: Joint state has to have at least positions!"));
  EXPECT_FALSE(NodeToolbox::getJointStateAt(2, trajectory, state));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "NodeToolbox: Joint state velocities have to be equal size."));
}

// The two parts are combined separately: the positions are added without rotating the pose's
// position, and the transform's rotation is multiplied on the right of the pose's orientation.
TEST(JointStateHelpers, ApplyTransformAddsPositionAndComposesOrientation)
{
  geometry_msgs::Pose transform;
  transform.position.x = 1;
  // A quaternion holds half the angle, so the sine and cosine of 45 degrees describe a quarter
  // turn about z.
  transform.orientation.z = std::sin(M_PI / 4);
  transform.orientation.w = std::cos(M_PI / 4);
  geometry_msgs::Pose pose;
  pose.position.y = 2;
  pose.orientation.x = 1;  // half turn about x
  NodeToolbox::applyTransform(transform, pose);
  // (0, 2, 0) + (1, 0, 0) = (1, 2, 0). Had the quarter turn been applied to the position first,
  // the result would be (-1, 0, 0).
  EXPECT_DOUBLE_EQ(1, pose.position.x);
  EXPECT_DOUBLE_EQ(2, pose.position.y);
  // (i) * (cos45 + k sin45) = i cos45 - j sin45
  EXPECT_NEAR(std::cos(M_PI / 4), pose.orientation.x, 1e-12);
  // The minus sign fixes the order of the product: with the transform on the left, y would be
  // +sin45.
  EXPECT_NEAR(-std::sin(M_PI / 4), pose.orientation.y, 1e-12);
  EXPECT_NEAR(0, pose.orientation.z, 1e-12);
  EXPECT_NEAR(0, pose.orientation.w, 1e-12);
}
