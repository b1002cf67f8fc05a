// Half-turn adaptation and linearisation of a goal's velocities.
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>

#include <cmath>

#include "server_probe.h"

using namespace motion_playback_test;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

namespace
{

const double TOL = 1e-4;

struct Knot
{
  double position, velocity, time;
};

// A goal of every joint in which only arm joint 0 moves.
trajectory_msgs::JointTrajectory firstJointMoves(const std::vector<Knot>& knots)
{
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = allJointNames();
  for (const Knot& k : knots)
  {
    // The other joints stay at 0.2 rad in every point. They cover no distance, so they must get
    // zero velocity and must not affect the timing, and the results can be worked out from joint 0
    // alone.
    std::vector<double> positions(NUM_JOINTS, 0.2), velocities(NUM_JOINTS, 0);
    positions[0] = k.position;
    velocities[0] = k.velocity;
    traj.points.push_back(point(positions, velocities, k.time));
  }
  return traj;
}

std::vector<int> allIndices()
{
  std::vector<int> idx;
  // Fills idx with the server's joint for each joint of the goal. The returned group number is not
  // needed here.
  testArm().getJointIndices(allJointNames(), idx);
  return idx;
}

// Limits only joint 0, the one that moves in these trajectories; the other limits keep their
// defaults.
ProbeSettings firstJointMaxVelocity(float maxVel)
{
  ProbeSettings settings;
  settings.positionMode = false;
  settings.maxVelocities[0] = maxVel;
  return settings;
}

}  // namespace

TEST(Linearisation, VelocitiesAndTimesOfOneJoint)
{
  struct Case
  {
    const char* what;
    std::vector<Knot> knots;
    std::vector<double> velocities, times;
    const char* logged;
  };
  // A point's velocity is that of the segment after it, and the last point gets 0. In the first
  // case 1 rad in 1 s exceeds 0.5 rad/s, so the segment takes 2 s. In the second the next 0.3 rad
  // keep their 1 s and end at 3 s instead of 2. A whole turn takes 2 PI / 0.5 = 4 PI s, yet its
  // velocity is 0 because the short distance is 0.
  const Case cases[] = {
    { "too fast: limited, segment stretched", { { 0, 0, 0 }, { 1, 0, 1 } }, { 0.5, 0 }, { 0, 2 },
      "Trajectory point 1 exceeds max velocity of joint 0, this will change timings" },
    { "a later segment keeps its requested duration", { { 0, 0, 0 }, { 1, 0, 1 }, { 1.3, 0, 2 } }, { 0.5, 0.3, 0 },
      { 0, 2, 3 }, "" },
    { "the first point's time is kept", { { 0, 0, 0.5 }, { 1, 0, 1.5 }, { 1.3, 0, 2.5 } }, { 0.5, 0.3, 0 },
      { 0.5, 2.5, 3.5 }, "" },
    { "no time for a distance: maximum velocity", { { 0, 0, 1 }, { -1, 0, 1 } }, { -0.5, 0 }, { 1, 3 },
      "Faulty trajectory point 1< joint 0: Can't cover distance -1 in 0 seconds." },
    { "no time and no distance", { { 0.4, 0, 1 }, { 0.4, 0, 1 } }, { 0, 0 }, { 1, 1 }, "" },
    // The long way of -(2 PI - 0.5) at 0.5 rad/s takes 11.566 s; the velocity comes from the short turn.
    { "the long way round", { { 0, 0, 0 }, { 0.5, -0.2, 1 } }, { 0.5 / 11.56637, 0 }, { 0, 11.56637 },
      "velocity in joint trajectory goes 'the long way round': 0 -> 0.5, distance 0.5" },
    { "equal positions and a positive next velocity: a whole turn", { { 0.3, 0, 0 }, { 0.3, 0.1, 1 } }, { 0, 0 },
      { 0, 4 * M_PI }, "'the long way round'" },
    { "equal positions and a negative next velocity: no motion", { { 0.3, 0, 0 }, { 0.3, -0.1, 1 } }, { 0, 0 },
      { 0, 1 }, "" },
    { "one point: zero velocity", { { 0.3, 0.7, 2 } }, { 0 }, { 2 }, "" },
  };
  for (const Case& c : cases)
  {
    ProbeFixture probe(firstJointMaxVelocity(0.5));
    LogCapture log;
    trajectory_msgs::JointTrajectory traj = firstJointMoves(c.knots);
    ASSERT_TRUE(probe.server->adaptTrajectoryVelocitiesToLinear(traj, allIndices())) << c.what;
    ASSERT_EQ(c.velocities.size(), traj.points.size()) << c.what;
    for (size_t i = 0; i < traj.points.size(); ++i)
    {
      EXPECT_NEAR(c.velocities[i], traj.points[i].velocities[0], TOL) << c.what << ", point " << i;
      EXPECT_NEAR(c.times[i], traj.points[i].time_from_start.toSec(), 1e-3) << c.what << ", point " << i;
      for (int j = 1; j < NUM_JOINTS; ++j)
        EXPECT_EQ(0, traj.points[i].velocities[j]) << c.what << ", joint " << j;
    }
    // An empty text means that the case makes no demand on the log. The counts of both levels are
    // added because some of the messages are warnings and others information.
    if (*c.logged)
    {
      EXPECT_EQ(1u, log.count(levels::Warn, c.logged) + log.count(levels::Info, c.logged)) << c.what << "\n"
                                                                                           << log.dump();
    }
  }
}

TEST(Linearisation, EachGoalJointIsLimitedByTheServerJointItMapsTo)
{
  ProbeSettings settings;
  settings.positionMode = false;
  // The three fingers get different limits and the goal names them in reverse, so goal joint 0 is
  // server joint 8 with 0.3 rad/s. Using the goal's index directly would apply an arm limit of 1
  // and stretch nothing.
  settings.maxVelocities = { 1, 1, 1, 1, 1, 1, 0.1, 0.2, 0.3 };
  ProbeFixture probe(settings);
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = { "finger_2", "finger_1", "finger_0" };
  traj.points = { point({ 0, 0, 0 }, {}, 0), point({ 0.35, 0.1, 0.05 }, {}, 1) };
  std::vector<int> idx;
  ASSERT_EQ(2, testArm().getJointIndices(traj.joint_names, idx));

  LogCapture log;
  ASSERT_TRUE(probe.server->adaptTrajectoryVelocitiesToLinear(traj, idx));
  // Only finger_2 (limit 0.3) is too fast; the segment stretches to 0.35 / 0.3 s.
  EXPECT_TRUE(log.contains(levels::Warn, "Trajectory point 1 exceeds max velocity of joint 0"));
  EXPECT_EQ(1u, log.count(levels::Warn, "exceeds max velocity"));
  // About 1.167 s. The slower fingers get their velocities from this stretched time, not from the
  // requested 1 s, so that all three arrive together.
  const double stretched = 0.35 / 0.3;
  EXPECT_NEAR(stretched, traj.points[1].time_from_start.toSec(), 1e-3);
  EXPECT_NEAR(0.3, traj.points[0].velocities[0], TOL);
  EXPECT_NEAR(0.1 / stretched, traj.points[0].velocities[1], TOL);
  EXPECT_NEAR(0.05 / stretched, traj.points[0].velocities[2], TOL);
}

TEST(Linearisation, MalformedTrajectories)
{
  ProbeFixture probe(firstJointMaxVelocity(0.5));
  trajectory_msgs::JointTrajectory empty;
  EXPECT_FALSE(probe.server->adaptTrajectoryVelocitiesToLinear(empty, allIndices()));

  // A next point with fewer positions, and joints that are not played, get no velocity and no say in timing.
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = allJointNames();
  traj.joint_names.push_back("not_a_joint");
  // The first point has 10 positions and the second 7. Joints 0 to 6 have both and move 0.3 rad in
  // 1 s; joints 7 and 8 have no next position, and the tenth name is not played. Each point's
  // velocity list is sized to its own positions, hence 10 and 7 entries.
  std::vector<double> first(NUM_JOINTS + 1, 0.2), second(NUM_JOINTS - 2, 0.5);
  traj.points = { point(first, {}, 0), point(second, { 1 }, 1) };
  ASSERT_TRUE(probe.server->adaptTrajectoryVelocitiesToLinear(traj, allIndices()));
  ASSERT_EQ(first.size(), traj.points[0].velocities.size());
  EXPECT_NEAR(0.3, traj.points[0].velocities[1], TOL);
  EXPECT_EQ(0, traj.points[0].velocities[NUM_JOINTS - 1]);
  EXPECT_EQ(0, traj.points[0].velocities[NUM_JOINTS]);
  EXPECT_EQ(std::vector<double>(second.size(), 0), traj.points[1].velocities);

  // Times a ROS duration cannot hold are refused rather than thrown.
  LogCapture log;
  traj = firstJointMoves({ { 0, 0, 2147483600 }, { 3, 0, 2147483600 } });
  EXPECT_FALSE(probe.server->adaptTrajectoryVelocitiesToLinear(traj, allIndices()));
  EXPECT_TRUE(log.contains(levels::Error, "which is out of range"));
}

TEST(HalfTurnAdaptation, NudgesTowardsThePreviousDirection)
{
  struct Case
  {
    const char* what;
    double previousVelocity, nextPosition, adapted;
    bool logged;
  };
  // 3.14 is 0.0016 below PI and so within the epsilon of 0.01, while 3.13 is 0.0116 below and
  // stays. The shift is 0.02: down to 3.12 the short way from 0 is still forward, up to 3.16 it
  // passes PI and the short way is backward. A joint at rest is treated like one moving backward.
  const Case cases[] = {
    { "moving forward: lowered", 0.4, 3.14, 3.12, true },
    { "at rest: raised", 0, 3.14, 3.16, true },
    { "moving backward: raised", -0.4, 3.14, 3.16, true },
    { "more than epsilon below PI: left alone", 0.4, 3.13, 3.13, false },
    { "near -PI: left alone", 0.4, -3.14, -3.14, false },
  };
  for (const Case& c : cases)
  {
    ProbeFixture probe;
    LogCapture log;
    trajectory_msgs::JointTrajectory traj = firstJointMoves({ { 0, c.previousVelocity, 0 }, { c.nextPosition, 0, 1 } });
    probe.server->adaptTrajectoryAngles(traj, 0.02, 0.01);
    EXPECT_NEAR(c.adapted, traj.points[1].positions[0], 1e-9) << c.what;
    EXPECT_EQ(c.logged ? 1u : 0u,
              log.count(levels::Info, "Adapting joint 0 (trajectory pos 1) which is 180 degrees from last trajectory point"))
        << c.what;
  }
}

TEST(HalfTurnAdaptation, PointsWithoutVelocitiesAreNotAdaptedButServeAsReference)
{
  ProbeFixture probe;
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = { "arm_0_joint" };
  // Point 1 is half a turn from point 0 but has no velocities, so it stays at 3.14. Point 2 at
  // 6.28 is again 3.14 away from it and is raised by 0.02 to 6.30.
  traj.points = { point({ 0 }, { 0.4 }, 0), point({ 3.14 }, {}, 1), point({ 3.14 + 3.14 }, { 0 }, 2),
                  point({ 0 }, { 0 }, 3) };
  probe.server->adaptTrajectoryAngles(traj, 0.02, 0.01);
  EXPECT_DOUBLE_EQ(3.14, traj.points[1].positions[0]);
  // Compared with point 1 (no velocity there: -1 sign), raised.
  EXPECT_NEAR(6.30, traj.points[2].positions[0], 1e-9);

  // A reference with fewer values than the point is not read past its end: a missing velocity
  // counts as 0, a joint without a reference position is left alone.
  traj.points = { point({ 0 }, {}, 0), point({ 3.14, 3.14 }, { 0, 0 }, 1) };
  probe.server->adaptTrajectoryAngles(traj, 0.02, 0.01);
  EXPECT_NEAR(3.16, traj.points[1].positions[0], 1e-9);
  EXPECT_DOUBLE_EQ(3.14, traj.points[1].positions[1]);
  trajectory_msgs::JointTrajectory empty;
  // There is nothing to compare in an empty trajectory; the call only has to return without
  // reading a first point.
  probe.server->adaptTrajectoryAngles(empty, 0.02, 0.01);
}
