/*
 * Holds the events, the stop flag and the list of worlds that belong together, and tracks which
 * such context is current on each thread. A Scope makes a context current for its lifetime;
 * without one, current() falls back to the shared context. Worlds are held weakly, so the list
 * does not keep them alive, and it is touched only under worldsMutex_.
 */
#include <sim_host/host_context.h>

#include <algorithm>

#include <gazebo/physics/World.hh>

#include "stop_flag.h"

namespace sim_host
{

namespace
{
thread_local HostContext* currentContext = nullptr;
}

HostContext::HostContext()
  : worldUpdateBegin(std::make_shared<gazebo::event::EventT<void(const gazebo::common::UpdateInfo&)>>()),
    worldUpdateEnd(std::make_shared<gazebo::event::EventT<void()>>()),
    worldCreated(std::make_shared<gazebo::event::EventT<void(std::string)>>()),
    stop(std::make_shared<gazebo::event::EventT<void()>>()),
    stopFlag_(new detail::StopFlag())
{
}

HostContext::~HostContext() = default;

const std::shared_ptr<HostContext>& HostContext::shared()
{
  static const std::shared_ptr<HostContext> context = std::make_shared<HostContext>();
  return context;
}

HostContext& HostContext::current() { return currentContext ? *currentContext : *shared(); }

// Scopes nest by remembering the context they replace, so they must end in reverse order and on
// the thread that made them.
HostContext::Scope::Scope(HostContext& context) : previous_(currentContext) { currentContext = &context; }

HostContext::Scope::~Scope() { currentContext = previous_; }

void HostContext::addWorld(const gazebo::physics::WorldPtr& world)
{
  std::lock_guard<std::mutex> lock(worldsMutex_);
  worlds_.push_back(world);
}

void HostContext::removeWorld(const gazebo::physics::World* world)
{
  std::lock_guard<std::mutex> lock(worldsMutex_);
  worlds_.erase(std::remove_if(worlds_.begin(), worlds_.end(),
                               [world](const boost::weak_ptr<gazebo::physics::World>& w) {
                                 auto p = w.lock();
                                 // Entries whose world is already gone no longer lock and are
                                 // dropped along with the one asked for.
                                 return !p || p.get() == world;
                               }),
                worlds_.end());
}

gazebo::physics::WorldPtr HostContext::world(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(worldsMutex_);
  for (const auto& weak : worlds_)
  {
    gazebo::physics::WorldPtr world = weak.lock();
    // An empty name matches the first world still alive, in the order they were added.
    if (world && (name.empty() || world->Name() == name))
      return world;
  }
  return gazebo::physics::WorldPtr();
}

}  // namespace sim_host
