#ifndef SIM_HOST_HOST_CONTEXT_H
#define SIM_HOST_HOST_CONTEXT_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/weak_ptr.hpp>

#include <gazebo/common/Event.hh>
#include <gazebo/common/UpdateInfo.hh>
#include <gazebo/physics/PhysicsTypes.hh>

namespace sim_host
{

namespace detail
{
class StopFlag;
}

/**
 * What the plugin interface reaches through calls that name no world: the
 * events of gazebo::event::Events, the worlds get_world finds, the stop
 * request (gazebo::RequestStop) and the quiet flag of Console. Each thread
 * has a current context: a host makes its own current while it loads
 * plugins, steps its world, inserts models and shuts down; on every other
 * thread the process's shared context is current. Hosts use the shared one
 * unless HostOptions gives them their own, so that two worlds in one
 * process keep their plugins, events and stop requests apart.
 */
class HostContext
{
public:
  HostContext();
  ~HostContext();

  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  /// The process's shared context.
  static const std::shared_ptr<HostContext>& shared();
  /// The calling thread's current context.
  static HostContext& current();

  /// Makes a context current on the calling thread for as long as it lives.
  class Scope
  {
  public:
    explicit Scope(HostContext& context);
    ~Scope();

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    HostContext* previous_;
  };

  const std::shared_ptr<gazebo::event::EventT<void(const gazebo::common::UpdateInfo&)>> worldUpdateBegin;
  const std::shared_ptr<gazebo::event::EventT<void()>> worldUpdateEnd;
  const std::shared_ptr<gazebo::event::EventT<void(std::string)>> worldCreated;
  const std::shared_ptr<gazebo::event::EventT<void()>> stop;

  /// The worlds of this context, in the order they were made.
  void addWorld(const gazebo::physics::WorldPtr& world);
  void removeWorld(const gazebo::physics::World* world);
  /// The world of this name; the first for an empty name; empty when there is none.
  gazebo::physics::WorldPtr world(const std::string& name) const;

  detail::StopFlag& stopFlag() { return *stopFlag_; }

  std::atomic<bool> quiet{false};

private:
  mutable std::mutex worldsMutex_;
  std::vector<boost::weak_ptr<gazebo::physics::World>> worlds_;
  std::unique_ptr<detail::StopFlag> stopFlag_;
};

}  // namespace sim_host

#endif  // SIM_HOST_HOST_CONTEXT_H
