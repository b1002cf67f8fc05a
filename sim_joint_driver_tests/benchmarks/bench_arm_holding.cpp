// How still the jaco arm holds in the demo world, how its trajectory goals end, and how fast the world steps
// with each ODE solver. Every part runs in a process of its own (the plugins read their mode once, and ROS
// starts once per process), each with a private ROS master, stepping the world as fast as it can:
//
//   bench_arm_holding               every part below, one after the other
//   bench_arm_holding hold SOLVER   velocity mode, held 60 s on the solver (world or quick), and the step rate
//   bench_arm_holding goals MODE    20 goals: the demo client's goal, then 19 moves between random poses;
//                                   MODE velocity (online player), simple (simple player), position, or
//                                   force (position goals, joints driven by force)
//   bench_arm_holding series DRIVE  the arm as arm_sim.launch runs it (position goals, the simple player),
//                                   its joints driven by velocity or force: held 10 s, then 20 times the
//                                   demo client's goal, each followed by a move of a random part of the
//                                   joints to a random pose, every goal followed by 5 s of rest; each
//                                   goal's figures and the worst of them. The whole run ends with the worst
//                                   of both drives side by side.
#include <chrono>
#include <map>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>

#include "../test/ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

const double kHoldSeconds = 60.0;
const int kGoals = 20;

void setSolver(ArmSimulation& sim, const std::string& type)
{
  const gazebo::physics::PhysicsEnginePtr engine = sim.world().world()->Physics();
  gazebo::physics::OdeSettings ode = engine->GetOdeSettings();
  ode.solverType = type;
  std::string error;
  if (!engine->SetOdeSettings(ode, error))
    std::printf("cannot set solver %s: %s\n", type.c_str(), error.c_str());
}

ArmSimulation* makeSimulation(const std::string& mode)
{
  // The figures alone on standard output: the plugins' INFO lines go.
  ros::console::initialize();
  ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn);
  ros::console::notifyLoggerLevelsChanged();
  return demoArm(mode);
}

/// Holds the arm for `seconds` and prints the figures per joint; `wall`, when given, gets the wall time it took.
HoldFigures printHold(ArmSimulation& sim, const std::string& mode, double seconds, double* wall = nullptr)
{
  const gazebo::physics::OdeSettings ode = sim.world().world()->Physics()->GetOdeSettings();
  std::printf("Held in %s mode for %.0f s of simulated time after 2 s to settle, solver %s", mode.c_str(), seconds,
              ode.solverType.c_str());
  if (ode.solverType == "quick")
    std::printf(" (%d iterations)", ode.iterations);
  std::printf(":\n  %-22s %12s %16s %16s\n", "joint", "drift (rad)", "rms vel (rad/s)", "max vel (rad/s)");
  const auto start = std::chrono::steady_clock::now();
  const HoldFigures held = measureHold(sim, seconds);
  if (wall)
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (size_t j = 0; j < kJacoJoints.size(); ++j)
    std::printf("  %-22s %12.6f %16.6f %16.6f\n", kJacoJoints[j].c_str(), held.drift[j], held.rmsVelocity[j],
                held.maxVelocity[j]);
  return held;
}

int hold(const std::string& solver)
{
  ArmSimulation* sim = makeSimulation("velocity");
  setSolver(*sim, solver);
  sim->world().step(2000);
  double wall = 0;
  printHold(*sim, "velocity", kHoldSeconds, &wall);
  std::printf("  step rate with the plugins, held: %.0f steps per wall second\n",
              kHoldSeconds / sim->world().world()->Physics()->GetMaxStepSize() / wall);
  delete sim;
  return 0;
}

int goals(const std::string& mode)
{
  ArmSimulation* sim = makeSimulation(mode);
  int succeeded = 0;
  double worstArm = 0, worstFinger = 0, worstRatio = 0, worstOvershoot = 0;
  {
    const std::unique_ptr<TrajectoryClient> settled = settledArmClient(*sim);
    if (!settled)
    {
      std::printf("the trajectory action server does not come up\n");
      delete sim;
      return 1;
    }
    TrajectoryClient& client = *settled;
    if (mode == "force")
      printHold(*sim, "force", 10.0);
    const std::vector<double> home = currentPose(*sim);
    std::mt19937 random(12);
    std::printf("%d goals, mode %s:\n  %4s %-10s %14s %16s %18s %14s\n", kGoals, mode.c_str(), "goal", "state",
                "duration/nom", "arm error (rad)", "finger error (rad)", "overshoot (rad)");
    for (int g = 0; g < kGoals; ++g)
    {
      const std::vector<double> start = currentPose(*sim);
      control_msgs::FollowJointTrajectoryGoal goal;
      if (g == 0)
        goal = demoClientGoal(start);
      else
      {
        const std::vector<double> end = randomReachablePose(home, random);
        double seconds = 1.0;
        for (size_t j = 0; j < start.size(); ++j)
          seconds = std::max(seconds, std::fabs(numeric_toolbox::MathFunctions::angleDistance(start[j], end[j])) / 0.6);
        goal = moveGoal(start, end, seconds);
      }
      const GoalOutcome outcome = playGoal(*sim, client, goal);
      const bool ok = outcome.state == actionlib::SimpleClientGoalState::SUCCEEDED;
      succeeded += ok ? 1 : 0;
      worstArm = std::max(worstArm, outcome.armError);
      worstFinger = std::max(worstFinger, outcome.fingerError);
      worstRatio = std::max(worstRatio, outcome.duration / outcome.nominal);
      worstOvershoot = std::max(worstOvershoot, outcome.overshoot);
      std::printf("  %4d %-10s %14.2f %16.4f %18.4f %14.4f\n", g, outcome.state.toString().c_str(),
                  outcome.duration / outcome.nominal, outcome.armError, outcome.fingerError, outcome.overshoot);
      std::fflush(stdout);
      sim->world().step(500);
    }
  }
  std::printf("  mode %s: %d/%d SUCCEEDED; largest arm error %.4f rad, finger error %.4f rad, duration / nominal "
              "%.2f, overshoot %.4f rad\n",
              mode.c_str(), succeeded, kGoals, worstArm, worstFinger, worstRatio, worstOvershoot);
  delete sim;
  return 0;
}

const double kRestSeconds = 5.0;
const unsigned int kSeriesSeed = 25;
/// The figures a series prints last, in this order, after this word, for the side-by-side table.
const char* const kSummaryTag = "worst:";
const std::vector<std::string> kSummaryFigures = {
  "goals SUCCEEDED", "overshoot (rad)", "held joint moved (rad)", "arm error at rest (rad)",
  "finger error at rest (rad)", "finger rms at rest (rad/s)", "10 s hold, arm drift (rad)",
  "10 s hold, finger rms (rad/s)"
};

int series(const std::string& drive)
{
  ArmSimulation* sim = makeSimulation(drive == "force" ? "force" : "position");
  std::unique_ptr<TrajectoryClient> client = settledArmClient(*sim);
  if (!client)
  {
    std::printf("the trajectory action server does not come up\n");
    delete sim;
    return 1;
  }
  const HoldFigures held = printHold(*sim, drive + " drive", 10.0);
  std::printf("%d goals, %s drive (even: the demo client's goal, odd: a move of a random part of the joints), each "
              "then %.0f s of rest:\n  %4s %-10s %10s %10s %12s %14s %12s\n",
              2 * kGoals, drive.c_str(), kRestSeconds, "goal", "state", "overshoot", "held", "arm error",
              "finger error", "finger rms");
  const SeriesFigures worst = goalSeries(
      *sim, *client, kGoals, kRestSeconds, kSeriesSeed,
      [](int g, const GoalOutcome& outcome, const HoldFigures& rest, const std::vector<double>& restError) {
        double arm = 0, finger = 0, fingerRms = 0;
        for (size_t j = 0; j < restError.size(); ++j)
        {
          const bool isFinger = j >= kJacoArmJoints;
          (isFinger ? finger : arm) = std::max(isFinger ? finger : arm, restError[j]);
          if (isFinger)
            fingerRms = std::max(fingerRms, rest.rmsVelocity[j]);
        }
        std::printf("  %4d %-10s %10.4f %10.4f %12.4f %14.4f %12.4f\n", g, outcome.state.toString().c_str(),
                    outcome.overshoot, outcome.heldMotion, arm, finger, fingerRms);
        std::fflush(stdout);
      });
  double armDrift = 0, fingerHoldRms = 0;
  for (size_t j = 0; j < kJacoJoints.size(); ++j)
    (j < kJacoArmJoints ? armDrift : fingerHoldRms) = std::max(
        j < kJacoArmJoints ? armDrift : fingerHoldRms, j < kJacoArmJoints ? held.drift[j] : held.rmsVelocity[j]);
  std::printf("  %s %d/%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", kSummaryTag, worst.succeeded, worst.goals,
              worst.overshoot, worst.heldMotion, worst.armRestError, worst.fingerRestError, worst.fingerRestRms,
              armDrift, fingerHoldRms);
  client.reset();
  delete sim;
  return 0;
}

/// The figures after the summary tag of a series' output, or none.
std::vector<std::string> summaryOf(const std::string& out)
{
  std::vector<std::string> figures;
  const size_t at = out.rfind(kSummaryTag);
  if (at == std::string::npos)
    return figures;
  std::istringstream line(out.substr(at + std::strlen(kSummaryTag), out.find('\n', at) - at));
  std::string figure;
  while (figures.size() < kSummaryFigures.size() && line >> figure)
    figures.push_back(figure);
  return figures;
}

int runAll(const std::string& self)
{
  const std::vector<std::vector<std::string>> parts = {
    { "hold", "world" },        { "hold", "quick" },      { "goals", "velocity" }, { "goals", "simple" },
    { "goals", "position" },    { "goals", "force" },     { "series", "velocity" }, { "series", "force" }
  };
  int status = 0;
  std::map<std::string, std::vector<std::string>> summaries;
  for (std::vector<std::string> part : parts)
  {
    part.insert(part.begin(), self);
    const ros_test_support::ProgramResult result = ros_test_support::runProgram(part, 3600.0);
    std::fputs(result.out.c_str(), stdout);
    if (part[1] == "series")
      summaries[part[2]] = summaryOf(result.out);
    if (result.exitStatus != 0)
    {
      std::printf("(%s %s ended with status %d)\n", part[1].c_str(), part.size() > 2 ? part[2].c_str() : "",
                  result.exitStatus);
      status = 1;
    }
    std::fflush(stdout);
  }
  std::printf("The arm as arm_sim.launch runs it, worst of each series, side by side:\n  %-30s %14s %14s\n", "",
              "velocity drive", "force drive");
  for (size_t f = 0; f < kSummaryFigures.size(); ++f)
  {
    const auto figure = [&](const std::string& drive) {
      const std::vector<std::string>& s = summaries[drive];
      return f < s.size() ? s[f] : std::string("-");
    };
    std::printf("  %-30s %14s %14s\n", kSummaryFigures[f].c_str(), figure("velocity").c_str(),
                figure("force").c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 1)
    return runAll("/proc/self/exe");
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
    return hold(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "goals") == 0)
    return goals(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "series") == 0 &&
      (std::strcmp(argv[2], "velocity") == 0 || std::strcmp(argv[2], "force") == 0))
    return series(argv[2]);
  std::fprintf(stderr, "usage: %s [hold world|quick | goals velocity|simple|position|force | series velocity|force]\n",
               argv[0]);
  return 2;
}
