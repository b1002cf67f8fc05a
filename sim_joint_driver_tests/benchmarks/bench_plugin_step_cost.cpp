// What the arm's plugins and the ROS node add to every physics step, and how well a paced run keeps real time.
// Every world runs in a process of its own (ROS starts once per process), each with a private ROS master:
//
//   bench_plugin_step_cost              the step cost of every world below, as one table
//   bench_plugin_step_cost cost WORLD   one world, stepped as fast as it goes: bare (the arm without plugins,
//                                       no ROS), ros (the same with the ROS API plugin), plugins (the demo
//                                       world: the arm with its four plugins, and ROS), boxes (plugins and
//                                       10 free boxes). The host's steps are interleaved with bare ODE steps
//                                       of the very same world from the same state, 21 rounds each, medians.
//   bench_plugin_step_cost paced        the demo world paced at 1 kHz for 60 s of wall time, with a joint
//                                       state subscriber in another process: the real-time factor
//   bench_plugin_step_cost rates        unpaced steps per second of the demo world without its plugins and
//                                       without ROS (bare), with its plugins and ROS on simulated time
//                                       (plugins), and bare with the arm merged (merged), each in turn in
//                                       processes of their own, and their ratios
//   bench_plugin_step_cost rate WORLD   one world's unpaced steps per second, as a median of rounds (bare,
//                                       plugins, or merged: bare with the arm's links that fixed joints hold
//                                       together written as one link each, its base 2 mm above the table)
//
// Allocations are counted by malloc in this program: on the stepping thread, and on all threads, per step.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>
#include <ros_test_support/child_process.h>
#include <ros_test_support/statistics.h>
#include <sensor_msgs/JointState.h>
#include <sim_host/bare_ode_stepper.h>
#include <sim_host/host.h>

#include "../test/ArmExercise.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace
{

std::atomic<unsigned long> allAllocations{ 0 };
thread_local bool onSteppingThread = false;
unsigned long steppingThreadAllocations = 0;

void countAllocation()
{
  allAllocations.fetch_add(1, std::memory_order_relaxed);
  if (onSteppingThread)
    ++steppingThreadAllocations;
}

}  // namespace

// Every allocation of the process goes through these, also those of the shared libraries.
extern "C" void* malloc(size_t size)
{
  countAllocation();
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
  countAllocation();
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size)
{
  countAllocation();
  return __libc_realloc(pointer, size);
}

namespace
{

using namespace sim_joint_driver_test;
using Clock = std::chrono::steady_clock;
using ros_test_support::median;

const unsigned int kWarmUpSteps = 3000;
const unsigned int kStepsPerRound = 500;
const int kRounds = 21;
const double kPacedSeconds = 60.0;
const unsigned int kStepsPerRateRound = 2000;
const int kRateRounds = 7;
const int kRatePairs = 5;
const char* const kWorlds[] = { "bare", "ros", "plugins", "boxes" };

double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Writes a pose as SDF has it: x y z roll pitch yaw.
std::string sdfPose(const ignition::math::Pose3d& pose)
{
  std::ostringstream text;
  text.precision(17);
  text << pose.Pos().X() << " " << pose.Pos().Y() << " " << pose.Pos().Z() << " " << pose.Rot().Roll() << " "
       << pose.Rot().Pitch() << " " << pose.Rot().Yaw();
  return text.str();
}

/**
 * The arm of a world as one SDF model in which every group of links that fixed joints hold together is one
 * link (masses, centres of mass and inertias together, every collision at its place), read from the built
 * model: what a user would write by hand to spare the engine the fixed joints.
 */
std::string mergedArm(const gazebo::physics::ModelPtr& arm, const ignition::math::Pose3d& placement)
{
  using namespace gazebo::physics;
  const Link_V& links = arm->GetLinks();
  auto indexOf = [&](const LinkPtr& link) {
    return static_cast<size_t>(std::find(links.begin(), links.end(), link) - links.begin());
  };
  std::vector<size_t> root(links.size());
  for (size_t i = 0; i < links.size(); ++i)
    root[i] = i;
  auto find = [&](size_t i) {
    while (root[i] != i)
      i = root[i];
    return i;
  };
  std::vector<JointPtr> welds, hinges;
  for (const JointPtr& joint : arm->GetJoints())
  {
    if (joint->DOF() > 0)
      hinges.push_back(joint);
    else if (!joint->GetParent())
      welds.push_back(joint);
    else
    {
      size_t a = find(indexOf(joint->GetParent())), b = find(indexOf(joint->GetChild()));
      root[std::max(a, b)] = std::min(a, b);
    }
  }
  const ignition::math::Pose3d toModel = placement.Inverse();
  std::ostringstream sdf;
  sdf.precision(17);
  sdf << "<model name='" << arm->GetName() << "'><pose>" << sdfPose(placement) << "</pose>";
  for (size_t r = 0; r < links.size(); ++r)
  {
    if (find(r) != r)
      continue;
    const ignition::math::Pose3d rootPose = links[r]->WorldPose();
    double mass = 0;
    ignition::math::Vector3d moment;
    for (size_t i = 0; i < links.size(); ++i)
      if (find(i) == r)
      {
        const ignition::math::Pose3d offset = rootPose.Inverse() * links[i]->WorldPose();
        mass += links[i]->GetMass();
        moment += (offset.Pos() + offset.Rot().RotateVector(links[i]->GetCoG())) * links[i]->GetMass();
      }
    const ignition::math::Vector3d centre = moment / mass;
    ignition::math::Matrix3d inertia = ignition::math::Matrix3d::Zero;
    std::ostringstream collisions;
    collisions.precision(17);
    for (size_t i = 0; i < links.size(); ++i)
      if (find(i) == r)
      {
        const ignition::math::Pose3d offset = rootPose.Inverse() * links[i]->WorldPose();
        const ignition::math::Matrix3d turn(offset.Rot());
        const ignition::math::Vector3d d = offset.Pos() + offset.Rot().RotateVector(links[i]->GetCoG()) - centre;
        const double dd = d.Dot(d);
        const ignition::math::Matrix3d shift(dd - d.X() * d.X(), -d.X() * d.Y(), -d.X() * d.Z(), -d.Y() * d.X(),
                                             dd - d.Y() * d.Y(), -d.Y() * d.Z(), -d.Z() * d.X(), -d.Z() * d.Y(),
                                             dd - d.Z() * d.Z());
        inertia = inertia + turn * links[i]->GetInertia() * turn.Transposed() + shift * links[i]->GetMass();
        for (const CollisionPtr& collision : links[i]->GetCollisions())
        {
          collisions << "<collision name='" << links[i]->GetName() << "_" << collision->GetName() << "'><pose>"
                     << sdfPose(offset * collision->RelativePose()) << "</pose><geometry>";
          const ShapePtr shape = collision->GetShape();
          if (auto box = boost::dynamic_pointer_cast<BoxShape>(shape))
            collisions << "<box><size>" << box->Size().X() << " " << box->Size().Y() << " " << box->Size().Z()
                       << "</size></box>";
          else if (auto sphere = boost::dynamic_pointer_cast<SphereShape>(shape))
            collisions << "<sphere><radius>" << sphere->GetRadius() << "</radius></sphere>";
          else if (auto cylinder = boost::dynamic_pointer_cast<CylinderShape>(shape))
            collisions << "<cylinder><radius>" << cylinder->GetRadius() << "</radius><length>"
                       << cylinder->GetLength() << "</length></cylinder>";
          collisions << "</geometry><surface><friction><ode><mu>" << collision->Friction()
                     << "</mu></ode></friction></surface></collision>";
        }
      }
    sdf << "<link name='" << links[r]->GetName() << "'><pose>" << sdfPose(toModel * rootPose) << "</pose>"
        << "<gravity>" << (links[r]->GetGravityMode() ? "true" : "false") << "</gravity><inertial><pose>"
        << centre.X() << " " << centre.Y() << " " << centre.Z() << " 0 0 0</pose><mass>" << mass
        << "</mass><inertia><ixx>" << inertia(0, 0) << "</ixx><iyy>" << inertia(1, 1) << "</iyy><izz>"
        << inertia(2, 2) << "</izz><ixy>" << inertia(0, 1) << "</ixy><ixz>" << inertia(0, 2) << "</ixz><iyz>"
        << inertia(1, 2) << "</iyz></inertia></inertial>" << collisions.str() << "</link>";
  }
  for (const JointPtr& weld : welds)
    sdf << "<joint name='" << weld->GetName() << "' type='fixed'><parent>world</parent><child>"
        << links[find(indexOf(weld->GetChild()))]->GetName() << "</child></joint>";
  for (const JointPtr& hinge : hinges)
  {
    const ignition::math::Vector3d anchor = (toModel * ignition::math::Pose3d(hinge->Anchor(0), {})).Pos();
    const ignition::math::Vector3d axis = toModel.Rot().RotateVector(hinge->GlobalAxis(0));
    sdf << "<joint name='" << hinge->GetName() << "' type='"
        << (hinge->GetKind() == Joint::CONTINUOUS ? "continuous" : "revolute") << "'><pose relative_to='__model__'>"
        << anchor.X() << " " << anchor.Y() << " " << anchor.Z() << " 0 0 0</pose><parent>"
        << links[find(indexOf(hinge->GetParent()))]->GetName() << "</parent><child>"
        << links[find(indexOf(hinge->GetChild()))]->GetName() << "</child><axis><xyz expressed_in='__model__'>"
        << axis.X() << " " << axis.Y() << " " << axis.Z() << "</xyz><limit>";
    if (hinge->GetKind() == Joint::REVOLUTE)
      sdf << "<lower>" << hinge->LowerLimit(0) << "</lower><upper>" << hinge->UpperLimit(0) << "</upper>";
    sdf << "<effort>" << hinge->GetEffortLimit(0) << "</effort><velocity>" << hinge->GetVelocityLimit(0)
        << "</velocity></limit><dynamics><damping>" << hinge->GetDamping(0) << "</damping></dynamics></axis></joint>";
  }
  sdf << "</model>";
  return sdf.str();
}

/// The demo world's text, and the model path under which its arm is found with or without its plugins.
struct WorldText
{
  std::string sdf;
  std::string modelPath;
};

WorldText worldText(const std::string& kind, const std::string& scratchDir)
{
  WorldText world{ readFile(kBringupDir + "/worlds/arm_demo.world"), kBringupDir + "/models" };
  if (kind == "bare" || kind == "ros")
  {
    const std::string dir = scratchDir + "/jaco";
    ros_test_support::runProgram({ "mkdir", "-p", dir });
    std::ofstream(dir + "/model.config") << readFile(kBringupDir + "/models/jaco/model.config");
    std::ofstream(dir + "/model.sdf") << std::regex_replace(readFile(kBringupDir + "/models/jaco/model.sdf"),
                                                            std::regex("<plugin[\\s\\S]*?</plugin>"), "");
    world.modelPath = scratchDir;
  }
  if (kind == "merged")
  {
    // The bare arm as the host builds it, written anew with its fixed links merged and 2 mm higher.
    world = worldText("bare", scratchDir);
    setenv("GAZEBO_MODEL_PATH", world.modelPath.c_str(), 1);
    std::string arm;
    {
      sim_host::TestWorld built = sim_host::TestWorld::fromString(world.sdf);
      const gazebo::physics::ModelPtr model = built.model("jaco");
      ignition::math::Pose3d placement = model->WorldPose();
      placement.Pos().Z() += 0.002;
      arm = mergedArm(model, placement);
    }
    world.sdf = std::regex_replace(world.sdf, std::regex("<include>\\s*<uri>model://jaco</uri>[\\s\\S]*?</include>"), arm);
  }
  if (kind == "boxes")
  {
    std::ostringstream boxes;
    for (int i = 0; i < 10; ++i)
      boxes << "<model name='free_box_" << i << "'><pose>" << -1.5 + 0.3 * i
            << " 1.2 0.05 0 0 0</pose><link name='link'><inertial><mass>0.2</mass><inertia><ixx>0.0003</ixx>"
               "<ixy>0</ixy><ixz>0</ixz><iyy>0.0003</iyy><iyz>0</iyz><izz>0.0003</izz></inertia></inertial>"
               "<collision name='collision'><geometry><box><size>0.1 0.1 0.1</size></box></geometry></collision>"
               "</link></model>";
    world.sdf.insert(world.sdf.rfind("</world>"), boxes.str());
  }
  return world;
}

/// Times the world-update-begin callbacks between a probe connected before all of them and one after.
class CallbackTimer
{
public:
  void connectFirst()
  {
    first_ = gazebo::event::Events::ConnectWorldUpdateBegin(
        [this](const gazebo::common::UpdateInfo&) { begin_ = Clock::now(); });
  }
  void connectLast()
  {
    last_ = gazebo::event::Events::ConnectWorldUpdateBegin(
        [this](const gazebo::common::UpdateInfo&) { total_ += Clock::now() - begin_; });
  }
  void reset() { total_ = Clock::duration::zero(); }
  double seconds() const { return std::chrono::duration<double>(total_).count(); }

private:
  Clock::time_point begin_;
  Clock::duration total_ = Clock::duration::zero();
  gazebo::event::ConnectionPtr first_, last_;
};

int cost(const std::string& kind)
{
  char scratch[] = "/tmp/bench_plugin_step_cost_XXXXXX";
  if (!mkdtemp(scratch))
    return 1;
  const WorldText text = worldText(kind, scratch);
  setenv("GAZEBO_MODEL_PATH", text.modelPath.c_str(), 1);
  CallbackTimer callbacks;
  callbacks.connectFirst();
  std::unique_ptr<ArmSimulation> rosWorld;
  std::unique_ptr<sim_host::TestWorld> plainWorld;
  if (kind == "bare")
    plainWorld.reset(new sim_host::TestWorld(sim_host::TestWorld::fromString(text.sdf)));
  else
    rosWorld.reset(demoArm("velocity", text.sdf));
  sim_host::TestWorld& world = plainWorld ? *plainWorld : rosWorld->world();
  callbacks.connectLast();
  sim_host::BareOdeStepper bare(world.world());
  onSteppingThread = true;

  world.step(kWarmUpSteps);
  std::vector<double> hostUs, bareUs, callbackUs, stepAllocations, allAllocationsPerStep, bareAllocations;
  for (int round = 0; round < kRounds; ++round)
  {
    callbacks.reset();
    const unsigned long stepBefore = steppingThreadAllocations, allBefore = allAllocations;
    Clock::time_point start = Clock::now();
    world.step(kStepsPerRound);
    hostUs.push_back(secondsSince(start) * 1e6 / kStepsPerRound);
    callbackUs.push_back(callbacks.seconds() * 1e6 / kStepsPerRound);
    stepAllocations.push_back(double(steppingThreadAllocations - stepBefore) / kStepsPerRound);
    allAllocationsPerStep.push_back(double(allAllocations - allBefore) / kStepsPerRound);

    const unsigned long bareBefore = steppingThreadAllocations;
    start = Clock::now();
    bare.step(kStepsPerRound);
    bareUs.push_back(secondsSince(start) * 1e6 / kStepsPerRound);
    bareAllocations.push_back(double(steppingThreadAllocations - bareBefore) / kStepsPerRound);
  }
  onSteppingThread = false;
  const double host = median(hostUs), plain = median(bareUs);
  std::printf("  %-8s %10.1f %10.1f %10.2f %10.3f %10.1f %10.1f %10.1f %10.1f\n", kind.c_str(), host, plain,
              host / plain, plain / host, median(callbackUs), median(stepAllocations), median(allAllocationsPerStep),
              median(bareAllocations));
  ros_test_support::runProgram({ "rm", "-rf", scratch });
  return 0;
}

/// The unpaced step rate of one world, steps per second of wall time: a median of rounds after a warm-up.
int rate(const std::string& kind)
{
  char scratch[] = "/tmp/bench_plugin_step_cost_XXXXXX";
  if (!mkdtemp(scratch))
    return 1;
  const WorldText text = worldText(kind, scratch);
  setenv("GAZEBO_MODEL_PATH", text.modelPath.c_str(), 1);
  std::unique_ptr<ArmSimulation> rosWorld;
  std::unique_ptr<sim_host::TestWorld> plainWorld;
  if (kind == "bare" || kind == "merged")
    plainWorld.reset(new sim_host::TestWorld(sim_host::TestWorld::fromString(text.sdf)));
  else
    rosWorld.reset(demoArm("velocity", text.sdf));
  sim_host::TestWorld& world = plainWorld ? *plainWorld : rosWorld->world();
  world.step(kWarmUpSteps);
  std::vector<double> rates;
  for (int round = 0; round < kRateRounds; ++round)
  {
    const Clock::time_point start = Clock::now();
    world.step(kStepsPerRateRound);
    rates.push_back(kStepsPerRateRound / secondsSince(start));
  }
  std::printf("steps per second %.1f\n", median(rates));
  ros_test_support::runProgram({ "rm", "-rf", scratch });
  return 0;
}

/// The step rates of the demo world without and with its plugins and ROS, and with its arm merged, pair by pair.
int rates(const std::string& self)
{
  std::printf("unpaced steps per second of the demo world: (a) without plugins and ROS, (b) with its plugins and\n"
              "ROS on simulated time, (m) as (a) with the arm's links that fixed joints hold together merged in\n"
              "the SDF and its base 2 mm above the table; %d rounds of the three, each in a process of its own,\n"
              "the median of %d runs of %u steps (goals: (b)/(a) >= 0.80, (a)/(m) >= 0.85):\n",
              kRatePairs, kRateRounds, kStepsPerRateRound);
  const char* kinds[] = { "bare", "plugins", "merged" };
  std::vector<double> figures[3], withPlugins, asWritten;
  for (int pair = 0; pair < kRatePairs; ++pair)
  {
    double figure[3];
    for (int k = 0; k < 3; ++k)
    {
      const ros_test_support::ProgramResult result = ros_test_support::runProgram({ self, "rate", kinds[k] }, 600.0);
      const size_t at = result.out.rfind("steps per second ");
      if (result.exitStatus != 0 || at == std::string::npos)
      {
        std::printf("  (%s ended with status %d: %s)\n", kinds[k], result.exitStatus, result.err.c_str());
        return 1;
      }
      figure[k] = std::atof(result.out.c_str() + at + 17);
      figures[k].push_back(figure[k]);
    }
    withPlugins.push_back(figure[1] / figure[0]);
    asWritten.push_back(figure[0] / figure[2]);
    std::printf("  round %d: (a) %8.0f  (b) %8.0f  (m) %8.0f  (b)/(a) %.3f  (a)/(m) %.3f\n", pair + 1, figure[0],
                figure[1], figure[2], withPlugins.back(), asWritten.back());
    std::fflush(stdout);
  }
  std::printf("  median:  (a) %8.0f  (b) %8.0f  (m) %8.0f  (b)/(a) %.3f  (a)/(m) %.3f\n", median(figures[0]),
              median(figures[1]), median(figures[2]), median(withPlugins), median(asWritten));
  return 0;
}

/// Counts joint state messages for `seconds` and prints how many came.
int listen(double seconds)
{
  int argc = 1;
  char name[] = "joint_state_listener";
  char* argv[] = { name, nullptr };
  ros::init(argc, argv, "joint_state_listener", ros::init_options::AnonymousName);
  ros::NodeHandle node;
  std::atomic<long> received{ 0 };
  ros::Subscriber subscriber = node.subscribe<sensor_msgs::JointState>(
      "/joints_in_gazebo", 1000, [&](const sensor_msgs::JointStateConstPtr&) { ++received; });
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::printf("listening\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("received %ld\n", received.load());
  return 0;
}

int paced(const std::string& self)
{
  ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn);
  ros::console::notifyLoggerLevelsChanged();
  ros_test_support::PrivateMaster master;
  gazebo_ros_api::testing::loadParameters(kBringupDir + "/config/jaco_arm.yaml");
  gazebo_ros_api::testing::setParameter("/use_sim_time", "true");
  setenv("GAZEBO_PLUGIN_PATH", SIM_JOINT_DRIVER_PLUGIN_DIR, 1);
  setenv("GAZEBO_MODEL_PATH", (kBringupDir + "/models").c_str(), 1);
  sim_host::HostOptions options;
  options.systemPlugins = { GAZEBO_ROS_API_PLUGIN };
  sim_host::Host host(options);
  std::string error;
  if (!host.LoadWorldFile(kBringupDir + "/worlds/arm_demo.world", error))
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const double settle = 3.0;
  ros_test_support::ChildProcess listener({ self, "listen", std::to_string(settle + kPacedSeconds + 5.0) });
  if (!listener.waitForOutput("listening", 30.0))
  {
    std::fprintf(stderr, "the joint state listener does not start\n");
    return 1;
  }
  host.StartPhysics(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const double simStart = host.World()->SimTime().Double();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds));
  const double sim = host.World()->SimTime().Double() - simStart;
  const double wall = secondsSince(start);
  host.Shutdown();
  listener.wait(30.0);
  std::printf("demo world paced at 1 kHz, %.0f s of wall time after %.0f s to settle, joint states subscribed:\n",
              kPacedSeconds, settle);
  std::printf("  %.3f s simulated in %.3f s: real-time factor %.4f (goal 1.000 +- 0.002); listener: %s",
              sim, wall, sim / wall, listener.standardOutput().substr(listener.standardOutput().find("received")).c_str());
  return 0;
}

int runAll(const std::string& self)
{
  std::printf("per physics step: host, bare ODE and the world-update-begin callbacks in us; allocations per host\n"
              "step on the stepping thread (allocs) and on all threads (allocs all), per bare step (bare alloc);\n"
              "%d rounds of %u host steps interleaved with as many bare ODE steps of the same world, medians\n"
              "(goals: bare/host >= 0.85, callbacks of the arm under 30 us):\n",
              kRounds, kStepsPerRound);
  std::printf("  %-8s %10s %10s %10s %10s %10s %10s %10s %10s\n", "world", "host", "bare ODE", "host/bare",
              "bare/host", "callbacks", "allocs", "allocs all", "bare alloc");
  std::fflush(stdout);
  int status = 0;
  for (const char* kind : kWorlds)
  {
    const ros_test_support::ProgramResult result = ros_test_support::runProgram({ self, "cost", kind }, 600.0);
    std::fputs(result.out.c_str(), stdout);
    if (result.exitStatus != 0)
    {
      std::printf("  (%s ended with status %d: %s)\n", kind, result.exitStatus, result.err.c_str());
      status = 1;
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::console::initialize();
  ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn);
  ros::console::notifyLoggerLevelsChanged();
  if (argc == 1)
    return runAll("/proc/self/exe");
  if (argc == 3 && std::strcmp(argv[1], "cost") == 0)
    return cost(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "rate") == 0)
    return rate(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "rates") == 0)
    return rates("/proc/self/exe");
  if (argc == 2 && std::strcmp(argv[1], "paced") == 0)
    return paced("/proc/self/exe");
  if (argc == 3 && std::strcmp(argv[1], "listen") == 0)
    return listen(std::atof(argv[2]));
  std::fprintf(stderr, "usage: %s [cost bare|ros|plugins|boxes | paced | rates | rate bare|plugins|merged]\n",
               argv[0]);
  return 2;
}
