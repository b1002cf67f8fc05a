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
//                                       without ROS (bare), and with its plugins and ROS on simulated time
//                                       (plugins), each in turn in processes of their own, and their ratio
//   bench_plugin_step_cost rate WORLD   one world's unpaced steps per second, as a median of rounds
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
  if (kind == "bare")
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

/// The step rates of the demo world without and with its plugins and ROS, pair by pair, and their ratios.
int rates(const std::string& self)
{
  std::printf("unpaced steps per second of the demo world: (a) without plugins and ROS, (b) with its plugins and\n"
              "ROS on simulated time; %d pairs of processes in turn, each the median of %d rounds of %u steps\n"
              "(goal: (b)/(a) >= 0.80):\n",
              kRatePairs, kRateRounds, kStepsPerRateRound);
  std::vector<double> bare, plugins, ratios;
  for (int pair = 0; pair < kRatePairs; ++pair)
  {
    double figures[2];
    const char* kinds[] = { "bare", "plugins" };
    for (int k = 0; k < 2; ++k)
    {
      const ros_test_support::ProgramResult result = ros_test_support::runProgram({ self, "rate", kinds[k] }, 600.0);
      if (result.exitStatus != 0)
      {
        std::printf("  (%s ended with status %d: %s)\n", kinds[k], result.exitStatus, result.err.c_str());
        return 1;
      }
      const size_t at = result.out.rfind("steps per second ");
      figures[k] = at == std::string::npos ? 0.0 : std::atof(result.out.c_str() + at + 17);
    }
    bare.push_back(figures[0]);
    plugins.push_back(figures[1]);
    ratios.push_back(figures[1] / figures[0]);
    std::printf("  pair %d: (a) %8.0f  (b) %8.0f  (b)/(a) %.3f\n", pair + 1, figures[0], figures[1], ratios.back());
    std::fflush(stdout);
  }
  std::printf("  median: (a) %8.0f  (b) %8.0f  (b)/(a) %.3f\n", median(bare), median(plugins), median(ratios));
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
  std::fprintf(stderr, "usage: %s [cost bare|ros|plugins|boxes | paced | rates | rate bare|plugins]\n", argv[0]);
  return 2;
}
