/*
 * Implements Gazebo's static event, console and stop calls on the current HostContext, which holds
 * the state they share. Each Connect call passes the callback to one event of that context and
 * returns a connection; destroying it disconnects the callback, so the subscriber has to keep it.
 */
#include <gazebo/common/Console.hh>
#include <gazebo/common/Events.hh>
#include <gazebo/gazebo.hh>

#include <sim_host/host_context.h>

#include "../host/stop_flag.h"

namespace gazebo
{
namespace event
{

using sim_host::HostContext;

Connection::Connection(std::weak_ptr<EventBase> event, std::shared_ptr<Slot> slot)
  : event_(std::move(event)), slot_(std::move(slot))
{
}

Connection::~Connection()
{
  // The flag is cleared before the event is looked up, so the slot is marked even when the event
  // is already gone.
  slot_->connected = false;
  if (auto event = event_.lock())
    event->Disconnect(slot_);
}

ConnectionPtr Events::ConnectWorldUpdateBegin(std::function<void(const common::UpdateInfo&)> cb)
{
  return HostContext::current().worldUpdateBegin->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectWorldUpdateEnd(std::function<void()> cb)
{
  return HostContext::current().worldUpdateEnd->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectWorldCreated(std::function<void(std::string)> cb)
{
  return HostContext::current().worldCreated->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectStop(std::function<void()> cb)
{
  return HostContext::current().stop->Connect(std::move(cb));
}

}  // namespace event

namespace common
{

void Console::SetQuiet(bool q) { sim_host::HostContext::current().quiet = q; }
bool Console::GetQuiet() { return sim_host::HostContext::current().quiet; }

}  // namespace common

void RequestStop() { sim_host::HostContext::current().stopFlag().request(); }
// The loop in main polls this between signal waits of up to 100 ms, then shuts the host down.
bool StopRequested() { return sim_host::HostContext::current().stopFlag().requested(); }

}  // namespace gazebo
