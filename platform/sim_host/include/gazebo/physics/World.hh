#ifndef GAZEBO_PHYSICS_WORLD_HH
#define GAZEBO_PHYSICS_WORLD_HH

#include <memory>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>
#include <sdf/Element.hh>

#include <gazebo/common/Plugin.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{
namespace physics
{

/**
 * A simulated world: its models, its physics engine and its world plugins.
 * Worlds are made by the host (sim_host::Host). Every call is safe from any
 * thread; model insertion and the physics settings take effect between steps.
 */
class World : public boost::enable_shared_from_this<World>
{
public:
  /// Made by the host, with its own engine; modelPaths: where model:// URIs resolve first;
  /// context: the host's, whose events the world raises.
  World(const std::string& name, const std::vector<std::string>& modelPaths,
        std::shared_ptr<sim_host::HostContext> context);
  ~World();

  World(const World&) = delete;
  World& operator=(const World&) = delete;

  std::string Name() const { return name_; }

  /// A copy of the model list, in insertion order.
  Model_V Models() const;
  unsigned int ModelCount() const;
  /// The model of this name, or empty.
  ModelPtr ModelByName(const std::string& name) const;
  /// A model by name, or a link or collision by scoped name ("model::link"); or empty.
  EntityPtr EntityByName(const std::string& name) const;

  /// Simulation time: steps taken times the step size.
  common::Time SimTime() const;
  /// Steps taken so far.
  uint64_t Iterations() const;

  PhysicsEnginePtr Physics() const;

  ignition::math::Vector3d Gravity() const;
  void SetGravity(const ignition::math::Vector3d& gravity);

  /// A paused world takes no steps (and raises no world-update-begin).
  bool IsPaused() const;
  void SetPaused(bool paused);

  /**
   * Loads a world plugin from a library (a path, or a file name searched in
   * GAZEBO_PLUGIN_PATH and then by the dynamic loader). Before the world
   * has started its plugins are queued and loaded after those of the world
   * file; afterwards at once. A library that cannot be loaded is logged
   * with its name and the reason, and the world goes on without it.
   */
  void LoadPlugin(const std::string& filename, const std::string& name, sdf::ElementPtr sdf);

  /**
   * Inserts a model, given as SDF text (a <model>, or an <sdf> holding one),
   * into the running world, and loads its plugins on the calling thread.
   * modelName, when not empty, replaces the model's name; the model is
   * placed at pose * (the pose the text gives it). Such a model comes from
   * outside: its plugins load only by library file name, from the
   * directories of GAZEBO_PLUGIN_PATH or of the host's own libraries. On
   * failure (unparsable text, no model, a name already taken or holding "::", an
   * unsupported joint, a value out of range as sim_host/limits.h gives
   * them, a plugin library that is not found or does not load, a plugin
   * that would serve a name another model's plugins serve, as
   * sim_host/served_names.h tells) nothing is
   * inserted, error holds why and the result is false. Safe from any thread,
   * also while steps run; the model takes part from the next step on.
   */
  bool InsertModelSdf(const std::string& sdfText, const std::string& modelName,
                      const ignition::math::Pose3d& pose, std::string& error);

  /**
   * Takes this many steps now on the calling thread, without pacing and also
   * while paused: each raises world-update-begin, integrates one step,
   * advances the simulation time by the step size and raises world-update-end. Used by the host's
   * physics thread and by tests; never call it from two threads at once.
   */
  void Step(unsigned int steps = 1);

  /// Destroys the world plugins, last loaded first. Called by the host.
  void DestroyPlugins();
  /// Destroys every model's plugins. Called by the host.
  void DestroyModelPlugins();

  /// The host's own side of this world; not part of the plugin interface.
  const std::shared_ptr<sim_host::detail::WorldState>& State() const { return state_; }

private:
  const std::string name_;
  std::shared_ptr<sim_host::detail::WorldState> state_;
};

/// The world of this name in the calling thread's host context; the first world for an
/// empty name; empty when there is none.
WorldPtr get_world(const std::string& name = "");

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_WORLD_HH
