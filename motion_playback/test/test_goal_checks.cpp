// Target mapping, goal checks, comparisons and the correction velocities of the wait loop.
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "server_probe.h"

using namespace motion_playback_test;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

namespace
{

// Nine different values, so that a joint mapped to the wrong place shows in the result; joint i
// stands at (i + 1) / 10 rad.
const std::vector<float> CURRENT = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 };

// Entry j of the result is the place of internal joint j in `names`, or -1 if it is not named. The
// group code is 0 for arm and fingers, 1 for the arm alone and 2 for the fingers alone; without a
// pointer it is dropped.
std::vector<int> indicesOf(const std::vector<std::string>& names, int* group = nullptr)
{
  std::vector<int> idx;
  const int code = testArm().getJointIndices(names, idx);
  if (group)
    *group = code;
  return idx;
}

// A full vector of zeros with one entry set.
std::vector<float> withEntry(size_t i, float value)
{
  std::vector<float> v(NUM_JOINTS, 0);
  v[i] = value;
  return v;
}

}  // namespace

// A goal may name only the arm or only the fingers. The unnamed group must then be told to stay
// where it is, so its targets are the current angles and velocity 0 instead of entries from the
// point.
TEST(TargetMapping, AbsentGroupKeepsItsPositionsAndGetsZeroVelocity)
{
  ProbeFixture probe;
  int group;
  const std::vector<int> idx = indicesOf(fingerJointNames(), &group);
  ASSERT_EQ(2, group);
  // finger_0 is internal joint 6 and reads entry 0 of the point; the six arm joints have no entry
  // there.
  EXPECT_EQ((std::vector<int>{ -1, -1, -1, -1, -1, -1, 0, 1, 2 }), idx);
  const trajectory_msgs::JointTrajectoryPoint p = point({ 1.0, 2.0, 3.0 }, { -1.0, -2.0, -3.0 }, 0);

  std::vector<float> positions, velocities;
  // The last argument chooses what is mapped: true takes the point's positions, with CURRENT for
  // absent joints, false its velocities, with 0 for them.
  probe.server->setTargetValues(p, idx, group, CURRENT, positions, true);
  probe.server->setTargetValues(p, idx, group, CURRENT, velocities, false);
  EXPECT_EQ((std::vector<float>{ 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1, 2, 3 }), positions);
  EXPECT_EQ((std::vector<float>{ 0, 0, 0, 0, 0, 0, -1, -2, -3 }), velocities);

  std::vector<float> named;
  // Unlike setTargetValues(), this leaves the absent joints out, so the result has three entries
  // instead of nine.
  ASSERT_TRUE(probe.server->getTargetAngles(p, idx, named));
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), named);

  // Arm only: the fingers keep their current positions and get velocity 0.
  const std::vector<int> armIdx = indicesOf(armJointNames(), &group);
  ASSERT_EQ(1, group);
  const trajectory_msgs::JointTrajectoryPoint armPoint = point({ 1, 2, 3, 4, 5, 6 }, { 1, 1, 1, 1, 1, 1 }, 0);
  // The output vectors still hold the fingers-only results; the call has to replace them, not
  // append to them.
  probe.server->setTargetValues(armPoint, armIdx, group, CURRENT, positions, true);
  probe.server->setTargetValues(armPoint, armIdx, group, CURRENT, velocities, false);
  EXPECT_EQ((std::vector<float>{ 1, 2, 3, 4, 5, 6, 0.7, 0.8, 0.9 }), positions);
  EXPECT_EQ((std::vector<float>{ 1, 1, 1, 1, 1, 1, 0, 0, 0 }), velocities);
}

// With the names reversed, internal joint 0 is named last and has index 8. Entry 8 of the point is
// 0, so position 0 becomes 0, and so on up to 8. The point has no velocities, which does not
// matter while only positions are mapped.
TEST(TargetMapping, GoalOrderIsMappedToInternalOrder)
{
  ProbeFixture probe;
  std::vector<std::string> names = allJointNames();
  std::reverse(names.begin(), names.end());
  int group;
  const std::vector<int> idx = indicesOf(names, &group);
  ASSERT_EQ(0, group);
  const trajectory_msgs::JointTrajectoryPoint p = point({ 8, 7, 6, 5, 4, 3, 2, 1, 0 }, {}, 0);
  std::vector<float> positions;
  probe.server->setTargetValues(p, idx, group, CURRENT, positions, true);
  EXPECT_EQ((std::vector<float>{ 0, 1, 2, 3, 4, 5, 6, 7, 8 }), positions);
}

// An index list built from the names can point past the end of a point that holds fewer values.
// Each mapping method has to notice this before it reads, and report failure or leave its output
// alone.
TEST(TargetMapping, PointsShorterThanTheIndicesAreRefused)
{
  ProbeFixture probe;
  LogCapture log;
  int group;
  const std::vector<int> idx = indicesOf(fingerJointNames(), &group);
  const trajectory_msgs::JointTrajectoryPoint shortPoint = point({ 1.0, 2.0 }, { 1.0 }, 0);

  // A marker value: if it is still there after both calls, a refused point has not touched the
  // target, not even its size.
  std::vector<float> target = { 42 };
  probe.server->setTargetValues(shortPoint, idx, group, CURRENT, target, true);
  probe.server->setTargetValues(shortPoint, idx, group, CURRENT, target, false);
  EXPECT_EQ(std::vector<float>{ 42 }, target);
  EXPECT_EQ(2u, log.count(levels::Error, "Can't set target values because the trajectory point has no"));

  std::vector<float> named;
  EXPECT_FALSE(probe.server->getTargetAngles(shortPoint, idx, named));
  // The message gives the internal joint first and its place in the point last. Joints 6 and 7
  // read entries 0 and 1, which exist; joint 8 needs entry 2 of a vector of size 2.
  EXPECT_TRUE(log.contains(levels::Error, "Index 8 is out of range (positions size 2): 2"));
  // Velocities are measured against both the positions and the velocities.
  const trajectory_msgs::JointTrajectoryPoint fewVelocities = point({ 1, 2, 3 }, { 1 }, 0);
  EXPECT_FALSE(probe.server->getTargetVelocities(fewVelocities, idx, named));
  // The three positions suffice, so the velocities decide: joint 7 needs entry 1, and only entry 0
  // exists.
  EXPECT_TRUE(log.contains(levels::Error, "Index 7 is out of range (velocities size 1): 1"));
  // An index list of the wrong length fails silently.
  EXPECT_FALSE(probe.server->getTargetAngles(fewVelocities, { 0, 1 }, named));
}

// Drops the values whose index is -1. The other indices serve only as a mark to keep the value:
// with 2 and 0 the result is still 1, 3 in the old order, not rearranged.
TEST(TargetMapping, RemoveIrrelevantStates)
{
  ProbeFixture probe;
  std::vector<float> values = { 1, 2, 3 };
  EXPECT_TRUE(probe.server->removeIrrelevantStates({ 2, -1, 0 }, values));
  EXPECT_EQ((std::vector<float>{ 1, 3 }), values);
  values = { 1, 2, 3 };
  // Two indices for three values: the call fails and leaves the values as they were.
  EXPECT_FALSE(probe.server->removeIrrelevantStates({ 2, 0 }, values));
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), values);
}

// Both vectors are zero except at one joint, so that joint alone decides the result.
TEST(Comparisons, EqualJointFloats)
{
  struct Case
  {
    const char* what;
    size_t joint;
    float current, target, tolerance;
    bool useMinFingers, equal;
  };
  // The first case uses 0.75, 0.5 and 0.25, which floats hold exactly, so it shows that a
  // difference equal to the tolerance still counts as equal. Across PI, 3.1 and -3.1 are 2 * PI -
  // 6.2, about 0.083, apart and not 6.2. Fingers have a wider minimum tolerance, which lets 0.02
  // pass where 0.01 was asked for, but only if the flag is set.
  const Case cases[] = {
    { "arm exactly at the tolerance", 0, 0.75, 0.5, 0.25, true, true },
    { "arm beyond the tolerance", 0, 0.8, 0.5, 0.25, true, false },
    { "finger within its minimum tolerance", 7, 0.02, 0, 0.01, true, true },
    { "arm at the same distance", 2, 0.02, 0, 0.01, true, false },
    { "finger without the minimum", 7, 0.02, 0, 0.01, false, false },
    { "across PI the short way", 3, 3.1, -3.1, 0.09, true, true },
    { "across PI, 0.083 apart", 3, 3.1, -3.1, 0.08, true, false },
    { "a whole turn apart", 1, 0.3, 0.3 + 2 * M_PI, 0.001, true, true },
  };
  ProbeFixture probe;
  for (const Case& c : cases)
    EXPECT_EQ(c.equal, probe.server->equalJointFloats(withEntry(c.joint, c.current), withEntry(c.joint, c.target),
                                                      c.tolerance, c.useMinFingers))
        << c.what;

  LogCapture log;
  EXPECT_FALSE(probe.server->equalJointFloats({ 1, 2 }, { 1 }, 0.1, true));
  EXPECT_TRUE(log.contains(levels::Error, "Inconsistency, containers are different size! 2 1"));
}

TEST(Comparisons, MaxAngleDiffEqualFltInterpolate)
{
  ProbeFixture probe;
  // Start values that no call here should leave standing, to show that both outputs are written
  // even when there is no difference.
  float maxVal = 7;
  int idx = 7;
  probe.server->maxAngleDiff(CURRENT, CURRENT, maxVal, idx);
  EXPECT_EQ(0, maxVal);
  EXPECT_EQ(0, idx);
  // Without any joint there is no index to give, so a caller has to expect -1 before using idx as
  // a subscript.
  probe.server->maxAngleDiff({}, {}, maxVal, idx);
  EXPECT_EQ(0, maxVal);
  EXPECT_EQ(-1, idx);
  // The largest difference wins, the first of a tie, over the shorter length.
  probe.server->maxAngleDiff({ 0, 0.5, 0, 0.5 }, { 0, 0, 0.5, 0, 9 }, maxVal, idx);
  EXPECT_FLOAT_EQ(0.5, maxVal);
  EXPECT_EQ(1, idx);

  // The bound is exclusive here: a difference of exactly 0.5 is not equal, whereas
  // equalJointFloats() accepts a difference equal to its tolerance.
  EXPECT_FALSE(probe.server->equalFlt(1.0, 1.5, 0.5));
  EXPECT_TRUE(probe.server->equalFlt(1.0, 1.4, 0.5));

  std::vector<float> result;
  // A fraction of 0.5 gives the middle of each pair: 0 and 2 give 1, 2 and 4 give 3.
  ASSERT_TRUE(probe.server->interpolate({ 0, 2 }, { 2, 4 }, 0.5, result));
  EXPECT_EQ((std::vector<float>{ 1, 3 }), result);
  LogCapture log;
  EXPECT_FALSE(probe.server->interpolate({ 0 }, { 2, 4 }, 0.5, result));
  EXPECT_TRUE(log.contains(levels::Error, "Can't interpolate vectors of different size"));
}

TEST(GoalChecks, AngleStepAndVelocityLimits)
{
  ProbeSettings settings;
  // The fingers get half the arm's maximum, so that the velocity checks below can tell which
  // group's limits were used.
  settings.maxVelocities = { 1, 1, 1, 1, 1, 1, 0.5, 0.5, 0.5 };
  ProbeFixture probe(settings);
  LogCapture log;

  std::vector<float> from = withEntry(0, 3.0), to = withEntry(0, -3.0);
  EXPECT_TRUE(probe.server->angleDistanceOK(from, to, 0, 0.5)) << "0.28 rad the short way";
  // 0.6 rad is above the limit of 0.5, and no shorter way round exists at these angles.
  from = withEntry(7, 0.1);
  to = withEntry(7, 0.7);
  EXPECT_FALSE(probe.server->angleDistanceOK(from, to, 0, 0.5));
  EXPECT_TRUE(log.contains(levels::Error, "Safety limit for joint 7 reached"));
  // Group 2 compares positions 0 to 2 of the reduced vectors.
  std::vector<float> fingersFrom = { 0, 0.1, 0 }, fingersTo = { 0, 0.7, 0 };
  EXPECT_FALSE(probe.server->angleDistanceOK(fingersFrom, fingersTo, 2, 0.5));
  // The same finger as joint 7 above, but the message counts within the reduced vector, so it is
  // called joint 1.
  EXPECT_TRUE(log.contains(levels::Error, "Safety limit for joint 1 reached"));
  std::vector<float> tooShort = { 0 };
  EXPECT_FALSE(probe.server->angleDistanceOK(tooShort, fingersTo, 2, 0.5));
  EXPECT_TRUE(log.contains(levels::Error, "Incorrect vector sizes"));

  // The sign does not matter, and the bound is inclusive: 1.25 is exactly the maximum of 1.0 plus
  // the tolerance of 0.25, while 1.3 below is over it.
  std::vector<float> vels = withEntry(0, -1.25);
  EXPECT_FALSE(probe.server->maxVelExceeded(vels, 0, 0.25));
  vels = withEntry(0, 1.3);
  EXPECT_TRUE(probe.server->maxVelExceeded(vels, 0, 0.25));
  EXPECT_TRUE(log.contains(levels::Error, "Velocity of joint 0 exceeded: is 1.300000, max is 1.000000"));
  // Gripper velocities are compared with the gripper's maximum velocities.
  std::vector<float> fingerVels = { 0.8, 0, 0 };
  EXPECT_TRUE(probe.server->maxVelExceeded(fingerVels, 2, 0.25));
  EXPECT_TRUE(log.contains(levels::Error, "Velocity of joint 0 exceeded: is 0.800000, max is 0.500000"));
  std::vector<float> armVels(NUM_ARM, 1.0);
  EXPECT_FALSE(probe.server->maxVelExceeded(armVels, 1, 0.01)) << "group 1 skips the gripper";
}

// The same kind of trajectory is judged under a negative, a zero and a positive safety limit,
// which select different tests.
TEST(GoalChecks, CheckTrajectoryBySafetyLimit)
{
  struct Case
  {
    const char* what;
    float safetyLimit;
    double firstPoint, secondPoint;
    bool fit;
    const char* error;
  };
  // Joint 0 stands at 0.1. With limit 0.3 the step from 0.1 to 0.2 passes but 0.2 to 0.6 is 0.4
  // and fails at point 1; going by 0.3 and 0.5 makes two steps of 0.2 and fits. With limit 0 an
  // offset of 0.0001 at the first point is already refused, yet the jump from 0.1 to 2.5 after it
  // is not tested.
  const Case cases[] = {
    { "no limit: no distance test", -1, 0.5, 2.5, true, "" },
    { "limit 0: the first point must be the current pose", 0, 0.1 + 1e-4, 0.1 + 1e-4, false,
      "Too much distance to first trajectory point from current state!" },
    { "limit 0: no per-point test", 0, 0.1, 2.5, true, "" },
    { "limit 0.3: each step limited", 0.3, 0.2, 0.6, false,
      "Too much distance to trajectory point 1 for safety restrictions. Pass finer resolved trajectory!" },
    { "limit 0.3: fine steps", 0.3, 0.3, 0.5, true, "" },
  };
  for (const Case& c : cases)
  {
    ProbeSettings settings;
    settings.angleSafetyLimit = c.safetyLimit;
    ProbeFixture probe(settings);
    probe.setCurrentAngles(CURRENT);
    LogCapture log;
    trajectory_msgs::JointTrajectory traj;
    traj.joint_names = allJointNames();
    // All other joints stay at their current angles in both points, so the distance of joint 0
    // alone decides.
    std::vector<double> first(CURRENT.begin(), CURRENT.end()), second = first;
    first[0] = c.firstPoint;
    second[0] = c.secondPoint;
    traj.points = { point(first, {}, 1), point(second, {}, 2) };
    int group;
    const std::vector<int> idx = indicesOf(traj.joint_names, &group);
    EXPECT_EQ(c.fit, probe.server->checkTrajectory(traj, idx, group)) << c.what << "\n" << log.dump();
    if (!c.fit)
    {
      EXPECT_TRUE(log.contains(levels::Error, c.error)) << c.what << "\n" << log.dump();
    }
  }

  // A trajectory without points passes this check under the default settings; it is prepareGoal()
  // that refuses it as empty.
  ProbeFixture probe;
  EXPECT_TRUE(probe.server->checkTrajectory(trajectory_msgs::JointTrajectory(), indicesOf(allJointNames()), 0));
}

TEST(GoalChecks, AtTrajectoryStart)
{
  ProbeFixture probe;
  probe.setCurrentAngles(CURRENT);
  trajectory_msgs::JointTrajectory traj;
  std::vector<double> start(CURRENT.begin(), CURRENT.end());
  start[4] += 2 * M_PI + 0.005;  // a whole turn counts as nothing
  traj.points = { point(start, {}, 0) };
  const std::vector<int> idx = indicesOf(allJointNames());
  // What remains after the whole turn is 0.005 rad, inside a tolerance of 0.01 and outside the
  // 0.001 tried next.
  EXPECT_TRUE(probe.server->atTrajectoryStart(traj, idx, 0, 0.01));

  LogCapture log;
  EXPECT_FALSE(probe.server->atTrajectoryStart(traj, idx, 0, 0.001));
  EXPECT_TRUE(log.contains(levels::Error, "atTrajectoryStart:: not at start angles, using tolerance 0.001000"));
  // A refusal logs one line per joint, so that the joint which is off can be found.
  EXPECT_EQ(static_cast<size_t>(NUM_JOINTS), log.count(levels::Error, " Curr: "));

  log.clear();
  EXPECT_FALSE(probe.server->atTrajectoryStart(trajectory_msgs::JointTrajectory(), idx, 0, 0.01));
  EXPECT_TRUE(log.contains(levels::Error, "No current trajectory points!"));
  EXPECT_EQ(0u, log.count(levels::Error, " Curr: ")) << "no target entries to show";
  EXPECT_EQ(std::vector<std::string>{ "ros.motion_playback" }, ros_test_support::loggersOf("motion_playback"));
}

// When a joint has not arrived, its velocity is computed from the remaining error, target minus
// current angle. The last two arguments, 0.07 and 0.15, bound the size of that velocity, and the
// fifth, 0.004, is the tolerance for having arrived.
TEST(WaitLoop, CorrectionVelocities)
{
  // One cycle: without a held goal the loop writes its velocities once and stops.
  struct Case
  {
    const char* what;
    size_t joint;
    float initialVelocity, error, expected;
  };
  // Each rad of error gives 8 rad/s before the bounds apply, with the sign kept: 0.05 gives 0.4,
  // cut to 0.15, and -0.01 gives -0.08, which lies between the bounds. A velocity that already
  // points towards the target is left alone, even 3.0, far above the bound. One that points away,
  // such as 0.2 with an error of -0.02, is replaced by the correction.
  const Case cases[] = {
    { "0.05 rad gives 0.4 rad/s, cut to 0.15", 0, 0, 0.05, 0.15 },
    { "0.005 rad gives 0.04 rad/s, raised to 0.07", 0, 0, 0.005, 0.07 },
    { "-0.01 rad gives -0.08 rad/s", 0, 0, -0.01, -0.08 },
    { "overshot: -0.16 rad/s, cut to -0.15", 0, 0.2, -0.02, -0.15 },
    { "moving towards the target keeps its velocity", 0, 3.0, 0.5, 3.0 },
    { "a finger within 0.03 has arrived", 8, 0.5, 0.02, 0 },
  };
  for (const Case& c : cases)
  {
    ProbeFixture probe;
    std::vector<float> target(NUM_JOINTS, 0.5), initial(NUM_JOINTS, 0);
    std::vector<float> current = target;
    current[5] -= 0.3;  // keeps the loop from finding every joint arrived
    // Subtracted, so that a positive error means the joint still has to move up to its target. The
    // cases use joints 0 and 8, so this does not disturb the offset of joint 5.
    current[c.joint] -= c.error;
    initial[c.joint] = c.initialVelocity;
    probe.setCurrentAngles(current);
    LogCapture log;
    // False because the loop ended without joint 5 arriving; the velocities checked below were
    // written before it gave up.
    EXPECT_FALSE(probe.server->waitUntilPointReached(target, initial, 0.0125, 10, 0.004, 0, 0.07, 0.15));
    EXPECT_TRUE(log.contains(levels::Warn, "Trajectory execution is inactive, maybe has been cancelled.")) << c.what;
    boost::mutex::scoped_lock lock(probe.state.lock);
    EXPECT_NEAR(c.expected, probe.state.targetVel[c.joint], 1e-5) << c.what;
    EXPECT_EQ(target, probe.state.targetPos) << c.what;
  }
}

// Arrival is decided before the missing goal can end the loop: no goal is held here either, yet
// the call returns true and leaves the target velocities alone.
TEST(WaitLoop, AllJointsArrivedWritesNothing)
{
  ProbeFixture probe;
  probe.setCurrentAngles(CURRENT);
  {
    // The inner block gives the mutex back before the server is called; on this same thread a
    // second lock of it would wait forever.
    boost::mutex::scoped_lock lock(probe.state.lock);
    // A marker that differs from the initial velocity of 1 and from 0, so any write by the loop
    // would show.
    probe.state.targetVel.assign(NUM_JOINTS, 7);
  }
  std::vector<float> target = CURRENT;
  // Just inside the tolerance of 0.01 used below, so the joint counts as arrived although it is
  // not exactly there.
  target[0] += 0.0099;
  EXPECT_TRUE(probe.server->waitUntilPointReached(target, std::vector<float>(NUM_JOINTS, 1), 0.0125, 10, 0.01, 0,
                                                  0.07, 0.15));
  boost::mutex::scoped_lock lock(probe.state.lock);
  EXPECT_EQ(std::vector<float>(NUM_JOINTS, 7), probe.state.targetVel);
}

// The target equals the current angles, so a single cycle would report arrival. The call still
// returns false, which shows that the time is tested before the angles.
TEST(WaitLoop, TimeUsedUpReportsFailure)
{
  ProbeFixture probe;
  probe.setCurrentAngles(CURRENT);
  LogCapture log;
  // Zero time allowed: no cycle runs.
  EXPECT_FALSE(probe.server->waitUntilPointReached(CURRENT, std::vector<float>(NUM_JOINTS, 0), 0.0125, 0, 0.01, 0,
                                                   0.07, 0.15));
  EXPECT_TRUE(log.contains(levels::Error, "waitUntilPointReached: Could not reach point within the allocated time"));
  // Vectors of another size are refused, not read past their end.
  EXPECT_FALSE(probe.server->waitUntilPointReached({ 0.1 }, { 0 }, 0.0125, 1, 0.01, 0, 0.07, 0.15));
}

// Sends whole goals through prepareGoal(), which either refuses them with a reason or rewrites
// them into what can be played. Many cases break one rule only, and where two are broken the
// expected error shows which test comes first.
TEST(GoalPipeline, BadInputIsRejectedOrPlayedSafely)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Floats convert to double without loss, so a first point made from this is exactly the current
  // pose and passes the start test.
  const std::vector<double> start(CURRENT.begin(), CURRENT.end());
  std::vector<double> moved = start;
  moved[0] += 0.1;
  // Takes the vector by value, so `start` and `moved` stay intact and can be reused by the other
  // cases.
  auto with = [](std::vector<double> values, size_t i, double value) {
    values[i] = value;
    return values;
  };
  auto plus = [](std::vector<double> values, double value) {
    values.push_back(value);
    return values;
  };
  // Four values for nine names, so mapping joint 4 or a later one would read past the end.
  const std::vector<double> fewer(start.begin(), start.begin() + 4);

  struct Case
  {
    const char* what;
    bool positionMode;
    std::vector<std::string> names;
    std::vector<trajectory_msgs::JointTrajectoryPoint> points;
    const char* error;  // empty: accepted, and only finite values left to play
    int32_t code;       // of the rejection's result
  };
  const int32_t INVALID_GOAL = control_msgs::FollowJointTrajectoryResult::INVALID_GOAL;
  const int32_t INVALID_JOINTS = control_msgs::FollowJointTrajectoryResult::INVALID_JOINTS;
  const std::vector<std::string> all = allJointNames();
  // The extra joint's values are NaN in the case that uses these names. The expected error is
  // still the one about the name, so names are tested before numbers.
  std::vector<std::string> withUnknown = all;
  withUnknown.push_back("no_such_joint");
  // NaN is reported as not finite, infinity and 1e300 as beyond the range; 1e300 is a finite
  // double but does not fit a float, whose largest value is about 3.4e38. In velocity mode a NaN
  // position in point 1 is reported as a velocity of point 0, since velocities are derived from
  // the positions of neighbouring points before that test.
  const Case cases[] = {
    { "no points", true, all, {}, "Empty trajectory", INVALID_GOAL },
    { "no points and unknown names: the first test decides", true, { "x" }, {}, "Empty trajectory", INVALID_GOAL },
    { "names that are no joints", true, { "x", "y" }, { point({ 0, 0 }, {}, 0) },
      "Joint 'x' of the trajectory is not a joint of the arm", INVALID_JOINTS },
    { "an extra joint that the arm does not have", true, withUnknown,
      { point(plus(start, nan), {}, 0), point(plus(moved, nan), {}, 1) },
      "Joint 'no_such_joint' of the trajectory is not a joint of the arm", INVALID_JOINTS },
    { "NaN position", true, all, { point(start, {}, 0), point(with(moved, 3, nan), {}, 1) },
      "Trajectory point 1 holds a position that is not a finite number", INVALID_GOAL },
    { "infinite position in the first point", true, all, { point(with(start, 8, inf), {}, 0) },
      "Position inf of joint 'finger_2' at trajectory point 0 is beyond +-1e+09 rad", INVALID_GOAL },
    { "position beyond float", true, all, { point(start, {}, 0), point(with(moved, 2, 1e300), {}, 1) },
      "Position 1e+300 of joint 'arm_2_joint' at trajectory point 1 is beyond +-1e+09 rad", INVALID_GOAL },
    { "NaN velocity in position mode is not used", true, all,
      { point(start, std::vector<double>(NUM_JOINTS, nan), 0), point(moved, {}, 1) }, "", 0 },
    { "NaN and infinite velocities in velocity mode are replaced", false, all,
      { point(start, std::vector<double>(NUM_JOINTS, nan), 0), point(moved, std::vector<double>(NUM_JOINTS, inf), 1) },
      "", 0 },
    { "NaN position in velocity mode", false, all, { point(start, {}, 0), point(with(moved, 0, nan), {}, 1) },
      "Trajectory point 0 holds a velocity that is not a finite number", INVALID_GOAL },
    { "first point shorter than the names", true, all, { point(fewer, {}, 0) },
      "First trajectory point invalid, joint_indices is of size 9", INVALID_GOAL },
    { "a later point shorter than the names", true, all, { point(start, {}, 0), point(moved, {}, 1), point(fewer, {}, 2) },
      "Trajectory point 2 invalid, joint_indices is of size 9", INVALID_GOAL },
    { "a later point shorter, in velocity mode", false, all, { point(start, {}, 0), point(fewer, {}, 1) },
      "Trajectory point 1 invalid, joint_indices is of size 9", INVALID_GOAL },
    { "a point without positions", true, all, { point(start, {}, 0), point({}, {}, 1) },
      "No positions given at trajectory point 1", INVALID_GOAL },
    { "times that go backwards", true, all, { point(start, {}, 2), point(moved, {}, 1) },
      "Trajectory point 1 is timed before the point preceding it", INVALID_GOAL },
    { "times that go backwards, in velocity mode", false, all,
      { point(start, {}, 0), point(moved, {}, 2), point(start, {}, 1) },
      "Trajectory point 2 is timed before the point preceding it", INVALID_GOAL },
    { "times beyond a ROS duration", false, all,
      { point(start, {}, 2147483600), point(with(start, 0, -2.9), {}, 2147483600) },
      "Could not simplify trajectory velocities to linear velocities", INVALID_GOAL },
    { "not at the current state", true, all, { point(moved, {}, 0) },
      "Can only accept trajectoryies that start at the current state of the robot", INVALID_GOAL },
  };
  // Each case gets its own server and state, so nothing a refused goal leaves behind can affect
  // the next one.
  for (const Case& c : cases)
  {
    ProbeSettings settings;
    settings.positionMode = c.positionMode;
    ProbeFixture probe(settings);
    probe.setCurrentAngles(CURRENT);
    trajectory_msgs::JointTrajectory traj;
    traj.joint_names = c.names;
    traj.points = c.points;
    std::vector<int> idx;
    int group;
    // Created after the server, so messages from its construction are not mistaken for the goal's.
    LogCapture log;
    control_msgs::FollowJointTrajectoryResult refusal;
    // Changes `traj` in place and fills idx, group and, on refusal, the result; the checks below
    // therefore look at the rewritten points and not at those in the case.
    const bool accepted = probe.server->prepareGoal(traj, idx, group, refusal);
    EXPECT_EQ(!*c.error, accepted) << c.what << "\n" << log.dump();
    if (*c.error)
    {
      EXPECT_TRUE(log.contains(levels::Error, c.error)) << c.what << "\n" << log.dump();
      // The result says why, as the ERROR of the test that refused the goal does.
      EXPECT_EQ(c.code, refusal.error_code) << c.what;
      EXPECT_FALSE(refusal.error_string.empty()) << c.what;
      EXPECT_TRUE(log.contains(levels::Error, refusal.error_string)) << c.what << ": " << refusal.error_string;
      // The indices and the group are used only for an accepted goal.
      continue;
    }
    for (const trajectory_msgs::JointTrajectoryPoint& p : traj.points)
    {
      std::vector<float> target;
      probe.server->setTargetValues(p, idx, group, CURRENT, target, true);
      // Tested on the float targets and not on the doubles of the point, so a value that was lost
      // in the conversion would show too.
      EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](float v) { return std::isfinite(v); })) << c.what;
      // Only velocity mode plays the velocities. In position mode an accepted goal may lack them:
      // the case with NaN velocities has none at all in its second point, and mapping them would
      // be refused.
      if (!c.positionMode)
      {
        probe.server->setTargetValues(p, idx, group, CURRENT, target, false);
        EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](float v) { return std::isfinite(v); })) << c.what;
      }
    }
  }
}

// Guards against work that grows with the square of the length, which would mean 10^12 steps here.
// No time is asserted, so such a slowdown shows only in how long the test runs.
TEST(GoalPipeline, AMillionPointsAreHandled)
{
  ProbeFixture probe;
  probe.setCurrentAngles(CURRENT);
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = fingerJointNames();
  traj.points.resize(1000000);
  for (size_t i = 0; i < traj.points.size(); ++i)
  {
    // All points hold the fingers' current angles, so the start test passes and the goal is
    // refused for no reason other than its size.
    traj.points[i].positions = { CURRENT[6], CURRENT[7], CURRENT[8] };
    // One point per millisecond, up to 999.999 s, so the times rise throughout as the order test
    // demands.
    traj.points[i].time_from_start = ros::Duration(i * 0.001);
  }
  std::vector<int> idx;
  int group;
  control_msgs::FollowJointTrajectoryResult refusal;
  EXPECT_TRUE(probe.server->prepareGoal(traj, idx, group, refusal));
  // Only the fingers are named, so the group found by prepareGoal() is 2, as with indicesOf().
  EXPECT_EQ(2, group);
}
