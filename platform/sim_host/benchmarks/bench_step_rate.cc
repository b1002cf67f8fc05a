// Steps per second of the host against a bare ODE loop over the same bodies and joints.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <vector>

#include <gazebo/physics/physics.hh>

#include "../src/engine/ode/ode_engine.h"
#include "../src/world/world_state.h"
#include "arm_world.h"

namespace
{

using Clock = std::chrono::steady_clock;
const int kSteps = 20000;
const double kDamping = 0.5;  // as the arm's joints declare

double seconds(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The least a plain ODE program does per step: contacts, quick step, contact cleanup.
struct BareLoop
{
  dWorldID world;
  dSpaceID space;
  dJointGroupID contacts = dJointGroupCreate(0);
  std::vector<dContact> scratch = std::vector<dContact>(20);

  ~BareLoop() { dJointGroupDestroy(contacts); }

  static void nearCallback(void* data, dGeomID g1, dGeomID g2)
  {
    auto* loop = static_cast<BareLoop*>(data);
    dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
    if ((!b1 && !b2) || (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)))
      return;
    const int n = dCollide(g1, g2, static_cast<int>(loop->scratch.size()),
                           &loop->scratch[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i)
    {
      loop->scratch[i].surface.mode = dContactApprox1;
      loop->scratch[i].surface.mu = 1.0;
      dJointAttach(dJointCreateContact(loop->world, loop->contacts, &loop->scratch[i]), b1, b2);
    }
  }

  void step()
  {
    dSpaceCollide(space, this, &nearCallback);
    dWorldQuickStep(world, 0.001);
    dJointGroupEmpty(contacts);
  }
};

/// The same small torques on every joint in both loops, so that the arm moves.
double torque(int step, size_t joint) { return 0.05 * std::sin(0.002 * step + joint); }

double hostRate()
{
  const auto host = sim_host_bench::loadWorld(sim_host_bench::armWorld());
  const gazebo::physics::WorldPtr world = host->World();
  gazebo::physics::Joint_V joints = world->ModelByName("arm")->GetJoints();
  const auto start = Clock::now();
  for (int i = 0; i < kSteps; ++i)
  {
    for (size_t j = 0; j < joints.size(); ++j)
      joints[j]->SetForce(0, torque(i, j));
    world->Step(1);
  }
  return kSteps / seconds(start);
}

double bareRate()
{
  // A world built by the host, stepped by plain ODE calls only.
  const auto host = sim_host_bench::loadWorld(sim_host_bench::armWorld());
  const gazebo::physics::WorldPtr world = host->World();
  BareLoop loop;
  auto& engine = dynamic_cast<sim_host::engine::ode::OdeEngine&>(*world->State()->engine);
  loop.world = engine.odeWorld();
  loop.space = engine.odeSpace();
  // The arm's, in the order the host made them: it is the only model with joints.
  const std::vector<dJointID> joints = engine.odeJoints();
  const auto start = Clock::now();
  for (int i = 0; i < kSteps; ++i)
  {
    for (size_t j = 0; j < joints.size(); ++j)
      if (dJointGetType(joints[j]) == dJointTypeHinge)
        dJointAddHingeTorque(joints[j], torque(i, j) - kDamping * dJointGetHingeAngleRate(joints[j]));
    loop.step();
  }
  return kSteps / seconds(start);
}

}  // namespace

int main()
{
  double host = 0.0, bare = 0.0;
  for (int round = 0; round < 5; ++round)
  {
    host = std::max(host, hostRate());
    bare = std::max(bare, bareRate());
  }
  std::printf("arm world (9 revolute joints, 3 free boxes), %d steps, best of 5:\n", kSteps);
  std::printf("  host:     %10.0f steps/s\n", host);
  std::printf("  bare ODE: %10.0f steps/s\n", bare);
  std::printf("  ratio host / bare ODE: %.3f (goal >= 0.85)\n", host / bare);
  return 0;
}
