// Cost of one occupancy map on the demo world: the cast itself and the map
// through the GetMap service, each against a bare ODE loop that casts the
// same 39,601 rays into a plain ODE space of the same geometry; the paced
// physics thread's real-time factor with maps back to back; and the same
// figures with 1,000 more models. Prints its figures; not a test.
//
//   bench_grid_map [world file [map plugin library]]
// (model:// URIs from the world file's ../models; another build of the map
// plugin gives figures to compare with.)
#include <ode/ode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <nav_msgs/GetMap.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <ros_test_support/statistics.h>
#include <sdf/sdf.hh>
#include <sim_host/geometry_snapshot.h>

#include "../test/ReporterWorld.h"

namespace
{

using Clock = std::chrono::steady_clock;
using ros_test_support::median;
using gazebo::physics::WorldPtr;

const int kCells = 199;
const double kResolution = static_cast<double>(0.1f);

double msSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianMs(int runs, const std::function<void()>& run)
{
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i)
  {
    const auto start = Clock::now();
    run();
    ms.push_back(msSince(start));
  }
  return median(ms);
}

// The demo world without its model plugins, which want ROS parameters of their own.
std::string demoWorld(const std::string& path)
{
  sdf::ParserConfig config;
  config.AddURIPath("model://", path.substr(0, path.rfind('/')) + "/../models");
  sdf::Root root;
  const sdf::Errors errors = root.Load(path, config);
  if (!errors.empty())
    throw std::runtime_error("cannot read " + path + ": " + errors.front().Message());
  sdf::ElementPtr world = root.Element()->GetElement("world");
  for (sdf::ElementPtr model = world->GetElement("model"); model; model = model->GetNextElement("model"))
    while (model->HasElement("plugin"))
      model->RemoveChild(model->GetElement("plugin"));
  return root.Element()->ToString("");
}

/// A plain ODE hash space holding the world's collisions at their current poses.
struct BareSpace
{
  dSpaceID space = dHashSpaceCreate(nullptr);
  dGeomID ray = dCreateRay(nullptr, 1.0);

  explicit BareSpace(const WorldPtr& world)
  {
    using namespace gazebo::physics;
    for (const ModelPtr& model : world->Models())
      for (const LinkPtr& link : model->GetLinks())
        for (const CollisionPtr& collision : link->GetCollisions())
          add(*collision);
  }

  ~BareSpace()
  {
    dGeomDestroy(ray);
    dSpaceDestroy(space);
  }

  void add(const gazebo::physics::Collision& collision)
  {
    using namespace gazebo::physics;
    const ignition::math::Pose3d pose = collision.WorldPose();
    dGeomID geom = nullptr;
    if (auto box = boost::dynamic_pointer_cast<BoxShape>(collision.GetShape()))
      geom = dCreateBox(space, box->Size().X(), box->Size().Y(), box->Size().Z());
    else if (auto sphere = boost::dynamic_pointer_cast<SphereShape>(collision.GetShape()))
      geom = dCreateSphere(space, sphere->GetRadius());
    else if (auto cylinder = boost::dynamic_pointer_cast<CylinderShape>(collision.GetShape()))
      geom = dCreateCylinder(space, cylinder->GetRadius(), cylinder->GetLength());
    else if (auto plane = boost::dynamic_pointer_cast<PlaneShape>(collision.GetShape()))
    {
      const auto normal = pose.Rot().RotateVector(plane->Normal()).Normalized();
      dCreatePlane(space, normal.X(), normal.Y(), normal.Z(), normal.Dot(pose.Pos()));
      return;
    }
    if (!geom)
      return;
    dGeomSetPosition(geom, pose.Pos().X(), pose.Pos().Y(), pose.Pos().Z());
    dQuaternion q = {pose.Rot().W(), pose.Rot().X(), pose.Rot().Y(), pose.Rot().Z()};
    dGeomSetQuaternion(geom, q);
  }

  struct Hit
  {
    dGeomID ray;
    dReal depth;
    dGeomID geom;
  };

  static void nearest(void* data, dGeomID o1, dGeomID o2)
  {
    auto* hit = static_cast<Hit*>(data);
    dGeomID other = o1 == hit->ray ? o2 : o1;
    dContactGeom contact;
    if (dCollide(hit->ray, other, 1, &contact, sizeof(contact)) > 0 && contact.depth < hit->depth)
    {
      hit->depth = contact.depth;
      hit->geom = other;
    }
  }

  /// Cells hit by one grid of vertical rays, each cast with dSpaceCollide2.
  int castGrid()
  {
    int hits = 0;
    dGeomRaySetLength(ray, 1.0 - 0.001);
    for (int i = 0; i < kCells; ++i)
      for (int j = 0; j < kCells; ++j)
      {
        dGeomRaySet(ray, -10 + (j + 1) * kResolution, -10 + i * kResolution, 1.0, 0, 0, -1);
        Hit hit{ray, dInfinity, nullptr};
        dSpaceCollide2(ray, reinterpret_cast<dGeomID>(space), &hit, &nearest);
        hits += hit.geom ? 1 : 0;
      }
    return hits;
  }
};

/// Cells hit by one grid of vertical rays cast into a snapshot, taken anew, as the map plugin does.
int castSnapshot(const WorldPtr& world)
{
  const sim_host::GeometrySnapshot snapshot(world, -10, -10, 10, 10);
  int hits = 0;
  double distance;
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j)
      hits += snapshot.castDown(-10 + (j + 1) * kResolution, -10 + i * kResolution, 1.0, 0.001, distance) ? 1 : 0;
  return hits;
}

void mapThroughService()
{
  nav_msgs::GetMap map;
  if (!ros::service::call("/dynamic_map", map) || map.response.map.data.size() != kCells * kCells)
    std::fprintf(stderr, "a map failed\n");
}

struct Pacing
{
  double realTimeFactor;
  double longestStepMs;
  double medianStepMs;
};

/// The host's pacing of its physics thread at 1 kHz, for `seconds` of wall time.
Pacing pacedSteps(sim_host::TestWorld& world, double seconds)
{
  const auto period = std::chrono::microseconds(1000);
  const auto start = Clock::now();
  auto next = start;
  std::vector<double> stepMs;
  const double simStart = world.simTime();
  while (Clock::now() - start < std::chrono::duration<double>(seconds))
  {
    const auto stepStart = Clock::now();
    world.step(1);
    stepMs.push_back(msSince(stepStart));
    next += period;
    const auto now = Clock::now();
    if (now - next > std::chrono::milliseconds(100))
      next = now;
    else
      std::this_thread::sleep_until(next);
  }
  const double wall = msSince(start) / 1e3;
  return {(world.simTime() - simStart) / wall, *std::max_element(stepMs.begin(), stepMs.end()),
          median(stepMs)};
}

void reportCasts(const WorldPtr& world, const char* what)
{
  BareSpace bare(world);
  int bareHits = 0, snapshotHits = 0;
  const double bareMs = medianMs(20, [&] { bareHits = bare.castGrid(); });
  const double castMs = medianMs(20, [&] { snapshotHits = castSnapshot(world); });
  const double serviceMs = medianMs(20, mapThroughService);
  // An upper bound of how long a map holds the physics: the copy is read under its mutex.
  const double takeMs = medianMs(20, [&] { sim_host::GeometrySnapshot(world, -10, -10, 10, 10); });
  std::printf("%s (%u models):\n", what, world->ModelCount());
  std::printf("  bare ODE ray loop     %7.2f ms   (%d cells hit)\n", bareMs, bareHits);
  std::printf("  cast into a snapshot  %7.2f ms   (%d cells hit)  ratio to bare %.3f\n", castMs, snapshotHits,
              castMs / bareMs);
  std::printf("  map via the service   %7.2f ms                    ratio to bare %.3f\n", serviceMs,
              serviceMs / bareMs);
  std::printf("  taking the snapshot   %7.3f ms   (the physics is held for a part of it)\n", takeMs);
}

}  // namespace

int main(int argc, char** argv)
{
  // By default the demo world of the sourced workspace, devel or installed.
  const std::string worldFile =
      argc > 1 ? argv[1] : ros::package::getPath("arm_sim_bringup") + "/worlds/arm_demo.world";
  ros::console::set_logger_level("ros.sim_world_reporters", ros::console::levels::Error);
  sim_world_reporters_test::ReporterWorld world(demoWorld(worldFile));
  world.loadPlugin(argc > 2 ? argv[2] : PLUGIN_LIBRARY, "map", {});
  if (!ros::service::waitForService("/dynamic_map", ros::Duration(20.0)))
    return 1;
  const WorldPtr physics = world.world().world();
  physics->Physics()->InitForThread();
  world.world().step(500);

  std::printf("occupancy map %d x %d, medians of 20:\n", kCells, kCells);
  reportCasts(physics, "demo world");

  const Pacing alone = pacedSteps(world.world(), 5.0);
  std::atomic<bool> stop(false);
  std::atomic<int> maps(0);
  std::thread mapper([&] {
    while (!stop)
    {
      mapThroughService();
      ++maps;
    }
  });
  const Pacing mapped = pacedSteps(world.world(), 5.0);
  stop = true;
  mapper.join();
  std::printf("paced physics at 1 kHz for 5 s each (step: median / longest):\n");
  std::printf("  without maps          real-time factor %.3f   step %.3f / %.2f ms\n", alone.realTimeFactor,
              alone.medianStepMs, alone.longestStepMs);
  std::printf("  maps back to back     real-time factor %.3f   step %.3f / %.2f ms   (%d maps)  ratio %.3f\n",
              mapped.realTimeFactor, mapped.medianStepMs, mapped.longestStepMs, maps.load(),
              mapped.realTimeFactor / alone.realTimeFactor);

  // 1,000 more models: boxes in rows over the whole square.
  for (int i = 0; i < 1000; ++i)
  {
    std::ostringstream sdf;
    sdf << "<model name='extra" << i << "'><static>true</static><pose>" << -9.5 + (i % 40) * 0.5 << " "
        << -9.5 + (i / 40) * 0.75 << " 0.1 0 0 " << 0.1 * i << "</pose><link name='l'><collision name='c'>"
        << "<geometry><box><size>0.2 0.2 0.2</size></box></geometry></collision></link></model>";
    std::string error;
    if (!physics->InsertModelSdf(sdf.str(), "", ignition::math::Pose3d(), error))
    {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  world.world().step(10);
  reportCasts(physics, "demo world with 1,000 more models");
  return 0;
}
