#ifndef SIM_HOST_WORLD_WORLD_STATE_H
#define SIM_HOST_WORLD_WORLD_STATE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>
#include <ignition/math/Vector3.hh>

#include <gazebo/common/Time.hh>
#include <gazebo/physics/PhysicsTypes.hh>

#include "../engine/engine.h"
#include "served_names.h"
#include "wakeup.h"
#include "world_plugins.h"

namespace sim_host
{
namespace detail
{

/**
 * Everything of a world behind its public face: the engine, the models,
 * the clock and the plugins. Only the World owns it; entities, rays and the
 * physics engine object hold it weakly and take the world's lock (the
 * physics update mutex) for every call into the engine.
 */
class WorldState
{
public:
  WorldState(const std::string& name, const std::vector<std::string>& modelPaths,
             std::shared_ptr<HostContext> context, std::unique_ptr<engine::Engine> engine);

  /// The one world lock: held for each step and for every engine call.
  boost::recursive_mutex& mutex() const;

  const std::string name;
  /// Where model:// URIs resolve before GAZEBO_MODEL_PATH.
  const std::vector<std::string> modelPaths;
  /// The host's context: its events are the world's.
  const std::shared_ptr<HostContext> context;
  gazebo::physics::PhysicsEnginePtr physics;

  // Under mutex().
  const std::unique_ptr<engine::Engine> engine;
  std::uint64_t iterations = 0;
  gazebo::common::Time simTime;
  ignition::math::Vector3d gravity{0, 0, -9.8};
  /// The scoped name of each geom's collision, by geom id.
  std::vector<std::string> geomNames;
  /// The model and link each body belongs to, by body id.
  struct BodyOwner
  {
    std::string model;
    std::string link;
  };
  std::vector<BodyOwner> bodyOwners;
  /// Bodies the last step could not integrate, and the models frozen for such bodies.
  std::vector<engine::BodyFault> faults;
  std::set<std::string> frozenModels;
  /// The name of each geom's model, by geom id.
  std::vector<std::string> geomModels;
  /// Links held together by fixed joints become one rigid body (HostOptions::joinFixedLinks).
  bool joinFixedLinks = true;
  /// The contact filter group of the next model: links of one model do not collide.
  std::uint32_t nextGroup = 1;

  /// Models, under their own lock so that lookups never wait for a step.
  mutable std::mutex modelsMutex;
  gazebo::physics::Model_V models;
  /// Model insertions one at a time, so that names stay unique.
  std::mutex insertMutex;
  /// One stepping thread at a time.
  std::mutex stepMutex;
  std::atomic<bool> paused{false};
  /// Wakes the paced physics thread between steps when the update rate changes or physics stops.
  Wakeup pacing;
  gazebo::common::Time wallStart;

  WorldPlugins plugins;
  /// What the plugins of the models serve, and which model owns each name.
  ServedNames servedNames;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_WORLD_STATE_H
