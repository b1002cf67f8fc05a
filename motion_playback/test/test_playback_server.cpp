// The server end to end: real actionlib clients, a multi-threaded spinner
// serving the server, and a simulated arm owning the shared vectors.
#include <actionlib/client/simple_action_client.h>
#include <actionlib/server/action_server.h>
#include <gtest/gtest.h>
#include <numeric_toolbox/MathFunctions.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/wait.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "server_probe.h"
#include "simulated_arm.h"

using namespace motion_playback_test;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

typedef actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> Client;
typedef actionlib::SimpleClientGoalState GoalState;
typedef control_msgs::FollowJointTrajectoryGoal Goal;

namespace
{

// This is an upper bound and not a pause: the client calls that take it return as soon as the
// result or the server is there. A passing test therefore doesn't pay for it, and a loaded machine
// gets plenty of room.
const ros::Duration WAIT(60);

// The leading slash makes the result a global ROS name, so it doesn't depend on the node's
// namespace. One counter serves all stems: asking for "playback" and then "other_server" as the
// first two calls gives "/playback_0" and "/other_server_1". Fresh names matter because the tests
// of this process share one ROS master and parameters set by one test stay there for the next.
std::string uniqueName(const std::string& stem)
{
  // Atomic, so that two threads asking at once still get different numbers.
  static std::atomic<int> counter(0);
  return "/" + stem + "_" + std::to_string(counter++);
}

/// A goal naming `names` whose points put every named joint at one angle: (angle, time) pairs.
Goal goalThrough(const std::vector<std::string>& names, const std::vector<std::pair<double, double>>& knots)
{
  Goal goal;
  goal.trajectory.joint_names = names;
  // With nine names, the knots {0, 0} and {0.3, 1.0} give two points of nine equal values, at 0 s
  // and 1 s. No knots give a trajectory without points, which the rejection test uses. The empty
  // braces leave the point's velocities out.
  for (const auto& knot : knots)
    goal.trajectory.points.push_back(point(std::vector<double>(names.size(), knot.first), {}, knot.second));
  return goal;
}

/// A one-point goal at the arm's current angles.
Goal goalAt(const std::vector<float>& angles)
{
  Goal goal;
  goal.trajectory.joint_names = allJointNames();
  // The angles have to come in the order of `allJointNames()`, as `SimulatedArm::angles()` is used
  // throughout, because names and values are matched by index. The goal asks for no real movement,
  // so it fits wherever the arm happens to rest.
  goal.trajectory.points.push_back(point(std::vector<double>(angles.begin(), angles.end()), {}, 0.1));
  return goal;
}

// Fields not set here keep the defaults of `ProbeSettings`. The tolerance between goals follows
// the goal tolerance at twice its value, so 0.01 gives 0.02, the same ratio that the parameter
// tests below expect of the server's own defaults.
ProbeSettings modeSettings(bool positionMode, bool onlineControl, float goalTolerance = 0.01)
{
  ProbeSettings settings;
  settings.positionMode = positionMode;
  settings.onlineControl = onlineControl;
  settings.goalTolerance = goalTolerance;
  settings.interGoalTolerance = 2 * goalTolerance;
  return settings;
}

/// Ends the play thread before the server's destructors run, as the factories' pointers do.
struct StopThenDelete
{
  // `unique_ptr` calls its deleter for a non-null pointer only. A test may therefore call
  // `rig.server.reset()` in the middle and let the `Rig` go out of scope later without the server
  // being stopped twice.
  void operator()(ServerProbe* server) const
  {
    server->stopServing();
    delete server;
  }
};

/// A started server over a simulated arm; the server goes before the arm's vectors.
struct Rig
{
  /// `lag`: the arm's time constant (s) of reaching a commanded velocity.
  explicit Rig(const ProbeSettings& settings, double lag = 0.05)
    : arm(settings.positionMode && !settings.onlineControl, 2.0, lag)
    , topic(uniqueName("playback"))
    , server(new ServerProbe(testArm(), topic, arm.state, settings))
  {
    // The outcome is stored and left to the test to assert, because gtest's ASSERT macros return
    // from the function they stand in and can't be used in a constructor. A test has to check
    // `started` before it relies on the server.
    started = server->initServer();
  }

  // The order of these members matters. They are built from top to bottom, and the server's
  // construction reads both `topic` and `arm.state`; they are destroyed from bottom to top, so the
  // play thread has ended before the vectors it writes to disappear.
  SimulatedArm arm;
  std::string topic;
  std::unique_ptr<ServerProbe, StopThenDelete> server;
  bool started;
};

/// Waits until the arm has made `count` more steps.
bool waitForSteps(SimulatedArm& arm, uint64_t count)
{
  // The target is counted in steps of the arm and not in seconds, so a slow machine waits longer
  // but the arm gets the same amount of simulated movement. If the arm doesn't get there in 30 s
  // the result is false.
  const uint64_t until = arm.steps() + count;
  return ros_test_support::waitUntil([&] { return arm.steps() >= until; }, 30.0);
}

/// Waits until the arm has stopped moving: its angles stay the same over 50 of its steps.
bool waitForRest(SimulatedArm& arm)
{
  uint64_t since = arm.steps();
  std::vector<float> before = arm.angles();
  // The lambda changes `since` and `before` through references, so they carry over from one poll
  // to the next. Example: with `since` at 100, polls return false until step 150. If the angles
  // differ when step 163 is seen, the window restarts there and the next comparison waits for step
  // 213.
  return ros_test_support::waitUntil(
      [&] {
        if (arm.steps() < since + 50)
          return false;
        const uint64_t now = arm.steps();
        const std::vector<float> angles = arm.angles();
        // The comparison is exact on purpose: an arm that still creeps by a tiny amount counts as
        // moving.
        if (angles == before)
          return true;
        since = now;
        before = angles;
        return false;
      },
      30.0);
}

/// A log capture that runs `action` on the logging thread, before the line's
/// logger goes on, the first time a line contains `text`.
class LogTrigger : public LogCapture
{
public:
  LogTrigger(const std::string& text, std::function<void()> action) : text(text), action(std::move(action))
  {
  }

  // The base class records the line first, so it can be found in the capture even while the action
  // is still running.
  void log(ros::console::Level level, const char* str, const char* file, const char* function, int line) override
  {
    LogCapture::log(level, str, file, function, line);
    // `exchange` returns the old value, so of several matching lines, even from different threads,
    // one runs the action. It stands behind the text test, which keeps lines without the text from
    // using up the single shot.
    if (std::string(str).find(text) != std::string::npos && !fired.exchange(true))
      action();
  }

private:
  const std::string text;
  const std::function<void()> action;
  std::atomic<bool> fired{ false };
};

// This polls every 5 ms for exactly the given state. A client that passes through the state
// between two polls, or has already left it, makes the wait run to its full time and return false.
// Goals that are awaited as ACTIVE must therefore play for much longer than the polling interval.
bool waitForState(Client& client, const GoalState::StateEnum state, double seconds)
{
  return ros_test_support::waitUntil([&] { return client.getState() == state; }, seconds,
                                     std::chrono::milliseconds(5));
}

typedef control_msgs::FollowJointTrajectoryResult Result;

/// The goal's result has `code`; a failure's text, also the goal status text, holds `reason`, a success's is empty.
void expectResult(Client& client, int32_t code, const std::string& reason, const char* what)
{
  // Call this after `waitForResult` has returned true. The ASSERT on the next line leaves this
  // helper and not the calling test, so the test goes on after the failure has been recorded.
  const control_msgs::FollowJointTrajectoryResultConstPtr result = client.getResult();
  ASSERT_TRUE(result != nullptr) << what;
  EXPECT_EQ(code, result->error_code) << what << ": " << result->error_string;
  if (code == Result::SUCCESSFUL)
  {
    EXPECT_EQ("", result->error_string) << what;
    return;
  }
  // An empty `reason` is found in every string, so a failure case has to pass a real text for this
  // check to mean something.
  EXPECT_NE(std::string::npos, result->error_string.find(reason)) << what << ": " << result->error_string;
  EXPECT_EQ(result->error_string, client.getState().getText()) << what;
}

/// The server takes the next goal, at the arm's pose once it has come to rest, and plays it.
void expectNextGoalPlayed(Rig& rig, Client& client, const char* what, const LogCapture& log)
{
  // Waiting for rest comes first because the server compares the start of a goal with the current
  // angles. A goal built from the pose of a moving arm could be out of tolerance by the time it
  // arrives and be rejected for that. `log` is used for the failure message alone.
  ASSERT_TRUE(waitForRest(rig.arm)) << what;
  client.sendGoal(goalAt(rig.arm.angles()));
  ASSERT_TRUE(client.waitForResult(WAIT)) << what;
  EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << what << "\n" << log.dump();
}

// The spinner runs from `SetUp` to `TearDown`. Rigs and clients are locals of the test bodies, so
// they are destroyed while the spinner is still serving callbacks, and teardown stops it after
// they are gone.
class PlaybackServer : public ::testing::Test
{
protected:
  // Several threads let a goal or cancel callback run while another one is still busy, which the
  // tests with cancels and competing clients depend on. The clients don't need these threads: they
  // are created with `true` as second argument, which gives a client its own spin thread.
  PlaybackServer() : spinner(8)
  {
  }
  void SetUp() override
  {
    spinner.start();
  }
  void TearDown() override
  {
    spinner.stop();
  }

  ros::AsyncSpinner spinner;
};

}  // namespace

TEST_F(PlaybackServer, PlaysGoalsToTheLastPoint)
{
  struct Case
  {
    const char* what;
    bool positionMode, onlineControl;
    float tolerance;
  };
  // The simple player in velocity mode does not correct the pose, so it gets a wider tolerance.
  const Case cases[] = {
    { "position mode, simple player", true, false, 0.01 },
    { "velocity mode, simple player", false, false, 0.05 },
    { "velocity mode, online player", false, true, 0.01 },
  };
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(c.positionMode, c.onlineControl, c.tolerance));
    ASSERT_TRUE(rig.started) << c.what;
    EXPECT_EQ(c.positionMode, rig.server->usePositionMode()) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;

    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.15, 0.5 }, { 0.3, 1.0 } }));
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << c.what;
    expectResult(client, Result::SUCCESSFUL, "", c.what);
    const std::vector<float> angles = rig.arm.angles();
    // The arm's joints are held to the tolerance of the case and the fingers to 0.03, both with
    // 0.005 on top for the comparison. For the simple player in velocity mode that means 0.055 rad
    // for joints 0 to 5 and 0.035 rad for joints 6 to 8.
    for (int k = 0; k < NUM_JOINTS; ++k)
      EXPECT_NEAR(0.3, angles[k], (k < NUM_ARM ? c.tolerance : 0.03) + 0.005) << c.what << ", joint " << k;
  }
}

TEST_F(PlaybackServer, RejectsByTheFirstFailingTestInItsOrder)
{
  // These texts are searched for in the server's log and compared with the results, so they have
  // to match the server's wording letter for letter. Three of them (not initialised, currently
  // executing, could not simplify) have no case in this test; they are listed so that their
  // absence is checked in each case.
  const std::vector<std::string> rejections = {
    "Action server not initialised, can't accept goal",
    "Currently executing a trajectory, can't accept another one",
    "Empty trajectory",
    "Not all joints specified in trajectory, so trajectory not eligible",
    "Could not simplify trajectory velocities to linear velocities",
    "Trajectory not eligible from current robot state",
    "Can only accept trajectoryies that start at the current state of the robot",
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // This goal fails two tests at once: point 1 holds a NaN and the trajectory starts 0.5 rad away
  // from the arm. The expected rejection is the one about eligibility, which shows that this test
  // comes before the comparison with the current state.
  Goal nanAway = goalThrough(allJointNames(), { { 0.5, 0 }, { 0.5, 1 } });
  nanAway.trajectory.points[1].positions[4] = nan;
  // Here the start agrees with the arm, so the NaN is the single thing wrong with the goal.
  Goal nanAtStart = goalThrough(allJointNames(), { { 0, 0 }, { 0, 1 } });
  nanAtStart.trajectory.points[1].positions[4] = nan;
  // Two of six arm joints and one of three fingers: neither group is complete. A goal with exactly
  // the fingers is accepted, as the last case shows.
  const std::vector<std::string> someArmJoints = { "arm_0_joint", "arm_1_joint", "finger_0" };

  struct Case
  {
    const char* what;
    Goal goal;
    const char* rejection;  // empty: accepted
    int32_t code;
  };
  const Case cases[] = {
    { "no points, and joints that are not the arm's", goalThrough({ "x" }, {}), "Empty trajectory",
      Result::INVALID_GOAL },
    { "neither group complete", goalThrough(someArmJoints, { { 0, 0 } }),
      "Not all joints specified in trajectory, so trajectory not eligible", Result::INVALID_JOINTS },
    { "a NaN position, away from the start", nanAway, "Trajectory not eligible from current robot state",
      Result::INVALID_GOAL },
    { "a NaN position", nanAtStart, "Trajectory not eligible from current robot state", Result::INVALID_GOAL },
    { "away from the current state", goalThrough(armJointNames(), { { 0.5, 0 } }),
      "Can only accept trajectoryies that start at the current state of the robot", Result::INVALID_GOAL },
    { "exactly the gripper joints, at the current state", goalThrough(fingerJointNames(), { { 0, 0.1 } }), "",
      Result::SUCCESSFUL },
  };

  // One server and one arm serve all the cases, and the cases count on the arm still being at
  // zero. The goal that is accepted comes last and asks for the pose the arm already has.
  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);
  Client client(rig.topic, true);
  ASSERT_TRUE(client.waitForServer(WAIT));
  for (const Case& c : cases)
  {
    // A new capture per case starts the counts at zero, so lines from an earlier case can't be
    // counted here.
    LogCapture log;
    client.sendGoal(c.goal);
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(*c.rejection ? GoalState::REJECTED : GoalState::SUCCEEDED, client.getState().state_) << c.what;
    expectResult(client, c.code, c.rejection, c.what);
    // The expected text has to appear exactly once and the others not at all, which proves that
    // checking stops at the first failing test. The comparison is by content, since one side is a
    // `std::string`. For the accepted case `c.rejection` is empty, equals none of the texts, and
    // thus demands zero for all of them.
    for (const std::string& rejection : rejections)
      EXPECT_EQ(rejection == c.rejection ? 1u : 0u, log.count(levels::Error, rejection))
          << c.what << ": " << rejection << "\n"
          << log.dump();
  }
}

TEST_F(PlaybackServer, SecondGoalIsRejectedWhileOnePlays)
{
  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);
  Client first(rig.topic, true), second(rig.topic, true);
  ASSERT_TRUE(first.waitForServer(WAIT));
  ASSERT_TRUE(second.waitForServer(WAIT));
  const Goal goal = goalThrough(allJointNames(), { { 0, 0 }, { 0.2, 1.0 }, { 0, 2.0 } });

  LogCapture log;
  first.sendGoal(goal);
  // The two clients publish independently, so sending in this order doesn't ensure that the goals
  // arrive in it. Waiting for ACTIVE makes sure the first goal is held before the second is sent.
  // The goal lasts 2 s, which leaves time for the rejection to come back while it plays.
  ASSERT_TRUE(waitForState(first, GoalState::ACTIVE, 30));
  second.sendGoal(goal);
  ASSERT_TRUE(second.waitForResult(WAIT));
  EXPECT_EQ(GoalState::REJECTED, second.getState().state_);
  expectResult(second, Result::INVALID_GOAL, "Currently executing a trajectory, can't accept another one", "rejected");
  EXPECT_TRUE(log.contains(levels::Error, "Currently executing a trajectory, can't accept another one"));
  EXPECT_EQ(GoalState::ACTIVE, first.getState().state_);

  ASSERT_TRUE(first.waitForResult(WAIT));
  EXPECT_EQ(GoalState::SUCCEEDED, first.getState().state_);
  // The client that was turned away succeeds once the first goal has ended, so the earlier
  // rejection was about that moment and left nothing behind.
  second.sendGoal(goalAt(rig.arm.angles()));
  ASSERT_TRUE(second.waitForResult(WAIT));
  EXPECT_EQ(GoalState::SUCCEEDED, second.getState().state_);
}

TEST_F(PlaybackServer, CancelOfTheHeldGoalEndsIt)
{
  struct Case
  {
    const char* what;
    bool positionMode, onlineControl;
    double lastTime;
    const char* stopped;                  // what the player logs when it finds the goal cancelled
    // The lambdas in the table capture nothing, which is why they convert to this plain function
    // pointer. The comparison with 1.0f can be exact because 1.0 has an exact float value; it
    // holds once the player has written the goal's last target.
    bool (*playing)(SimulatedArm& arm);  // when the goal is cancelled
  };
  // The online player's goal moves the arm at 1/3 rad/s when it is cancelled;
  // the arm's lag of 0.3 s makes it take about a second to come to rest.
  const Case cases[] = {
    { "simple player, inside a point's sleep of a million seconds", true, false, 1e6,
      "Action has been considered ended already, so stopping execution",
      [](SimulatedArm& arm) { return arm.targetPositions()[0] == 1.0f; } },
    { "online player, moving", false, true, 3.0, "Trajectory execution is inactive, maybe has been cancelled.",
      [](SimulatedArm& arm) { return arm.velocities()[0] >= 0.25f; } },
  };
  for (const Case& c : cases)
  {
    // The lag gives the online case something to wait for. With a time constant of 0.3 s, a fall
    // from 1/3 to 0.015 rad/s takes 0.3 * ln(22.2), about 0.93 s, well within the 4 s the rest
    // wait has.
    Rig rig(modeSettings(c.positionMode, c.onlineControl), 0.3);
    ASSERT_TRUE(rig.started) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;

    LogCapture log;
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 1.0, c.lastTime } }));
    ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30)) << c.what;
    // ACTIVE alone says that the goal was accepted. This wait makes sure that the player has got
    // as far as the case describes before the cancel goes out.
    ASSERT_TRUE(ros_test_support::waitUntil([&] { return c.playing(rig.arm); }, 30.0)) << c.what;
    const ros::WallTime cancelled = ros::WallTime::now();
    client.cancelGoal();
    // In the first case this also tests that the cancel interrupts the player's sleep: a sleep of
    // a million seconds would outlast the 60 s allowed here.
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    const double cancelToResult = (ros::WallTime::now() - cancelled).toSec();
    // A cancelled goal ends as ABORTED on this server, not as PREEMPTED, so clients have to tell
    // it from other failures by the result's text.
    EXPECT_EQ(GoalState::ABORTED, client.getState().state_) << c.what;
    // Not at its end: the result says so, with the reason.
    expectResult(client, Result::GOAL_TOLERANCE_VIOLATED, c.stopped, c.what);
    EXPECT_TRUE(log.contains(levels::Warn, c.stopped)) << c.what;
    // The player may see the cancel on the goal and end it before the server's cancel callback runs.
    EXPECT_TRUE(log.waitFor(levels::Info, "MotionPlaybackServer: Received action cancel request", WAIT.toSec()))
        << c.what;
    EXPECT_FALSE(rig.server->hasCurrentGoal()) << c.what;
    if (c.onlineControl)
    {
      // The result came once the arm was at rest, within the rest wait's 4 s.
      for (float velocity : rig.arm.velocities())
        EXPECT_LE(std::fabs(velocity), 0.015) << c.what;
      EXPECT_FALSE(log.contains(levels::Error, "Could not wait until velocities zero")) << c.what << log.dump();
      EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), rig.arm.targetVelocities()) << c.what;
      // The time is the behaviour here: 4 s of rest wait, with as much again for a loaded machine.
      EXPECT_LT(cancelToResult, 8.0) << c.what;
    }

    // The arm may still head for the cancelled goal's last target.
    expectNextGoalPlayed(rig, client, c.what, log);
  }
}

TEST_F(PlaybackServer, SimplePlayerSleepsEachPointsShareOfTheTime)
{
  struct Case
  {
    const char* what;
    bool positionMode;
    // The position and velocity targets written, in order, each at least
    // `after` seconds after the first, and the least time to the result.
    std::vector<std::pair<float, float>> targets;
    std::vector<double> after;
    // In position mode the three segments are slept once: 0.5 + 0.5 + 1.0 = 2 s. In velocity mode
    // the last one is slept a second time after the write at 2.0 s that sets the velocity to zero,
    // which makes 3 s.
    double atLeast;
  };
  // Points at 0, 0.5, 1 and 2 s, at 0, 0.1, 0.2 and 0.3 rad: in velocity mode
  // the velocities become 0.2, 0.2, 0.1 and 0 rad/s; the arm heads for point
  // i+1 with point i's velocity, and the last segment is slept twice.
  const Case cases[] = {
    { "position mode", true, { { 0.1f, 0 }, { 0.2f, 0 }, { 0.3f, 0 } }, { 0, 0.5, 1.0 }, 2.0 },
    { "velocity mode", false, { { 0.1f, 0.2f }, { 0.2f, 0.2f }, { 0.3f, 0.1f }, { 0.3f, 0 } }, { 0, 0.5, 1.0, 2.0 },
      3.0 },
  };
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(c.positionMode, false, 0.05));
    ASSERT_TRUE(rig.started) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;
    // The arm records its target changes from its creation on. Remembering how many there are now
    // lets the test cut off what came before the goal.
    const size_t before = rig.arm.targetChanges().size();

    const ros::WallTime sent = ros::WallTime::now();
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.1, 0.5 }, { 0.2, 1.0 }, { 0.3, 2.0 } }));
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    // The times are checked from below only, with 0.01 s of slack, so a loaded machine that plays
    // late doesn't fail the test. Playing too fast does.
    EXPECT_GE((ros::WallTime::now() - sent).toSec(), c.atLeast - 0.01) << c.what;
    EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << c.what;

    std::vector<TargetChange> changes = rig.arm.targetChanges();
    changes.erase(changes.begin(), changes.begin() + before);
    ASSERT_EQ(c.targets.size(), changes.size()) << c.what;
    for (size_t k = 0; k < changes.size(); ++k)
    {
      for (int j = 0; j < NUM_JOINTS; ++j)
      {
        EXPECT_NEAR(c.targets[k].first, changes[k].positions[j], 1e-5) << c.what << ", write " << k;
        EXPECT_NEAR(c.targets[k].second, changes[k].velocities[j], 1e-5) << c.what << ", write " << k;
      }
      // Times are taken relative to the first write of this goal, so the delay between sending and
      // the start of play doesn't enter.
      EXPECT_GE(changes[k].seconds - changes.front().seconds, c.after[k] - 0.01) << c.what << ", write " << k;
    }
  }
}

TEST_F(PlaybackServer, FineAdjustmentTriesAgainUntilTheEndPoseIsReached)
{
  struct Case
  {
    const char* what;
    // At 0.09 rad/s for 2 s a try makes up at most 0.18 rad. A push of 0.5 rad needs 0.5 / 0.18 =
    // 2.8, so three tries; 2.5 rad needs 13.9, so fourteen, more than the server makes.
    float push;  // rad, applied to joint 0 once the trajectory is played
    GoalState::StateEnum result;
  };
  // A try drives a joint at 0.09 rad/s at most for 2 s: 0.5 rad take three
  // tries, 2.5 rad more than ten.
  const Case cases[] = {
    { "pushed 0.5 rad", 0.5, GoalState::SUCCEEDED },
    { "pushed 2.5 rad", 2.5, GoalState::ABORTED },
  };
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(false, true));
    ASSERT_TRUE(rig.started) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;

    // The push has to fall between the end of play and the start of the adjustment. Hooking it to
    // the log line does that without timing, because the player's thread is held in the logger
    // while the arm is displaced. The trigger is declared after `rig`, which its action refers to,
    // and so is destroyed before it.
    LogTrigger log("###### Played. Now doing fine adjustments", [&] { rig.arm.displace(0, c.push); });
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.3, 1.0 } }));
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(c.result, client.getState().state_) << c.what << "\n" << log.dump();
    // Both pushes are larger than one try can make up, so the first try has to fail in both cases.
    // This shows that success in the smaller case came from trying again.
    EXPECT_TRUE(
        log.contains(levels::Info, "Could not reach exact angle position within allocated time, tries left: 10"))
        << c.what;
    EXPECT_TRUE(log.contains(levels::Info, "Fine-adjusting accuracy, tries left: 9")) << c.what;
    const bool exhausted = c.result == GoalState::ABORTED;
    EXPECT_EQ(exhausted, log.contains(levels::Error, "Tries exhausted in trying to reach target accuracy")) << c.what;
    EXPECT_EQ(exhausted, log.contains(levels::Error, "Could not wait for final adjustment")) << c.what;
    EXPECT_EQ(exhausted ? 0u : 1u, log.count(levels::Info, "###  Execution of trajectory finished. Success=1"))
        << c.what;
    if (!exhausted)
    {
      EXPECT_NEAR(0.3, rig.arm.angles()[0], 0.01 + 0.005) << c.what;
    }
  }
}

TEST_F(PlaybackServer, GoalsThatCannotBePlayedEndWithTheirReason)
{
  // finger_0 stops at 1.3 rad: a goal that sends it to 3.0 rad is not reached.
  std::vector<std::string> misspelt = allJointNames();
  // The number of names stays right and the other eight are valid, so the refusal can only be
  // about the unknown name.
  misspelt.back() = "finger_9";
  std::vector<std::string> twice = allJointNames();
  // `arm_0_joint` takes the place of `arm_1_joint`, so the count of names is still nine although
  // one joint is missing.
  twice[1] = twice[0];
  Goal tooLong = goalThrough(allJointNames(), { { 0, 0 } });
  // One point more than the limit, all copies of the first, which is a valid point at the current
  // state. That leaves the number of points as the reason for the refusal.
  tooLong.trajectory.points.resize(motion_playback::MotionPlaybackServer::MAX_POINTS_PER_GOAL + 1,
                                   tooLong.trajectory.points[0]);
  Goal unreachable = goalThrough(allJointNames(), { { 0, 0 }, { 0, 0.5 } });
  unreachable.trajectory.points[1].positions[NUM_ARM] = 3.0;
  // The finger is sent out of reach at point 1 and back to zero at point 2. Missing a point before
  // the last one gives PATH_TOLERANCE_VIOLATED, whereas missing the last one, as in `unreachable`,
  // gives GOAL_TOLERANCE_VIOLATED.
  Goal unreachableMidway = goalThrough(allJointNames(), { { 0, 0 }, { 0, 0.5 }, { 0, 1.0 } });
  unreachableMidway.trajectory.points[1].positions[NUM_ARM] = 3.0;
  const std::string notArrived = "joints that did not arrive: finger_0";

  struct Case
  {
    const char* what;
    bool positionMode, onlineControl;
    Goal goal;
    GoalState::StateEnum result;
    std::string error;
    int32_t code;
  };
  // The 2.6 s in the first message follow from the goal: its duration is 0.5 s, and 1.2 * 0.5 +
  // 2.0 = 2.6. Changing the goal's times or the wait factor changes the expected text.
  const Case cases[] = {
    { "unreachable, simple player, position mode", true, false, unreachable, GoalState::ABORTED,
      "Trajectory point 1 not reached within 2.600000 s (1.200000 times the trajectory's duration, plus 2.000000 s); "
      "joints that did not arrive: finger_0",
      Result::GOAL_TOLERANCE_VIOLATED },
    { "unreachable, simple player, velocity mode", false, false, unreachable, GoalState::ABORTED, notArrived,
      Result::GOAL_TOLERANCE_VIOLATED },
    { "unreachable, online player", false, true, unreachable, GoalState::ABORTED, notArrived,
      Result::GOAL_TOLERANCE_VIOLATED },
    { "unreachable midway, simple player", true, false, unreachableMidway, GoalState::ABORTED,
      "Trajectory point 1 not reached within", Result::PATH_TOLERANCE_VIOLATED },
    { "a joint that the arm does not have", true, false, goalThrough(misspelt, { { 0, 0 } }), GoalState::REJECTED,
      "Joint 'finger_9' of the trajectory is not a joint of the arm", Result::INVALID_JOINTS },
    { "a joint named twice", true, false, goalThrough(twice, { { 0, 0 } }), GoalState::REJECTED,
      "Joint 'arm_0_joint' is named more than once in the trajectory", Result::INVALID_JOINTS },
    { "too many points", true, false, tooLong, GoalState::REJECTED,
      "Trajectory has 100001 points, more than the 100000 a goal may have", Result::INVALID_GOAL },
  };
  for (const Case& c : cases)
  {
    ProbeSettings settings = modeSettings(c.positionMode, c.onlineControl, 0.01);
    // The steepest segment asks for 3.0 rad in 0.5 s, which is 6 rad/s and below the 10 allowed
    // here.
    settings.maxVelocities.assign(NUM_JOINTS, 10.0);  // no stretched segments: the times stay as sent
    Rig rig(settings);
    ASSERT_TRUE(rig.started) << c.what;
    rig.arm.limit(NUM_ARM, -1.3, 1.3);
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;

    LogCapture log;
    client.sendGoal(c.goal);
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(c.result, client.getState().state_) << c.what << "\n" << log.dump();
    expectResult(client, c.code, c.error, c.what);
    EXPECT_EQ(1u, log.count(levels::Error, c.error)) << c.what << "\n" << log.dump();
    // After a failure in velocity mode the targets have to be zero, since an arm left with another
    // velocity target would keep moving and the next goal would find no pose to start from.
    if (!c.positionMode)
    {
      EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), rig.arm.targetVelocities()) << c.what;
    }

    // A goal that failed or was refused must not stay held. Where the finger was sent to 3.0 rad
    // it may rest at its stop, and the next goal starts from there.
    expectNextGoalPlayed(rig, client, c.what, log);
  }
}

TEST_F(PlaybackServer, PositionsManyTurnsOutAreHeldAsAnglesAndThoseBeyondTheBoundAreRefused)
{
  const double turn = 2 * M_PI;
  const double inf = std::numeric_limits<double>::infinity();
  // The largest whole number of turns whose position (plus 0.3) is still within the bound.
  const double turnsToTheBound = std::floor((motion_playback::MotionPlaybackServer::MAX_POSITION - 0.3) / turn);
  struct Case
  {
    const char* what;
    int joint;          // arm joints 0 and 1 (1 limited to [-1, 1]); 6 a finger
    double position;    // of the second point; its angle is 0.3 where it is accepted
    const char* refusal;  // empty: succeeds
  };
  // The refusal texts hold the position as it is printed, with six significant digits, so
  // MAX_POSITION + 1 shows up as 1e+09 and looks the same as the bound itself.
  const Case cases[] = {
    { "an unlimited arm joint, 10^6 turns out", 0, 0.3 + 1e6 * turn, "" },
    { "an unlimited arm joint, 10^6 turns back", 0, 0.3 - 1e6 * turn, "" },
    { "an unlimited arm joint, at the bound", 0, 0.3 + turnsToTheBound * turn, "" },
    { "an unlimited arm joint, at the bound below", 0, 0.3 - turnsToTheBound * turn, "" },
    { "a limited arm joint, 10^6 turns out", 1, 0.3 + 1e6 * turn, "" },
    { "a limited arm joint, at the bound", 1, 0.3 + turnsToTheBound * turn, "" },
    { "a finger, 10^6 turns out", 6, 0.3 + 1e6 * turn, "" },
    { "a finger, at the bound", 6, 0.3 + turnsToTheBound * turn, "" },
    { "an arm joint just beyond the bound", 0, motion_playback::MotionPlaybackServer::MAX_POSITION + 1,
      "Position 1e+09 of joint 'arm_0_joint' at trajectory point 1 is beyond +-1e+09 rad" },
    { "a finger far beyond", 6, -1e300, "Position -1e+300 of joint 'finger_0' at trajectory point 1 is beyond +-1e+09 rad" },
    { "an infinite position", 1, inf, "Position inf of joint 'arm_1_joint' at trajectory point 1 is beyond" },
  };
  const float tolerance = 0.01;
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(true, false, tolerance));
    ASSERT_TRUE(rig.started) << c.what;
    // The stops make the limited cases telling: an arm that was sent towards the raw position
    // would run up against 1 and stay 0.7 rad away from the wanted angle of 0.3.
    rig.arm.limit(1, -1, 1);
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;
    Goal goal = goalThrough(allJointNames(), { { 0, 0 }, { 0, 1.0 } });
    goal.trajectory.points[1].positions[c.joint] = c.position;
    LogCapture log;
    client.sendGoal(goal);
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    if (*c.refusal)
    {
      EXPECT_EQ(GoalState::REJECTED, client.getState().state_) << c.what;
      expectResult(client, Result::INVALID_GOAL, c.refusal, c.what);
      EXPECT_EQ(1u, log.count(levels::Error, c.refusal)) << c.what << "\n" << log.dump();
      continue;
    }
    EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << c.what << "\n" << log.dump();
    expectResult(client, Result::SUCCESSFUL, "", c.what);
    // Succeeded means there, in double precision.
    const double reached = numeric_toolbox::MathFunctions::angleDistance(rig.arm.angles()[c.joint], c.position);
    EXPECT_LE(std::fabs(reached), c.joint < NUM_ARM ? tolerance : 0.03) << c.what;
  }
}

// This calls `prepareGoal` directly, without clients or a spinner. A negative limit means that
// there is none, so an offset of 0.02 fails against 0.01, while a limit of 0.3 lets 0.2 through. A
// limit of 0 is a real limit, and a start with no offset still meets it.
TEST(ServerShell, StartToleranceIsTheSafetyLimitWhenThereIsOne)
{
  struct Case
  {
    float safetyLimit, offset;
    bool accepted;
  };
  // Without a limit the goal tolerance (0.01) applies.
  const Case cases[] = {
    { -1, 0.005f, true }, { -1, 0.02f, false }, { 0.3f, 0.2f, true }, { 0, 0, true },
  };
  for (const Case& c : cases)
  {
    ProbeSettings settings;
    settings.angleSafetyLimit = c.safetyLimit;
    ProbeFixture probe(settings);
    trajectory_msgs::JointTrajectory traj = goalThrough(allJointNames(), { { c.offset, 0 } }).trajectory;
    std::vector<int> indices;
    int group;
    LogCapture log;
    control_msgs::FollowJointTrajectoryResult refusal;
    EXPECT_EQ(c.accepted, probe.server->prepareGoal(traj, indices, group, refusal))
        << "limit " << c.safetyLimit << ", offset " << c.offset << "\n" << log.dump();
    EXPECT_EQ(c.accepted ? 0u : 1u,
              log.count(levels::Error, "Can only accept trajectoryies that start at the current state of the robot"))
        << "limit " << c.safetyLimit << ", offset " << c.offset;
  }
}

TEST(ServerShell, ParametersHaveTheirDefaults)
{
  limb_layout_registry::LimbLayoutRegistry arm = testArm();
  std::string topic;
  // The starting values differ from the defaults expected below, also for the two flags, so an
  // output that the function left untouched would be noticed.
  double tolerance = 0, intermediate = 0, safetyLimit = 0, waitFactor = 0;
  bool positionMode = false, online = true;
  std::vector<float> maxVel, targetPos, targetVel, angles, velocities(2, 7.0f);
  LogCapture log;
  // Nothing is set under this fresh namespace, so what comes back are the defaults. `velocities`
  // goes in with two entries to show that a vector that is too short is extended with zeros to
  // nine and not overwritten.
  ASSERT_TRUE(motion_playback::MotionPlaybackServer::InitFromROSParameters(
      uniqueName("nothing_set"), arm, topic, tolerance, intermediate, safetyLimit, positionMode, online, waitFactor,
      maxVel, targetPos, targetVel, angles, velocities));
  EXPECT_EQ("/motion_playback", topic);
  EXPECT_DOUBLE_EQ(0.01, tolerance);
  EXPECT_DOUBLE_EQ(0.02, intermediate);
  EXPECT_DOUBLE_EQ(-1, safetyLimit);
  EXPECT_TRUE(positionMode);
  EXPECT_FALSE(online);
  EXPECT_DOUBLE_EQ(1.2, waitFactor);
  EXPECT_EQ(static_cast<size_t>(NUM_JOINTS), maxVel.size());
  EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), targetPos);
  EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), angles);
  std::vector<float> resized(NUM_JOINTS, 0);
  resized[0] = resized[1] = 7.0f;  // entries that exist are kept
  EXPECT_EQ(resized, velocities);
  EXPECT_TRUE(log.contains(levels::Info, "Exceed duration wait factor: <1.200000>"));
}

TEST_F(PlaybackServer, CancelOfAnotherGoalLeavesTheHeldOnePlaying)
{
  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);

  // A goal handle of another action server, to hand to the cancel callback.
  std::mutex handleMutex;
  // The handle is written by the goal callback on a spinner thread and polled by the test's
  // thread, hence the mutex. Both are declared before `otherServer`, whose callback refers to
  // them, and so outlive it.
  std::unique_ptr<ServerProbe::GoalHandle> otherGoal;
  const std::string otherTopic = uniqueName("other_server");
  ServerProbe::JTActionServerT otherServer(
      ros::NodeHandle(), otherTopic,
      [&](ServerProbe::GoalHandle handle) {
        // The goal is accepted and then left unfinished, so the handle belongs to a goal that is
        // still active when it is handed to the server under test.
        handle.setAccepted();
        std::lock_guard<std::mutex> lock(handleMutex);
        otherGoal.reset(new ServerProbe::GoalHandle(handle));
      },
      false);
  otherServer.start();
  Client otherClient(otherTopic, true);
  ASSERT_TRUE(otherClient.waitForServer(WAIT));
  otherClient.sendGoal(goalAt(rig.arm.angles()));
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(handleMutex);
        return otherGoal != nullptr;
      },
      30.0));

  Client client(rig.topic, true);
  ASSERT_TRUE(client.waitForServer(WAIT));
  client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.2, 1.0 }, { 0, 2.0 } }));
  ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30));

  LogCapture log;
  // The callback is called by hand because a cancel sent to the other server's topic would not
  // reach this one.
  rig.server->cancelCallback(*otherGoal);
  EXPECT_TRUE(log.contains(levels::Error, "This goal is not currently being executed in this server"));
  EXPECT_TRUE(rig.server->goalActive());
  EXPECT_EQ(GoalState::ACTIVE, client.getState().state_);
  ASSERT_TRUE(client.waitForResult(WAIT));
  EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_);
  // The handle is declared before `otherServer` and would outlive it at the end of the test.
  // Dropping it here lets it go while its server still exists.
  otherGoal.reset();
}

TEST_F(PlaybackServer, DestructionDuringPlayEndsThePlayThread)
{
  struct Case
  {
    const char* what;
    bool positionMode, onlineControl;
  };
  const Case cases[] = {
    { "simple player, inside a point's sleep of a million seconds", true, false },
    { "online player, moving", false, true },
  };
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(c.positionMode, c.onlineControl));
    ASSERT_TRUE(rig.started) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;
    // The simple player gets a last segment that would practically not end by itself, and the
    // online player one of about 10 s, so in both cases play is under way when the server is
    // destroyed.
    const double lastTime = c.onlineControl ? 10 : 1e6;
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.01, 0.5 }, { 1.0, lastTime } }));
    ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30)) << c.what;
    ASSERT_TRUE(ros_test_support::waitUntil([&] { return std::fabs(rig.arm.angles()[0]) > 0.005; }, 30.0))
        << c.what << ": the arm should be moving";

    // This runs `StopThenDelete` in the middle of play. The arm and its vectors remain, since they
    // are separate members of the rig, and can still be watched afterwards.
    rig.server.reset();

    // Nothing writes the targets any more while the arm makes 300 steps (0.3 s of its
    // time), and the online player left the arm at rest.
    const std::vector<float> positions = rig.arm.targetPositions(), velocities = rig.arm.targetVelocities();
    // A play thread that was still running would need a chance to show itself, so the targets are
    // compared across this stretch and not right after the destruction.
    ASSERT_TRUE(waitForSteps(rig.arm, 300)) << c.what;
    EXPECT_EQ(positions, rig.arm.targetPositions()) << c.what;
    EXPECT_EQ(velocities, rig.arm.targetVelocities()) << c.what;
    if (c.onlineControl)
    {
      EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), velocities) << c.what;
    }
  }
}

// Goals and cancels that arrive while the server goes are answered before it
// has gone or not at all: none is answered on a publisher being destroyed,
// on which roscpp aborts the process. Each round destroys a server while four
// clients send goals and cancel them back to back.
TEST_F(PlaybackServer, DestructionWhileGoalsAndCancelsArriveEndsCleanly)
{
  for (int round = 0; round < 6; ++round)
  {
    Rig rig(modeSettings(true, false));
    ASSERT_TRUE(rig.started);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i)
    {
      clients.emplace_back(new Client(rig.topic, true));
      ASSERT_TRUE(clients.back()->waitForServer(WAIT));
    }
    const Goal goal = goalAt(rig.arm.angles());
    LogCapture log;
    std::atomic<bool> sending(true);
    std::vector<std::thread> senders;
    for (auto& client : clients)
      senders.emplace_back([&] {
        while (sending)
        {
          // The cancel follows without waiting for an answer, so goals and cancels are in flight
          // at the server together.
          client->sendGoal(goal);
          client->cancelGoal();
        }
      });
    // Twenty received goals show that traffic from the clients is flowing and not just beginning
    // when the server is destroyed.
    ASSERT_TRUE(ros_test_support::waitUntil(
        [&] { return log.count(levels::Info, "Received joint trajectory goal") >= 20; }, 30.0))
        << "round " << round;
    rig.server.reset();
    // The flag is cleared after the destruction, so the clients keep sending during all of it.
    sending = false;
    for (std::thread& sender : senders)
      sender.join();
  }
}

TEST_F(PlaybackServer, ManyClientsAtOnceGetOneGoalHeldAtATime)
{
  const int numClients = 6;
  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < numClients; ++i)
  {
    clients.emplace_back(new Client(rig.topic, true));
    ASSERT_TRUE(clients.back()->waitForServer(WAIT));
  }
  // Ends where it starts, so that every round starts at the current state.
  const Goal goal = goalThrough(allJointNames(), { { 0, 0 }, { 0.2, 0.5 }, { 0, 1.0 } });

  for (int round = 0; round < 3; ++round)
  {
    LogCapture log;
    // The threads spin on this flag until it is set, so the time spent on starting them doesn't
    // spread the goals out and they reach the server close together.
    std::atomic<bool> go(false);
    std::vector<std::thread> senders;
    for (int i = 0; i < numClients; ++i)
    {
      // `i` is copied because the loop goes on changing it while the thread runs; by reference, a
      // thread could use the wrong client or an index past the end. The rest outlives the threads,
      // which are joined in the same round.
      senders.emplace_back([&, i] {
        while (!go)
          std::this_thread::yield();
        clients[i]->sendGoal(goal);
      });
    }
    go = true;
    for (std::thread& sender : senders)
      sender.join();

    int succeeded = 0, rejected = 0;
    for (int i = 0; i < numClients; ++i)
    {
      // Waiting for all clients also ends the round: the held goal has finished and the arm is
      // back at the start when the next round begins.
      ASSERT_TRUE(clients[i]->waitForResult(WAIT)) << "round " << round << ", client " << i;
      const GoalState state = clients[i]->getState();
      succeeded += state == GoalState::SUCCEEDED;
      rejected += state == GoalState::REJECTED;
    }
    EXPECT_EQ(1, succeeded) << "round " << round << "\n" << log.dump();
    EXPECT_EQ(numClients - 1, rejected) << "round " << round;
    EXPECT_EQ(static_cast<size_t>(numClients - 1),
              log.count(levels::Error, "Currently executing a trajectory, can't accept another one"));
  }

  // A cancel of the held goal racing with new goals: every goal ends and nothing deadlocks.
  clients[0]->sendGoal(goal);
  ASSERT_TRUE(waitForState(*clients[0], GoalState::ACTIVE, 30));
  std::vector<std::thread> racers;
  racers.emplace_back([&] { clients[0]->cancelGoal(); });
  for (int i = 1; i < numClients; ++i)
    racers.emplace_back([&, i] { clients[i]->sendGoal(goal); });
  for (std::thread& racer : racers)
    racer.join();
  // Which of the five new goals is accepted, if one is, depends on whether it arrives before or
  // after the cancelled goal has ended. The test therefore asks that they finish and leaves open
  // how.
  for (int i = 0; i < numClients; ++i)
  {
    ASSERT_TRUE(clients[i]->waitForResult(WAIT)) << "client " << i;
    EXPECT_TRUE(clients[i]->getState().isDone()) << "client " << i;
  }
  // The cancel goes out soon after ACTIVE in a goal of 1 s, so it is expected to take effect
  // before the goal could succeed.
  EXPECT_NE(GoalState::SUCCEEDED, clients[0]->getState().state_);
}

TEST(ServerShell, FactoryReadsItsParametersAndStartsTheServer)
{
  const std::string armNamespace = uniqueName("factory_arm");
  ros::param::set(armNamespace + "/palm_link", std::string("palm"));
  ros::param::set(armNamespace + "/arm_joints", armJointNames());
  ros::param::set(armNamespace + "/arm_links", std::vector<std::string>{ "l0", "l1", "l2", "l3", "l4", "l5" });
  ros::param::set(armNamespace + "/arm_joint_init", std::vector<double>(NUM_ARM, 0));
  // Arm and gripper get different maximum velocities, 0.5 and 0.4, so the log lines checked below
  // show that each group was read from its own parameter.
  ros::param::set(armNamespace + "/arm_joint_max_vel", std::vector<double>(NUM_ARM, 0.5));
  ros::param::set(armNamespace + "/arm_joint_max_force", std::vector<double>(NUM_ARM, 10));
  ros::param::set(armNamespace + "/gripper_joints", fingerJointNames());
  ros::param::set(armNamespace + "/gripper_joint_max_vel", std::vector<double>(NUM_FINGERS, 0.4));
  ros::param::set(armNamespace + "/gripper_joint_max_force", std::vector<double>(NUM_FINGERS, 5));
  const std::string trajectoryNamespace = uniqueName("factory_trajectory");
  const std::string topic = uniqueName("factory_action");
  ros::param::set(trajectoryNamespace + "/action_topic", topic);
  // No intermediate tolerance is set, so it comes out as twice this value, the 0.100000 checked in
  // the log.
  ros::param::set(trajectoryNamespace + "/goal_angles_tolerance", 0.05);
  ros::param::set(trajectoryNamespace + "/use_angle_poses", true);
  // This contradicts the line above it: angle poses ask for position mode, but online control
  // works in velocity mode. Online control wins, with two warnings, and `usePositionMode()` is
  // false.
  ros::param::set(trajectoryNamespace + "/use_online_control", true);

  // This is a plain TEST without the fixture, so it needs a spinner of its own to serve the
  // server's callbacks.
  ros::AsyncSpinner spinner(2);
  spinner.start();
  LogCapture log;
  SimulatedArm arm(false);
  motion_playback::MotionPlaybackServerPtr server = motion_playback::MotionPlaybackServer::CreateFromParameters(
      trajectoryNamespace, armNamespace, arm.state.targetPos, arm.state.targetVel, arm.state.currentAngles,
      arm.state.currentVels, arm.state.lock);
  ASSERT_TRUE(server != nullptr) << log.dump();
  EXPECT_TRUE(log.contains(levels::Info, "Intermediate goal angles tolerance: <0.100000>"));
  EXPECT_TRUE(log.contains(levels::Info, "Max velocity for joint arm_5_joint specified as 0.5"));
  EXPECT_TRUE(log.contains(levels::Info, "Max velocity for joint finger_2 specified as 0.4"));
  EXPECT_TRUE(log.contains(levels::Warn, "Can only online velocity control in velocity mode!"));
  EXPECT_TRUE(log.contains(levels::Warn, "Forcing velocity mode for trajectory execution."));
  EXPECT_FALSE(server->usePositionMode());
  EXPECT_EQ(allJointNames().size(), arm.targetPositions().size());

  {
    // The inner block ends the client before the server is reset. The spinner stops after that,
    // and `arm`, whose vectors were handed to the server, is declared before `server` and so
    // outlives it on an early return too.
    Client client(topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT));
    client.sendGoal(goalAt(arm.angles()));
    ASSERT_TRUE(client.waitForResult(WAIT));
    EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_);
  }
  server.reset();
  spinner.stop();
}

TEST(ServerShell, FactoryAndStartRefuseWhatCannotWork)
{
  LogCapture log;
  SharedState state;
  EXPECT_TRUE(motion_playback::MotionPlaybackServer::CreateFromParameters(
                  uniqueName("trajectory"), uniqueName("no_arm_here"), state.targetPos, state.targetVel,
                  state.currentAngles, state.currentVels, state.lock) == nullptr);
  EXPECT_TRUE(
      log.contains(levels::Error, "Could not load arm components parameters from ROS parameter server, namespace /no_arm_here"));

  // Three angles for nine joints make the start fail. The message about it is logged as Info,
  // unlike the other refusals here, which are errors.
  state.currentAngles.resize(3);
  ServerProbe wrongState(testArm(), uniqueName("never_started"), state, ProbeSettings());
  EXPECT_FALSE(wrongState.initServer());
  EXPECT_TRUE(log.contains(levels::Info, "Current and target values are not of size 9"));

  // A new state is needed because the first one now has a vector of the wrong size, which would
  // make the start fail before the velocity limits are the reason.
  SharedState goodState;
  ProbeSettings settings;
  settings.maxVelocities.resize(4);
  ServerProbe wrongLimits(testArm(), uniqueName("never_started"), goodState, settings);
  EXPECT_FALSE(wrongLimits.initServer());
  EXPECT_TRUE(log.contains(levels::Error, "Have to have 9 max velocities specified. Pass right array in constructor!"));

  // The online player plays simplified velocities only: it would end no goal.
  ProbeSettings unplayable = modeSettings(false, true);
  // Together with online control this is refused at the start, so the mistake shows up before a
  // client has sent a goal.
  unplayable.simplifyVelocities = false;
  ServerProbe online(testArm(), uniqueName("never_started"), goodState, unplayable);
  EXPECT_FALSE(online.initServer());
  EXPECT_TRUE(
      log.contains(levels::Error, "playTrajectoryOnlineControlled works only with simplified trajectory velocities"));
}
