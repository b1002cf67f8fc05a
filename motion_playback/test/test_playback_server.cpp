// The server end to end: real actionlib clients, a multi-threaded spinner
// serving the server, and a simulated arm owning the shared vectors.
#include <actionlib/client/simple_action_client.h>
#include <actionlib/server/action_server.h>
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/wait.h>

#include <atomic>
#include <condition_variable>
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

const ros::Duration WAIT(60);

std::string uniqueName(const std::string& stem)
{
  static std::atomic<int> counter(0);
  return "/" + stem + "_" + std::to_string(counter++);
}

/// A goal naming `names` whose points put every named joint at one angle: (angle, time) pairs.
Goal goalThrough(const std::vector<std::string>& names, const std::vector<std::pair<double, double>>& knots)
{
  Goal goal;
  goal.trajectory.joint_names = names;
  for (const auto& knot : knots)
    goal.trajectory.points.push_back(point(std::vector<double>(names.size(), knot.first), {}, knot.second));
  return goal;
}

/// A one-point goal at the arm's current angles.
Goal goalAt(const std::vector<float>& angles)
{
  Goal goal;
  goal.trajectory.joint_names = allJointNames();
  goal.trajectory.points.push_back(point(std::vector<double>(angles.begin(), angles.end()), {}, 0.1));
  return goal;
}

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
  void operator()(ServerProbe* server) const
  {
    server->stopServing();
    delete server;
  }
};

/// A started server over a simulated arm; the server goes before the arm's vectors.
struct Rig
{
  explicit Rig(const ProbeSettings& settings)
    : arm(settings.positionMode && !settings.onlineControl)
    , topic(uniqueName("playback"))
    , server(new ServerProbe(testArm(), topic, arm.state, settings))
  {
    started = server->initServer();
  }

  SimulatedArm arm;
  std::string topic;
  std::unique_ptr<ServerProbe, StopThenDelete> server;
  bool started;
};

bool waitForState(Client& client, const GoalState::StateEnum state, double seconds)
{
  return ros_test_support::waitUntil([&] { return client.getState() == state; }, seconds,
                                     std::chrono::milliseconds(5));
}

void expectNoErrorResult(Client& client, const char* what)
{
  const control_msgs::FollowJointTrajectoryResultConstPtr result = client.getResult();
  ASSERT_TRUE(result != nullptr) << what;
  EXPECT_EQ(0, result->error_code) << what;
  EXPECT_EQ("", result->error_string) << what;
}

class PlaybackServer : public ::testing::Test
{
protected:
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
    expectNoErrorResult(client, c.what);
    const std::vector<float> angles = rig.arm.angles();
    for (int k = 0; k < NUM_JOINTS; ++k)
      EXPECT_NEAR(0.3, angles[k], (k < NUM_ARM ? c.tolerance : 0.03) + 0.005) << c.what << ", joint " << k;
  }
}

TEST_F(PlaybackServer, RejectsByTheFirstFailingTestInItsOrder)
{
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
  Goal nanAway = goalThrough(allJointNames(), { { 0.5, 0 }, { 0.5, 1 } });
  nanAway.trajectory.points[1].positions[4] = nan;
  Goal nanAtStart = goalThrough(allJointNames(), { { 0, 0 }, { 0, 1 } });
  nanAtStart.trajectory.points[1].positions[4] = nan;
  const std::vector<std::string> someArmJoints = { "arm_0_joint", "arm_1_joint", "finger_0" };

  struct Case
  {
    const char* what;
    Goal goal;
    const char* rejection;  // empty: accepted
  };
  const Case cases[] = {
    { "no points, and joints that are not the arm's", goalThrough({ "x" }, {}), "Empty trajectory" },
    { "neither group complete", goalThrough(someArmJoints, { { 0, 0 } }),
      "Not all joints specified in trajectory, so trajectory not eligible" },
    { "a NaN position, away from the start", nanAway, "Trajectory not eligible from current robot state" },
    { "a NaN position", nanAtStart, "Trajectory not eligible from current robot state" },
    { "away from the current state", goalThrough(armJointNames(), { { 0.5, 0 } }),
      "Can only accept trajectoryies that start at the current state of the robot" },
    { "exactly the gripper joints, at the current state", goalThrough(fingerJointNames(), { { 0, 0.1 } }), "" },
  };

  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);
  Client client(rig.topic, true);
  ASSERT_TRUE(client.waitForServer(WAIT));
  for (const Case& c : cases)
  {
    LogCapture log;
    client.sendGoal(c.goal);
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(*c.rejection ? GoalState::REJECTED : GoalState::SUCCEEDED, client.getState().state_) << c.what;
    expectNoErrorResult(client, c.what);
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
  ASSERT_TRUE(waitForState(first, GoalState::ACTIVE, 30));
  second.sendGoal(goal);
  ASSERT_TRUE(second.waitForResult(WAIT));
  EXPECT_EQ(GoalState::REJECTED, second.getState().state_);
  expectNoErrorResult(second, "rejected");
  EXPECT_TRUE(log.contains(levels::Error, "Currently executing a trajectory, can't accept another one"));
  EXPECT_EQ(GoalState::ACTIVE, first.getState().state_);

  ASSERT_TRUE(first.waitForResult(WAIT));
  EXPECT_EQ(GoalState::SUCCEEDED, first.getState().state_);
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
  };
  const Case cases[] = {
    { "simple player, inside a point's sleep of a million seconds", true, false },
    { "online player", false, true },
  };
  for (const Case& c : cases)
  {
    Rig rig(modeSettings(c.positionMode, c.onlineControl));
    ASSERT_TRUE(rig.started) << c.what;
    Client client(rig.topic, true);
    ASSERT_TRUE(client.waitForServer(WAIT)) << c.what;

    LogCapture log;
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.3, 1e6 } }));
    ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30)) << c.what;
    client.cancelGoal();
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(GoalState::ABORTED, client.getState().state_) << c.what;
    expectNoErrorResult(client, c.what);
    EXPECT_TRUE(log.contains(levels::Info, "MotionPlaybackServer: Received action cancel request")) << c.what;
    EXPECT_FALSE(rig.server->hasCurrentGoal()) << c.what;

    // The server takes the next goal, once the arm has come to rest: it may
    // still head for the cancelled goal's last target.
    ASSERT_TRUE(ros_test_support::waitUntil(
        [&] {
          const std::vector<float> before = rig.arm.angles();
          ros::WallDuration(0.05).sleep();
          return before == rig.arm.angles();
        },
        30.0))
        << c.what;
    client.sendGoal(goalAt(rig.arm.angles()));
    ASSERT_TRUE(client.waitForResult(WAIT)) << c.what;
    EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << c.what << "\n" << log.dump();
  }
}

TEST_F(PlaybackServer, CancelOfAnotherGoalLeavesTheHeldOnePlaying)
{
  Rig rig(modeSettings(true, false));
  ASSERT_TRUE(rig.started);

  // A goal handle of another action server, to hand to the cancel callback.
  std::mutex handleMutex;
  std::condition_variable handleArrived;
  std::unique_ptr<ServerProbe::GoalHandle> otherGoal;
  const std::string otherTopic = uniqueName("other_server");
  ServerProbe::JTActionServerT otherServer(
      ros::NodeHandle(), otherTopic,
      [&](ServerProbe::GoalHandle handle) {
        handle.setAccepted();
        std::lock_guard<std::mutex> lock(handleMutex);
        otherGoal.reset(new ServerProbe::GoalHandle(handle));
        handleArrived.notify_all();
      },
      false);
  otherServer.start();
  Client otherClient(otherTopic, true);
  ASSERT_TRUE(otherClient.waitForServer(WAIT));
  otherClient.sendGoal(goalAt(rig.arm.angles()));
  {
    std::unique_lock<std::mutex> lock(handleMutex);
    ASSERT_TRUE(handleArrived.wait_for(lock, std::chrono::seconds(30), [&] { return otherGoal != nullptr; }));
  }

  Client client(rig.topic, true);
  ASSERT_TRUE(client.waitForServer(WAIT));
  client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.2, 1.0 }, { 0, 2.0 } }));
  ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30));

  LogCapture log;
  rig.server->cancelCallback(*otherGoal);
  EXPECT_TRUE(log.contains(levels::Error, "This goal is not currently being executed in this server"));
  EXPECT_TRUE(rig.server->goalActive());
  EXPECT_EQ(GoalState::ACTIVE, client.getState().state_);
  ASSERT_TRUE(client.waitForResult(WAIT));
  EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_);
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
    const double lastTime = c.onlineControl ? 10 : 1e6;
    client.sendGoal(goalThrough(allJointNames(), { { 0, 0 }, { 0.01, 0.5 }, { 1.0, lastTime } }));
    ASSERT_TRUE(waitForState(client, GoalState::ACTIVE, 30)) << c.what;
    ros::WallDuration(0.6).sleep();
    EXPECT_GT(std::fabs(rig.arm.angles()[0]), 0.005) << c.what << ": the arm should be moving";

    rig.server.reset();

    // Nothing writes the targets any more, and the online player left the arm at rest.
    const std::vector<float> positions = rig.arm.targetPositions(), velocities = rig.arm.targetVelocities();
    ros::WallDuration(0.3).sleep();
    EXPECT_EQ(positions, rig.arm.targetPositions()) << c.what;
    EXPECT_EQ(velocities, rig.arm.targetVelocities()) << c.what;
    if (c.onlineControl)
    {
      EXPECT_EQ(std::vector<float>(NUM_JOINTS, 0), velocities) << c.what;
    }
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
    std::atomic<bool> go(false);
    std::vector<std::thread> senders;
    for (int i = 0; i < numClients; ++i)
    {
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
  for (int i = 0; i < numClients; ++i)
  {
    ASSERT_TRUE(clients[i]->waitForResult(WAIT)) << "client " << i;
    EXPECT_TRUE(clients[i]->getState().isDone()) << "client " << i;
  }
  EXPECT_NE(GoalState::SUCCEEDED, clients[0]->getState().state_);
}

TEST(ServerShell, FactoryReadsItsParametersAndStartsTheServer)
{
  const std::string armNamespace = uniqueName("factory_arm");
  ros::param::set(armNamespace + "/palm_link", std::string("palm"));
  ros::param::set(armNamespace + "/arm_joints", armJointNames());
  ros::param::set(armNamespace + "/arm_links", std::vector<std::string>{ "l0", "l1", "l2", "l3", "l4", "l5" });
  ros::param::set(armNamespace + "/arm_joint_init", std::vector<double>(NUM_ARM, 0));
  ros::param::set(armNamespace + "/arm_joint_max_vel", std::vector<double>(NUM_ARM, 0.5));
  ros::param::set(armNamespace + "/arm_joint_max_force", std::vector<double>(NUM_ARM, 10));
  ros::param::set(armNamespace + "/gripper_joints", fingerJointNames());
  ros::param::set(armNamespace + "/gripper_joint_max_vel", std::vector<double>(NUM_FINGERS, 0.4));
  ros::param::set(armNamespace + "/gripper_joint_max_force", std::vector<double>(NUM_FINGERS, 5));
  const std::string trajectoryNamespace = uniqueName("factory_trajectory");
  const std::string topic = uniqueName("factory_action");
  ros::param::set(trajectoryNamespace + "/action_topic", topic);
  ros::param::set(trajectoryNamespace + "/goal_angles_tolerance", 0.05);
  ros::param::set(trajectoryNamespace + "/use_angle_poses", true);
  ros::param::set(trajectoryNamespace + "/use_online_control", true);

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

  state.currentAngles.resize(3);
  ServerProbe wrongState(testArm(), uniqueName("never_started"), state, ProbeSettings());
  EXPECT_FALSE(wrongState.initServer());
  EXPECT_TRUE(log.contains(levels::Info, "Current and target values are not of size 9"));

  SharedState goodState;
  ProbeSettings settings;
  settings.maxVelocities.resize(4);
  ServerProbe wrongLimits(testArm(), uniqueName("never_started"), goodState, settings);
  EXPECT_FALSE(wrongLimits.initServer());
  EXPECT_TRUE(log.contains(levels::Error, "Have to have 9 max velocities specified. Pass right array in constructor!"));
}
