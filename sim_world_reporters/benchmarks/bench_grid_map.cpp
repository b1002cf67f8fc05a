// Cost of one occupancy map through the GetMap service (39,601 ray casts
// and the round trip), alone and while physics steps alongside, and how much
// the mapping slows the stepping down. Prints its figures; not a test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include <nav_msgs/GetMap.h>
#include <ros/ros.h>

#include "../test/ReporterWorld.h"

namespace
{

using Clock = std::chrono::steady_clock;

std::string boxes(int count)
{
  std::ostringstream sdf;
  for (int i = 0; i < count; ++i)
    sdf << "<model name='box" << i << "'><static>true</static><pose>" << (i % 5) * 3 - 6 << " "
        << (i / 5) * 4 - 4 << " 0.25 0 0 0.3</pose><link name='l'><collision name='c'><geometry><box>"
        << "<size>0.8 0.5 0.5</size></box></geometry></collision></link></model>";
  // Something that moves, so that stepping costs what it costs in a scene.
  sdf << "<model name='falling'><pose>0 0 2 0 0 0</pose><link name='l'><inertial><mass>1</mass></inertial>"
      << "<collision name='c'><geometry><sphere><radius>0.1</radius></sphere></geometry></collision>"
      << "</link></model>";
  return sdf.str();
}

// Milliseconds per map: best and median of `count` service calls.
std::pair<double, double> timeMaps(int count)
{
  std::vector<double> ms;
  for (int i = 0; i < count; ++i)
  {
    nav_msgs::GetMap map;
    const auto start = Clock::now();
    if (!ros::service::call("/dynamic_map", map) || map.response.map.data.size() != 199u * 199u)
      std::fprintf(stderr, "map %d failed\n", i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

double stepsPerSecond(sim_host::TestWorld& world, double seconds)
{
  const auto start = Clock::now();
  uint64_t steps = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds))
  {
    world.step(10);
    steps += 10;
  }
  return steps / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main()
{
  ros::console::set_logger_level("ros.sim_world_reporters", ros::console::levels::Error);
  sim_world_reporters_test::ReporterWorld world(sim_host::TestWorld::worldWith(boxes(10)));
  world.loadPlugin(PLUGIN_LIBRARY, "map", {});
  if (!ros::service::waitForService("/dynamic_map", ros::Duration(20.0)))
    return 1;

  const auto idle = timeMaps(20);
  const double freeSteps = stepsPerSecond(world.world(), 1.0);

  std::atomic<bool> stop(false);
  std::atomic<int> maps(0);
  std::pair<double, double> busy;
  std::thread mapper([&] {
    busy = timeMaps(20);
    maps = 20;
    while (!stop)
    {
      nav_msgs::GetMap map;
      ros::service::call("/dynamic_map", map);
      ++maps;
    }
  });
  const double mappedSteps = stepsPerSecond(world.world(), 3.0);
  stop = true;
  mapper.join();

  std::printf("occupancy map 199 x 199 over 11 models, service round trip:\n");
  std::printf("  idle world:        best %.1f ms, median %.1f ms per map\n", idle.first, idle.second);
  std::printf("  physics stepping:  best %.1f ms, median %.1f ms per map\n", busy.first, busy.second);
  std::printf("  steps/s without maps %.0f, with back-to-back maps %.0f (ratio %.2f, %d maps)\n", freeSteps,
              mappedSteps, mappedSteps / freeSteps, maps.load());
  return 0;
}
