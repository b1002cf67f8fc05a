/*
 * Serves FollowJointTrajectory goals with one play thread. A goal arrives in actionCallback(), is
 * checked and rewritten by prepareGoal(), stored as the current goal and handed to a new thread,
 * whose player writes the joint targets and reports its end through setExecutionFinished().
 * Callers create the server with CreateFromParameters(); the constructor alone leaves it deaf
 * until initServer() succeeds. Locks nest in the order goalCallbackLock, playThreadLock, goalLock.
 * The player takes goalLock, so its thread is joined only while goalLock is free; valueLock, the
 * caller's mutex, covers the target and current joint values.
 */
#include "motion_playback/MotionPlaybackServer.h"

#include "ServerCommon.h"

#include <boost/bind/bind.hpp>
#include <ros/ros.h>

#include <cmath>
#include <set>
#include <sstream>
#include <utility>

namespace motion_playback
{

using internal::formatted;
using internal::MF;
using internal::resultOf;
typedef control_msgs::FollowJointTrajectoryResult Result;

namespace
{

/// The reason recorded for a failed goal, or for a player that recorded none the line that says it failed.
const Result& failureOrDefault(Result& recorded)
{
  // SUCCESSFUL is the code a new Result holds, so here it means that no reason was recorded. The
  // default text is written into the caller's object, and the returned reference is valid only
  // while the caller holds the lock that covers it.
  if (recorded.error_code == Result::SUCCESSFUL)
    recorded = resultOf(Result::GOAL_TOLERANCE_VIOLATED, "Playing the trajectory has failed.");
  return recorded;
}

}  // namespace

// Reads the joint layout from its own namespace first and then goes through the overload below. A
// null pointer comes back if either step fails, so callers have to test the result.
MotionPlaybackServerPtr MotionPlaybackServer::CreateFromParameters(const std::string& trajectoryROSNamespace,
                                                                   const std::string& armNamesROSNamespace,
                                                                   std::vector<float>& targetPos,
                                                                   std::vector<float>& targetVel,
                                                                   std::vector<float>& currentAngles,
                                                                   std::vector<float>& currentVels,
                                                                   boost::mutex& lock)
{
  limb_layout_registry::LimbLayoutRegistry armNames(armNamesROSNamespace, false);
  // A negative return is the registry's failure; nothing has been constructed yet, so there is
  // nothing to undo.
  if (armNames.loadParameters(true, false) < 0)
  {
    ROS_ERROR_STREAM("Could not load arm components parameters from ROS parameter server, namespace "
                     << armNamesROSNamespace);
    return MotionPlaybackServerPtr();
  }
  return CreateFromParameters(trajectoryROSNamespace, armNames, targetPos, targetVel, currentAngles, currentVels,
                              lock);
}

// Builds the server, then starts it. The vectors are sized before the constructor sees them,
// because initServer() refuses current values of the wrong size.
MotionPlaybackServerPtr MotionPlaybackServer::CreateFromParameters(
    const std::string& trajectoryROSNamespace, const limb_layout_registry::LimbLayoutRegistry& armNames,
    std::vector<float>& targetPos, std::vector<float>& targetVel, std::vector<float>& currentAngles,
    std::vector<float>& currentVels, boost::mutex& lock)
{
  std::string actionTopic;
  double goalTolerance, intermediateTolerance, safetyLimit, exceedDurationWaitFactor;
  bool positionMode, onlineControl;
  std::vector<float> maxVel;
  if (!InitFromROSParameters(trajectoryROSNamespace, armNames, actionTopic, goalTolerance, intermediateTolerance,
                             safetyLimit, positionMode, onlineControl, exceedDurationWaitFactor, maxVel, targetPos,
                             targetVel, currentAngles, currentVels))
  {
    ROS_ERROR_STREAM("Could not read parameters from namespace " << trajectoryROSNamespace);
    return MotionPlaybackServerPtr();
  }

  // The pointer gets destroy() as its deleter, so each way out of this function from here on stops
  // the server before freeing it. That includes a failed initServer(): the local pointer goes, and
  // stopServing() still calls shutdownImpl(), which must therefore cope with an initImpl() that
  // failed or never ran.
  MotionPlaybackServerPtr server(
      new MotionPlaybackServer(armNames, actionTopic, targetPos, targetVel, currentAngles, currentVels, lock,
                               positionMode, maxVel, static_cast<float>(safetyLimit),
                               static_cast<float>(goalTolerance), true, onlineControl,
                               static_cast<float>(intermediateTolerance), exceedDurationWaitFactor),
      &MotionPlaybackServer::destroy);
  if (!server->initServer())
  {
    ROS_ERROR("Error initializing joint trajectory action server");
    return MotionPlaybackServerPtr();
  }
  ROS_INFO("Joint trajectory action server running.");
  return server;
}

// getParam leaves its argument untouched when the parameter is missing, so the default topic
// survives. The other parameters read in InitFromROSParameters() rely on the same behaviour.
std::string MotionPlaybackServer::ActionTopicFromParameters(const std::string& trajectoryROSNamespace)
{
  std::string topic = "/motion_playback";
  ros::NodeHandle(trajectoryROSNamespace).getParam("action_topic", topic);
  return topic;
}

// Fills all outputs from the parameter server, with a default for each missing value, so a missing
// parameter is not a failure. The per-joint vectors get the length of the registry's name list,
// which has to equal numTotalJoints() or initServer() refuses to start.
bool MotionPlaybackServer::InitFromROSParameters(
    const std::string& trajectoryROSNamespace, const limb_layout_registry::LimbLayoutRegistry& armNames,
    std::string& joint_trajectory_action_topic, double& goal_angles_tolerance,
    double& intermediateTrajectoryAnglesTolerance, double& angles_safety_limit, bool& trajectory_position_mode,
    bool& useOnlineVelocityControl, double& exceed_duration_wait_factor, std::vector<float>& maxVel,
    std::vector<float>& targetPos, std::vector<float>& targetVel, std::vector<float>& currentAngles,
    std::vector<float>& currentVels)
{
  ros::NodeHandle node(trajectoryROSNamespace);
  ROS_INFO_STREAM("Reading joint trajectory parameters from namespace " << trajectoryROSNamespace);

  joint_trajectory_action_topic = ActionTopicFromParameters(trajectoryROSNamespace);
  ROS_INFO("Joint trajectory action topic name: <%s>", joint_trajectory_action_topic.c_str());

  goal_angles_tolerance = 0.01;
  node.getParam("goal_angles_tolerance", goal_angles_tolerance);
  ROS_INFO("Goal angles tolerance: <%f>", goal_angles_tolerance);

  // Has to follow the reading of goal_angles_tolerance, from which the default is taken: a
  // configured goal tolerance of 0.05 gives 0.1 here unless the intermediate one is set as well.
  intermediateTrajectoryAnglesTolerance = 2 * goal_angles_tolerance;
  node.getParam("goal_angles_intermediate_tolerance", intermediateTrajectoryAnglesTolerance);
  ROS_INFO("Intermediate goal angles tolerance: <%f>", intermediateTrajectoryAnglesTolerance);

  // The default of -1 means no limit. The constructor switches the distance check on only for
  // values above 0, and prepareGoal() measures the start of a trajectory against GOAL_TOLERANCE
  // while the limit is negative.
  angles_safety_limit = -1;
  node.getParam("angle_safety_limit", angles_safety_limit);
  ROS_INFO("Trajectory goal angles safety limit: <%lf>", angles_safety_limit);

  trajectory_position_mode = true;
  node.getParam("use_angle_poses", trajectory_position_mode);
  ROS_INFO("Using trajectory position mode: <%i>", trajectory_position_mode);

  useOnlineVelocityControl = false;
  node.getParam("use_online_control", useOnlineVelocityControl);
  ROS_INFO("Using online control: <%i>", useOnlineVelocityControl);

  exceed_duration_wait_factor = DEFAULT_EXCEED_DURATION_WAIT_FACTOR;
  node.getParam("exceed_duration_wait_factor", exceed_duration_wait_factor);
  ROS_INFO("Exceed duration wait factor: <%f>", exceed_duration_wait_factor);

  std::vector<std::string> names;
  armNames.getJointNames(names, true, "");
  // Each joint starts with 0.1, and the loop replaces it only where the registry knows a maximum.
  // The order is that of names, so index i means the same joint in both vectors.
  maxVel.assign(names.size(), 0.1);
  for (size_t i = 0; i < names.size(); ++i)
  {
    float maxForce, maxVelocity;
    if (armNames.GetMaxVals(names[i], maxForce, maxVelocity))
    {
      ROS_INFO_STREAM("Max velocity for joint " << names[i] << " specified as " << maxVelocity);
      maxVel[i] = maxVelocity;
    }
    else
    {
      ROS_WARN_STREAM("Max velocity for joint " << names[i]
                                                << " is not specified in component parameters. Using default.");
    }
  }

  // resize() keeps values that are already there and zero-fills only the added entries. The
  // current vectors have to be sized here, since initServer() resizes the targets but merely
  // checks the current ones.
  targetPos.resize(names.size(), 0);
  targetVel.resize(names.size(), 0);
  currentAngles.resize(names.size(), 0);
  currentVels.resize(names.size(), 0);
  return true;
}

// Only stores the settings and builds an action server that is not started. valueLock refers to
// the caller's mutex, as a boost::mutex cannot be copied, so that mutex has to outlive the server.
MotionPlaybackServer::MotionPlaybackServer(const limb_layout_registry::LimbLayoutRegistry& _joints,
                                           std::string& action_topic_name, std::vector<float>& _targetPos,
                                           std::vector<float>& _targetVel, std::vector<float>& _currentAngles,
                                           std::vector<float>& _currentVels, boost::mutex& _lock, bool _positionMode,
                                           std::vector<float>& _maxVelocities, float _armAngleSafetyLimit,
                                           float goalTolerance, bool _simplifyTrajectoryVelocities,
                                           bool _useOnlineVelocityControl, float interGoalTolerance,
                                           double _exceedDurationWaitFactor)
  : joints(_joints)
  , TRAJECTORY_PLAY_FACTOR(1.0)
  , playThread(nullptr)
  , GOAL_TOLERANCE(goalTolerance)
  , INTER_GOAL_TOLERANCE(interGoalTolerance)
  , ANGLE_SAFETY_LIMIT(_armAngleSafetyLimit)
  , maxVelocities(_maxVelocities)
  , useOnlineVelocityControl(_useOnlineVelocityControl)
  , has_goal(false)
  , executionIsFinished(false)
  , executionSuccessful(false)
  , current_traj_group(-1)
  , valueLock(_lock)
  , targetPos(_targetPos)
  , targetVel(_targetVel)
  , current_joint_angles(_currentAngles)
  , current_joint_vels(_currentVels)
  , action_server(nullptr)
  , positionMode(_positionMode)
  , enableMaxAngleDistSafety(_armAngleSafetyLimit > 0)
  , initialized(false)
  , simplifyTrajectoryVelocities(_simplifyTrajectoryVelocities)
  , exceedDurationWaitFactor(_exceedDurationWaitFactor)
  , stopping(false)
{
  // Below 1 every goal would end before its last point is due.
  if (!(exceedDurationWaitFactor >= 1) || !std::isfinite(exceedDurationWaitFactor))
  {
    // The test above is written as a negation so that NaN, for which each comparison is false,
    // ends up here too; infinity is caught by isfinite(). The warning comes before the assignment
    // because it prints the refused value.
    ROS_WARN("Exceed duration wait factor %f is not a number of at least 1, using %f", exceedDurationWaitFactor,
             DEFAULT_EXCEED_DURATION_WAIT_FACTOR);
    exceedDurationWaitFactor = DEFAULT_EXCEED_DURATION_WAIT_FACTOR;
  }
  // actionlib reads its queue sizes below the action's name.
  const ros::NodeHandle actionNode(ros::NodeHandle(""), action_topic_name);
  // Written only where no value exists, so a queue size configured by the user wins. The
  // parameters have to be in place before initServer() starts the action server.
  for (const char* key : {"actionlib_server_sub_queue_size", "actionlib_server_pub_queue_size"})
    if (!actionNode.hasParam(key))
      actionNode.setParam(key, ACTION_QUEUE_SIZE);
  // The last argument keeps the server from starting by itself. The callbacks are bound to this
  // object while its constructor still runs, so no goal may come in before initServer() calls
  // start().
  action_server = new StoppingActionServer<control_msgs::FollowJointTrajectoryAction>(
      ros::NodeHandle(""), action_topic_name,
      boost::bind(&MotionPlaybackServer::actionCallback, this, boost::placeholders::_1),
      boost::bind(&MotionPlaybackServer::cancelCallback, this, boost::placeholders::_1), false);
}

MotionPlaybackServer::~MotionPlaybackServer()
{
  stopServing();
}

// Deleter of the pointers that CreateFromParameters() hands out. The threads end while the object
// is still whole; the destructor's own stopServing() then finds action_server and playThread null
// and has nothing left to stop.
void MotionPlaybackServer::destroy(MotionPlaybackServer* server)
{
  server->stopServing();
  delete server;
}

// Ends serving in a fixed order: no new goals, no more reports, action server gone, play thread
// joined. May be called repeatedly, because the pointers are set to null once their objects are
// deleted.
void MotionPlaybackServer::stopServing()
{
  // Set before anything waits, because sleepFor() polls it: a player in a long sleep leaves it
  // within about one SLEEP_SLICE, and the join at the end is not held up for the rest of a
  // trajectory segment.
  stopping = true;
  {
    // Goals that still arrive are rejected; none is accepted from now on.
    boost::mutex::scoped_lock serialise(goalCallbackLock);
    initialized = false;
  }
  {
    // The player reports nothing to its goal any more: the goal handle
    // would publish through the action server deleted below.
    boost::mutex::scoped_lock lock(goalLock);
    has_goal = false;
  }
  if (action_server)
  {
    // Runs while the action server still exists and before the play thread is joined, so
    // shutdownImpl() may overlap with a player that is on its way out.
    shutdownServer();
    // Returns once no goal or cancel callback runs any more, so none can start a play thread after this.
    delete action_server;
    action_server = nullptr;
  }

  // Taken only now, after the delete. Both callbacks take playThreadLock themselves, and the
  // delete waits for them, so holding the lock across it could deadlock.
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  if (playThread)
  {
    stopPlayThread();
    delete playThread;
    playThread = nullptr;
  }
}

// Checks the configuration, runs initImpl() and only then opens the server for goals. False leaves
// the action server unstarted, and the caller is expected to drop the object.
bool MotionPlaybackServer::initServer()
{
  const int n = joints.numTotalJoints();
  ROS_INFO_STREAM("Initializing trajectory action server for " << n << " joints.");

  bool sizesOK;
  {
    // The target vectors are brought to n here, but the current ones belong to whoever supplies
    // the joint state: a wrong size there is reported and refused, not repaired.
    boost::mutex::scoped_lock lock(valueLock);
    targetPos.resize(n, 0);
    targetVel.resize(n, 0);
    if (static_cast<int>(current_joint_angles.size()) != n)
      ROS_INFO_STREAM("Current values are not of size " << n);
    sizesOK = static_cast<int>(targetPos.size()) == n && static_cast<int>(targetVel.size()) == n &&
              static_cast<int>(current_joint_angles.size()) == n;
  }

  if (useOnlineVelocityControl && !simplifyTrajectoryVelocities)
  {
    ROS_ERROR("playTrajectoryOnlineControlled works only with simplified trajectory velocities");
    return false;
  }
  if (useOnlineVelocityControl && positionMode)
  {
    ROS_WARN("Can only online velocity control in velocity mode!");
    ROS_WARN("Forcing velocity mode for trajectory execution.");
    // Changed before initImpl() and start() run, so that both, and each goal after them, see the
    // mode in which the online player can work.
    positionMode = false;
  }

  if (!sizesOK)
  {
    ROS_INFO_STREAM("Current and target values are not of size " << n);
    return false;
  }
  if (static_cast<int>(maxVelocities.size()) != n)
  {
    ROS_ERROR_STREAM("Have to have " << n << " max velocities specified. Pass right array in constructor!");
    return false;
  }
  if (!initImpl())
  {
    ROS_ERROR("Could not initialize the trajectory action server");
    return false;
  }

  action_server->start();
  ROS_INFO("Action server for Joint Trajectory started. Using position mode: %i", usePositionMode());
  // Goals can arrive from start() on, but they are rejected as not initialised until this point.
  // goalCallbackLock is the lock under which actionCallback() reads the flag.
  boost::mutex::scoped_lock serialise(goalCallbackLock);
  initialized = true;
  return true;
}

void MotionPlaybackServer::shutdownServer()
{
  shutdownImpl();
}

// True only for a goal in status ACTIVE. A cancel request turns the status to PREEMPTING before
// cancelCallback() runs, so this becoming false is how the player learns of a cancel.
bool MotionPlaybackServer::goalActive()
{
  bool active = false;
  {
    boost::mutex::scoped_lock lock(goalLock);
    // has_goal is tested first because current_goal is an empty handle after releaseEndedGoal()
    // and has no status to ask for.
    active = has_goal && current_goal.getGoalStatus().status == actionlib_msgs::GoalStatus::ACTIVE;
  }
  return ros::ok() && active;
}

bool MotionPlaybackServer::hasCurrentGoal()
{
  boost::mutex::scoped_lock lock(goalLock);
  return has_goal;
}

void MotionPlaybackServer::setHasCurrentGoal(bool flag)
{
  boost::mutex::scoped_lock lock(goalLock);
  has_goal = flag;
}

// With flag false it only resets the two flags for a new run. With flag true it also closes the
// goal: success gives setSucceeded, otherwise the recorded reason goes out with setAborted. The
// player must reach this on each way out, or the client gets no result and has_goal keeps the
// server busy.
void MotionPlaybackServer::setExecutionFinished(bool flag, bool success)
{
  trajectory_msgs::JointTrajectory::_points_type released;  // goes after the lock
  boost::mutex::scoped_lock lock(goalLock);
  executionIsFinished = flag;
  executionSuccessful = success;
  if (!flag || !has_goal)
    return;
  // Only these two statuses still allow a final one. A goal that waitForExecution() has aborted on
  // its timeout is already closed and must not be closed again. A cancelled goal is PREEMPTING
  // here and, when the player reports failure, ends as aborted.
  const uint8_t status = current_goal.getGoalStatus().status;
  if (status == actionlib_msgs::GoalStatus::ACTIVE || status == actionlib_msgs::GoalStatus::PREEMPTING)
  {
    if (success)
    {
      current_goal.setSucceeded(Result(), "");
    }
    else
    {
      const Result& reason = failureOrDefault(goalFailure);
      current_goal.setAborted(reason, reason.error_string);
    }
  }
  has_goal = false;
  releaseEndedGoal(released);
}

// To be called with goalLock held. The caller declares released before taking the lock, so that
// the memory of a long trajectory is freed after the lock is gone.
void MotionPlaybackServer::releaseEndedGoal(trajectory_msgs::JointTrajectory::_points_type& released)
{
  // The handle keeps actionlib's copy of the goal alive.
  current_goal = GoalHandle();
  // The last point is all that the checks after the end (trajectoryFinished) read.
  if (current_traj.points.size() > 1)
  {
    // With 1000 points, released first gets a copy of the last one; after the swap current_traj
    // keeps that single point and released carries the 1000 out to the caller. A trajectory of one
    // point stays as it is.
    released.assign(1, current_traj.points.back());
    current_traj.points.swap(released);
  }
}

// Logs the text and returns it as a result, so the log and the client's answer read the same. It
// neither records the reason nor ends a goal; that is up to the caller.
Result MotionPlaybackServer::failure(int32_t code, const std::string& text)
{
  ROS_ERROR_STREAM(text);
  return resultOf(code, text);
}

// The first reason wins: later ones are dropped until actionCallback() clears goalFailure for the
// next goal. Players can therefore record the precise cause first and a general one after it.
void MotionPlaybackServer::recordFailure(const Result& reason)
{
  boost::mutex::scoped_lock lock(goalLock);
  if (goalFailure.error_code == Result::SUCCESSFUL)
    goalFailure = reason;
}

bool MotionPlaybackServer::checkPointCount(const trajectory_msgs::JointTrajectory& traj, Result& refusal) const
{
  if (traj.points.size() <= MAX_POINTS_PER_GOAL)
    return true;
  refusal = failure(Result::INVALID_GOAL, formatted("Trajectory has %lu points, more than the %lu a goal may have",
                                                    traj.points.size(), MAX_POINTS_PER_GOAL));
  return false;
}

// Arm and gripper joints are both accepted; a name is unknown when both lookups return a negative
// number. A repeated name would give one joint two positions per point, so a list such as a, b, a
// is refused at its third entry.
bool MotionPlaybackServer::checkJointNames(const std::vector<std::string>& names, Result& refusal) const
{
  std::set<std::string> seen;
  for (const std::string& name : names)
  {
    if (joints.armJointNumber(name) < 0 && joints.gripperJointNumber(name) < 0)
    {
      refusal = failure(Result::INVALID_JOINTS, "Joint '" + name + "' of the trajectory is not a joint of the arm");
      return false;
    }
    if (!seen.insert(name).second)
    {
      refusal = failure(Result::INVALID_JOINTS, "Joint '" + name + "' is named more than once in the trajectory");
      return false;
    }
  }
  return true;
}

// Has to run before wrapPositions(), after which the size of the original value can no longer be
// seen. An infinite position is refused here, while NaN fails the comparison and passes on.
bool MotionPlaybackServer::checkPositions(const trajectory_msgs::JointTrajectory& traj, Result& refusal) const
{
  for (size_t i = 0; i < traj.points.size(); ++i)
  {
    const std::vector<double>& positions = traj.points[i].positions;
    for (size_t j = 0; j < positions.size(); ++j)
    {
      if (!(std::fabs(positions[j]) > MAX_POSITION))  // NaN is the start and path checks' to refuse
        continue;
      // The message can be formed even if a point carries more positions than there are joint
      // names: the index then stands in for the name.
      const std::string joint = j < traj.joint_names.size() ? traj.joint_names[j] : std::to_string(j);
      refusal = failure(Result::INVALID_GOAL,
                        formatted("Position %g of joint '%s' at trajectory point %lu is beyond +-%g rad, where its "
                                  "angle cannot be held to the goal tolerance",
                                  positions[j], joint.c_str(), i, MAX_POSITION));
      return false;
    }
  }
  return true;
}

void MotionPlaybackServer::wrapPositions(trajectory_msgs::JointTrajectory& traj)
{
  for (trajectory_msgs::JointTrajectoryPoint& point : traj.points)
    for (double& position : point.positions)
      position = MF::capToPI(position);
}

// Reads both flags under one lock, so that success belongs to the same run as the returned flag.
// While that flag is false, success says nothing about the outcome.
bool MotionPlaybackServer::executionFinished(bool& success)
{
  boost::mutex::scoped_lock lock(goalLock);
  success = executionSuccessful;
  return executionIsFinished;
}

// Turns a received trajectory into one that a player can run, changing traj in place. The steps
// build on each other: names are known and unique before they are mapped to indices, and the
// comparison with the robot's state sees the adapted angles. On false, refusal holds the reason,
// and joint_indices and group must not be used.
bool MotionPlaybackServer::prepareGoal(trajectory_msgs::JointTrajectory& traj, std::vector<int>& joint_indices,
                                       int& group, Result& refusal)
{
  // The online player takes points.back() without a test of its own and relies on this refusal.
  if (traj.points.empty())
  {
    refusal = failure(Result::INVALID_GOAL, "Empty trajectory");
    return false;
  }
  if (!checkJointNames(traj.joint_names, refusal) || !checkPositions(traj, refusal))
    return false;
  wrapPositions(traj);

  group = joints.getJointIndices(traj.joint_names, joint_indices);
  if (group < 0)
  {
    refusal = failure(Result::INVALID_JOINTS, "Not all joints specified in trajectory, so trajectory not eligible");
    return false;
  }

  adaptTrajectoryAngles(traj, 0.02, 0.01);

  // Skipped in position mode, where the simple player writes no velocity targets. In velocity mode
  // a trajectory that cannot be simplified is refused and printed whole to the log.
  if (!usePositionMode() && simplifyTrajectoryVelocities && !adaptTrajectoryVelocitiesToLinear(traj, joint_indices))
  {
    refusal = failure(Result::INVALID_GOAL, "Could not simplify trajectory velocities to linear velocities");
    std::stringstream text;
    text << traj;
    ROS_INFO_STREAM(text.str());
    return false;
  }

  if (!checkTrajectory(traj, joint_indices, group))
  {
    refusal = failure(Result::INVALID_GOAL, "Trajectory not eligible from current robot state");
    return false;
  }

  // A limit of 0.2 lets the trajectory start up to 0.2 away from the current state; with the
  // default limit of -1 and a goal tolerance of 0.01, only 0.01 is left.
  const float startTolerance = ANGLE_SAFETY_LIMIT >= 0 ? ANGLE_SAFETY_LIMIT : GOAL_TOLERANCE;
  if (!atTrajectoryStart(traj, joint_indices, group, startTolerance))
  {
    refusal = failure(Result::INVALID_GOAL,
                      "Can only accept trajectoryies that start at the current state of the robot");
    return false;
  }
  return true;
}

// Either rejects the goal, leaving the current one untouched, or accepts it and starts its play
// thread. It returns without waiting for the trajectory to be played.
void MotionPlaybackServer::actionCallback(GoalHandle goal)
{
  // One goal callback at a time, so that the busy test still holds at the acceptance.
  boost::mutex::scoped_lock serialise(goalCallbackLock);

  Result refusal;
  if (!initialized)
    refusal = failure(Result::INVALID_GOAL, "Action server not initialised, can't accept goal");
  else if (hasCurrentGoal())
    refusal = failure(Result::INVALID_GOAL, "Currently executing a trajectory, can't accept another one");
  if (refusal.error_code != Result::SUCCESSFUL)
  {
    goal.setRejected(refusal, refusal.error_string);
    return;
  }

  const trajectory_msgs::JointTrajectory& received = goal.getGoal()->trajectory;
  ROS_INFO("Received joint trajectory goal, trajectory size %lu", received.points.size());
  // Before the copy: a goal's size is bounded before anything is done per point.
  if (!checkPointCount(received, refusal))
  {
    goal.setRejected(refusal, refusal.error_string);
    return;
  }
  // A copy, since prepareGoal() rewrites the trajectory while the message inside the goal is
  // shared and const.
  trajectory_msgs::JointTrajectory traj = received;

  std::vector<int> joint_indices;
  int group = -1;
  if (!prepareGoal(traj, joint_indices, group, refusal))
  {
    goal.setRejected(refusal, refusal.error_string);
    return;
  }

  ROS_INFO("Trajectory is eligible for execution, goal accepted");
  // Held from the acceptance to the thread start, so that a cancel of the previous goal, which
  // holds it while it joins and releases that goal, cannot release this one.
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  // Copied before goalLock is taken, so that only cheap swaps happen under it. After the swap
  // these two hold the previous goal's data, which is freed when the function returns.
  trajectory_msgs::JointTrajectory stored = traj;
  std::vector<int> storedIndices = joint_indices;
  {
    boost::mutex::scoped_lock lock(goalLock);
    current_goal = goal;
    // Kept apart from the handle, because releaseEndedGoal() empties current_goal while
    // cancelCallback() still needs an id to compare with.
    currentGoalId = goal.getGoalID().id;
    current_goal.setAccepted("");
    has_goal = true;
    std::swap(current_traj, stored);
    std::swap(current_traj_idx, storedIndices);
    current_traj_group = group;
    goalFailure = Result();
  }

  // Has to come before the thread starts. Later, it could wipe out the end that a quick player has
  // already reported; left out, waitForExecution() could take the previous goal's end for this
  // one's.
  setExecutionFinished(false, false);

  // False means that no thread was started, so no player will ever close the goal. It is aborted
  // here instead, with the reason that recordFailure() has kept, and the server is free again.
  if (!playTrajectoryImplementation(traj, joint_indices, group))
  {
    ROS_INFO("Playing the trajectory has failed.");
    trajectory_msgs::JointTrajectory::_points_type released;  // goes after the lock
    boost::mutex::scoped_lock lock(goalLock);
    if (has_goal)
    {
      const Result& reason = failureOrDefault(goalFailure);
      current_goal.setAborted(reason, reason.error_string);
      has_goal = false;
      releaseEndedGoal(released);
    }
  }
}

// Does not close the goal itself. The player sees goalActive() turn false, stops and reports the
// end, and abortExecution() waits for that, so this callback can block until the player has wound
// down.
void MotionPlaybackServer::cancelCallback(GoalHandle goal)
{
  ROS_INFO("MotionPlaybackServer: Received action cancel request");

  // No goal can be accepted between the comparison and the release of the held goal.
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  bool isCurrent;
  {
    boost::mutex::scoped_lock lock(goalLock);
    isCurrent = goal.getGoalID().id == currentGoalId;
  }

  if (isCurrent)
    abortExecution();
  else
    ROS_ERROR("This goal is not currently being executed in this server");
}

// Makes sure that at most one player exists: an earlier thread is joined and deleted before the
// new one starts, as two would overwrite each other's targets. playThreadLock is recursive, so
// actionCallback() may already hold it.
bool MotionPlaybackServer::playTrajectoryImplementation(const trajectory_msgs::JointTrajectory& traj,
                                                        const std::vector<int>& joint_indices, int group)
{
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  if (playThread)
  {
    stopPlayThread();
    delete playThread;
    playThread = nullptr;
  }

  // The thread object lives until the next goal; the player moves the
  // trajectory out of it, so that its points go when the player returns.
  const boost::shared_ptr<trajectory_msgs::JointTrajectory> handedOver(new trajectory_msgs::JointTrajectory(traj));
  try
  {
    // The indices and the group are captured by value, since the caller's variables are gone long
    // before the player ends. The object itself is captured by pointer, which is why stopServing()
    // joins the thread before the members go.
    playThread = new boost::thread([this, handedOver, joint_indices, group] {
      trajectory_msgs::JointTrajectory own;
      std::swap(own, *handedOver);
    if (useOnlineVelocityControl)
        playTrajectoryOnlineControlled(std::move(own), joint_indices, group, INTER_GOAL_TOLERANCE, 0.0f);
    else
        playTrajectorySimple(std::move(own), joint_indices, group);
    });
  }
  catch (const boost::thread_resource_error& error)
  {
    // playThread is still null here, because the exception left the new expression before the
    // assignment. The reason is recorded for actionCallback(), which aborts the goal with it.
    recordFailure(failure(Result::INVALID_GOAL, formatted("Could not start the play thread: %s", error.what())));
    return false;
  }
  return true;
}

// Call with playThreadLock held and goalLock free, because the player needs goalLock to finish.
// interrupt() acts only at Boost's interruption points; the player's own waits watch goalActive()
// and stopping.
void MotionPlaybackServer::stopPlayThread()
{
  if (!playThread)
    return;
  playThread->interrupt();
  playThread->join();
}

// Joins before clearing has_goal. The other way round, setExecutionFinished() would find no goal
// and return early, and a cancelled goal would never get its result.
void MotionPlaybackServer::abortExecution()
{
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  stopPlayThread();
  boost::mutex::scoped_lock lock(goalLock);
  has_goal = false;
}

void MotionPlaybackServer::joinExecutionThread()
{
  boost::recursive_mutex::scoped_lock threadLock(playThreadLock);
  if (playThread)
    playThread->join();
}

// Blocks the caller until the goal ends. Returns 1 when the arm is at the last point, 0 when the
// goal is gone, was closed elsewhere or ROS is shutting down, and -1 on timeout or error. A
// timeout of 0 or less waits without limit.
int MotionPlaybackServer::waitForExecution(float timeout_secs)
{
  ROS_INFO("Waiting for execution of trajectory.");
  float waited = 0;
  const float step = 0.2;
  while (true)
  {
    // waited grows by the nominal step and not by the clock: with a timeout of 0.5 the looks
    // happen at 0, 0.2 and 0.4, and the one at 0.6 gives up.
    if (timeout_secs > 0 && waited > timeout_secs)
    {
      const Result timedOut = resultOf(
          Result::GOAL_TOLERANCE_VIOLATED,
          formatted("Timeout reached waiting for joint trajectory action to finish. Waited %f secs (maximum %f)",
                    waited, timeout_secs));
      ROS_WARN_STREAM(timedOut.error_string);
      {
        boost::mutex::scoped_lock lock(goalLock);
        if (has_goal)
          current_goal.setAborted(timedOut, timedOut.error_string);
      }
      abortExecution();
      return -1;
    }

    bool givenUp, held;
    {
      boost::mutex::scoped_lock lock(goalLock);
      held = has_goal;
      // 0 is a mere filler when no goal is held; givenUp tests held first, so it is not mistaken
      // for a real status.
      const uint8_t status = held ? current_goal.getGoalStatus().status : 0;
      givenUp = held && (status == actionlib_msgs::GoalStatus::PREEMPTED ||
                         status == actionlib_msgs::GoalStatus::ABORTED || status == actionlib_msgs::GoalStatus::LOST);
    }
    if (givenUp || !ros::ok() || !held)
    {
      ROS_INFO("FollowJointTrajectoryAction: Preempted");
      return 0;
    }

    // Being at the last point ends the wait at once, whether or not the player has reported its
    // end.
    if (trajectoryFinished(GOAL_TOLERANCE))
    {
      ROS_INFO("WaitForExecution: Trajectory finished.");
      return 1;
    }

    bool success;
    if (!executionFinished(success))
    {
      sleepFor(step);
      waited += step;
      continue;
    }

    bool error = !success;
    Result notAtTarget;
    if (success && !trajectoryFinished(GOAL_TOLERANCE))
    {
      float maxAngle;
      int maxJoint;
      trajectory_msgs::JointTrajectory traj;
      std::vector<int> idx;
      int group;
      {
        // The trajectory, its indices and its group are copied under one lock so that they belong
        // to the same goal; the distance is then worked out without holding up the player.
        boost::mutex::scoped_lock lock(goalLock);
        traj = current_traj;
        idx = current_traj_idx;
        group = current_traj_group;
      }
      maxEndpointDiff(maxAngle, maxJoint, traj, idx, group);
      notAtTarget = resultOf(
          Result::GOAL_TOLERANCE_VIOLATED,
          formatted("Execution finished successful, but we are not at target (max distance %f at joint %i)",
                    maxAngle, maxJoint));
      ROS_WARN_STREAM(notAtTarget.error_string);
      error = true;
    }
    else if (!success)
    {
      notAtTarget = failure(Result::GOAL_TOLERANCE_VIOLATED, "Execution was finished with an error.");
    }

    abortExecution();
    if (error)
    {
      boost::mutex::scoped_lock lock(goalLock);
      if (has_goal)
        current_goal.setAborted(notAtTarget, notAtTarget.error_string);
      has_goal = false;
      return -1;
    }
    ROS_INFO("Waiting for thread...");
    joinExecutionThread();
    ROS_INFO("Trajectory execution finsished.");
    return 1;
  }
}

}  // namespace motion_playback
