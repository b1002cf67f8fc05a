// Vertical ray casts over a 199 x 199 grid of a 20 m square, as an occupancy map makes them.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <gazebo/physics/physics.hh>
#include "arm_world.h"

int main()
{
  using Clock = std::chrono::steady_clock;
  const auto host = sim_host_bench::loadWorld(sim_host_bench::clutteredWorld());
  const gazebo::physics::WorldPtr world = host->World();
  // Ten 1 ms steps, then no more: all the grids are cast against the same unmoving scene.
  world->Step(10);
  auto engine = world->Physics();
  engine->InitForThread();
  auto ray = boost::dynamic_pointer_cast<gazebo::physics::RayShape>(
      engine->CreateShape("ray", gazebo::physics::CollisionPtr()));

  const int cells = 199;
  const double step = 0.1;
  double best = 1e9;
  int hits = 0;
  for (int grid = 0; grid < 20; ++grid)
  {
    // Restarted for each grid, so the count printed is that of one grid, not the sum of twenty.
    hits = 0;
    const auto start = Clock::now();
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j)
      {
        const double x = -10 + (j + 1) * step, y = -10 + i * step;
        // The ray ends 1 mm above the ground plane at z = 0, so bare floor is not a hit.
        ray->SetPoints({x, y, 1.0}, {x, y, 0.001});
        double distance;
        // A new string for each cast, so a name from an earlier hit cannot be counted again.
        std::string entity;
        ray->GetIntersection(distance, entity);
        hits += entity.empty() ? 0 : 1;
      }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("ray grid %d x %d over %u models, best of 20 grids:\n", cells, cells,
              world->ModelCount());
  std::printf("  %.2f ms per grid (goal < 25 ms), %.0f casts/s, %d cells hit\n", best * 1e3,
              cells * cells / best, hits);
  return 0;
}
