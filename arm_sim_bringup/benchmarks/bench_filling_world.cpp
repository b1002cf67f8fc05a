// What a filling world costs the host, on the demo world (its model plugins
// left out, so the arm hangs from its base without a controller): the step
// rate with 0, 240 and 1,000 boxes at rest on the floor, with resting bodies
// put to sleep and without, against the empty demo world stepped beside it;
// and the resident memory each spawned box adds, over 500 spawns. Prints its
// figures; not a test.
//
//   bench_filling_world [memory|steps]   (one part; both by default)
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gazebo/physics/physics.hh>
#include <ros_test_support/statistics.h>
#include <sim_host/host.h>

#include "../test/demo_world_without_plugins.h"

namespace
{

using Clock = std::chrono::steady_clock;
using ros_test_support::median;
const std::string kPackageDir = ARM_SIM_BRINGUP_DIR;

/// The demo world in a host with a context of its own, so that two can step side by side.
std::unique_ptr<sim_host::Host> demoWorld()
{
  sim_host::HostOptions options;
  options.context = std::make_shared<sim_host::HostContext>();
  std::unique_ptr<sim_host::Host> host(new sim_host::Host(options));
  std::string error;
  if (!host->LoadWorldString(arm_sim_bringup_test::demoWorldWithoutPlugins(kPackageDir), error))
    throw std::runtime_error("cannot load the demo world: " + error);
  return host;
}

/// A box as a user spawns one: 8 cm, 50 g, with its inertia.
std::string box()
{
  return "<sdf version='1.6'><model name='b'><link name='link'><inertial><mass>0.05</mass>"
         "<inertia><ixx>5.3e-5</ixx><iyy>5.3e-5</iyy><izz>5.3e-5</izz></inertia></inertial>"
         "<collision name='c'><geometry><box><size>0.08 0.08 0.08</size></box></geometry></collision>"
         "</link></model></sdf>";
}

/// Box i of a grid on the floor beside the table, clear of the arm.
ignition::math::Pose3d floorPlace(int i)
{
  return ignition::math::Pose3d(1.5 + (i % 40) * 0.2, -4.0 + (i / 40) * 0.2, 0.045, 0, 0, 0);
}

void spawnBoxes(const gazebo::physics::WorldPtr& world, int first, int count)
{
  for (int i = first; i < first + count; ++i)
  {
    std::string error;
    if (!world->InsertModelSdf(box(), "box_" + std::to_string(i), floorPlace(i), error))
      throw std::runtime_error(error);
  }
}

/// The demo world's SDF with `count` boxes on the floor, models of its own file.
std::string demoWorldWithBoxes(int count)
{
  std::string world = arm_sim_bringup_test::demoWorldWithoutPlugins(kPackageDir);
  std::string boxes;
  for (int i = 0; i < count; ++i)
  {
    const ignition::math::Pose3d place = floorPlace(i);
    std::string model = box();
    model = model.substr(model.find("<model"), model.find("</model>") + 8 - model.find("<model"));
    model.replace(model.find("name='b'"), 8, "name='box_" + std::to_string(i) + "'");
    std::ostringstream pose;
    pose << "<pose>" << place.Pos().X() << " " << place.Pos().Y() << " " << place.Pos().Z() << " 0 0 0</pose>";
    model.insert(model.find("<link"), pose.str());
    boxes += model;
  }
  world.insert(world.rfind("</world>"), boxes);
  return world;
}

/// What loading `sdf` adds to the process: resident memory and heap in use (KiB) once loaded, and its peak.
struct LoadCost
{
  long resident = 0;
  double heap = 0.0;
  long peakResident = 0;
};

long peakResidentKiB()
{
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key)
    if (key == "VmHWM:" && status >> value)
      return value;
  return 0;
}

long residentKiB()
{
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/// Bytes the allocator has handed out and not had back: what the spawned models keep.
double heapInUseKiB() { return mallinfo2().uordblks / 1024.0; }

LoadCost loadCost(const std::string& sdf, std::unique_ptr<sim_host::Host>& host)
{
  malloc_trim(0);
  const long before = residentKiB();
  const double heapBefore = heapInUseKiB();
  sim_host::HostOptions options;
  options.context = std::make_shared<sim_host::HostContext>();
  host.reset(new sim_host::Host(options));
  std::string error;
  if (!host->LoadWorldString(sdf, error))
    throw std::runtime_error("cannot load the world: " + error);
  host->World()->Step(10);
  LoadCost cost;
  cost.resident = residentKiB() - before;
  cost.heap = heapInUseKiB() - heapBefore;
  cost.peakResident = peakResidentKiB();
  return cost;
}

unsigned int asleep(const gazebo::physics::WorldPtr& world)
{
  unsigned int count = 0;
  for (const auto& model : world->Models())
    for (const auto& link : model->GetLinks())
      count += link->GetEnabled() ? 0 : 1;
  return count;
}

double secondsFor(const gazebo::physics::WorldPtr& world, unsigned int steps)
{
  const auto start = Clock::now();
  world->Step(steps);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct StepRates
{
  double filled = 0.0;
  double empty = 0.0;
  double ratio = 0.0;
};

/// Steps per second of the filled world and of the empty one over the same
/// windows of simulated time, taken in turn: the hanging arm costs each the
/// same as it swings and comes to rest. Medians over the windows, and the
/// median of the windows' ratios.
StepRates stepRates(const gazebo::physics::WorldPtr& filled, const gazebo::physics::WorldPtr& empty)
{
  const unsigned int steps = 1000;
  std::vector<double> filledRates, emptyRates, ratios;
  for (int window = 0; window < 9; ++window)
  {
    filledRates.push_back(steps / secondsFor(filled, steps));
    emptyRates.push_back(steps / secondsFor(empty, steps));
    ratios.push_back(filledRates.back() / emptyRates.back());
  }
  return StepRates{median(filledRates), median(emptyRates), median(ratios)};
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string part = argc > 1 ? argv[1] : "";
  if (part.empty() || part == "memory")
  {
    auto host = demoWorld();
    const gazebo::physics::WorldPtr world = host->World();
    spawnBoxes(world, 0, 20);  // allocator pools and code pages in use
    world->Step(10);
    const long before = residentKiB();
    const double heapBefore = heapInUseKiB();
    const auto start = Clock::now();
    spawnBoxes(world, 20, 500);
    const double spawnMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 500;
    world->Step(10);
    const long after = residentKiB();
    const double heapAfter = heapInUseKiB();
    std::printf("resident memory over 500 spawned boxes in the demo world:\n");
    std::printf("  resident %ld KiB before, %ld KiB after: %.1f KiB per box (goal < 200)\n", before, after,
                (after - before) / 500.0);
    std::printf("  heap in use %.0f KiB before, %.0f KiB after: %.1f KiB per box; %.1f ms per spawn\n", heapBefore,
                heapAfter, (heapAfter - heapBefore) / 500.0, spawnMs);
    host.reset();

    // The same boxes as models of the world file, against the demo world loaded alone.
    std::unique_ptr<sim_host::Host> alone, filled;
    const LoadCost empty = loadCost(demoWorldWithBoxes(0), alone);
    const long peakBefore = peakResidentKiB();
    const auto loadStart = Clock::now();
    const LoadCost full = loadCost(demoWorldWithBoxes(500), filled);
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count() / 500;
    std::printf("resident memory over 500 boxes read from the world file, against the demo world read alone:\n");
    std::printf("  resident %ld KiB for the demo world, %ld KiB with the boxes: %.1f KiB per box (goal < 200)\n",
                empty.resident, full.resident, (full.resident - empty.resident) / 500.0);
    std::printf("  heap in use %.0f KiB, %.0f KiB with the boxes: %.1f KiB per box; %.1f ms per box to load; "
                "peak resident of the process %ld KiB before the load, %ld KiB after\n",
                empty.heap, full.heap, (full.heap - empty.heap) / 500.0, loadMs, peakBefore, full.peakResident);
  }

  if (!part.empty() && part != "steps")
    return 0;
  std::printf("step rate of the demo world as boxes come to rest on the floor, against the empty demo world\n"
              "stepped beside it over the same simulated time (medians of 9 x 1,000 steps each):\n");
  for (bool sleep : {true, false})
  {
    auto filledHost = demoWorld();
    auto emptyHost = demoWorld();
    const gazebo::physics::WorldPtr filled = filledHost->World();
    const gazebo::physics::WorldPtr empty = emptyHost->World();
    for (const auto& world : {filled, empty})
      world->Physics()->SetAutoDisable(sleep);
    int spawned = 0;
    for (int boxes : {0, 240, 1000})
    {
      spawnBoxes(filled, spawned, boxes - spawned);
      spawned = boxes;
      for (const auto& world : {filled, empty})
        world->Step(1000);  // the new boxes settle
      const StepRates rates = stepRates(filled, empty);
      std::printf("  %-14s %4d boxes: %7.0f steps/s, empty world %7.0f, ratio %.3f (%u bodies asleep)\n",
                  sleep ? "resting asleep" : "never asleep", boxes, rates.filled, rates.empty,
                  rates.ratio, asleep(filled));
    }
  }
  return 0;
}
