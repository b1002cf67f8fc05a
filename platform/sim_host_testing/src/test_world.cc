/*
 * Builds a simulated world in the calling process and hands it out as an object that owns its
 * host. The factories taking plugin names wrap them in HostOptions and forward to the ones taking
 * full options, which load the world first and construct a TestWorld only on success. Stepping and
 * model lookup then go through that host's world.
 */
#include <sim_host_testing/test_world.h>

namespace sim_host
{

namespace
{
HostOptions withPlugins(const std::vector<std::string>& systemPlugins)
{
  HostOptions options;
  options.systemPlugins = systemPlugins;
  return options;
}
}  // namespace

TestWorld::TestWorld(std::unique_ptr<Host> host) : host_(std::move(host)) {}

TestWorld::~TestWorld()
{
  // A moved-from TestWorld has a null host_, so only the final owner shuts the host down.
  if (host_)
    host_->Shutdown();
}

TestWorld TestWorld::fromFile(const std::string& path, const std::vector<std::string>& systemPlugins)
{
  return fromFile(path, withPlugins(systemPlugins));
}

TestWorld TestWorld::fromString(const std::string& sdfText, const std::vector<std::string>& systemPlugins)
{
  return fromString(sdfText, withPlugins(systemPlugins));
}

TestWorld TestWorld::fromFile(const std::string& path, const HostOptions& options)
{
  std::unique_ptr<Host> host(new Host(options));
  std::string error;
  // On failure the host's own error text is carried into the exception, and the unique_ptr frees
  // the host.
  if (!host->LoadWorldFile(path, error))
    throw std::runtime_error("cannot load world file " + path + ": " + error);
  return TestWorld(std::move(host));
}

TestWorld TestWorld::fromString(const std::string& sdfText, const HostOptions& options)
{
  std::unique_ptr<Host> host(new Host(options));
  std::string error;
  if (!host->LoadWorldString(sdfText, error))
    throw std::runtime_error("cannot load world: " + error);
  return TestWorld(std::move(host));
}

void TestWorld::step(unsigned int n) { world()->Step(n); }

gazebo::physics::ModelPtr TestWorld::model(const std::string& name) const
{
  gazebo::physics::ModelPtr model = world()->ModelByName(name);
  // Throwing here lets callers chain calls on the result without a null check.
  if (!model)
    throw std::runtime_error("the world has no model " + name);
  return model;
}

std::string TestWorld::worldWith(const std::string& modelsSdf, bool groundPlane)
{
  const std::string ground =
      "<model name='ground_plane'><static>true</static><link name='link'>"
      "<collision name='collision'><geometry><plane><normal>0 0 1</normal><size>100 100</size>"
      "</plane></geometry></collision></link></model>";
  // modelsSdf is pasted in unescaped, so it must be well-formed XML without its own sdf or world
  // element. At 0.001 s a step, step(1000) advances one simulated second.
  return "<?xml version='1.0'?><sdf version='1.7'><world name='default'>"
         "<gravity>0 0 -9.8</gravity>"
         "<physics name='default' type='ode'><max_step_size>0.001</max_step_size>"
         "<real_time_update_rate>1000</real_time_update_rate></physics>" +
         (groundPlane ? ground : std::string()) + modelsSdf + "</world></sdf>";
}

}  // namespace sim_host
