// Preprocessing of a goal's trajectory by MotionPlaybackServer, before it is checked and played.
#include "motion_playback/MotionPlaybackServer.h"

#include "ServerCommon.h"

#include <ros/ros.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Rewrites a goal's trajectory in place from front to back, each point being compared with its
// already adapted predecessor. One pass shifts positions that lie half a turn from the previous
// point, where the direction of travel is ambiguous. The other replaces the velocities with a
// constant one per segment and stretches the times where a joint would be too fast. The first
// reads velocities that the second overwrites, so their order matters.
const double PI = 3.141592653589793;
const double TWO_PI = 6.283185307179586;

// Beyond this a time cannot be held by a ros::Duration (32-bit seconds).
const double MAX_DURATION_SECONDS = 2147483647.0;

}  // namespace

/// 1 for a positive number, -1 otherwise (zero and NaN included).
static int sign(double n)
{
  return n > 0 ? 1 : -1;
}

namespace motion_playback
{

using internal::MF;

// Shifts the position so that the shortest turn follows the reference velocity. With diff 0.1, a
// step from 0 to about 3.14 becomes 3.04 for a positive velocity and 3.24 for a negative or zero
// one.
void MotionPlaybackServer::adaptTrajectoryAngles(trajectory_msgs::JointTrajectory& traj, double diff,
                                                 double epsilon) const
{
  // The reference of point i is point i - 1 as already adapted.
  for (size_t i = 1; i < traj.points.size(); ++i)
  {
    const trajectory_msgs::JointTrajectoryPoint& reference = traj.points[i - 1];
    trajectory_msgs::JointTrajectoryPoint& point = traj.points[i];
    // A skipped point stays unchanged but still serves as the reference for the next one.
    if (point.velocities.size() != point.positions.size())
      continue;
    // Joints whose position the reference lacks are left alone; a velocity it lacks counts as 0.
    const size_t numJoints = std::min(point.positions.size(), reference.positions.size());
    for (size_t j = 0; j < numJoints; ++j)
    {
      const float p1 = reference.positions[j];
      const float p2 = point.positions[j];
      const float distance = MF::angleDistance(p1, p2);
      if (std::fabs(distance - PI) < epsilon)
      {
        ROS_INFO("Adapting joint %i (trajectory pos %i) which is 180 degrees from last trajectory point",
                 static_cast<int>(j), static_cast<int>(i));
        const double referenceVelocity = j < reference.velocities.size() ? reference.velocities[j] : 0;
        point.positions[j] -= diff * sign(referenceVelocity);
      }
    }
  }
}

// Gives each point the velocities that lead to the next one. Returns false without points or when
// a time gets out of range; points handled before that stay changed.
bool MotionPlaybackServer::adaptTrajectoryVelocitiesToLinear(trajectory_msgs::JointTrajectory& traj,
                                                             const std::vector<int>& joint_indices) const
{
  if (traj.points.empty())
    return false;

  // Maximum velocity of each goal joint that a server joint maps to; NaN for joints never played.
  std::vector<float> goalJointMaxVel;
  // Turns the server-to-goal mapping around: joint_indices {-1, 2, 0} gives {maxVelocities[2],
  // NaN, maxVelocities[1]}. If two server joints share a goal joint, the first one's limit holds.
  for (size_t k = 0; k < joint_indices.size() && k < maxVelocities.size(); ++k)
  {
    const int j = joint_indices[k];
    if (j < 0)
      continue;
    if (static_cast<size_t>(j) >= goalJointMaxVel.size())
      goalJointMaxVel.resize(j + 1, std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(goalJointMaxVel[j]))
      goalJointMaxVel[j] = maxVelocities[k];
  }
  const auto played = [&goalJointMaxVel](size_t j) {
    return j < goalJointMaxVel.size() && !std::isnan(goalJointMaxVel[j]);
  };

  float currTimeCount = traj.points[0].time_from_start.toSec();
  float totalTimeShift = 0;
  for (size_t i = 1; i < traj.points.size(); ++i)
  {
    trajectory_msgs::JointTrajectoryPoint& a = traj.points[i - 1];
    trajectory_msgs::JointTrajectoryPoint& b = traj.points[i];
    if (a.velocities.size() != a.positions.size())
      a.velocities.resize(a.positions.size(), 0);

    // Point a already carries the shift, b does not yet. With times 1, 2, 3 and a first segment
    // stretched by 0.5 s, this is (3 + 0.5) - 2.5 = 1.
    const float timeDiff = (b.time_from_start.toSec() + totalTimeShift) - a.time_from_start.toSec();
    float adaptedTimeDiff = timeDiff;

    for (size_t j = 0; j < a.positions.size(); ++j)
    {
      // Joints that are never played, or that the next point lacks, get no velocity and no say in timing.
      if (!played(j) || j >= b.positions.size())
      {
        a.velocities[j] = 0;
        continue;
      }
      const float p1 = a.positions[j];
      const float p2 = b.positions[j];
      float distance = MF::angleDistance(p1, p2);
      const float maxVel = goalJointMaxVel[j];
      const float startVel = a.velocities[j];
      const float endVel = j < b.velocities.size() ? b.velocities[j] : 0;

      if (std::fabs(endVel) > 1e-6 && sign(distance) != sign(endVel))
      {
        ROS_INFO_STREAM("MotionPlaybackServer point "
                        << i << ", joint " << j << ": velocity in joint trajectory goes 'the long way round': " << p1
                        << " -> " << p2 << ", distance " << distance << ", trajectory specifies v1=" << startVel
                        << ", v2=" << endVel);
        // Same end angle, other direction: a distance of 1.0 becomes about -5.28, and -1.0 becomes
        // 5.28.
        distance = distance > 0 ? -(TWO_PI - std::fabs(distance)) : TWO_PI - std::fabs(distance);
      }

      float velocity;
      if (std::fabs(timeDiff) < 1e-6)
      {
        if (std::fabs(distance) > 1e-6)
        {
          ROS_WARN_STREAM("Faulty trajectory point " << i << "< joint " << j << ": Can't cover distance " << distance
                                                     << " in 0 seconds. Assuming max velocity in "
                                                        "adaptTrajectoryVelocitiesToLinear.");
          velocity = distance > 0 ? maxVel : -maxVel;
        }
        else
        {
          velocity = 0;
        }
      }
      else
      {
        velocity = distance / timeDiff;
      }

      if (std::fabs(velocity) >= maxVel + 0.001)
      {
        ROS_WARN("Trajectory point %i exceeds max velocity of joint %i, this will change timings", static_cast<int>(i),
                 static_cast<int>(j));
        // The capped velocity makes the segment longer below: 2 rad in 1 s with a limit of 1 rad/s
        // needs 2 s. The slowest joint decides for all.
        velocity = distance > 0 ? maxVel : -maxVel;
      }

      a.velocities[j] = velocity;
      if (std::fabs(velocity) > 1e-6)
        adaptedTimeDiff = std::max(adaptedTimeDiff, distance / velocity);
    }

    if (std::fabs(adaptedTimeDiff - timeDiff) > 1e-6)
    {
      // The shortest turn again, also for a joint that was sent the long way.
      for (size_t j = 0; j < a.positions.size(); ++j)
      {
        if (!played(j) || j >= b.positions.size())
          continue;
        const float p1 = a.positions[j];
        const float p2 = b.positions[j];
        // All played joints are spread over the stretched time so that they arrive together: 0.5
        // rad planned for 1 s drops to 0.25 rad/s when the segment takes 2 s.
        a.velocities[j] = static_cast<float>(MF::angleDistance(p1, p2)) / adaptedTimeDiff;
      }
    }

    totalTimeShift += adaptedTimeDiff - timeDiff;
    currTimeCount += adaptedTimeDiff;
    // Negated so that NaN is refused too, before the value reaches ros::Duration.
    if (!(std::fabs(currTimeCount) < MAX_DURATION_SECONDS))
    {
      ROS_ERROR("Trajectory point %i would be reached after %f s, which is out of range", static_cast<int>(i),
                currTimeCount);
      return false;
    }
    b.time_from_start = ros::Duration(currTimeCount);
  }

  trajectory_msgs::JointTrajectoryPoint& last = traj.points.back();
  // No segment follows the last point, so it ends at rest; a single-point trajectory gets only
  // this step.
  last.velocities.assign(last.positions.size(), 0);
  return true;
}

}  // namespace motion_playback
