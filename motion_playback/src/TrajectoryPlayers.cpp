// The players of MotionPlaybackServer and their wait loops; they run on the play thread.
#include "motion_playback/MotionPlaybackServer.h"

#include "ServerCommon.h"

#include <ros/ros.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace motion_playback
{

using internal::FINGER_MIN_TOLERANCE;
using internal::MF;
using internal::formatted;
using internal::resultOf;
typedef control_msgs::FollowJointTrajectoryResult Result;

namespace
{

const char* const RULE = "##########################################################";

// Longest wall-clock wait between two looks at the clock and at a stop request.
const double SLEEP_SLICE = 0.002;

// The online player's control cycle while playing; each point takes at least one.
const float ONLINE_CYCLE = 0.0125;

// A cancelled goal is not at its end: what the players log when they find it inactive, and its result.
const char* const STOPPED_SIMPLE = "Action has been considered ended already, so stopping execution";
const char* const STOPPED_ONLINE = "Trajectory execution is inactive, maybe has been cancelled.";

std::string joined(const std::vector<std::string>& names)
{
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

// Both vectors change under one lock, so a reader that holds valueLock never sees new positions
// with old velocities. Without velocities, targetVel keeps its values.
void MotionPlaybackServer::writeTargets(const std::vector<float>& positions, const std::vector<float>* velocities)
{
  boost::mutex::scoped_lock lock(valueLock);
  if (velocities)
    targetVel = *velocities;
  targetPos = positions;
}

double MotionPlaybackServer::secondsSince(const ros::Time& start)
{
  // A time difference, never built as a ros::Duration: a point's time comes
  // from the goal and may be arbitrarily long.
  return ros::Time::now().toSec() - start.toSec();
}

// Waits in ROS time but sleeps in wall-clock slices, so a simulated clock that stands still cannot
// keep it from noticing a stop. It does not tell why it returned: callers that pass untilGoalEnds
// have to ask goalActive() themselves.
void MotionPlaybackServer::sleepFor(double seconds, bool untilGoalEnds)
  {
  const ros::Time start = ros::Time::now();
  while (!stopping && ros::ok() && (!untilGoalEnds || goalActive()))
  {
    const double remaining = seconds - secondsSince(start);
    // Written as a negation so that a zero, negative or NaN duration returns at once.
    if (!(remaining > 0))
      return;
    // The last slice is shortened to what remains: 0.005 s is slept as about 0.002, 0.002 and
    // 0.001.
    ros::WallDuration(std::min(remaining, SLEEP_SLICE)).sleep();
  }
}

// Gives the time, counted from the start of playing, after which a goal has failed. In velocity
// mode with the simple player, points at 0, 1 and 3 s count as 3 + (3 - 1) = 5 s; a wait factor of
// 2 makes that 10 s, plus GOAL_END_GRACE. For the online player 400 points count as at least 400 *
// 0.0125 = 5 s, however close their times are.
double MotionPlaybackServer::allowedPlayTime(const trajectory_msgs::JointTrajectory& traj) const
{
  // The largest time of all points is taken, starting from 0, so the result depends neither on the
  // order of the points nor on negative times.
  double duration = 0;
  for (const trajectory_msgs::JointTrajectoryPoint& p : traj.points)
    duration = std::max(duration, p.time_from_start.toSec());
  const size_t numPoints = traj.points.size();
  if (useOnlineVelocityControl)
    duration = std::max(duration, static_cast<double>(ONLINE_CYCLE) * numPoints);
  else if (!usePositionMode() && numPoints > 1)
    // The simple player sleeps the last segment twice in velocity mode.
    duration += std::max(0.0, traj.points[numPoints - 1].time_from_start.toSec() -
                                  traj.points[numPoints - 2].time_from_start.toSec());
  return exceedDurationWaitFactor * duration / TRAJECTORY_PLAY_FACTOR + GOAL_END_GRACE;
}

// Stops the arm and records why the goal failed; ending the goal stays with the player. Of 5
// points, index 3 counts as a path violation (3 + 1 < 5) and index 4 as a goal violation. target
// holds an angle for each joint, not just for those named in the trajectory.
void MotionPlaybackServer::reportPointNotReached(size_t pointIndex, size_t numPoints, const std::vector<float>& target,
                                                 float tolerance, double allowed)
{
  // The arm is not left moving towards what it cannot reach.
  if (!usePositionMode())
  {
    boost::mutex::scoped_lock lock(valueLock);
    targetVel.assign(targetVel.size(), 0);
  }
  // Compared with a fresh snapshot, so a joint that has arrived since the deadline was noticed is
  // not listed; the list may even be empty, which the text shows as none.
  const std::vector<std::string> late = jointsApart(currentAnglesSnapshot(), target, tolerance, true);
  // An intermediate point missed is the path that failed, the last one the goal.
  recordFailure(failure(pointIndex + 1 < numPoints ? Result::PATH_TOLERANCE_VIOLATED : Result::GOAL_TOLERANCE_VIOLATED,
                        formatted("Trajectory point %lu not reached within %f s (%f times the trajectory's duration, "
                                  "plus %f s); joints that did not arrive: %s",
                                  static_cast<unsigned long>(pointIndex), allowed, exceedDurationWaitFactor,
                                  GOAL_END_GRACE, late.empty() ? "none" : joined(late).c_str())));
}

// Plays point by point: write the targets, sleep for the segment, then poll until the point is
// reached. Failures leave the loop with break and not return, so that the single
// setExecutionFinished() at the end is always reached.
void MotionPlaybackServer::playTrajectorySimple(trajectory_msgs::JointTrajectory traj,
                                                const std::vector<int>& joint_indices, int group)
{
  ROS_INFO("Playing trajectory with simple implementation");
  const ros::Time playStart = ros::Time::now();
  const double allowed = allowedPlayTime(traj);
  float lastTime = 0;
  bool success = true;
  const size_t numPoints = traj.points.size();
  for (size_t i = 0; i < numPoints; ++i)
  {
    ROS_INFO_STREAM("Trajectory point " << i);
    const float pointTime = traj.points[i].time_from_start.toSec();
    // Time since the previous point, and for the first point its own time_from_start. In velocity
    // mode this value stays in force only for the last point, which so repeats the sleep of the
    // last segment.
    float sleepTime = (pointTime - lastTime) / TRAJECTORY_PLAY_FACTOR;
    lastTime = pointTime;
    updateCurrentState();

    // In velocity mode the arm heads for the next point with this point's velocities.
    size_t targetIndex = i;
    const trajectory_msgs::JointTrajectoryPoint* target = &traj.points[i];
    if (!usePositionMode() && i + 1 < numPoints)
    {
      // With points at 0, 1 and 3 s, step 0 heads for point 1 and sleeps 1 s, step 1 heads for
      // point 2 and sleeps 2 s, and step 2 stays on point 2 for another 2 s. targetIndex moves
      // along so that a failure names the point really aimed at.
      targetIndex = i + 1;
      target = &traj.points[i + 1];
      sleepTime = (static_cast<float>(target->time_from_start.toSec()) - pointTime) / TRAJECTORY_PLAY_FACTOR;
    }

    {
      // One lock spans the reading of the current angles and the writing of both targets, so
      // positions and velocities of the same step appear together. The last argument of
      // setTargetValues() selects positions (true) or velocities (false).
      boost::mutex::scoped_lock lock(valueLock);
      setTargetValues(*target, joint_indices, group, current_joint_angles, targetPos, true);
      if (!usePositionMode())
        setTargetValues(traj.points[i], joint_indices, group, current_joint_angles, targetVel, false);
    }

    sleepFor(sleepTime, true);
    // A goal cancelled during the sleep is not played on towards its next points.
    if (!goalActive())
    {
      ROS_WARN("%s", STOPPED_SIMPLE);
      recordFailure(resultOf(Result::GOAL_TOLERANCE_VIOLATED, STOPPED_SIMPLE));
      success = false;
      break;
    }

    // A nominal sum for the log line only; the deadline is measured with secondsSince(), which
    // also counts the time spent outside the sleeps.
    float extraTime = 0;
    while (!currentTargetReached(*target, joint_indices, group, GOAL_TOLERANCE))
    {
      if (!usePositionMode())
        stopJointsPastTheirTargets();
      if (secondsSince(playStart) > allowed)
      {
        // The point lists only the goal's joints in the goal's order, so it is first expanded to
        // the full joint vector that the report compares with.
        std::vector<float> targetAngles;
        setTargetValues(*target, joint_indices, group, currentAnglesSnapshot(), targetAngles, true);
        reportPointNotReached(targetIndex, numPoints, targetAngles, GOAL_TOLERANCE, allowed);
        success = false;
        break;
      }
      ROS_INFO("Have to wait as current target is not reached yet by arm");
      sleepFor(0.005);
      extraTime += 0.005;
      if (!goalActive())
      {
        ROS_WARN("%s", STOPPED_SIMPLE);
        recordFailure(resultOf(Result::GOAL_TOLERANCE_VIOLATED, STOPPED_SIMPLE));
        // The break leaves only the waiting loop; the test of success after it ends the loop over
        // the points.
        success = false;
        break;
      }
    }
    // The small margin allows for float rounding: a single wait adds 0.005, stored as slightly
    // less, and still has to count as one.
    if (extraTime > 0.005 - 1e-6)
      ROS_INFO("MotionPlaybackServer: Had to wait an extra %f seconds (roughly) until target reached.", extraTime);
    if (!success)
      break;
    // A player that has fallen behind the goal's time does not play on.
    if (i + 1 < numPoints && secondsSince(playStart) > allowed)
    {
      // Point i was reached, but too late, so the next point is reported as missed without having
      // been tried.
      std::vector<float> next;
      setTargetValues(traj.points[i + 1], joint_indices, group, currentAnglesSnapshot(), next, true);
      reportPointNotReached(i + 1, numPoints, next, GOAL_TOLERANCE, allowed);
      success = false;
      break;
    }
  }

  ROS_INFO("MotionPlaybackServer: Execution of trajectory finished. Success=%i", success);
  setExecutionFinished(true, success);
}

// Used in velocity mode while the player waits for a point. It changes velocities only and leaves
// targetPos as the point to hold.
void MotionPlaybackServer::stopJointsPastTheirTargets()
{
  // A joint that the sleep let run past its point would otherwise run on with its velocity until the goal's
  // time is up; with a zero velocity target the plugin holds it at its position target, the point.
  const std::vector<float> angles = currentAnglesSnapshot();
  boost::mutex::scoped_lock lock(valueLock);
  // The three vectors are filled in different places, so the loop keeps to the shortest. A
  // negative product means that distance and velocity have opposite signs: -0.05 rad at 0.2 rad/s
  // gives -0.01 and stops the joint, while a joint already at zero velocity gives 0 and is left
  // alone.
  const size_t n = std::min({ angles.size(), targetPos.size(), targetVel.size() });
  for (size_t k = 0; k < n; ++k)
    if (MF::angleDistance(angles[k], targetPos[k]) * targetVel[k] < 0)
      targetVel[k] = 0;
}

// Steers towards each point with velocities corrected every ONLINE_CYCLE, brings the arm to rest,
// then fine-adjusts the end pose. Intermediate points are held to inter_tolerance and the last one
// to GOAL_TOLERANCE. Each way out reports its end exactly once with flag true.
void MotionPlaybackServer::playTrajectoryOnlineControlled(trajectory_msgs::JointTrajectory traj,
                                                          const std::vector<int>& joint_indices, int group,
                                                          float inter_tolerance, float lagTime)
{
  // initServer() refuses both; a player that cannot play still ends its goal.
  if (usePositionMode() || !simplifyTrajectoryVelocities)
  {
    recordFailure(failure(Result::INVALID_GOAL,
                          usePositionMode() ? "playTrajectoryOnlineControlled works only in velocity mode" :
                                              "playTrajectoryOnlineControlled works only with simplified "
                                              "trajectory velocities"));
    setExecutionFinished(true, false);
    return;
  }

  // Marks the run as under way; with flag false the goal itself is not touched, and the success
  // value has no meaning yet.
  setExecutionFinished(false, true);
  ROS_INFO("Playing trajectory on-line controlled, lag time %f", lagTime);
  const ros::Time playStart = ros::Time::now();
  const double allowed = allowedPlayTime(traj);
  bool success = true;
  const size_t numPoints = traj.points.size();
  const size_t n = joints.numTotalJoints();

  for (size_t i = 0; i < numPoints; ++i)
  {
    const bool lastPoint = i + 1 == numPoints;
    // Each step aims at the following point with the velocities of point i; the last step aims at
    // its own point.
    const trajectory_msgs::JointTrajectoryPoint& target = lastPoint ? traj.points[i] : traj.points[i + 1];
    float stepTime = (target.time_from_start.toSec() - traj.points[i].time_from_start.toSec()) / TRAJECTORY_PLAY_FACTOR;
    // Points 0.04 s apart are treated as 0.1 s, and so is the last point, whose difference to
    // itself is 0. The limit of 100 * stepTime below is thus at least 10 s, unless less of the
    // goal's time is left.
    stepTime = std::max(stepTime, 0.1f);

    std::vector<float> current = currentAnglesSnapshot();
    MF::capToPI(current);

    std::vector<float> _targetPos, _targetVel;
    setTargetValues(target, joint_indices, group, current, _targetPos, true);
    MF::capToPI(_targetPos);
    setTargetValues(traj.points[i], joint_indices, group, current, _targetVel, false);

    // Within what is left of the goal's time, but always one cycle.
    const float maxWaitTime = static_cast<float>(
        std::min<double>(100 * stepTime, std::max<double>(allowed - secondsSince(playStart), ONLINE_CYCLE)));
    const float tolerance = lastPoint ? GOAL_TOLERANCE : inter_tolerance;
    if (!lastPoint)
      ROS_INFO("Waiting to reach trajectory point %i.", static_cast<int>(i + 1));

    {
      // Written before the wait, because waitUntilPointReached() returns without writing any
      // target when the joints are already within tolerance; targetPos would then still be the
      // previous point.
      boost::mutex::scoped_lock lock(valueLock);
      targetPos = _targetPos;
    }

    if (!waitUntilPointReached(_targetPos, _targetVel, ONLINE_CYCLE, maxWaitTime, tolerance, lagTime, 0.07, 0.15))
    {
      // An inactive goal means a cancel and not a point out of reach, so the two get different
      // reasons. The record after this one is only logged, since recordFailure() keeps the first.
      if (goalActive())
        reportPointNotReached(i + 1 < numPoints ? i + 1 : i, numPoints, _targetPos, tolerance, allowed);
      else
        recordFailure(resultOf(Result::GOAL_TOLERANCE_VIOLATED, STOPPED_ONLINE));
      recordFailure(failure(Result::GOAL_TOLERANCE_VIOLATED,
                            formatted("playTrajectoryOnlineControlled: Could not reach trajectory point %i within the "
                                      "allocated time (%f s). step time: %f. %s",
                                      static_cast<int>(i + 1), maxWaitTime, stepTime, __FILE__)));
      success = false;
      break;
    }
    if (!lastPoint)
    {
      std::stringstream angles;
      for (float angle : _targetPos)
        angles << angle << " ";
      ROS_INFO_STREAM("Reached trajectory point " << i + 1 << ". Angles: " << angles.str());
    }
  }

  if (success)
  {
    ROS_INFO("%s", RULE);
    ROS_INFO("###### Played. Now doing fine adjustments #################");
    ROS_INFO("%s", RULE);
  }

  // Whatever happened, the arm is not left moving with the last velocities.
  {
    boost::mutex::scoped_lock lock(valueLock);
    targetVel.assign(n, 0);
  }
  // Also runs after a failure or cancel, so the end of such a goal is reported only once the arm
  // rests or 4 s of nominal waiting are over. A failure recorded before this one stays the goal's
  // reason.
  const bool backToZero = waitUntilVelocitiesZero(0.02, 4, 0.015);
  if (!backToZero)
    recordFailure(failure(Result::GOAL_TOLERANCE_VIOLATED, "Could not wait until velocities zero within allocated time"));

  if (!success || !backToZero)
  {
    setExecutionFinished(true, false);
    return;
  }

  std::vector<float> current = currentAnglesSnapshot();
  MF::capToPI(current);
  std::vector<float> endPose;
  setTargetValues(traj.points.back(), joint_indices, group, current, endPose, true);
  MF::capToPI(endPose);
  // Up to 10 tries, each with at most 2 s of correction at 0.05 to 0.09 and 4 s of settling, so
  // about 60 s of nominal waiting in the worst case.
  if (!repeatedWaitUntilPointReached(endPose, 0.02, 2, 4, GOAL_TOLERANCE, lagTime, 0.05, 0.09, 10))
  {
    recordFailure(failure(Result::GOAL_TOLERANCE_VIOLATED, "Could not wait for final adjustment"));
    success = false;
  }

  // Worked out for the log; the outcome was settled by the fine adjustment above.
  float maxAngle;
  int maxJoint;
  maxEndpointDiff(maxAngle, maxJoint, traj, joint_indices, group);
  ROS_INFO("%s", RULE);
  ROS_INFO("###  Execution of trajectory finished. Success=%i", success);
  ROS_INFO("###  Final accuracy is %f (at joint %i)", maxAngle, maxJoint);
  ROS_INFO("%s", RULE);
  setExecutionFinished(true, success);
}

// Runs one control cycle per recheckTime until all joints are within tolerance. Returns false on
// timeout, on an inactive goal or on vectors of the wrong size, and then leaves the last written
// velocities in place: the caller has to set them to zero.
bool MotionPlaybackServer::waitUntilPointReached(const std::vector<float>& _targetPos,
                                                 const std::vector<float>& _initialTargetVel, float recheckTime,
                                                 float maxWaitTime, float tolerance, float lagTime,
                                                 float min_correct_vel, float max_correct_vel)
{
  const size_t n = joints.numTotalJoints();
  const size_t numArm = joints.numArmJoints();
  if (_targetPos.size() != n || _initialTargetVel.size() != n)
  {
    ROS_ERROR_STREAM("waitUntilPointReached: target vectors are not of size " << n);
    return false;
  }

  // Counts nominal cycles and not the clock, so the loop is bounded even when sleepFor() returns
  // at once during a stop.
  float timeSlept = 0;
  while (timeSlept < maxWaitTime)
  {
    std::vector<float> cur = currentAnglesSnapshot();
    if (cur.size() != n)
    {
      ROS_ERROR_STREAM("waitUntilPointReached: current state is not of size " << n);
      return false;
    }
    MF::capToPI(cur);
    // Each cycle starts again from the planned velocities, so a correction or a zero from the
    // previous cycle is not carried over.
    std::vector<float> vel = _initialTargetVel;

    if (lagTime > 1e-6)
    {
      // Looks ahead to where a joint will be once a command takes effect: at 1.00 with velocity
      // 0.2 and a lag of 0.1 s it is treated as being at 1.02. Joints already within tolerance are
      // not shifted, as they are about to be stopped.
      for (size_t k = 0; k < n; ++k)
      {
        const double d = MF::capToPI(_targetPos[k] - cur[k]);
        if (std::fabs(d) > tolerance)
          cur[k] += vel[k] * lagTime;
      }
      MF::capToPI(cur);
    }

    bool allTargetsReached = true;
    for (size_t k = 0; k < n; ++k)
    {
      const float d = MF::capToPI(_targetPos[k] - cur[k]);
      // Joints from index numArm on are fingers: with a tolerance of 0.01 an arm joint is held to
      // 0.01 and a finger to 0.03.
      const float tol = k >= numArm ? std::max(tolerance, FINGER_MIN_TOLERANCE) : tolerance;
      if (std::fabs(d) < tol)
      {
        // An arrived joint waits at zero velocity for the others. Should it drift out again, the
        // next cycle moves it once more.
        vel[k] = 0;
        continue;
      }
      allTargetsReached = false;
      // The planned velocity is kept as long as it points towards the target. It is replaced when
      // it points away or is practically zero, as a joint would otherwise run off or never arrive.
      const bool overshot = (vel[k] > 0 && d < 0) || (vel[k] <= 0 && d > 0);
      if (overshot || std::fabs(vel[k]) < 1e-6)
      {
        // Aims to close the gap in ten cycles, within the two limits. With a cycle of 0.0125 s and
        // limits of 0.07 and 0.15, a gap of 0.01 gives 0.08, one of 0.005 gives 0.04 and is raised
        // to 0.07, and one of 0.05 gives 0.4 and is cut to 0.15.
        vel[k] = d / (10 * recheckTime);
        if (std::fabs(vel[k]) < min_correct_vel)
          vel[k] = d < 0 ? -min_correct_vel : min_correct_vel;
        if (std::fabs(vel[k]) > max_correct_vel)
          vel[k] = d < 0 ? -max_correct_vel : max_correct_vel;
      }
    }
    if (allTargetsReached)
      return true;

    writeTargets(_targetPos, &vel);

    if (!goalActive())
    {
      ROS_WARN_STREAM(STOPPED_ONLINE);
      return false;
    }
    sleepFor(recheckTime);
    timeSlept += recheckTime;
  }

  ROS_ERROR("waitUntilPointReached: Could not reach point within the allocated time (%f). %s", maxWaitTime, __FILE__);
  return false;
}

// Alternates short corrections with settling until the arm rests within tolerance. An arm that is
// already there skips the loop and succeeds without any movement.
bool MotionPlaybackServer::repeatedWaitUntilPointReached(const std::vector<float>& _targetPos, float recheckTime,
                                                         float maxWaitForExact, float maxWaitForZero, float tolerance,
                                                         float lagTime, float min_correct_vel, float max_correct_vel,
                                                         int numTries)
{
  // Zero planned velocities make waitUntilPointReached() work out each movement itself, within the
  // correction limits.
  const std::vector<float> zeros(joints.numTotalJoints(), 0);
  bool success = true;
  std::vector<float> current = currentAnglesSnapshot();
  MF::capToPI(current);
  while (!equalJointFloats(current, _targetPos, tolerance, true))
  {
    ROS_INFO("Fine-adjusting accuracy, tries left: %i", numTries);
    success = waitUntilPointReached(_targetPos, zeros, recheckTime, maxWaitForExact, tolerance, lagTime,
                                    min_correct_vel, max_correct_vel);
    if (!success)
      ROS_INFO("Could not reach exact angle position within allocated time, tries left: %i", numTries);

    writeTargets(_targetPos, &zeros);
    ROS_INFO("Re-setting to zero velocities to settle the arm...");

    if (!waitUntilVelocitiesZero(recheckTime, maxWaitForZero, 0.015))
      ROS_INFO("Could not wait until velocities zero within allocated time, tries left: %i", numTries);

    // Measured again only after settling, because the arm can still move between the end of the
    // correction and standstill.
    current = currentAnglesSnapshot();
    MF::capToPI(current);
    --numTries;
    // The accuracy is looked at once more before giving up, so a last try that brings the arm
    // within tolerance is not counted as exhausted.
    if (numTries <= 0 && !equalJointFloats(current, _targetPos, tolerance, true))
    {
      ROS_ERROR("Tries exhausted in trying to reach target accuracy");
      return false;
    }
  }
  return success;
}

// Both directions count as movement: with a tolerance of 0.015, a joint at -0.02 is still moving.
// An empty velocity vector counts as standing still. It only watches; the caller has to set the
// velocity targets to zero first.
bool MotionPlaybackServer::waitUntilVelocitiesZero(float recheckTime, float maxWaitTime, float tolerance)
{
  float timeSlept = 0;
  float failVel = 0;
  while (timeSlept < maxWaitTime)
  {
    const std::vector<float> v = currentVelocitiesSnapshot();
    const auto moving = std::find_if(v.begin(), v.end(), [tolerance](float x) { return std::fabs(x) > tolerance; });
    if (moving == v.end())
      return true;
    // Kept for the error message: the first joint found above the tolerance in the latest look,
    // not necessarily the fastest.
    failVel = std::fabs(*moving);
    sleepFor(recheckTime);
    timeSlept += recheckTime;
  }
  ROS_ERROR(
      "Waiting (max %lfs) until velocities 0: Could not reach point within the allocated time. Failed with "
      "velocity %f, tolerance was %f",
      static_cast<double>(maxWaitTime), failVel, tolerance);
  return false;
}

}  // namespace motion_playback
