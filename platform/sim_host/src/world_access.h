#ifndef SIM_HOST_WORLD_ACCESS_H
#define SIM_HOST_WORLD_ACCESS_H

#include <string>

#include <gazebo/physics/physics.hh>
#include <sdf/sdf.hh>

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
  /// Takes over gravity and physics settings of a <world> element.
  static void configure(gazebo::physics::World& world, const sdf::ElementPtr& worldElement);
  /// Queues the <plugin> elements of a <world> element for startPlugins.
  static void queueWorldPlugins(gazebo::physics::World& world, const sdf::ElementPtr& worldElement);
  /// Adds a built model (its ODE objects already made under the physics mutex).
  static void addModel(gazebo::physics::World& world, const gazebo::physics::ModelPtr& model);
  /// Loads the queued world plugins; later LoadPlugin calls load at once.
  static void startPlugins(gazebo::physics::World& world);
  /// Loads the <plugin> elements of a model, in declaration order.
  static void loadModelPlugins(const gazebo::physics::ModelPtr& model);
  /// Unregisters the world and detaches every entity from ODE before the world goes.
  static void teardown(gazebo::physics::World& world);

  static dxWorld* odeWorld(gazebo::physics::World& world) { return world.world_; }
  static dxSpace* space(gazebo::physics::World& world) { return world.space_; }
  static dxJoint* odeJoint(const gazebo::physics::Joint& joint) { return joint.joint_; }
  static boost::recursive_mutex& mutex(const gazebo::physics::World& world)
  {
    return *world.physics_->GetPhysicsUpdateMutex();
  }
  static std::mutex& insertMutex(gazebo::physics::World& world) { return world.insertMutex_; }
  /// Applies joint torques and integrates one step, under the physics mutex.
  static void integrate(gazebo::physics::World& world);
  /// Sets the stops of a joint with wide limits for the coming step.
  static void placeStops(gazebo::physics::Joint& joint);
  /// ODE's near callback of the world's collision space.
  static void collide(void* world, dxGeom* g1, dxGeom* g2);
  static bool hasModelNamed(const gazebo::physics::World& world, const std::string& name);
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
