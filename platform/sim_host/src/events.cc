/*
 * Defines the process-wide Gazebo events, the console quiet flag and the global stop request. A
 * Connect function hands its callback to the matching event and returns the connection; the
 * callback stays attached until that connection is destroyed. A connection holds its event weakly,
 * so either of the two may go first. RequestStop and StopRequested both go through the one flag
 * that stopFlag() returns.
 */
#include <gazebo/common/Console.hh>
#include <gazebo/common/Events.hh>
#include <gazebo/gazebo.hh>

#include <atomic>

#include "stop_flag.h"

namespace gazebo
{
namespace event
{

Connection::Connection(std::weak_ptr<EventBase> event, std::shared_ptr<Slot> slot)
  : event_(std::move(event)), slot_(std::move(slot))
{
}

Connection::~Connection()
{
  // Cleared before the event is looked up, so the slot is marked as disconnected even when the
  // event is already gone and there is no list left to remove it from.
  slot_->connected = false;
  if (auto event = event_.lock())
    event->Disconnect(slot_);
}

const std::shared_ptr<EventT<void(const common::UpdateInfo&)>> Events::worldUpdateBegin =
    std::make_shared<EventT<void(const common::UpdateInfo&)>>();
const std::shared_ptr<EventT<void()>> Events::worldUpdateEnd = std::make_shared<EventT<void()>>();
const std::shared_ptr<EventT<void(std::string)>> Events::worldCreated =
    std::make_shared<EventT<void(std::string)>>();
const std::shared_ptr<EventT<void()>> Events::stop = std::make_shared<EventT<void()>>();

ConnectionPtr Events::ConnectWorldUpdateBegin(std::function<void(const common::UpdateInfo&)> cb)
{
  return worldUpdateBegin->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectWorldUpdateEnd(std::function<void()> cb)
{
  return worldUpdateEnd->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectWorldCreated(std::function<void(std::string)> cb)
{
  return worldCreated->Connect(std::move(cb));
}

ConnectionPtr Events::ConnectStop(std::function<void()> cb)
{
  return stop->Connect(std::move(cb));
}

}  // namespace event

namespace common
{

namespace
{
// Atomic, so one thread may switch it while others read it without a lock.
std::atomic<bool> quiet{false};
}

void Console::SetQuiet(bool q) { quiet = q; }
bool Console::GetQuiet() { return quiet; }

}  // namespace common

void RequestStop() { sim_host::detail::stopFlag().request(); }
bool StopRequested() { return sim_host::detail::stopFlag().requested(); }

}  // namespace gazebo
