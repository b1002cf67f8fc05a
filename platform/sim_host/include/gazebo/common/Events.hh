#ifndef GAZEBO_COMMON_EVENTS_HH
#define GAZEBO_COMMON_EVENTS_HH

#include <functional>
#include <memory>
#include <string>

#include <gazebo/common/Event.hh>
#include <gazebo/common/UpdateInfo.hh>

namespace gazebo
{
namespace event
{

/**
 * The host's events. A callback is connected to the events of the calling
 * thread's host context (sim_host/host_context.h): that of the host whose
 * plugin connects, or the process's shared one. Callbacks are usually bound with
 * boost::bind or std::bind, which drop arguments the bound member does not
 * take.
 */
class Events
{
public:
  /// Every physics step, on the physics thread, before the step integrates.
  static ConnectionPtr ConnectWorldUpdateBegin(std::function<void(const common::UpdateInfo&)> cb);

  /// Every physics step, on the physics thread, once the step has integrated
  /// and the simulation time has advanced: where a sensor or a recorder reads
  /// the state of the step.
  static ConnectionPtr ConnectWorldUpdateEnd(std::function<void()> cb);

  /// Once per world, after its models are built and before any world or
  /// model plugin loads; the argument is the world's name.
  static ConnectionPtr ConnectWorldCreated(std::function<void(std::string)> cb);

  /// Once, on the host's main thread, when the host shuts down: after the
  /// physics thread has stopped and before any plugin is destroyed.
  static ConnectionPtr ConnectStop(std::function<void()> cb);
};

}  // namespace event
}  // namespace gazebo

#endif  // GAZEBO_COMMON_EVENTS_HH
