// What a filling world costs the host, on the demo world (its model plugins
// left out, so the arm hangs from its base without a controller): the step
// rate with 0, 240 and 1,000 boxes at rest on the floor, with resting bodies
// put to sleep and without, against the empty demo world; and the resident
// memory each spawned box adds, over 500 spawns. Prints its figures; not a test.
//
//   bench_filling_world [memory|steps]   (one part; both by default)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sim_host_testing/test_world.h>

#include "../test/demo_world_without_plugins.h"

namespace
{

using Clock = std::chrono::steady_clock;
const std::string kPackageDir = ARM_SIM_BRINGUP_DIR;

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

long residentKiB()
{
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/// Bytes the allocator has handed out and not had back: what the spawned models keep.
double heapInUseKiB() { return mallinfo2().uordblks / 1024.0; }

unsigned int asleep(const gazebo::physics::WorldPtr& world)
{
  unsigned int count = 0;
  for (const auto& model : world->Models())
    for (const auto& link : model->GetLinks())
      count += link->GetEnabled() ? 0 : 1;
  return count;
}

/// Steps per second over a few windows of steps, the best of them.
double stepRate(sim_host::TestWorld& world)
{
  double best = 0.0;
  for (int window = 0; window < 3; ++window)
  {
    const int steps = 1000;
    const auto start = Clock::now();
    world.step(steps);
    best = std::max(best, steps / std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string part = argc > 1 ? argv[1] : "";
  if (part.empty() || part == "memory")
  {
    auto world = sim_host::TestWorld::fromString(arm_sim_bringup_test::demoWorldWithoutPlugins(kPackageDir));
    spawnBoxes(world.world(), 0, 20);  // allocator pools and code pages in use
    world.step(10);
    const long before = residentKiB();
    const double heapBefore = heapInUseKiB();
    const auto start = Clock::now();
    spawnBoxes(world.world(), 20, 500);
    const double spawnMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 500;
    world.step(10);
    const long after = residentKiB();
    const double heapAfter = heapInUseKiB();
    std::printf("resident memory over 500 spawned boxes in the demo world:\n");
    std::printf("  resident %ld KiB before, %ld KiB after: %.1f KiB per box (goal < 200)\n", before, after,
                (after - before) / 500.0);
    std::printf("  heap in use %.0f KiB before, %.0f KiB after: %.1f KiB per box; %.1f ms per spawn\n", heapBefore,
                heapAfter, (heapAfter - heapBefore) / 500.0, spawnMs);
  }

  if (!part.empty() && part != "steps")
    return 0;
  std::printf("step rate of the demo world as boxes come to rest on the floor (best of 3 x 1,000 steps):\n");
  for (bool sleep : {true, false})
  {
    auto world = sim_host::TestWorld::fromString(arm_sim_bringup_test::demoWorldWithoutPlugins(kPackageDir));
    world.world()->Physics()->SetAutoDisable(sleep);
    world.step(2000);  // the hanging arm calms down
    double empty = 0.0;
    int spawned = 0;
    for (int boxes : {0, 240, 1000})
    {
      spawnBoxes(world.world(), spawned, boxes - spawned);
      spawned = boxes;
      world.step(1000);  // the new boxes settle
      const double rate = stepRate(world);
      if (boxes == 0)
        empty = rate;
      std::printf("  %-14s %4d boxes: %7.0f steps/s, ratio to the empty world %.3f (%u bodies asleep)\n",
                  sleep ? "resting asleep" : "never asleep", boxes, rate, rate / empty, asleep(world.world()));
    }
  }
  return 0;
}
