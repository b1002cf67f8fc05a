#ifndef SIM_HOST_WORLD_LOCKED_WORLD_H
#define SIM_HOST_WORLD_LOCKED_WORLD_H

#include <memory>

#include "world_state.h"

namespace sim_host
{
namespace detail
{

/**
 * An entity's world for one call: kept alive and locked while the call
 * runs, or nothing when the world is gone (the entity then answers its
 * defaults).
 */
class LockedWorld
{
public:
  explicit LockedWorld(const std::weak_ptr<WorldState>& world) : state_(world.lock())
  {
    if (state_)
      state_->mutex().lock();
  }
  ~LockedWorld()
  {
    if (state_)
      state_->mutex().unlock();
  }

  LockedWorld(const LockedWorld&) = delete;
  LockedWorld& operator=(const LockedWorld&) = delete;

  explicit operator bool() const { return state_ != nullptr; }
  WorldState* operator->() const { return state_.get(); }
  engine::Engine& engine() const { return *state_->engine; }

private:
  std::shared_ptr<WorldState> state_;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_LOCKED_WORLD_H
