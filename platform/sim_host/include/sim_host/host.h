#ifndef SIM_HOST_HOST_H
#define SIM_HOST_HOST_H

#include <memory>
#include <string>
#include <vector>

#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/PhysicsTypes.hh>
#include <sim_host/host_context.h>

namespace sim_host
{

struct HostOptions
{
  /// System plugin libraries, loaded in this order.
  std::vector<std::string> systemPlugins;
  /// Handed to each system plugin's Load(argc, argv); argv[0] is the program.
  std::vector<std::string> arguments{"sim_host"};
  /// Directories searched for model:// URIs, before those in GAZEBO_MODEL_PATH.
  std::vector<std::string> modelPaths;
  /// The host's events, worlds, stop request and quiet flag; empty: the process's shared context.
  std::shared_ptr<HostContext> context;
  /**
   * Links held together by fixed joints move as one rigid body, which the
   * engine solves without the fixed joints' constraints; false keeps a body
   * per link and leaves the fixed joints to the engine (to compare the two).
   */
  bool joinFixedLinks = true;
};

/**
 * The simulator's life cycle in one process. In order:
 *   Host(options)   creates the system plugins and runs their Load(argc, argv);
 *   LoadWorld*()    builds the world and its models, raises world-created,
 *                   loads the world plugins (file, then World::LoadPlugin) and
 *                   then each model's plugins in declaration order;
 *   Run...() or the world's Step()   steps physics;
 *   Shutdown()      (also run by the destructor) stops physics, raises the
 *                   stop event, destroys model plugins, then world plugins,
 *                   then system plugins, then the world.
 * One world per host. The host's plugins, steps and shutdown run in its
 * context (HostContext): with contexts of their own, hosts in one process
 * keep apart.
 */
class Host
{
public:
  explicit Host(const HostOptions& options);
  ~Host();

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// False with the SDFormat errors in error when the file cannot be used.
  bool LoadWorldFile(const std::string& path, std::string& error);
  bool LoadWorldString(const std::string& sdfText, std::string& error);

  gazebo::physics::WorldPtr World() const { return world_; }

  /// Starts the physics thread; paced at the world's update rate unless unpaced.
  void StartPhysics(bool paced);
  /// Stops and joins the physics thread; no effect when it does not run.
  void StopPhysics();
  /// Makes the physics thread stop (and request a host stop) after this many steps; 0: never.
  void SetMaxSteps(uint64_t steps) { maxSteps_ = steps; }

  /// The orderly shutdown described above; runs once.
  void Shutdown();

  /// Why the first system plugin of the options that failed did not load or threw in loading; empty when none did.
  const std::string& SystemPluginError() const { return systemPluginError_; }

private:
  void PhysicsLoop(bool paced);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  HostOptions options_;
  std::shared_ptr<HostContext> context_;
  gazebo::physics::WorldPtr world_;
  std::vector<std::unique_ptr<gazebo::SystemPlugin>> systemPlugins_;
  uint64_t maxSteps_ = 0;
  bool shutDown_ = false;
  std::string systemPluginError_;
};

}  // namespace sim_host

#endif  // SIM_HOST_HOST_H
