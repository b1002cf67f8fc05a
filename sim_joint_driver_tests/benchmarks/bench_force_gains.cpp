// How the force-mode gains of the jaco arm (config/jaco_arm_force.yaml) are chosen, and how they do. The law
// is the PID plugin's own: per joint a PID on the position error, its integral clamped to nothing, its
// command clamped to the joint's effort limit, no model of gravity. Every world runs in a process of its own
// (the plugins read their gains once, at load), each with a private ROS master, stepped as fast as it can;
// all figures are in simulated time.
//
//   bench_force_gains                 the whole procedure below, as tables
//   bench_force_gains plant           step 1 alone
//   bench_force_gains series FILE     the goal series with the gains of a parameter file (loaded after
//                                     jaco_arm_force.yaml), one line of figures
//
// The procedure:
//   1. The plant, held in force mode in the demo world's initial pose and in random poses of the goal series'
//      range (fingers at 0.5): per pose, the arm's inverse joint-space inertia M^-1, column by column from a
//      torque pulse of one step on each joint, once each way (every other joint unactuated in that step:
//      column j = velocity changes of all joints with +pulse minus those with -pulse, over 2 pulse dt); each
//      joint's effective inertia 1 / (M^-1)jj, least and most over the poses; its largest holding torque.
//   2. Gains for a bandwidth w and a damping ratio z: p = I w^2 at the joint's least inertia, so that it
//      is at least w in every pose, and d = 2 z sqrt(p I) at its most inertia, so that the damping ratio
//      is at least z in every pose. An arm joint whose holding torque T would move it more than the sag
//      from its target gets p = T / sag (the law has no gravity model, and its integral is clamped to
//      nothing). A finger gets p = T / 0.018 rad, times a stiffness factor: held within 0.01 rad of its
//      stop, where the plugin cuts a command that pushes into it, a finger whose p holds it closer than
//      that against its weight chatters.
//   3. The margin at the world's step dt, for the coupled arm at each pose, from the sampled loop of ODE's
//      integration (v' = v - dt M^-1 (p e + d de/dt), e' = e + dt v'): the largest factor on all gains that
//      keeps every eigenvalue of that map inside the unit circle, least over the poses. Below 2 counts as
//      a miss.
//   4. For every (w, z) of the sweep, the goal series: 20 times the demo client's goal, each followed by a
//      move of a random part of the joints to a random pose, every goal followed by 5 s of rest, after a
//      10 s hold in the initial pose; the worst of: goals SUCCEEDED, overshoot beyond a goal's points, motion
//      of a joint that its goal holds, arm and finger errors and finger rms velocity at the end of a rest,
//      arm drift and finger rms velocity in the hold. Then the fingers' stiffness factor, the arm as chosen.
//   5. The choice: among the candidates that meet every figure, the one with the largest margin; when none
//      meets them all, the one that misses the fewest, then the smallest worst ratio of a figure to its
//      bound. It is printed as the lines of the arm description.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <ros_test_support/child_process.h>
#include <ros_test_support/temporary_file.h>

#include "../test/ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

const int kPairs = 20;
const double kRestSeconds = 5.0;
const double kFingerHoldError = 0.018;
const double kLeastMargin = 2.0;
const unsigned int kSeed = 25;
const int kParallelRuns = 4;
const int kPlantPoses = 8;

/// The bounds the figures of a series must keep.
struct Bounds
{
  double overshoot = 0.05, heldMotion = 0.02, armRestError = 0.01, fingerRestError = 0.02, fingerRestRms = 0.01;
};

/// Step 1's figures of one joint over the poses: the smallest and largest effective inertia, the largest
/// holding torque.
struct Plant
{
  std::string joint;
  double lightest, heaviest, holdingTorque, effortLimit;
  bool finger;
};

/// The controller's name of a joint's position PID in force mode, as jaco_arm_force.yaml names it.
std::string effortController(const std::string& joint)
{
  return joint + "_effort_controller";
}

ArmSimulation* quietForceArm(const std::string& gainsFile = "")
{
  ros::console::initialize();
  ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn);
  ros::console::notifyLoggerLevelsChanged();
  return new ArmSimulation(ArmSimulation::demoWorld(), [&] {
    using gazebo_ros_api::testing::setParameter;
    setParameter("/use_sim_time", "true");
    setParameter("/jaco/action_topic", "/jaco/joint_trajectory_action");
    gazebo_ros_api::testing::loadParameters(kBringupDir + "/config/jaco_arm_force.yaml");
    if (!gainsFile.empty())
      gazebo_ros_api::testing::loadParameters(gainsFile);
  });
}

/// Velocity changes of every joint over one step in which `pulse` is added to the command of `joint`.
std::vector<double> velocityChanges(ArmSimulation& sim, const gazebo::physics::JointPtr& joint, double pulse)
{
  std::vector<gazebo::physics::JointPtr> all;
  std::vector<double> changes;
  for (const std::string& name : kJacoJoints)
  {
    all.push_back(sim.joint("jaco", name));
    changes.push_back(-all.back()->GetVelocity(0));
  }
  joint->SetForce(0, pulse);  // adds to the plugin's command of the coming step
  sim.world().step();
  for (size_t i = 0; i < all.size(); ++i)
    changes[i] += all[i]->GetVelocity(0);
  return changes;
}

/**
 * Holds the arm at `pose` (fingers at 0.5, away from their stops, where the plugin cuts a command that
 * pushes into them) and prints, per joint, the torque that holds it there and the column of the arm's
 * inverse joint-space inertia that a torque on it gives (the velocity change of every joint per N m s).
 */
void measurePlant(ArmSimulation& sim, std::vector<double> pose, int poseNumber)
{
  for (size_t j = kJacoArmJoints; j < pose.size(); ++j)
    pose[j] = 0.5;
  {
    const auto controller = sim.controller("jaco");
    for (size_t j = 0; j < kJacoJoints.size(); ++j)
      controller->SetPositionTarget("jaco::" + kJacoJoints[j], pose[j]);
  }
  sim.world().step(3000);
  const double dt = sim.world().world()->Physics()->GetMaxStepSize();
  for (const std::string& name : kJacoJoints)
  {
    const gazebo::physics::JointPtr joint = sim.joint("jaco", name);
    const double holding = joint->GetForce(0);
    const double pulse = 0.05 * joint->GetEffortLimit(0);
    std::vector<double> column(kJacoJoints.size(), 0.0);
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r)
    {
      sim.world().step(200);
      const std::vector<double> up = velocityChanges(sim, joint, pulse);
      sim.world().step(200);
      const std::vector<double> down = velocityChanges(sim, joint, -pulse);
      for (size_t i = 0; i < column.size(); ++i)
        column[i] += (up[i] - down[i]) / (2 * pulse * dt * rounds);
    }
    std::printf("plant %d %s %.9g %.9g", poseNumber, name.c_str(), holding, joint->GetEffortLimit(0));
    for (double entry : column)
      std::printf(" %.9g", entry);
    std::printf("\n");
  }
}

/// Step 1 in the initial pose and in kPlantPoses random poses of the goal series' range.
int plant()
{
  std::unique_ptr<ArmSimulation> sim(quietForceArm());
  sim->world().step(2000);
  const std::vector<double> home = currentPose(*sim);
  std::mt19937 random(kSeed);
  measurePlant(*sim, home, 0);
  for (int k = 1; k <= kPlantPoses; ++k)
    measurePlant(*sim, randomReachablePose(home, random), k);
  return 0;
}

int series(const std::string& gainsFile)
{
  std::unique_ptr<ArmSimulation> sim(quietForceArm(gainsFile));
  const std::unique_ptr<TrajectoryClient> client = settledArmClient(*sim);
  if (!client)
  {
    std::printf("the trajectory action server does not come up\n");
    return 1;
  }
  const HoldFigures held = measureHold(*sim, 10.0);
  double hold = 0, fingerHoldRms = 0;
  for (size_t j = 0; j < kJacoJoints.size(); ++j)
  {
    if (j < kJacoArmJoints)
      hold = std::max(hold, held.drift[j]);
    else
      fingerHoldRms = std::max(fingerHoldRms, held.rmsVelocity[j]);
  }
  const SeriesFigures f = goalSeries(
      *sim, *client, kPairs, kRestSeconds, kSeed,
      [](int g, const GoalOutcome& outcome, const HoldFigures& rest, const std::vector<double>& restError) {
        std::printf("goal %d %s overshoot %.4f (joint %d) held %.4f (joint %d)", g, outcome.state.toString().c_str(),
                    outcome.overshoot, outcome.overshootJoint, outcome.heldMotion, outcome.heldJoint);
        for (size_t j = 0; j < restError.size(); ++j)
          std::printf(" %.4f/%.4f", restError[j], rest.rmsVelocity[j]);
        std::printf("\n");
      });
  std::printf("series %d %d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", f.goals, f.succeeded, f.overshoot,
              f.heldMotion, f.armRestError, f.fingerRestError, f.fingerRestRms, f.armRestRms, hold, fingerHoldRms);
  return 0;
}

/// Gains of one joint for a bandwidth and damping ratio (step 2).
struct JointGains
{
  double p, d, bandwidth;
};

/// What a candidate of the sweep varies (step 2).
struct Tuning
{
  double bandwidth;        ///< w of the arm joints at their least inertia (rad/s)
  double damping;          ///< z
  double sag;              ///< how far an arm joint's holding torque may move it from its target (rad)
  double fingerStiffness;  ///< factor on the fingers' p
};

JointGains gainsFor(const Plant& plant, const Tuning& t)
{
  const double holding = plant.holdingTorque / (plant.finger ? kFingerHoldError : t.sag);
  const double p = plant.finger ? t.fingerStiffness * holding
                                : std::max(plant.lightest * t.bandwidth * t.bandwidth, holding);
  return JointGains{ p, 2 * t.damping * std::sqrt(p * plant.heaviest), std::sqrt(p / plant.heaviest) };
}

std::string gainsYaml(const std::vector<Plant>& plants, const std::vector<JointGains>& gains)
{
  std::ostringstream yaml;
  yaml << "jaco:\n";
  for (size_t j = 0; j < plants.size(); ++j)
  {
    char line[256];
    std::snprintf(line, sizeof line, "  %s: {pid: {p: %.4g, i: 0.0, d: %.4g}}\n",
                  effortController(plants[j].joint).c_str(), gains[j].p, gains[j].d);
    yaml << line;
  }
  return yaml.str();
}

/// A candidate of the sweep and, once run, its figures.
struct Candidate
{
  Tuning tuning;
  std::vector<JointGains> gains;
  double smallestMargin = 0;
  bool ran = false;
  int goals = 0, succeeded = 0;
  double overshoot = 0, heldMotion = 0, armRestError = 0, fingerRestError = 0, fingerRestRms = 0, armRestRms = 0,
         hold = 0, fingerHoldRms = 0;

  /// Ratios of each figure to its bound (1 or more misses it); a failed goal counts as a miss.
  std::vector<double> ratios(const Bounds& b) const
  {
    return { !ran || succeeded < goals ? 2.0 : 0.0, kLeastMargin / smallestMargin, overshoot / b.overshoot, heldMotion / b.heldMotion,
             armRestError / b.armRestError, fingerRestError / b.fingerRestError, fingerRestRms / b.fingerRestRms,
             hold / 0.005, fingerHoldRms / b.fingerRestRms };
  }
  int misses(const Bounds& b) const
  {
    int n = 0;
    for (double r : ratios(b))
      n += r >= 1.0 ? 1 : 0;
    return n;
  }
  double worstRatio(const Bounds& b) const
  {
    double worst = 0;
    for (double r : ratios(b))
      worst = std::max(worst, r);
    return worst;
  }
};

/// Step 1's figures: per joint over the poses, and the inverse joint-space inertia of each pose.
struct PlantFigures
{
  std::vector<Plant> joints;
  std::vector<Eigen::MatrixXd> mobility;
};

PlantFigures parsePlant(const std::string& out)
{
  const size_t n = kJacoJoints.size();
  PlantFigures plant;
  for (size_t j = 0; j < n; ++j)
    plant.joints.push_back(Plant{ kJacoJoints[j], 1e9, 0, 0, 0, j >= kJacoArmJoints });
  std::istringstream lines(out);
  std::string word;
  while (lines >> word)
  {
    if (word != "plant")
      continue;
    int pose = 0;
    std::string joint;
    double holding = 0, limit = 0;
    std::vector<double> column(n);
    lines >> pose >> joint >> holding >> limit;
    for (double& entry : column)
      lines >> entry;
    if (!lines || pose < 0 || pose > kPlantPoses)
      break;
    const size_t j = static_cast<size_t>(std::find(kJacoJoints.begin(), kJacoJoints.end(), joint) - kJacoJoints.begin());
    if (j >= n || column[j] <= 0)
      continue;
    while (plant.mobility.size() <= static_cast<size_t>(pose))
      plant.mobility.push_back(Eigen::MatrixXd::Zero(n, n));
    for (size_t i = 0; i < n; ++i)
      plant.mobility[pose](i, j) = column[i];
    Plant& p = plant.joints[j];
    p.lightest = std::min(p.lightest, 1 / column[j]);
    p.heaviest = std::max(p.heaviest, 1 / column[j]);
    p.holdingTorque = std::max(p.holdingTorque, std::fabs(holding));
    p.effortLimit = limit;
  }
  return plant;
}

/**
 * How far the gains of the joints in `scaled` (all when empty) may grow together before the sampled loop of
 * the coupled arm oscillates without bound, at the pose of `mobility` (the inverse joint-space inertia): with
 * A = dt^2 M^-1 P and B = dt M^-1 D, the errors e and steps u = dt v go e' = (1 - A) e + (1 - B) u,
 * u' = -A e + (1 - B) u; the margin is the largest factor that keeps every eigenvalue of that map inside the
 * unit circle.
 */
double coupledMargin(const Eigen::MatrixXd& mobility, const std::vector<JointGains>& gains, double dt,
                     const std::vector<size_t>& scaled = {})
{
  const Eigen::Index n = mobility.rows();
  const auto stable = [&](double factor) {
    Eigen::VectorXd p(n), d(n);
    for (Eigen::Index j = 0; j < n; ++j)
    {
      const bool grows = scaled.empty() || std::find(scaled.begin(), scaled.end(), j) != scaled.end();
      p(j) = (grows ? factor : 1.0) * gains[j].p;
      d(j) = (grows ? factor : 1.0) * gains[j].d;
    }
    const Eigen::MatrixXd a = dt * dt * mobility * p.asDiagonal();
    const Eigen::MatrixXd b = dt * mobility * d.asDiagonal();
    const Eigen::MatrixXd one = Eigen::MatrixXd::Identity(n, n);
    Eigen::MatrixXd map(2 * n, 2 * n);
    map << one - a, one - b, -a, one - b;
    return Eigen::EigenSolver<Eigen::MatrixXd>(map, false).eigenvalues().cwiseAbs().maxCoeff() < 1.0;
  };
  double low = 0, high = 1;
  while (stable(high) && high < 1e6)
  {
    low = high;
    high *= 2;
  }
  for (int k = 0; k < 40; ++k)
    (stable(0.5 * (low + high)) ? low : high) = 0.5 * (low + high);
  return low;
}

/// coupledMargin of the gains of `scaled` alone, least over the poses.
double leastMargin(const PlantFigures& plant, const std::vector<JointGains>& gains, double dt,
                   const std::vector<size_t>& scaled = {})
{
  double least = 1e9;
  for (const Eigen::MatrixXd& mobility : plant.mobility)
    least = std::min(least, coupledMargin(mobility, gains, dt, scaled));
  return least;
}

bool parseSeries(const std::string& out, Candidate& c)
{
  const size_t at = out.find("series ");
  if (at == std::string::npos)
    return false;
  std::istringstream line(out.substr(at + 7));
  line >> c.goals >> c.succeeded >> c.overshoot >> c.heldMotion >> c.armRestError >> c.fingerRestError >>
      c.fingerRestRms >> c.armRestRms >> c.hold >> c.fingerHoldRms;
  c.ran = static_cast<bool>(line);
  return c.ran;
}

Candidate candidate(const PlantFigures& plant, const Tuning& tuning, double dt)
{
  Candidate c{ tuning, {} };
  for (const Plant& p : plant.joints)
    c.gains.push_back(gainsFor(p, tuning));
  c.smallestMargin = leastMargin(plant, c.gains, dt);
  return c;
}

/// Runs the goal series of every candidate, kParallelRuns at a time: the figures are in simulated time,
/// whatever the load.
void runAll(const std::string& self, const std::vector<Plant>& plants, std::vector<Candidate>& candidates)
{
  std::vector<std::unique_ptr<ros_test_support::TemporaryFile>> files;
  for (const Candidate& c : candidates)
    files.emplace_back(new ros_test_support::TemporaryFile(gainsYaml(plants, c.gains), ".yaml"));
  for (size_t first = 0; first < candidates.size(); first += kParallelRuns)
  {
    std::vector<std::unique_ptr<ros_test_support::ChildProcess>> runs;
    for (size_t k = first; k < std::min(candidates.size(), first + kParallelRuns); ++k)
      runs.emplace_back(new ros_test_support::ChildProcess({ self, "series", files[k]->path() }));
    for (size_t k = 0; k < runs.size(); ++k)
    {
      runs[k]->wait(3600.0);
      parseSeries(runs[k]->standardOutput(), candidates[first + k]);
    }
  }
}

/// Prints the candidates' figures; returns the best by the rule of step 5, or none when no run gave figures.
const Candidate* printAndChoose(const std::vector<Candidate>& candidates, const Bounds& bounds)
{
  std::printf("  %5s %5s %6s %6s %7s %9s %9s %8s %8s %10s %10s %8s %8s %10s %6s\n", "w", "z", "sag", "finger",
              "margin", "succeeded", "overshoot", "held", "arm err", "finger err", "finger rms", "arm rms", "hold",
              "hold f rms", "misses");
  const Candidate* best = nullptr;
  for (const Candidate& c : candidates)
  {
    if (!c.ran)
    {
      std::printf("  %5.0f %5.2f %6.4f %6.1f %7.2f   (no figures: the run did not come through)\n",
                  c.tuning.bandwidth, c.tuning.damping, c.tuning.sag, c.tuning.fingerStiffness, c.smallestMargin);
      continue;
    }
    std::printf("  %5.0f %5.2f %6.4f %6.1f %7.2f %5d/%-3d %9.4f %8.4f %8.4f %10.4f %10.4f %8.4f %8.4f %10.4f %6d\n",
                c.tuning.bandwidth, c.tuning.damping, c.tuning.sag, c.tuning.fingerStiffness, c.smallestMargin, c.succeeded, c.goals, c.overshoot,
                c.heldMotion, c.armRestError, c.fingerRestError, c.fingerRestRms, c.armRestRms, c.hold,
                c.fingerHoldRms, c.misses(bounds));
    const bool better = !best || c.misses(bounds) < best->misses(bounds) ||
                        (c.misses(bounds) == best->misses(bounds) &&
                         (c.misses(bounds) == 0 ? c.smallestMargin > best->smallestMargin
                                                : c.worstRatio(bounds) < best->worstRatio(bounds)));
    if (better)
      best = &c;
  }
  std::fflush(stdout);
  return best;
}

int sweep(const std::string& self)
{
  const ros_test_support::ProgramResult measured = ros_test_support::runProgram({ self, "plant" }, 600.0);
  const PlantFigures plant = parsePlant(measured.out);
  const std::vector<Plant>& plants = plant.joints;
  for (const Plant& p : plants)
    if (p.effortLimit <= 0 || plant.mobility.size() != kPlantPoses + 1)
    {
      std::printf("the plant was not measured:\n%s%s\n", measured.out.c_str(), measured.err.c_str());
      return 1;
    }
  const double dt = 0.001;  // the demo world's step
  std::printf("1. Plant, held in force mode in the initial pose and %d random poses (step %.4f s):\n"
              "  %-22s %26s %22s %12s\n",
              kPlantPoses, dt, "joint", "inertia, least-most (kg m^2)", "largest holding (N m)", "limit (N m)");
  for (const Plant& p : plants)
    std::printf("  %-22s %12.6g - %-11.6g %22.4f %12.2f\n", p.joint.c_str(), p.lightest, p.heaviest,
                p.holdingTorque, p.effortLimit);

  const Bounds bounds;
  std::printf("2.-5. Goal series: %d goal pairs each, %.0f s rest after each goal. Bounds: overshoot %.3f, held "
              "joint %.3f, arm error %.3f, finger error %.3f rad, finger rms %.3f rad/s (at rest and in the 10 s "
              "hold), 10 s hold %.3f rad, margin %.1f. Arm joints: p raised to hold their weight within the sag; "
              "fingers: p from their weight at %.3f rad, times the stiffness factor.\n",
              kPairs, kRestSeconds, bounds.overshoot, bounds.heldMotion, bounds.armRestError, bounds.fingerRestError,
              bounds.fingerRestRms, 0.005, kLeastMargin, kFingerHoldError);
  std::printf("Sweep of the arm's bandwidth, damping and sag:\n");
  std::vector<Candidate> arm;
  for (double sag : { 0.0025, 0.004 })
    for (double w : { 50.0, 100.0, 150.0 })
      for (double z : { 0.7, 1.0 })
        arm.push_back(candidate(plant, Tuning{ w, z, sag, 1.0 }, dt));
  runAll(self, plants, arm);
  const Candidate* bestArm = printAndChoose(arm, bounds);
  if (!bestArm)
    return 1;

  std::printf("Sweep of the fingers' stiffness, the arm as chosen:\n");
  std::vector<Candidate> fingers;
  for (double stiffness : { 0.5, 2.0, 4.0 })
  {
    Tuning tuning = bestArm->tuning;
    tuning.fingerStiffness = stiffness;
    fingers.push_back(candidate(plant, tuning, dt));
  }
  runAll(self, plants, fingers);
  fingers.push_back(*bestArm);
  const Candidate* best = printAndChoose(fingers, bounds);

  std::printf("Chosen: w %.0f, z %.2f, sag %.4f, finger stiffness %.1f, margin %.2f (%d figure(s) missed); per "
              "joint (margin: the factor on that joint's gains alone):\n  %-22s %10s %10s %12s %8s\n",
              best->tuning.bandwidth, best->tuning.damping, best->tuning.sag, best->tuning.fingerStiffness,
              best->smallestMargin, best->misses(bounds),
              "joint", "p", "d", "w (rad/s)", "margin");
  for (size_t j = 0; j < plants.size(); ++j)
    std::printf("  %-22s %10.4g %10.4g %12.1f %8.2f\n", plants[j].joint.c_str(), best->gains[j].p, best->gains[j].d,
                best->gains[j].bandwidth, leastMargin(plant, best->gains, dt, { j }));
  std::printf("(w: the bandwidth at the joint's most inertia)\n");
  std::printf("As jaco_arm_force.yaml has them:\n%s", gainsYaml(plants, best->gains).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 1)
    return sweep("/proc/self/exe");
  if (argc == 2 && std::strcmp(argv[1], "plant") == 0)
    return plant();
  if (argc == 3 && std::strcmp(argv[1], "series") == 0)
    return series(argv[2]);
  std::fprintf(stderr, "usage: %s [plant | series GAINS_FILE]\n", argv[0]);
  return 2;
}
