#ifndef SIM_JOINT_DRIVER_TEST_ARM_EXERCISE_H
#define SIM_JOINT_DRIVER_TEST_ARM_EXERCISE_H

// What the arm tests and the holding benchmark do with the jaco arm in the
// demo world: hold it and measure how still it is, and play trajectory goals
// through the action and measure how they end.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <numeric_toolbox/MathFunctions.h>

#include "ArmSimulation.h"

namespace sim_joint_driver_test
{

typedef actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> TrajectoryClient;

/// The jaco arm's joints in the arm description's order: six arm joints, then three fingers.
const std::vector<std::string> kJacoJoints = { "jaco_arm_0_joint",    "jaco_arm_1_joint",    "jaco_arm_2_joint",
                                               "jaco_arm_3_joint",    "jaco_arm_4_joint",    "jaco_arm_5_joint",
                                               "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" };
const size_t kJacoArmJoints = 6;

/**
 * The demo world on simulated time, as the launch file runs it, with the trajectory action on the demo
 * client's name and the plugins in `mode`: "velocity" (joints driven by velocity, velocity-mode goals
 * played by the online player), "simple" (the same with the simple player), "position" (position-mode
 * goals) or "force" (joints driven by force with the shipped force-mode description, position-mode goals).
 * `world` is the demo world's file by default, or another world file or SDF text.
 */
inline ArmSimulation* demoArm(const std::string& mode, const std::string& world = ArmSimulation::demoWorld())
{
  return new ArmSimulation(world, [&] {
    using gazebo_ros_api::testing::setParameter;
    setParameter("/use_sim_time", "true");
    setParameter("/jaco/action_topic", "/jaco/joint_trajectory_action");
    if (mode == "force")
      gazebo_ros_api::testing::loadParameters(kBringupDir + "/config/jaco_arm_force.yaml");
    setParameter("/jaco/use_angle_poses", mode == "position" || mode == "force" ? "true" : "false");
    setParameter("/jaco/use_online_control", mode == "velocity" ? "true" : "false");
  });
}

/// Per joint of kJacoJoints, over a hold: the largest distance from the joint's position target, and the rms
/// and largest magnitude of its velocity.
struct HoldFigures
{
  std::vector<double> drift, rmsVelocity, maxVelocity;
};

/// The joint's position now, wrapped into [-PI, PI].
inline double jointAngle(ArmSimulation& sim, const std::string& joint)
{
  return numeric_toolbox::MathFunctions::capToPI(sim.joint("jaco", joint)->Position(0));
}

/// Where the arm is now, in kJacoJoints order.
inline std::vector<double> currentPose(ArmSimulation& sim)
{
  std::vector<double> pose;
  for (const std::string& joint : kJacoJoints)
    pose.push_back(jointAngle(sim, joint));
  return pose;
}

/// Steps `seconds` of simulated time while nothing commands the arm, measuring it against the position
/// targets its controller holds.
inline HoldFigures measureHold(ArmSimulation& sim, double seconds)
{
  std::vector<double> targets;
  {
    const auto controller = sim.controller("jaco");
    const std::map<std::string, double> held = controller->GetPositions();
    for (const std::string& joint : kJacoJoints)
      targets.push_back(held.at("jaco::" + joint));
  }
  const size_t n = kJacoJoints.size();
  HoldFigures figures{ std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0) };
  const double step = sim.world().world()->Physics()->GetMaxStepSize();
  const long steps = std::lround(seconds / step);
  for (long s = 0; s < steps; ++s)
  {
    sim.world().step();
    for (size_t j = 0; j < n; ++j)
    {
      const double error = numeric_toolbox::MathFunctions::angleDistance(targets[j], jointAngle(sim, kJacoJoints[j]));
      const double velocity = sim.joint("jaco", kJacoJoints[j])->GetVelocity(0);
      figures.drift[j] = std::max(figures.drift[j], std::fabs(error));
      figures.rmsVelocity[j] += velocity * velocity;
      figures.maxVelocity[j] = std::max(figures.maxVelocity[j], std::fabs(velocity));
    }
  }
  for (double& sum : figures.rmsVelocity)
    sum = std::sqrt(sum / std::max(1L, steps));
  return figures;
}

inline trajectory_msgs::JointTrajectoryPoint trajectoryPoint(const std::vector<double>& positions, double seconds)
{
  trajectory_msgs::JointTrajectoryPoint point;
  point.positions = positions;
  point.velocities.assign(positions.size(), 0.0);
  point.time_from_start = ros::Duration(seconds);
  return point;
}

/// The goal the demo client sends: three points 0.5 s apart, each turning the first arm joint 0.4 rad and
/// closing every finger 0.2 rad further.
inline control_msgs::FollowJointTrajectoryGoal demoClientGoal(const std::vector<double>& start)
{
  control_msgs::FollowJointTrajectoryGoal goal;
  goal.trajectory.joint_names = kJacoJoints;
  for (int i = 0; i < 3; ++i)
  {
    std::vector<double> positions = start;
    positions[0] += 0.4 * i;
    for (size_t j = kJacoArmJoints; j < positions.size(); ++j)
      positions[j] += 0.2 * i;
    goal.trajectory.points.push_back(trajectoryPoint(positions, 0.5 * i));
  }
  return goal;
}

/// A goal from `start` to `end` in `seconds`, through the point halfway.
inline control_msgs::FollowJointTrajectoryGoal moveGoal(const std::vector<double>& start,
                                                        const std::vector<double>& end, double seconds)
{
  std::vector<double> middle(start.size());
  for (size_t j = 0; j < start.size(); ++j)
    middle[j] = start[j] + 0.5 * numeric_toolbox::MathFunctions::angleDistance(start[j], end[j]);
  control_msgs::FollowJointTrajectoryGoal goal;
  goal.trajectory.joint_names = kJacoJoints;
  goal.trajectory.points = { trajectoryPoint(start, 0.0), trajectoryPoint(middle, 0.5 * seconds),
                             trajectoryPoint(end, seconds) };
  return goal;
}

/**
 * A pose the arm reaches from its initial pose without touching the table: each arm joint within 0.35 rad
 * of `home`, the shoulder lift and the elbow only upwards; each finger anywhere in [0, 1].
 */
inline std::vector<double> randomReachablePose(const std::vector<double>& home, std::mt19937& random)
{
  std::uniform_real_distribution<double> turn(-0.35, 0.35), lift(-0.35, 0.0), finger(0.0, 1.0);
  std::vector<double> pose = home;
  for (size_t j = 0; j < kJacoArmJoints; ++j)
    pose[j] += j == 1 || j == 2 ? lift(random) : turn(random);
  for (size_t j = kJacoArmJoints; j < pose.size(); ++j)
    pose[j] = finger(random);
  return pose;
}

/// How a goal ended: its state, its simulated duration and the one its trajectory asked for, the largest
/// distance of an arm joint and of a finger from the goal's last point once the goal had ended, how far any
/// joint went beyond the range of the goal's points while it played, and how far any joint that the goal
/// holds (every point at its start) moved from where it started (both every 10 steps).
struct GoalOutcome
{
  actionlib::SimpleClientGoalState state = actionlib::SimpleClientGoalState::LOST;
  double duration = 0, nominal = 0, armError = 0, fingerError = 0, overshoot = 0, heldMotion = 0;
  /// The joints (kJacoJoints index) of the overshoot and of the held motion, -1 when there was none.
  int overshootJoint = -1, heldJoint = -1;
};

/**
 * Sends the goal and steps until it has ended, for at most 3 x its nominal duration + 30 s of simulated
 * time; a goal still running then is cancelled, and stepped until it has ended.
 */
inline GoalOutcome playGoal(ArmSimulation& sim, TrajectoryClient& client,
                            const control_msgs::FollowJointTrajectoryGoal& goal)
{
  GoalOutcome outcome;
  outcome.nominal = goal.trajectory.points.back().time_from_start.toSec();
  const std::vector<double> first = currentPose(sim);
  const double start = sim.world().simTime();
  client.sendGoal(goal);
  const auto done = [&] {
    const std::vector<double> pose = currentPose(sim);
    for (size_t j = 0; j < pose.size(); ++j)
    {
      // Distances along the goal's path, from where the arm started.
      double low = 0, high = 0;
      for (const auto& point : goal.trajectory.points)
      {
        const double along = numeric_toolbox::MathFunctions::angleDistance(first[j], point.positions[j]);
        low = std::min(low, along);
        high = std::max(high, along);
      }
      const double at = numeric_toolbox::MathFunctions::angleDistance(first[j], pose[j]);
      const double beyond = std::max(low - at, at - high);
      if (beyond > outcome.overshoot)
      {
        outcome.overshoot = beyond;
        outcome.overshootJoint = static_cast<int>(j);
      }
      if (high - low < 1e-9 && std::fabs(at) > outcome.heldMotion)
      {
        outcome.heldMotion = std::fabs(at);
        outcome.heldJoint = static_cast<int>(j);
      }
    }
    return client.getState().isDone();
  };
  if (!sim.stepUntil(done, 3 * outcome.nominal + 30.0))
  {
    client.cancelGoal();
    sim.stepUntil(done, 30.0);
  }
  outcome.duration = sim.world().simTime() - start;
  outcome.state = client.getState();
  const std::vector<double> reached = currentPose(sim);
  const std::vector<double>& end = goal.trajectory.points.back().positions;
  for (size_t j = 0; j < kJacoJoints.size(); ++j)
  {
    const double error = std::fabs(numeric_toolbox::MathFunctions::angleDistance(end[j], reached[j]));
    double& largest = j < kJacoArmJoints ? outcome.armError : outcome.fingerError;
    largest = std::max(largest, error);
  }
  return outcome;
}

/**
 * A pose within the joint limits that the arm reaches from `current` without touching the table: each joint,
 * with even odds, stays where it is or goes where randomReachablePose would put it, fingers only up to 0.9
 * (so that the demo client's goal, which closes them 0.4 further, stays within their limits; a finger
 * beyond 0.9 always moves). At least one joint moves.
 */
inline std::vector<double> randomPartialPose(const std::vector<double>& home, const std::vector<double>& current,
                                             std::mt19937& random)
{
  const std::vector<double> anywhere = randomReachablePose(home, random);
  std::bernoulli_distribution moves(0.5);
  std::uniform_int_distribution<size_t> someJoint(0, current.size() - 1);
  const size_t surelyMoving = someJoint(random);
  std::vector<double> pose = current;
  for (size_t j = 0; j < pose.size(); ++j)
    if (moves(random) || j == surelyMoving || (j >= kJacoArmJoints && pose[j] > 0.9))
      pose[j] = j < kJacoArmJoints ? anywhere[j] : 0.9 * anywhere[j];
  return pose;
}

/// A goal from `start` to `end` at about 0.6 rad/s for the joint that moves furthest, at least 1 s.
inline control_msgs::FollowJointTrajectoryGoal pacedMoveGoal(const std::vector<double>& start,
                                                             const std::vector<double>& end)
{
  double seconds = 1.0;
  for (size_t j = 0; j < start.size(); ++j)
    seconds = std::max(seconds, std::fabs(numeric_toolbox::MathFunctions::angleDistance(start[j], end[j])) / 0.6);
  return moveGoal(start, end, seconds);
}

/// The worst of a series of goals, each followed by a rest (see goalSeries).
struct SeriesFigures
{
  int goals = 0, succeeded = 0;
  double overshoot = 0;         ///< beyond the range of a goal's points, any joint (rad)
  double heldMotion = 0;        ///< of a joint that its goal holds, while the goal plays (rad)
  double armRestError = 0;      ///< of an arm joint from its goal's last point at the end of the rest (rad)
  double fingerRestError = 0;   ///< the same for a finger (rad)
  double fingerRestRms = 0;     ///< rms velocity of a finger over the rest (rad/s)
  double armRestRms = 0;        ///< rms velocity of an arm joint over the rest (rad/s)
};

/**
 * Plays `pairs` times the demo client's goal and then a move to a random pose (randomPartialPose), each
 * followed by `restSeconds` of simulated time in which nothing commands the arm; `report`, when given, sees
 * each goal's outcome and its rest. Returns the worst figures of all goals.
 */
inline SeriesFigures goalSeries(
    ArmSimulation& sim, TrajectoryClient& client, int pairs, double restSeconds, unsigned int seed,
    const std::function<void(int, const GoalOutcome&, const HoldFigures&, const std::vector<double>&)>& report = {})
{
  SeriesFigures figures;
  const std::vector<double> home = currentPose(sim);
  std::mt19937 random(seed);
  for (int g = 0; g < 2 * pairs; ++g)
  {
    const std::vector<double> start = currentPose(sim);
    const control_msgs::FollowJointTrajectoryGoal goal =
        g % 2 == 0 ? demoClientGoal(start) : pacedMoveGoal(start, randomPartialPose(home, start, random));
    const GoalOutcome outcome = playGoal(sim, client, goal);
    const HoldFigures rest = measureHold(sim, restSeconds);
    const std::vector<double> reached = currentPose(sim);
    std::vector<double> restError(reached.size());
    for (size_t j = 0; j < reached.size(); ++j)
      restError[j] = std::fabs(
          numeric_toolbox::MathFunctions::angleDistance(goal.trajectory.points.back().positions[j], reached[j]));
    ++figures.goals;
    figures.succeeded += outcome.state == actionlib::SimpleClientGoalState::SUCCEEDED ? 1 : 0;
    figures.overshoot = std::max(figures.overshoot, outcome.overshoot);
    figures.heldMotion = std::max(figures.heldMotion, outcome.heldMotion);
    for (size_t j = 0; j < reached.size(); ++j)
    {
      const bool finger = j >= kJacoArmJoints;
      double& error = finger ? figures.fingerRestError : figures.armRestError;
      double& rms = finger ? figures.fingerRestRms : figures.armRestRms;
      error = std::max(error, restError[j]);
      rms = std::max(rms, rest.rmsVelocity[j]);
    }
    if (report)
      report(g, outcome, rest, restError);
  }
  return figures;
}

/// Steps until ROS time in this process runs: an action client waits for it when it is made.
inline bool startClock(ArmSimulation& sim)
{
  return sim.stepUntil([] { return !ros::Time::now().isZero(); }, 1000.0);
}

/// Steps until the action client has found its server.
inline bool connectClient(ArmSimulation& sim, TrajectoryClient& client)
{
  return sim.stepUntil([&] { return client.isServerConnected(); }, 1000.0);
}

/**
 * Starts ROS time, connects a client of the demo client's action and lets the arm settle for 2 s; empty when
 * the server does not come up.
 */
inline std::unique_ptr<TrajectoryClient> settledArmClient(ArmSimulation& sim)
{
  if (!startClock(sim))
    return nullptr;
  std::unique_ptr<TrajectoryClient> client(new TrajectoryClient("/jaco/joint_trajectory_action", true));
  if (!connectClient(sim, *client))
    return nullptr;
  sim.world().step(2000);
  return client;
}

}  // namespace sim_joint_driver_test

#endif  // SIM_JOINT_DRIVER_TEST_ARM_EXERCISE_H
