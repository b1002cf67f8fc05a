// Target mapping, goal checks and comparisons of MotionPlaybackServer.
#include "motion_playback/MotionPlaybackServer.h"

#include "ServerCommon.h"

#include <ros/ros.h>

#include <algorithm>
#include <cmath>

namespace motion_playback
{

using internal::FINGER_MIN_TOLERANCE;
using internal::MF;

namespace
{

// Whether internal joint k is played with the group: the arm with groups 0 and 1, the gripper with 0 and 2.
bool jointInGroup(int k, int numArm, int group)
{
  // With 6 arm joints, k = 6 is the first gripper joint: it is played with groups 0 and 2, and
  // left out with group 1.
  return k < numArm ? group != 2 : group != 1;
}

/**
 * Appends `values`[j_idx[k]] for every named joint. False with an ERROR when
 * an index lies beyond the point's positions or beyond `values`.
 */
bool namedValues(const trajectory_msgs::JointTrajectoryPoint& p, const std::vector<int>& j_idx, size_t n,
                 const std::vector<double>& values, const char* valuesName, std::vector<float>& out)
{
  // `j_idx` holds one entry for each joint of the layout, in layout order, and its value is the
  // column in the point's arrays. A negative value marks a joint the trajectory does not name.
  if (j_idx.size() != n)
    return false;
  // The sizes are taken as int because the indices are signed: compared with an unsigned size, -1
  // would turn into a huge number and count as out of range.
  const int numPositions = p.positions.size();
  const int numValues = values.size();
  for (size_t k = 0; k < n; ++k)
  {
    // The positions bound is tested even when `values` holds velocities, so a point without
    // positions fails here in both uses.
    if (j_idx[k] >= numPositions)
    {
      ROS_ERROR_STREAM("Index " << k << " is out of range (positions size " << numPositions << "): " << j_idx[k]);
      return false;
    }
    if (j_idx[k] >= numValues)
    {
      ROS_ERROR_STREAM("Index " << k << " is out of range (" << valuesName << " size " << numValues
                                << "): " << j_idx[k]);
      return false;
    }
  }
  // `out` is cleared only after every index has passed, so a failed call leaves the caller's
  // vector as it was. Unnamed joints leave no gap: with j_idx {2, -1, 0} and values {5, 6, 7} the
  // result is {7, 5}.
  out.clear();
  for (size_t k = 0; k < n; ++k)
    if (j_idx[k] >= 0)
      out.push_back(values[j_idx[k]]);
  return true;
}

// Rejects NaN as well as both infinities. An empty vector counts as finite.
bool allFinite(const std::vector<float>& values)
{
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The returned copy is made before the lock is released, so the caller gets one consistent set of
// angles that later updates do not change.
std::vector<float> MotionPlaybackServer::currentAnglesSnapshot()
{
  updateCurrentState();
  boost::mutex::scoped_lock lock(valueLock);
  return current_joint_angles;
}

// Works as currentAnglesSnapshot does. Two separate calls may see different updates, so angles and
// velocities fetched this way need not belong to the same moment.
std::vector<float> MotionPlaybackServer::currentVelocitiesSnapshot()
{
  updateCurrentState();
  boost::mutex::scoped_lock lock(valueLock);
  return current_joint_vels;
}

// Builds a vector with one entry for each joint of the layout, unlike getTargetAngles, which
// leaves unnamed joints out. Joints outside the group get their current angle, or velocity 0. On
// failure `targetState` is not touched, so a caller that passed an empty vector sees a size
// mismatch in equalJointFloats and gets false.
void MotionPlaybackServer::setTargetValues(const trajectory_msgs::JointTrajectoryPoint& p,
                                           const std::vector<int>& joint_indices, int group,
                                           const std::vector<float>& currentState, std::vector<float>& targetState,
                                           bool usePositions)
{
  const int n = joints.numTotalJoints();
  const int numArm = joints.numArmJoints();
  if (static_cast<int>(joint_indices.size()) != n)
  {
    ROS_ERROR_STREAM("Can't set target values because index array is not of size " << n);
    return;
  }
  if (static_cast<int>(currentState.size()) != n)
  {
    ROS_ERROR_STREAM("Can't set target values because current state is not of size " << n);
    return;
  }

  // Only the array that is read needs to be long enough. The play factor scales velocities and
  // never positions.
  const std::vector<double>& source = usePositions ? p.positions : p.velocities;
  const double factor = usePositions ? 1.0 : TRAJECTORY_PLAY_FACTOR;
  // A point from the network may be shorter than the goal's joint names.
  for (int k = 0; k < n; ++k)
  {
    // All joints of the group are tested before anything is written, so a bad point cannot leave a
    // half-filled target. Joints outside the group may have index -1, since their column is not
    // read.
    if (jointInGroup(k, numArm, group) && (joint_indices[k] < 0 || joint_indices[k] >= static_cast<int>(source.size())))
    {
      ROS_ERROR_STREAM("Can't set target values because the trajectory point has no "
                       << (usePositions ? "position" : "velocity") << " for joint " << k);
      return;
    }
  }

  // This only brings the vector to the right length. The loop below writes each of the n entries,
  // so no value of an earlier call survives.
  if (static_cast<int>(targetState.size()) != n)
  {
    if (usePositions)
      targetState = currentState;
    else
      targetState.resize(n, 0);
  }

  for (int k = 0; k < n; ++k)
  {
    // With 2 arm joints, 1 gripper joint, group 1 and indices {1, 0, -1}, the positions {0.3, 0.5}
    // give {0.5, 0.3, current angle of joint 2}.
    if (jointInGroup(k, numArm, group))
      targetState[k] = source[joint_indices[k]] * factor;
    else
      targetState[k] = usePositions ? currentState[k] : 0;
  }
}

// The result is the compact form: named joints only, in layout order. It lines up with a state
// vector only after removeIrrelevantStates has shortened that one with the same indices.
bool MotionPlaybackServer::getTargetAngles(const trajectory_msgs::JointTrajectoryPoint& p,
                                           const std::vector<int>& j_idx, std::vector<float>& targetAngles) const
{
  return namedValues(p, j_idx, joints.numTotalJoints(), p.positions, "positions", targetAngles);
}

// Gives the compact form of getTargetAngles for velocities. An index must also lie within the
// point's positions, so both arrays have to cover the named joints.
bool MotionPlaybackServer::getTargetVelocities(const trajectory_msgs::JointTrajectoryPoint& p,
                                               const std::vector<int>& j_idx, std::vector<float>& targetVels) const
{
  return namedValues(p, j_idx, joints.numTotalJoints(), p.velocities, "velocities", targetVels);
}

// Brings a full state vector into the compact form of getTargetAngles. With idx {0, -1, 1} and
// values {0.1, 0.2, 0.3} it leaves {0.1, 0.3}: only the sign of an index counts here, and its
// value is not used.
bool MotionPlaybackServer::removeIrrelevantStates(const std::vector<int>& idx, std::vector<float>& values) const
{
  if (idx.size() != values.size())
    return false;
  size_t kept = 0;
  // Moving the values within the same vector works because `kept` never runs ahead of `i`, so no
  // value is overwritten before it has been read.
  for (size_t i = 0; i < idx.size(); ++i)
    if (idx[i] >= 0)
      values[kept++] = values[i];
  values.resize(kept);
  return true;
}

// Tests each point against the one before it and stops at the first that fails. All vectors
// compared here are in compact form. An empty trajectory passes, so a caller that needs points has
// to test for that itself, as prepareGoal does.
bool MotionPlaybackServer::checkTrajectory(const trajectory_msgs::JointTrajectory& traj,
                                           const std::vector<int>& joint_indices, int group)
{
  if (traj.points.empty())
    return true;

  std::vector<float> currentPose = currentAnglesSnapshot();
  if (!removeIrrelevantStates(joint_indices, currentPose))
  {
    ROS_ERROR("Inconsistency in array sizes");
    return false;
  }

  ROS_INFO("Checking trajectory's validity");

  std::vector<float> angles;
  if (!getTargetAngles(traj.points[0], joint_indices, angles))
  {
    ROS_ERROR("First trajectory point invalid, joint_indices is of size %lu", joint_indices.size());
    return false;
  }

  // A negative limit switches off this test of the distance between the robot and the first point.
  if (ANGLE_SAFETY_LIMIT >= 0 && !angleDistanceOK(currentPose, angles, group, ANGLE_SAFETY_LIMIT))
  {
    ROS_ERROR("Too much distance to first trajectory point from current state!");
    return false;
  }

  // Starting from the current pose lets the first round of the loop treat the way to point 0 like
  // any other step.
  std::vector<float> previousPose = currentPose;
  std::vector<float> velocities;
  for (size_t i = 0; i < traj.points.size(); ++i)
  {
    const trajectory_msgs::JointTrajectoryPoint& point = traj.points[i];
    if (point.positions.empty())
    {
      ROS_ERROR("No positions given at trajectory point %i", static_cast<int>(i));
      return false;
    }

    // Backward times would give velocities against the motion, which the players then chase forever.
    if (i > 0 && point.time_from_start < traj.points[i - 1].time_from_start)
    {
      ROS_ERROR("Trajectory point %i is timed before the point preceding it", static_cast<int>(i));
      return false;
    }

    // Every point, not only with the safety limit on, since the players read every point's positions.
    if (!getTargetAngles(point, joint_indices, angles))
    {
      ROS_ERROR("Trajectory point %i invalid, joint_indices is of size %lu", static_cast<int>(i), joint_indices.size());
      return false;
    }
    // This must come before the limit tests: a comparison with NaN is false, so a NaN would not
    // count as exceeding a limit.
    if (!allFinite(angles))
    {
      ROS_ERROR("Trajectory point %i holds a position that is not a finite number", static_cast<int>(i));
      return false;
    }

    if (enableMaxAngleDistSafety)
    {
      if (!angleDistanceOK(previousPose, angles, group, ANGLE_SAFETY_LIMIT))
      {
        ROS_ERROR(
            "Too much distance to trajectory point %i for safety restrictions. Pass finer resolved "
            "trajectory!",
            static_cast<int>(i));
        return false;
      }
      // The swap makes this point the reference for the next one without a copy. What is left in
      // `angles` is old data, which getTargetAngles clears in the next round.
      previousPose.swap(angles);
    }

    // Velocities matter only when they are what gets played. In position mode a trajectory may
    // come without them.
    if (!usePositionMode())
    {
      if (!getTargetVelocities(point, joint_indices, velocities))
      {
        ROS_ERROR("Trajectory point %i invalid, joint_indices is of size %lu", static_cast<int>(i),
                  joint_indices.size());
        return false;
      }
      // As with the positions, a NaN would slip through the comparison in maxVelExceeded.
      if (!allFinite(velocities))
      {
        ROS_ERROR("Trajectory point %i holds a velocity that is not a finite number", static_cast<int>(i));
        return false;
      }
      if (maxVelExceeded(velocities, group, 0.01))
      {
        ROS_ERROR("Maximum velocity in one of the trajectory points exceeded.");
        return false;
      }
    }
  }
  return true;
}

// Both vectors must be in compact form. With 6 arm and 3 gripper joints, check 0 reads entries 0
// to 8, check 1 reads 0 to 5, and check 2 reads 0 to 2, because without the arm the gripper values
// come first. A distance equal to `maxAngle` still passes.
bool MotionPlaybackServer::angleDistanceOK(std::vector<float>& j1, std::vector<float>& j2, int check,
                                           float maxAngle) const
{
  const int numArm = joints.numArmJoints();
  const int numGripper = joints.numGripperJoints();
  const int gripperStart = check == 2 ? 0 : numArm;
  const int needed = check == 1 ? numArm : gripperStart + numGripper;
  if (j1.size() != j2.size() || static_cast<int>(j1.size()) < needed)
  {
    ROS_ERROR("Incorrect vector sizes");
    return false;
  }

  if (check <= 1)
  {
    for (int i = 0; i < numArm; ++i)
    {
      // Arm angles are passed through capToPI before they are compared, while the gripper values
      // below are compared as given.
      const float f1 = MF::capToPI(j1[i]);
      const float f2 = MF::capToPI(j2[i]);
      const float dist = MF::angleDistance(f1, f2);
      if (std::fabs(dist) > maxAngle)
      {
        ROS_INFO("Angle %i: %f %f", i, j1[i], j2[i]);
        ROS_ERROR("Limit for joint %i reached: pose1 %f pose2 %f, dist %f (max %f)", i, f1, f2, dist, maxAngle);
        return false;
      }
    }
  }
  if (check == 1)
    return true;

  for (int i = gripperStart; i < gripperStart + numGripper; ++i)
  {
    const float dist = std::fabs(MF::angleDistance(j1[i], j2[i]));
    if (dist > maxAngle)
    {
      ROS_ERROR("Safety limit for joint %i reached, %f > %f in moving from %f to %f", i, dist, maxAngle, j1[i], j2[i]);
      return false;
    }
  }
  return true;
}

// Takes velocities in the compact form of getTargetVelocities and answers true at the first joint
// that is too fast.
bool MotionPlaybackServer::maxVelExceeded(std::vector<float>& vels, int check, float tolerance_above) const
{
  const int numArm = joints.numArmJoints();
  const int numGripper = joints.numGripperJoints();
  const int gripperStart = check == 2 ? 0 : numArm;
  const int needed = check == 1 ? numArm : gripperStart + numGripper;
  if (static_cast<int>(vels.size()) < needed || static_cast<int>(maxVelocities.size()) < numArm + numGripper)
  {
    // Too few values to tell: unfit to play.
    ROS_ERROR("Incorrect vector sizes");
    return true;
  }

  if (check <= 1)
  {
    for (int i = 0; i < numArm; ++i)
    {
      // The sign of the velocity does not matter. With a maximum of 0.1 and a tolerance of 0.01,
      // -0.12 is too fast while 0.105 passes. The arm comes first in both arrays, so one index
      // serves both.
      if (std::fabs(vels[i]) > maxVelocities[i] + tolerance_above)
      {
        ROS_ERROR("Velocity of joint %i exceeded: is %f, max is %f", i, vels[i], maxVelocities[i]);
        return true;
      }
    }
  }
  if (check == 1)
    return false;

  // Two counters are needed because `maxVelocities` covers the whole layout while `vels` may start
  // with the gripper. With 6 arm joints, check 2 compares vels[0] with maxVelocities[6], and check
  // 0 compares entry 6 with entry 6.
  for (int i = gripperStart, m = numArm; i < gripperStart + numGripper; ++i, ++m)
  {
    if (std::fabs(vels[i]) > maxVelocities[m] + tolerance_above)
    {
      ROS_ERROR("Velocity of joint %i exceeded: is %f, max is %f", i, vels[i], maxVelocities[m]);
      return true;
    }
  }
  return false;
}

// If the first point cannot be mapped, `target` stays empty, the sizes differ and the answer is
// false.
bool MotionPlaybackServer::atTrajectoryStart(const trajectory_msgs::JointTrajectory& traj,
                                             const std::vector<int>& joint_indices, int group, float tolerance)
{
  std::vector<float> current;
  std::vector<float> target;
  cappedStateAndEndpoint(traj, true, joint_indices, group, current, target);
  if (equalJointFloats(current, target, tolerance, true))
    return true;

  ROS_ERROR("atTrajectoryStart:: not at start angles, using tolerance %f", tolerance);
  // Stops at the shorter vector, so nothing is printed when no target could be built.
  for (size_t i = 0; i < current.size() && i < target.size(); ++i)
    ROS_ERROR("%i Curr: %f , Targ: %f", static_cast<int>(i), current[i], target[i]);
  return false;
}

// Without a goal there is nothing left to reach, so the answer is true. Joints outside the group
// take their target from `current` and cannot hold up the result.
bool MotionPlaybackServer::currentTargetReached(const trajectory_msgs::JointTrajectoryPoint& point,
                                                const std::vector<int>& joint_indices, int group, float tolerance)
{
  if (!hasCurrentGoal())
    return true;
  const std::vector<float> current = currentAnglesSnapshot();
  std::vector<float> target;
  setTargetValues(point, joint_indices, group, current, target, true);
  return equalJointFloats(current, target, tolerance, true);
}

// `target_angles` must hold a value for each joint of the layout, in layout order. Any other
// length gives false while a goal is held.
bool MotionPlaybackServer::currentTargetReached(const std::vector<float>& target_angles, float tolerance)
{
  if (!hasCurrentGoal())
    return true;
  const std::vector<float> current = currentAnglesSnapshot();
  return equalJointFloats(current, target_angles, tolerance, true);
}

// The caller must not hold goalLock, because cappedStateAndEndpoint takes it and a boost::mutex
// cannot be locked twice by one thread. If no target can be built, the result is angle 0 and joint
// -1.
void MotionPlaybackServer::maxEndpointDiff(float& maxAngle, int& maxJoint, const trajectory_msgs::JointTrajectory& traj,
                                           const std::vector<int>& joint_indices, int group)
{
  std::vector<float> current;
  std::vector<float> target;
  cappedStateAndEndpoint(traj, false, joint_indices, group, current, target);
  maxAngle = 0;
  maxJoint = -1;
  maxAngleDiff(current, target, maxAngle, maxJoint);
}

void MotionPlaybackServer::cappedStateAndEndpoint(const trajectory_msgs::JointTrajectory& traj, bool first,
                                                  const std::vector<int>& joint_indices, int group,
                                                  std::vector<float>& current, std::vector<float>& target)
{
  // The snapshot is taken before goalLock, so valueLock and goalLock are not held together here.
  current = currentAnglesSnapshot();
  target.clear();
  {
    boost::mutex::scoped_lock lock(goalLock);
    if (traj.points.empty())
      ROS_ERROR("No current trajectory points!");
    else
      setTargetValues(first ? traj.points.front() : traj.points.back(), joint_indices, group, current, target, true);
  }
  MF::capToPI(current);
  MF::capToPI(target);
}

// Compares the robot with the last point of the stored goal. This still works after the goal has
// ended, because releaseEndedGoal keeps that point and leaves the indices and the group in place.
bool MotionPlaybackServer::trajectoryFinished(float tolerance)
{
  std::vector<float> current = currentAnglesSnapshot();
  std::vector<float> target;
  {
    // Points, indices and group belong together and are replaced together under this lock. Read
    // without it, the points of one goal could be paired with the indices of another.
    boost::mutex::scoped_lock lock(goalLock);
    if (current_traj.points.empty())
      ROS_ERROR("No current trajectory points!");
    else
      setTargetValues(current_traj.points.back(), current_traj_idx, current_traj_group, current, target, true);
  }
  MF::capToPI(current);
  MF::capToPI(target);
  return equalJointFloats(current, target, tolerance, true);
}

// True when no joint is apart, which firstJointApart reports by returning the size. Two empty
// vectors count as equal.
bool MotionPlaybackServer::equalJointFloats(const std::vector<float>& first, const std::vector<float>& second,
                                            float tolerance, bool useMinFingers)
{
  if (first.size() != second.size())
  {
    ROS_ERROR("Inconsistency, containers are different size! %lu %lu", first.size(), second.size());
    return false;
  }
  return firstJointApart(first, second, tolerance, useMinFingers, 0) == first.size();
}

// Returns the first index at or after `from` whose distance exceeds the tolerance, or the shorter
// size if there is none. A distance equal to the tolerance is not apart.
size_t MotionPlaybackServer::firstJointApart(const std::vector<float>& first, const std::vector<float>& second,
                                             float tolerance, bool useMinFingers, size_t from) const
{
  const size_t numArm = joints.numArmJoints();
  const size_t m = std::min(first.size(), second.size());
  for (size_t i = from; i < m; ++i)
  {
    float tol = tolerance;
    // Expects full vectors, where entries from `numArm` on are gripper joints. For those the
    // minimum can only widen the tolerance, never narrow it.
    if (useMinFingers && i >= numArm)
      tol = std::max(tolerance, FINGER_MIN_TOLERANCE);
    if (std::fabs(MF::angleDistance(first[i], second[i])) > tol)
      return i;
  }
  return m;
}

std::vector<std::string> MotionPlaybackServer::jointsApart(const std::vector<float>& first,
                                                           const std::vector<float>& second, float tolerance,
                                                           bool useMinFingers) const
{
  std::vector<std::string> names;
  joints.getJointNames(names, true, "");
  std::vector<std::string> apart;
  const size_t m = std::min(first.size(), second.size());
  // Each search resumes just behind the last hit, so every joint is tested once. The loop ends
  // when the search returns `m`. An entry beyond the known names is listed by its number.
  for (size_t i = firstJointApart(first, second, tolerance, useMinFingers, 0); i < m;
       i = firstJointApart(first, second, tolerance, useMinFingers, i + 1))
    apart.push_back(i < names.size() ? names[i] : std::to_string(i));
  return apart;
}

void MotionPlaybackServer::maxAngleDiff(const std::vector<float>& first, const std::vector<float>& second,
                                        float& maxVal, int& idx)
{
  maxVal = 0;
  idx = -1;
  const size_t m = std::min(first.size(), second.size());
  for (size_t i = 0; i < m; ++i)
  {
    const float d = std::fabs(MF::angleDistance(first[i], second[i]));
    // The test for idx < 0 takes the first pair whatever its distance, so identical vectors give
    // index 0 and not -1. On a tie the lower index stays. Only empty input leaves -1.
    if (idx < 0 || d > maxVal)
    {
      maxVal = d;
      idx = i;
    }
  }
}

// The comparison is strict, so tolerance 0 is false even for equal values, and there is no
// wrapping of angles as in firstJointApart.
bool MotionPlaybackServer::equalFlt(float first, float second, float tolerance)
{
  return std::fabs(first - second) < tolerance;
}

// t = 0 gives `first` and t = 1 gives `second`: from 2 to 4 with t = 0.25 the result is 2.5.
// Values of t outside 0 to 1 extrapolate. `result` must not be one of the inputs, since it is
// cleared before they are read.
bool MotionPlaybackServer::interpolate(const std::vector<float>& first, const std::vector<float>& second, float t,
                                       std::vector<float>& result)
{
  if (first.size() != second.size())
  {
    ROS_ERROR("Can't interpolate vectors of different size");
    return false;
  }
  result.clear();
  for (size_t i = 0; i < first.size(); ++i)
    result.push_back(first[i] * (1.0 - t) + second[i] * t);
  return true;
}

}  // namespace motion_playback
