/*
 * Wraps a tf listener in a lazily created, mutex-guarded shared instance and adds static helpers
 * for poses and joint states. The pose functions pass through ensureTransform, which checks
 * availability and waits if allowed, and only then ask tf for the result, turning its exceptions
 * into a return code. equalPoses and poseDistance build on relativePose and reduce its result to a
 * distance and an angle. The joint-state helpers match joints by name through hasVal or compare
 * them by index, and allow for value arrays shorter than the name list.
 */
#include "node_toolbox/NodeToolbox.h"

#include <eigen_conversions/eigen_msg.h>
#include <numeric_toolbox/MathFunctions.h>

#include <algorithm>
#include <cmath>

namespace node_toolbox
{

NodeToolbox::NodeToolboxPtr NodeToolbox::_singleton;
// Guards _singleton. It is recursive because Singleton() calls initSingleton() while already
// holding it; a plain mutex would deadlock there.
std::recursive_mutex NodeToolbox::slock;

namespace
{

// Seconds between the checks tf makes while it waits for a transform.
const double kPollingInterval = 0.01;

// What a pose compared with itself through tf's transforms may differ by (metres, radians):
// the round trip leaves rounding errors of about 1e-16.
const double kRoundTripTolerance = 1e-9;

ros::Time lookupTime(const std_msgs::Header& a, const std_msgs::Header& b, bool useLatestTime)
{
  // With stamps 10.0 and 10.4 the flag selects 10.4; without it, time zero makes tf use the latest
  // transform it has.
  return useLatestTime ? std::max(a.stamp, b.stamp) : ros::Time(0);
}

// Relative position and rotation angle of a relative pose.
void distanceAndAngle(const geometry_msgs::Pose& relative, double& dist, double& angle)
{
  const geometry_msgs::Point& p = relative.position;
  dist = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  Eigen::Quaterniond rotation;
  tf::quaternionMsgToEigen(relative.orientation, rotation);
  // The orientation is reduced to a single angle about one axis, so the direction of that axis is
  // lost to the callers.
  angle = numeric_toolbox::MathFunctions::capToPI(Eigen::AngleAxisd(rotation).angle());
}

// Copies entry `from` of `src` to entry `to` of `dst` where both exist.
void copyValue(const std::vector<double>& src, size_t from, std::vector<double>& dst, size_t to)
{
  // Velocities and efforts may be empty although the joints are named, so an index valid for the
  // names can lie outside a value array.
  if (from < src.size() && to < dst.size())
    dst[to] = src[from];
}

// Appends entry `from` of `src` (0 when absent) to `dst` if `dst` holds one value per name so far.
void appendValue(const std::vector<double>& src, size_t from, std::vector<double>& dst, size_t namesBefore)
{
  // Values belong to names by index. With three names and an empty effort array, a pushed value
  // would land at index 0 and be read as the effort of the first joint, so such an array is left
  // alone.
  if (dst.size() == namesBefore)
    dst.push_back(from < src.size() ? src[from] : 0.0);
}

}  // namespace

// The second argument gives the listener its own thread for incoming transforms. The waits below
// block the calling thread and rely on that thread to fill the buffer meanwhile.
NodeToolbox::NodeToolbox(float cacheTime) : tf::TransformListener(ros::Duration(cacheTime), true)
{
}

void NodeToolbox::initSingleton()
{
  std::lock_guard<std::recursive_mutex> guard(slock);
  // An existing instance is kept, so repeated calls neither wait again nor discard the buffered
  // transforms.
  if (_singleton)
    return;
  _singleton.reset(new NodeToolbox(15.0f));
  // The wait uses wall time, so it also ends when a simulated clock stands still. It runs with
  // slock held, so other threads asking for the instance block until the start-up wait is over.
  if (ros::ok())
  {
    // Gives the listener time to receive transforms before its first use.
    ros::WallDuration(0.5).sleep();
  }
  else
  {
    ROS_ERROR(
        "Calling NodeToolbox::initSingleton() outside a valid ROS context. This will likely "
        "lead to problems.");
  }
}

NodeToolbox::NodeToolboxPtr NodeToolbox::Singleton()
{
  std::lock_guard<std::recursive_mutex> guard(slock);
  if (!_singleton)
  {
    ROS_WARN(
        "Calling NodeToolbox::Singleton() without having called NodeToolbox::initSingleton()"
        " before. This will incur a small wait by NodeToolbox::initSingleton() which is required"
        " to wait a bit for the tf listener to get running and avoid problems with tf "
        "transforms.");
    initSingleton();
  }
  // The caller gets its own shared_ptr copy, which keeps the listener alive even if
  // destroySingleton() runs meanwhile.
  return _singleton;
}

void NodeToolbox::destroySingleton()
{
  std::lock_guard<std::recursive_mutex> guard(slock);
  // Only this reference is dropped. A later Singleton() call builds a new listener with an empty
  // buffer, even while older copies still live.
  _singleton.reset();
}

bool NodeToolbox::canGetTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                                  bool printError) const
{
  if (frameA.empty() || frameB.empty())
  {
    if (printError)
      ROS_ERROR("Frame ID's must be both set");
    return false;
  }
  // Unknown frames are reported as plain unavailability, without a log line even when printError
  // is set, since a frame may still appear during a later wait.
  if (!frameExists(frameA) || !frameExists(frameB))
    return false;
  return canTransform(frameA, frameB, time);
}

bool NodeToolbox::canGetTransform(const std_msgs::Header& a, const std_msgs::Header& b, bool useLatestTime,
                                  bool printError) const
{
  return canGetTransform(a.frame_id, b.frame_id, lookupTime(a, b, useLatestTime), printError);
}

bool NodeToolbox::waitForTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                                   const float& maxWait, bool printError)
{
  if (frameA.empty() || frameB.empty())
  {
    if (printError)
      ROS_ERROR("Frame ID's must be both set");
    return false;
  }
  // Taken before the first wait, so that elapsed also counts the time spent in it.
  const ros::Time start = ros::Time::now();
  float elapsed = 0;
  std::string error;
  // The qualified name is needed because the overloads of this class hide those of the base class.
  if (!tf::TransformListener::waitForTransform(frameA, frameB, time, ros::Duration(maxWait),
                                               ros::Duration(kPollingInterval), &error))
  {
    if (printError)
      ROS_ERROR("Failed to wait for transform between frames %s and %s: tf error msg=%s", frameA.c_str(),
                frameB.c_str(), error.c_str());
    return false;
  }
  const bool limited = maxWait > 0.0001;
  while (!frameExists(frameA) || !frameExists(frameB))
  {
    ros::Duration(0.05).sleep();
    elapsed = (ros::Time::now() - start).toSec();
    if (limited && elapsed > maxWait)
      return true;
    // Only the rest of the budget is passed on: with maxWait 2.0 and 0.5 s elapsed, tf may wait
    // another 1.5 s.
    const float timeout = limited ? maxWait - elapsed : maxWait;
    if (!tf::TransformListener::waitForTransform(frameA, frameB, time, ros::Duration(timeout),
                                                 ros::Duration(kPollingInterval), &error))
    {
      if (printError)
        ROS_ERROR("Failed to wait for transform between NEW frames %s and %s: %s", frameA.c_str(), frameB.c_str(),
                  error.c_str());
      return false;
    }
  }
  return true;
}

bool NodeToolbox::waitForTransform(const std_msgs::Header& a, const std_msgs::Header& b, const float& maxWait,
                                   bool useLatestTime, bool printError)
{
  return waitForTransform(a.frame_id, b.frame_id, lookupTime(a, b, useLatestTime), maxWait, printError);
}

int NodeToolbox::ensureTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                                 float maxWaitTransform, bool printErrors, const char* unavailableText,
                                 const char* waitFailedText)
{
  // Tested before anything else, so that an empty frame id is logged once here and gives -1 even
  // when a wait is allowed.
  if (frameA.empty() || frameB.empty())
  {
    if (printErrors)
      ROS_ERROR("Frame ID's must be both set");
    return -1;
  }
  if (canGetTransform(frameA, frameB, time, printErrors))
    return 0;
  // A zero or negative wait means a single check. With an unavailable transform, 0 gives -1 at
  // once, while 2.0 leads to a wait and to -2 only if that fails.
  if (maxWaitTransform <= 0)
  {
    if (printErrors)
      ROS_ERROR("%s", unavailableText);
    return -1;
  }
  if (!waitForTransform(frameA, frameB, time, maxWaitTransform, printErrors))
  {
    if (printErrors)
      ROS_ERROR("%s", waitFailedText);
    return -2;
  }
  return 0;
}

int NodeToolbox::relativePose(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b,
                              geometry_msgs::Pose& relative, bool useLatestTime, float maxWaitTransform,
                              bool printErrors)
{
  const ros::Time time = lookupTime(a.header, b.header, useLatestTime);
  const int available = ensureTransform(a.header.frame_id, b.header.frame_id, time, maxWaitTransform, printErrors,
                                        "Could not get the transform to get the relative pose",
                                        "Could not wait for the transform");
  if (available != 0)
    return available;

  // The copy carries the chosen lookup time, because tf takes the time from the header of the pose
  // it transforms. Keeping the stamp of b would bypass the time that ensureTransform checked.
  geometry_msgs::PoseStamped bAtTime = b;
  bAtTime.header.stamp = time;
  geometry_msgs::PoseStamped bInA;
  try
  {
    tf::TransformListener::transformPose(a.header.frame_id, bAtTime, bInA);
  }
  catch (const tf::TransformException& e)
  {
    if (printErrors)
      ROS_ERROR("Could not get transform: %s", e.what());
    return -3;
  }

  Eigen::Quaterniond from, to;
  tf::quaternionMsgToEigen(a.pose.orientation, from);
  tf::quaternionMsgToEigen(bInA.pose.orientation, to);
  // Plain difference along the axes of a's frame: a at (1, 0, 0) and b at (3, 2, 0) in that frame
  // give (2, 2, 0), whatever the orientation of a. The output is first written here, after the
  // step that can throw.
  relative.position.x = bInA.pose.position.x - a.pose.position.x;
  relative.position.y = bInA.pose.position.y - a.pose.position.y;
  relative.position.z = bInA.pose.position.z - a.pose.position.z;
  tf::quaternionEigenToMsg(numeric_toolbox::MathFunctions::getRotationFromTo(from, to), relative.orientation);
  return 0;
}

int NodeToolbox::equalPoses(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b, float maxDist,
                            float maxAngle, bool useLatestTime, float maxWaitTransform, bool printErrors)
{
  geometry_msgs::Pose relative;
  const int result = relativePose(a, b, relative, useLatestTime, maxWaitTransform, printErrors);
  // Only negative codes are passed on. The 0 that relativePose returns for success must not leak
  // out, since here 0 means that the poses differ.
  if (result < 0)
    return result;
  double dist = 0, angle = 0;
  distanceAndAngle(relative, dist, angle);
  // The added tolerance lets a pose equal itself with limits of 0: a rounding error of 1e-16 stays
  // below 1e-9. The absolute value is needed because the capped angle can be negative.
  return dist <= maxDist + kRoundTripTolerance && std::fabs(angle) <= maxAngle + kRoundTripTolerance ? 1 : 0;
}

int NodeToolbox::poseDistance(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b, float& dist,
                              float& angle, bool useLatestTime, float maxWaitTransform, bool printErrors)
{
  geometry_msgs::Pose relative;
  const int result = relativePose(a, b, relative, useLatestTime, maxWaitTransform, printErrors);
  if (result < 0)
    return result;
  double distance = 0, rotation = 0;
  distanceAndAngle(relative, distance, rotation);
  // The calculation runs in double and is narrowed only here, so the outputs stay untouched when
  // relativePose fails.
  dist = static_cast<float>(distance);
  angle = static_cast<float>(rotation);
  return 0;
}

int NodeToolbox::transformPose(const geometry_msgs::PoseStamped& pose, const std::string& toFrame,
                               geometry_msgs::PoseStamped& result, float maxWaitTransform, bool printErrors)
{
  const int available = ensureTransform(pose.header.frame_id, toFrame, ros::Time(0), maxWaitTransform, printErrors,
                                        "transformPose(): Could not get the transform.",
                                        "transformPose(): Could not wait for the transform");
  if (available != 0)
    return available;
  try
  {
    // The local copy lets pose and result be the same object, as getVirtualJointState passes them,
    // and keeps result unchanged when tf throws.
    geometry_msgs::PoseStamped transformed;
    tf::TransformListener::transformPose(toFrame, pose, transformed);
    result = transformed;
  }
  catch (const tf::TransformException& e)
  {
    if (printErrors)
      ROS_ERROR("NodeToolbox::transformPose(): Could not get transform: %s", e.what());
    return -3;
  }
  return 0;
}

int NodeToolbox::getTransform(const std::string& frameA, const std::string& frameB, geometry_msgs::Pose& pose,
                              const ros::Time& time, float maxWaitTransform, bool printErrors)
{
  const int available = ensureTransform(frameA, frameB, time, maxWaitTransform, printErrors,
                                        "Could not get the transform to get the relative pose",
                                        "Could not wait for the transform");
  if (available != 0)
    return available;
  try
  {
    tf::StampedTransform transform;
    // tf takes the target frame first, so this yields the origin and axes of frameB as seen from
    // frameA. It is the call that can throw, and pose is written only after it.
    lookupTransform(frameA, frameB, time, transform);
    const tf::Vector3& origin = transform.getOrigin();
    const tf::Quaternion rotation = transform.getRotation();
    pose.position.x = origin.x();
    pose.position.y = origin.y();
    pose.position.z = origin.z();
    pose.orientation.x = rotation.x();
    pose.orientation.y = rotation.y();
    pose.orientation.z = rotation.z();
    pose.orientation.w = rotation.w();
  }
  catch (const tf::TransformException& e)
  {
    if (printErrors)
      ROS_ERROR("Could not get transform: %s", e.what());
    return -3;
  }
  return 0;
}

void NodeToolbox::applyTransform(const geometry_msgs::Pose& transform, geometry_msgs::Pose& pose)
{
  // The offset is added without rotating it by the orientation of the pose, which matches the
  // position part of relativePose: (1, 0, 0) plus (2, 2, 0) gives back (3, 2, 0).
  pose.position.x += transform.position.x;
  pose.position.y += transform.position.y;
  pose.position.z += transform.position.z;
  Eigen::Quaterniond p, t;
  tf::quaternionMsgToEigen(pose.orientation, p);
  tf::quaternionMsgToEigen(transform.orientation, t);
  // The order matters: with the transform on the right, its rotation acts about the pose's own
  // axes, not those of the surrounding frame.
  tf::quaternionEigenToMsg(p * t, pose.orientation);
}

int NodeToolbox::hasVal(const std::string& name, const std::vector<std::string>& names)
{
  const std::vector<std::string>::const_iterator it = std::find(names.begin(), names.end(), name);
  // The position is returned as a signed int so that -1 can mean absence; callers must test for it
  // before using the result as an index.
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Example: dst with joints [a, b] at [1, 2] and src with [b, c] at [5, 6] end as [a, b, c] at [1,
// 5, 6]. Existing joints keep their place and new ones follow in the order of src.
void NodeToolbox::assignJointState(const sensor_msgs::JointState& src, sensor_msgs::JointState& dst)
{
  std::vector<size_t> onlyInSource;
  for (size_t i = 0; i < src.name.size(); ++i)
  {
    const int j = hasVal(src.name[i], dst.name);
    if (j < 0)
    {
      // Appending is put off until the loop ends, so that hasVal searches only the names dst had
      // at the start. A joint that src alone names twice is therefore appended twice.
      onlyInSource.push_back(i);
      continue;
    }
    copyValue(src.position, i, dst.position, j);
    copyValue(src.velocity, i, dst.velocity, j);
    copyValue(src.effort, i, dst.effort, j);
  }
  for (const size_t i : onlyInSource)
  {
    // Must be read before the name is pushed, because appendValue compares each array with the old
    // number of names. For an empty dst it is 0, so all three arrays grow, with zeros where src
    // has no value.
    const size_t namesBefore = dst.name.size();
    dst.name.push_back(src.name[i]);
    appendValue(src.position, i, dst.position, namesBefore);
    appendValue(src.velocity, i, dst.velocity, namesBefore);
    appendValue(src.effort, i, dst.effort, namesBefore);
  }
}

bool NodeToolbox::intersectJointState(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                      sensor_msgs::JointState& out, bool keepValues, bool strict)
{
  // Starting from a full copy keeps the joint order and header of a, and without strict also the
  // joints b lacks. out must not be the same object as b, whose values are still read below.
  out = a;
  for (size_t i = 0; i < a.name.size(); ++i)
  {
    const int j = hasVal(a.name[i], b.name);
    if (j < 0)
    {
      if (strict)
      {
        ROS_ERROR_STREAM("Joint states do not have name " << a.name[i]);
        // out is already written at this point: it holds a, with the values of earlier matching
        // joints replaced unless keepValues is set.
        return false;
      }
      continue;
    }
    if (keepValues)
      continue;
    // The two indices differ on purpose: j is the place of the joint in b, i its place in a and
    // therefore in out.
    copyValue(b.position, j, out.position, i);
    copyValue(b.velocity, j, out.velocity, i);
    copyValue(b.effort, j, out.effort, i);
  }
  return true;
}

bool NodeToolbox::intersectJointStates(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                       sensor_msgs::JointState& out, bool strict)
{
  return intersectJointState(a, b, out, false, strict);
}

bool NodeToolbox::equalJointPositionsSimple(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                            float tolerance)
{
  // Names beyond the shorter list are not looked at, so two states without names compare as equal.
  for (size_t i = 0; i < a.name.size() && i < b.name.size(); ++i)
  {
    if (a.name[i] != b.name[i])
      return false;
    if (i >= a.position.size() || i >= b.position.size())
      return false;
    // A difference of exactly the tolerance still passes. Angles of 3.13 and -3.13 differ by 6.26
    // here, although they are nearly the same direction.
    if (std::fabs(a.position[i] - b.position[i]) > tolerance)
      return false;
  }
  return true;
}

int NodeToolbox::equalJointPositions(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                     float tolerance)
{
  sensor_msgs::JointState common;
  // Used only as a check that b names each joint of a; the merged state is discarded. A missing
  // joint is logged as an ERROR by that call. Joints that only b names do not lead to -2.
  if (!intersectJointState(a, b, common, true, true))
    return -2;
  if (a.position.size() != b.position.size())
    return -3;
  return equalJointPositionsSimple(a, b, tolerance) ? 1 : -1;
}

bool NodeToolbox::getJointStateAt(int idx, const trajectory_msgs::JointTrajectory& trajectory,
                                  sensor_msgs::JointState& state)
{
  // The sign is tested before the cast to the unsigned size type. An index out of range returns
  // false silently and leaves state untouched, unlike the failures below, which come after state
  // has been filled.
  if (idx < 0 || static_cast<size_t>(idx) >= trajectory.points.size())
    return false;
  const trajectory_msgs::JointTrajectoryPoint& point = trajectory.points[idx];
  // Only names and values are taken over; the header of state stays as the caller left it.
  state.name = trajectory.joint_names;
  state.position = point.positions;
  state.velocity = point.velocities;
  state.effort = point.effort;
  const size_t n = state.name.size();
  if (state.position.size() != n)
  {
    ROS_ERROR("NodeToolbox: Joint state has to have at least positions!");
    return false;
  }
  // Only a completely empty array is filled with zeros. With three joints, no velocities become
  // three zeros, while two velocities are an error below, since it would be unclear which joint
  // lacks one.
  if (state.velocity.empty())
    state.velocity.assign(n, 0.0);
  if (state.effort.empty())
    state.effort.assign(n, 0.0);
  if (state.velocity.size() != n)
  {
    ROS_ERROR("NodeToolbox: Joint state velocities have to be equal size.");
    return false;
  }
  if (state.effort.size() != n)
  {
    ROS_ERROR("NodeToolbox: Joint state efforts have to be equal size.");
    return false;
  }
  return true;
}

}  // namespace node_toolbox
