#ifndef MOTION_PLAYBACK_MOTION_PLAYBACK_SERVER_H
#define MOTION_PLAYBACK_MOTION_PLAYBACK_SERVER_H

#include <actionlib/server/action_server.h>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <motion_playback/StoppingActionServer.h>
#include <trajectory_msgs/JointTrajectory.h>

#include <atomic>
#include <string>
#include <vector>

namespace motion_playback
{

class MotionPlaybackServer;
typedef boost::shared_ptr<MotionPlaybackServer> MotionPlaybackServerPtr;

/**
 * control_msgs/FollowJointTrajectory action server for one arm with a
 * gripper. It moves nothing itself: it plays accepted goals on a thread of
 * its own into the owner's target vectors and reads the owner's current
 * joint state, all in the arm description's joint order (arm joints, then
 * gripper joints) and always under the owner's value mutex.
 *
 * Goals are decided at once, and every one gets a result (see
 * ACTION_QUEUE_SIZE): never queued, never preempted by a new goal,
 * no feedback. A goal may have at most MAX_POINTS_PER_GOAL points, and
 * names each of its joints once, each a joint of the arm description. Its
 * positions lie within +-MAX_POSITION rad, and are taken as angles: each is
 * brought into [-PI, PI] in double precision before anything narrows it to
 * float, so that a target many turns out is held as exactly as one near 0. A
 * goal whose points the arm does not reach within the wait factor times the
 * trajectory's duration (plus GOAL_END_GRACE seconds) ends aborted.
 *
 * Results carry control_msgs' error codes: SUCCESSFUL for a goal played to
 * its end; INVALID_JOINTS for a goal rejected for its joint names,
 * INVALID_GOAL for one rejected for anything else; PATH_TOLERANCE_VIOLATED
 * when an intermediate point was not reached, GOAL_TOLERANCE_VIOLATED when
 * the end was not (a cancelled goal among them). A failure's error_string
 * and status text are the ERROR (a cancel's WARN) that gave its reason.
 *
 * Locks: goalLock guards the goal fields; the owner's value mutex guards
 * the four vectors; the server never holds both at once, nor the value
 * mutex across a sleep. Goal callbacks are serialised by a lock of their
 * own, and the play thread handle by another, so that the callbacks may
 * run on several threads.
 *
 * The owner keeps the vectors and the mutex alive until the server has
 * been destroyed; destruction returns after the play thread has ended.
 */
class MotionPlaybackServer
{
public:
  typedef actionlib::ActionServer<control_msgs::FollowJointTrajectoryAction> JTActionServerT;
  typedef JTActionServerT::GoalHandle GoalHandle;
  typedef control_msgs::FollowJointTrajectoryResult Result;

  /// Goals with more points are rejected: each point is copied and checked before acceptance.
  static constexpr size_t MAX_POINTS_PER_GOAL = 100000;
  /// Goals with a position farther out are rejected: at 1e9 rad double's spacing and its 2 PI together
  /// still hold the angle to about 1e-7 rad, far below any goal tolerance.
  static constexpr double MAX_POSITION = 1e9;
  /// Seconds a goal may take beyond the wait factor times its duration, for goals of almost no duration.
  static constexpr double GOAL_END_GRACE = 2.0;
  /// The default of the parameter "exceed_duration_wait_factor".
  static constexpr double DEFAULT_EXCEED_DURATION_WAIT_FACTOR = 1.2;
  /**
   * Messages the action server's subscriptions (goals, cancels) and
   * publishers (results, statuses) keep per connection, unless the action's
   * own parameters "actionlib_server_sub_queue_size" and
   * "actionlib_server_pub_queue_size" say otherwise. actionlib's default of
   * 50 drops goals, and results, of a larger burst: their clients wait for
   * ever. Within this many every goal is answered.
   */
  static constexpr int ACTION_QUEUE_SIZE = 1000;

  /**
   * Loads the arm description from `armNamesROSNamespace`, then continues
   * as the registry form. Empty pointer on failure.
   */
  static MotionPlaybackServerPtr CreateFromParameters(const std::string& trajectoryROSNamespace,
                                                      const std::string& armNamesROSNamespace,
                                                      std::vector<float>& targetPos, std::vector<float>& targetVel,
                                                      std::vector<float>& currentAngles,
                                                      std::vector<float>& currentVels, boost::mutex& lock);

  /**
   * Reads the trajectory parameters under `trajectoryROSNamespace`, builds
   * the server and starts it. Empty pointer on failure, never a server
   * that is not started.
   */
  static MotionPlaybackServerPtr CreateFromParameters(const std::string& trajectoryROSNamespace,
                                                      const limb_layout_registry::LimbLayoutRegistry& armNames,
                                                      std::vector<float>& targetPos, std::vector<float>& targetVel,
                                                      std::vector<float>& currentAngles,
                                                      std::vector<float>& currentVels, boost::mutex& lock);

  /// The action name, as the parameter "action_topic" under `trajectoryROSNamespace` gives it (default
  /// "/motion_playback"); the server resolves it in the node's namespace.
  static std::string ActionTopicFromParameters(const std::string& trajectoryROSNamespace);

  /// Fills the out-arguments from ROS parameters (defaults where unset) and sizes the vectors.
  static bool InitFromROSParameters(const std::string& trajectoryROSNamespace,
                                    const limb_layout_registry::LimbLayoutRegistry& armNames,
                                    std::string& joint_trajectory_action_topic, double& goal_angles_tolerance,
                                    double& intermediateTrajectoryAnglesTolerance, double& angles_safety_limit,
                                    bool& trajectory_position_mode, bool& useOnlineVelocityControl,
                                    double& exceed_duration_wait_factor, std::vector<float>& maxVel,
                                    std::vector<float>& targetPos, std::vector<float>& targetVel,
                                    std::vector<float>& currentAngles, std::vector<float>& currentVels);

  /**
   * Stores the settings and creates the action server, not yet started.
   * `exceedDurationWaitFactor`: a goal is given that many times its
   * trajectory's duration to reach its points (a factor below 1 or not a
   * number is replaced by the default, with a warning).
   */
  MotionPlaybackServer(const limb_layout_registry::LimbLayoutRegistry& _joints, std::string& action_topic_name,
                       std::vector<float>& _targetPos, std::vector<float>& _targetVel,
                       std::vector<float>& _currentAngles, std::vector<float>& _currentVels, boost::mutex& _lock,
                       bool _positionMode, std::vector<float>& _maxVelocities, float _armAngleSafetyLimit,
                       float goalTolerance, bool _simplifyTrajectoryVelocities, bool _useOnlineVelocityControl,
                       float interGoalTolerance, double exceedDurationWaitFactor = DEFAULT_EXCEED_DURATION_WAIT_FACTOR);

  /// Stops serving (see stopServing()); touches the owner's vectors no more afterwards.
  virtual ~MotionPlaybackServer();

  MotionPlaybackServer(const MotionPlaybackServer&) = delete;
  MotionPlaybackServer& operator=(const MotionPlaybackServer&) = delete;

  /**
   * Validates the configuration and starts the action server. Refuses, with
   * an ERROR, a configuration that the players cannot serve: online control
   * without simplified trajectory velocities.
   */
  bool initServer();

  void shutdownServer();

  /// True when targets are positions, false in velocity mode.
  bool usePositionMode() const
  {
    return positionMode;
  }

  /// ROS runs, a goal is held and its status is ACTIVE.
  bool goalActive();

  bool hasCurrentGoal();

  const limb_layout_registry::LimbLayoutRegistry& getArmNamesMgr() const
  {
    return joints;
  }

protected:
  /// Starts the play thread for an accepted goal, after joining the previous one.
  virtual bool playTrajectoryImplementation(const trajectory_msgs::JointTrajectory& traj,
                                            const std::vector<int>& joint_indices, int group);

  /// Hook for subclasses, called by initServer().
  virtual bool initImpl()
  {
    return true;
  }

  /// Hook for subclasses, called by shutdownServer().
  virtual void shutdownImpl()
  {
  }

  /// Waits for the play thread and drops the held goal.
  virtual void abortExecution();

  virtual void joinExecutionThread();

  /// Called before every read of the current joint state, so that a subclass can refresh it.
  virtual void updateCurrentState()
  {
  }

  /**
   * Shuts the server down, deletes the action server (waiting for running
   * callbacks) and ends the play thread; later calls do nothing. The
   * factories' pointers call it before the destructor runs, so that the play
   * thread, which calls virtual hooks, has ended before any destructor
   * starts; the destructor calls it for servers deleted otherwise.
   */
  void stopServing();

  void setHasCurrentGoal(bool flag);

  /// Records the end (flag true) of the held goal and ends it as succeeded or aborted.
  void setExecutionFinished(bool flag, bool success);

  bool executionFinished(bool& success);

  void actionCallback(GoalHandle goal);
  void cancelCallback(GoalHandle goal);

  /**
   * The goal pipeline between the busy test and the acceptance: maps the
   * joint names, preprocesses `traj` in place and checks it against the
   * current state. False (with the ERROR line of the failed test, which
   * `refusal` carries with its error code) when the goal must be rejected.
   */
  bool prepareGoal(trajectory_msgs::JointTrajectory& traj, std::vector<int>& joint_indices, int& group,
                   Result& refusal);

  /// 1 played, 0 given up or ROS stopped, -1 timeout or failed execution.
  int waitForExecution(float timeout_secs);

  // Target mapping and goal checks.

  void setTargetValues(const trajectory_msgs::JointTrajectoryPoint& p, const std::vector<int>& joint_indices,
                       int group, const std::vector<float>& currentState, std::vector<float>& targetState,
                       bool usePositions);
  bool getTargetAngles(const trajectory_msgs::JointTrajectoryPoint& p, const std::vector<int>& j_idx,
                       std::vector<float>& targetAngles) const;
  bool getTargetVelocities(const trajectory_msgs::JointTrajectoryPoint& p, const std::vector<int>& j_idx,
                           std::vector<float>& targetVels) const;
  bool removeIrrelevantStates(const std::vector<int>& idx, std::vector<float>& values) const;
  bool checkTrajectory(const trajectory_msgs::JointTrajectory& traj, const std::vector<int>& joint_indices,
                       int group);
  bool angleDistanceOK(std::vector<float>& j1, std::vector<float>& j2, int check, float maxAngle) const;
  bool maxVelExceeded(std::vector<float>& vels, int check, float tolerance_above) const;
  bool atTrajectoryStart(const trajectory_msgs::JointTrajectory& traj, const std::vector<int>& joint_indices,
                         int group, float tolerance);

  // Comparisons and reach tests on the current state.

  bool currentTargetReached(const trajectory_msgs::JointTrajectoryPoint& point,
                            const std::vector<int>& joint_indices, int group, float tolerance);
  bool currentTargetReached(const std::vector<float>& target_angles, float tolerance);
  void maxEndpointDiff(float& maxAngle, int& maxJoint, const trajectory_msgs::JointTrajectory& traj,
                       const std::vector<int>& joint_indices, int group);
  bool trajectoryFinished(float tolerance);
  /// The current angles and the targets of the trajectory's first (or last) point, both capped to [-PI, PI].
  void cappedStateAndEndpoint(const trajectory_msgs::JointTrajectory& traj, bool first,
                              const std::vector<int>& joint_indices, int group, std::vector<float>& current,
                              std::vector<float>& target);
  bool equalJointFloats(const std::vector<float>& first, const std::vector<float>& second, float tolerance,
                        bool useMinFingers);
  void maxAngleDiff(const std::vector<float>& first, const std::vector<float>& second, float& maxVal, int& idx);
  bool equalFlt(float first, float second, float tolerance);
  bool interpolate(const std::vector<float>& first, const std::vector<float>& second, float t,
                   std::vector<float>& result);

  // Preprocessing of a goal's trajectory.

  /// Nudges a position half a turn from its predecessor towards the predecessor's direction of motion.
  void adaptTrajectoryAngles(trajectory_msgs::JointTrajectory& traj, double diff, double epsilon) const;

  /**
   * Constant velocities between points, limited to the joints' maximum
   * velocities (stretching segments as needed), zero at the last point.
   * False when the trajectory has no points or its times would leave the
   * range of a ROS duration.
   */
  bool adaptTrajectoryVelocitiesToLinear(trajectory_msgs::JointTrajectory& traj,
                                         const std::vector<int>& joint_indices) const;

  // Players and wait loops (play thread).

  void playTrajectorySimple(trajectory_msgs::JointTrajectory traj, const std::vector<int>& joint_indices,
                            int group);
  /// Velocity mode: zeroes the velocity target of every joint that has run past its position target.
  void stopJointsPastTheirTargets();
  void playTrajectoryOnlineControlled(trajectory_msgs::JointTrajectory traj, const std::vector<int>& joint_indices,
                                      int group, float inter_tolerance, float lagTime);
  bool waitUntilPointReached(const std::vector<float>& _targetPos, const std::vector<float>& _initialTargetVel,
                             float recheckTime, float maxWaitTime, float tolerance, float lagTime,
                             float min_correct_vel, float max_correct_vel);
  bool repeatedWaitUntilPointReached(const std::vector<float>& _targetPos, float recheckTime, float maxWaitForExact,
                                     float maxWaitForZero, float tolerance, float lagTime, float min_correct_vel,
                                     float max_correct_vel, int numTries);
  bool waitUntilVelocitiesZero(float recheckTime, float maxWaitTime, float tolerance);

  limb_layout_registry::LimbLayoutRegistry joints;
  float TRAJECTORY_PLAY_FACTOR;
  boost::thread* playThread;
  float GOAL_TOLERANCE;
  float INTER_GOAL_TOLERANCE;
  float ANGLE_SAFETY_LIMIT;
  std::vector<float> maxVelocities;
  bool useOnlineVelocityControl;
  bool has_goal;
  bool executionIsFinished;
  bool executionSuccessful;
  GoalHandle current_goal;
  trajectory_msgs::JointTrajectory current_traj;
  std::vector<int> current_traj_idx;
  int current_traj_group;
  boost::mutex goalLock;

private:
  /// A snapshot of current_joint_angles (or current_joint_vels), taken under valueLock.
  std::vector<float> currentAnglesSnapshot();
  std::vector<float> currentVelocitiesSnapshot();

  /// Writes both target vectors under valueLock.
  void writeTargets(const std::vector<float>& positions, const std::vector<float>* velocities);

  /**
   * Sleeps `seconds` of ROS time (simulated time under /use_sim_time), in
   * short wall-clock slices, and returns early only once the server stops
   * serving or ROS shuts down (so a simulated clock that stands still never
   * holds the destruction), or, with `untilGoalEnds`, once the held goal is
   * no longer active. A cancel thus never shortens a rest wait.
   */
  void sleepFor(double seconds, bool untilGoalEnds = false);

  /// Seconds of ROS time since `start`.
  static double secondsSince(const ros::Time& start);

  /// Seconds the goal whose trajectory is `traj` may take to reach its points.
  double allowedPlayTime(const trajectory_msgs::JointTrajectory& traj) const;

  /**
   * Ends playing a goal whose point `pointIndex` (target positions
   * `target`) the arm has not reached in time: zeroes the velocity targets
   * in velocity mode and logs an ERROR naming the joints that did not arrive.
   */
  void reportPointNotReached(size_t pointIndex, size_t numPoints, const std::vector<float>& target, float tolerance,
                             double allowed);

  /// Logs `text` as an ERROR and returns it as the result of a goal that fails with `code`.
  static Result failure(int32_t code, const std::string& text);

  /// Records why the held goal fails, for its result; the first reason recorded stays.
  void recordFailure(const Result& reason);

  /**
   * The first joint from `from` on at which `first` and `second` differ by
   * more than the tolerance (at least FINGER_MIN_TOLERANCE for a finger with
   * `useMinFingers`), or the shorter length when there is none.
   */
  size_t firstJointApart(const std::vector<float>& first, const std::vector<float>& second, float tolerance,
                         bool useMinFingers, size_t from) const;
  /// The names of all such joints.
  std::vector<std::string> jointsApart(const std::vector<float>& first, const std::vector<float>& second,
                                       float tolerance, bool useMinFingers) const;

  /// Tests of a goal that cannot be played: too many points; a joint unknown or named twice. False with an ERROR.
  bool checkPointCount(const trajectory_msgs::JointTrajectory& traj, Result& refusal) const;
  bool checkJointNames(const std::vector<std::string>& names, Result& refusal) const;
  /// A position beyond +-MAX_POSITION. False with an ERROR that names the joint and the point.
  bool checkPositions(const trajectory_msgs::JointTrajectory& traj, Result& refusal) const;
  /// Every position of the trajectory as the same angle in [-PI, PI], computed in double.
  static void wrapPositions(trajectory_msgs::JointTrajectory& traj);

  /**
   * Releases what the ended goal held: its handle, and all but the last
   * point of its trajectory, which go into `released` so that the caller
   * frees them once it no longer holds goalLock.
   */
  void releaseEndedGoal(trajectory_msgs::JointTrajectory::_points_type& released);

  /// The factories' deleter: stopServing(), then delete.
  static void destroy(MotionPlaybackServer* server);

  /// Interrupts and joins the play thread, if any; the caller holds playThreadLock.
  void stopPlayThread();

  boost::mutex& valueLock;
  std::vector<float>& targetPos;
  std::vector<float>& targetVel;
  std::vector<float>& current_joint_angles;
  std::vector<float>& current_joint_vels;
  JTActionServerT* action_server;
  bool positionMode;
  bool enableMaxAngleDistSafety;
  bool initialized;
  bool simplifyTrajectoryVelocities;
  // The id of the held or last goal: the handle goes when the goal ends, the
  // id stays for a cancel that crosses the end.
  std::string currentGoalId;
  double exceedDurationWaitFactor;
  // Set once the server stops serving: sleeps of the play thread end at once.
  std::atomic<bool> stopping;
  // Why the held goal fails (error code 0 until a reason is recorded); guarded by goalLock.
  Result goalFailure;

  // Serialises goal callbacks (busy test through thread start) and guards `initialized`.
  boost::mutex goalCallbackLock;
  // Guards playThread (replacement, join) and makes a cancel's compare, join and release of the
  // held goal one step against an acceptance. Recursive: the cancel callback calls abortExecution().
  // Order: goalCallbackLock, playThreadLock, goalLock.
  boost::recursive_mutex playThreadLock;
};

}  // namespace motion_playback

#endif  // MOTION_PLAYBACK_MOTION_PLAYBACK_SERVER_H
