#ifndef SIM_HOST_WORLD_ACCESS_H
#define SIM_HOST_WORLD_ACCESS_H

#include <string>

#include <gazebo/physics/physics.hh>
#include <sdf/sdf.hh>

#include "plugin_loader.h"

namespace sim_host
{
namespace detail
{

/// The host's own way into a world: creation, model insertion, plugin start.
class WorldAccess
{
public:
  /// A new, empty world with its ODE world and collision space, registered for get_world.
  static gazebo::physics::WorldPtr create(const std::string& name);
  /// Takes over gravity and physics settings of a <world> element: all of
  /// them, or none when one is out of range (false, with why in error).
  static bool configure(gazebo::physics::World& world, const sdf::ElementPtr& worldElement,
                        std::string& error);
  /// Queues the <plugin> elements of a <world> element for startPlugins.
  static void queueWorldPlugins(gazebo::physics::World& world, const sdf::ElementPtr& worldElement);
  /// Adds a built model (its ODE objects already made under the physics mutex); its
  /// bodies may sleep as the engine and the model allow.
  static void addModel(gazebo::physics::World& world, const gazebo::physics::ModelPtr& model);
  /// Loads the queued world plugins; later LoadPlugin calls load at once.
  static void startPlugins(gazebo::physics::World& world);
  /// A model plugin created from its library, waiting for its model.
  struct ModelPluginToLoad
  {
    std::unique_ptr<gazebo::ModelPlugin> plugin;
    sdf::ElementPtr element;
  };
  /// Creates the plugins of a spawned <model> element in declaration order,
  /// by library name only; false with why at the first that fails.
  static bool createModelPlugins(const sdf::ElementPtr& modelElement, const std::string& modelName,
                                 std::vector<ModelPluginToLoad>& plugins, std::string& error);
  /// Hands the created plugins to their model and loads them, in order.
  static void loadModelPlugins(const gazebo::physics::ModelPtr& model,
                               std::vector<ModelPluginToLoad>& plugins);
  /// Creates and loads the plugins of a model from a world file one by one;
  /// one that fails is logged and left out.
  static void loadModelPlugins(const gazebo::physics::ModelPtr& model);
  static std::unique_ptr<gazebo::ModelPlugin> createModelPlugin(const sdf::ElementPtr& pluginElement,
                                                                const std::string& modelName,
                                                                PluginSearch search, std::string& error);
  static void loadModelPlugin(const gazebo::physics::ModelPtr& model,
                              std::unique_ptr<gazebo::ModelPlugin> plugin,
                              const sdf::ElementPtr& pluginElement);
  /// Unregisters the world and detaches every entity from ODE before the world goes.
  static void teardown(gazebo::physics::World& world);

  static dxWorld* odeWorld(gazebo::physics::World& world) { return world.world_; }
  static dxSpace* space(gazebo::physics::World& world) { return world.space_; }
  static dxJointGroup* contacts(gazebo::physics::World& world) { return world.contacts_; }
  static dxJoint* odeJoint(const gazebo::physics::Joint& joint) { return joint.joint_; }
  static boost::recursive_mutex& mutex(const gazebo::physics::World& world)
  {
    return *world.physics_->GetPhysicsUpdateMutex();
  }
  static std::mutex& insertMutex(gazebo::physics::World& world) { return world.insertMutex_; }
  /// Lets every body that its model allows sleep when at rest, or none (waking them all).
  static void setAutoDisable(gazebo::physics::World& world, bool enabled);
  /// Wakes every sleeping body, for a change that moves bodies at rest.
  static void wakeAll(gazebo::physics::World& world);
  /// Applies joint torques and integrates one step, under the physics mutex.
  static void integrate(gazebo::physics::World& world);
  /// Sets the stops of a joint with wide limits for the coming step.
  static void placeStops(gazebo::physics::Joint& joint);
  /// ODE's near callback of the world's collision space.
  static void collide(void* world, dxGeom* g1, dxGeom* g2);
  static bool hasModelNamed(const gazebo::physics::World& world, const std::string& name);

private:
  /// Sets the sleep flag of the model's bodies; off wakes them. Under the physics mutex.
  static void allowAutoDisable(const gazebo::physics::Model& model, bool enabled);
};

/// The worlds get_world finds.
void registerWorld(const gazebo::physics::WorldPtr& world);
void unregisterWorld(const gazebo::physics::World* world);

/// Directories for model:// URIs, searched before those of GAZEBO_MODEL_PATH.
void setModelPaths(const std::vector<std::string>& paths);
/// The parser settings shared by world files and inserted models.
sdf::ParserConfig parserConfig();
/// One line per SDFormat error.
std::string describe(const sdf::Errors& errors);

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_ACCESS_H
