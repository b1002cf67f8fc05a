// A MotionPlaybackServer whose protected members the tests can call, over
// an arm of six joints and three fingers, with the owner's four vectors.
#ifndef MOTION_PLAYBACK_TEST_SERVER_PROBE_H
#define MOTION_PLAYBACK_TEST_SERVER_PROBE_H

#include <motion_playback/MotionPlaybackServer.h>

#include <memory>
#include <string>
#include <vector>

namespace motion_playback_test
{

// Full vectors hold the arm joints first, so indices 0 to 5 are the arm and 6 to 8 the fingers.
// Tests that write joint 7 or 8 as a plain number depend on this order and on these counts.
const int NUM_ARM = 6;
const int NUM_FINGERS = 3;
const int NUM_JOINTS = NUM_ARM + NUM_FINGERS;

inline std::vector<std::string> armJointNames()
{
  std::vector<std::string> names;
  for (int i = 0; i < NUM_ARM; ++i)
    names.push_back("arm_" + std::to_string(i) + "_joint");
  return names;
}

inline std::vector<std::string> fingerJointNames()
{
  // A literal list, unlike the arm names: raising NUM_FINGERS alone leaves it at three names while
  // the zero-filled vectors grow.
  return { "finger_0", "finger_1", "finger_2" };
}

// The order, arm before fingers, matches the internal order, so a goal with these names maps joint
// i to entry i.
inline std::vector<std::string> allJointNames()
{
  std::vector<std::string> names = armJointNames();
  for (const std::string& name : fingerJointNames())
    names.push_back(name);
  return names;
}

/// The test arm's description, without limits (the server gets its maximum velocities directly).
inline limb_layout_registry::LimbLayoutRegistry testArm()
{
  limb_layout_registry::LimbLayoutRegistry arm("", false);
  // Each name list and each zero vector has one entry per joint of its group. The link names are
  // literals too, so a change of NUM_ARM needs new entries here.
  arm.setValues("palm", "palm", armJointNames(), { "l0", "l1", "l2", "l3", "l4", "l5" }, fingerJointNames(),
                { "fl0", "fl1", "fl2" }, std::vector<float>(NUM_ARM, 0), std::vector<float>(NUM_FINGERS, 0));
  return arm;
}

/// The settings a server is constructed with.
struct ProbeSettings
{
  bool positionMode = true;
  bool onlineControl = false;
  bool simplifyVelocities = true;
  // Negative turns the distance tests off, 0 requires the first point to be the current pose, and
  // a positive value limits each step in rad.
  float angleSafetyLimit = -1;
  float goalTolerance = 0.01;
  float interGoalTolerance = 0.02;
  // One entry per joint in internal order; a test that replaces it must give all nine.
  std::vector<float> maxVelocities = std::vector<float>(NUM_JOINTS, 1.0);
};

/// The owner's vectors and value mutex; it must outlive the server.
struct SharedState
{
  std::vector<float> targetPos, targetVel, currentAngles, currentVels;
  // Not recursive: a thread that holds it must not call setCurrentAngles() or anything else that
  // locks it.
  boost::mutex lock;

  SharedState()
    : targetPos(NUM_JOINTS, 0), targetVel(NUM_JOINTS, 0), currentAngles(NUM_JOINTS, 0), currentVels(NUM_JOINTS, 0)
  {
  }
};

class ServerProbe : public motion_playback::MotionPlaybackServer
{
public:
  // The constructor takes the settings in another order than ProbeSettings declares them.
  // Neighbouring floats and bools convert silently, so a swapped pair would still compile.
  ServerProbe(const limb_layout_registry::LimbLayoutRegistry& arm, std::string topic, SharedState& state,
              ProbeSettings settings)
    : MotionPlaybackServer(arm, topic, state.targetPos, state.targetVel, state.currentAngles, state.currentVels,
                           state.lock, settings.positionMode, settings.maxVelocities, settings.angleSafetyLimit,
                           settings.goalTolerance, settings.simplifyVelocities, settings.onlineControl, settings.interGoalTolerance)
  {
  }

  using MotionPlaybackServer::adaptTrajectoryAngles;
  using MotionPlaybackServer::adaptTrajectoryVelocitiesToLinear;
  using MotionPlaybackServer::angleDistanceOK;
  using MotionPlaybackServer::atTrajectoryStart;
  using MotionPlaybackServer::cancelCallback;
  using MotionPlaybackServer::checkTrajectory;
  using MotionPlaybackServer::equalFlt;
  using MotionPlaybackServer::equalJointFloats;
  using MotionPlaybackServer::getTargetAngles;
  using MotionPlaybackServer::getTargetVelocities;
  using MotionPlaybackServer::interpolate;
  using MotionPlaybackServer::maxAngleDiff;
  using MotionPlaybackServer::maxVelExceeded;
  using MotionPlaybackServer::prepareGoal;
  using MotionPlaybackServer::removeIrrelevantStates;
  using MotionPlaybackServer::setExecutionFinished;
  using MotionPlaybackServer::setTargetValues;
  using MotionPlaybackServer::stopServing;
  using MotionPlaybackServer::waitUntilPointReached;
};

/// A probe that is constructed but not started, for the computations that need no goal.
struct ProbeFixture
{
  // Declared before the server so that it is built first and destroyed last; the server works
  // directly on these vectors and this mutex.
  SharedState state;
  std::unique_ptr<ServerProbe> server;

  explicit ProbeFixture(ProbeSettings settings = ProbeSettings())
    : server(new ServerProbe(testArm(), "probe_not_started", state, settings))
  {
  }

  void setCurrentAngles(const std::vector<float>& angles)
  {
    boost::mutex::scoped_lock lock(state.lock);
    state.currentAngles = angles;
  }
};

// Either vector may be empty, which makes a point without positions or without velocities; `time`
// is in seconds from the trajectory's start.
inline trajectory_msgs::JointTrajectoryPoint point(const std::vector<double>& positions,
                                                   const std::vector<double>& velocities, double time)
{
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = positions;
  p.velocities = velocities;
  p.time_from_start = ros::Duration(time);
  return p;
}

}  // namespace motion_playback_test

#endif  // MOTION_PLAYBACK_TEST_SERVER_PROBE_H
