#include "world_state.h"

#include <gazebo/physics/PhysicsEngine.hh>

namespace sim_host
{
namespace detail
{

WorldState::WorldState(const std::string& name, const std::vector<std::string>& modelPaths,
                       std::shared_ptr<HostContext> context, std::unique_ptr<engine::Engine> engine)
  : name(name), modelPaths(modelPaths), context(std::move(context)), engine(std::move(engine)),
    wallStart(gazebo::common::Time::GetWallTime())
{
}

boost::recursive_mutex& WorldState::mutex() const { return *physics->GetPhysicsUpdateMutex(); }

}  // namespace detail
}  // namespace sim_host
