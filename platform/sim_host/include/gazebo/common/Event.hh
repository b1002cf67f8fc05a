#ifndef GAZEBO_COMMON_EVENT_HH
#define GAZEBO_COMMON_EVENT_HH

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace gazebo
{
namespace event
{

/// One callback slot of an event; shared by the event and its connection.
class Slot
{
public:
  virtual ~Slot() = default;
  std::atomic<bool> connected{true};
};

class EventBase
{
public:
  virtual ~EventBase() = default;
  virtual void Disconnect(const std::shared_ptr<Slot>& slot) = 0;
};

/**
 * The handle of one connected callback. Releasing the last pointer to it
 * disconnects the callback: it is not called again by any later signal,
 * also when the release happens inside that very callback.
 */
class Connection
{
public:
  Connection(std::weak_ptr<EventBase> event, std::shared_ptr<Slot> slot);
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

private:
  std::weak_ptr<EventBase> event_;
  std::shared_ptr<Slot> slot_;
};

typedef boost::shared_ptr<Connection> ConnectionPtr;

/**
 * An event with callbacks of signature Signature. Connect and disconnect
 * from any thread; Signal calls every callback connected when it starts,
 * skipping those disconnected meanwhile. A signal takes one short lock and
 * allocates nothing while the set of callbacks stays the same.
 */
template <typename Signature>
class EventT : public EventBase, public std::enable_shared_from_this<EventT<Signature>>
{
public:
  using Callback = std::function<Signature>;

  ConnectionPtr Connect(Callback callback)
  {
    auto slot = std::make_shared<CallbackSlot>(std::move(callback));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto slots = std::make_shared<SlotList>(*slots_);
      slots->push_back(slot);
      slots_ = slots;
    }
    return ConnectionPtr(new Connection(this->shared_from_this(), slot));
  }

  void Disconnect(const std::shared_ptr<Slot>& slot) override
  {
    slot->connected = false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto slots = std::make_shared<SlotList>();
    for (const auto& s : *slots_)
      if (s != slot)
        slots->push_back(s);
    slots_ = slots;
  }

  template <typename... Args>
  void Signal(Args&&... args)
  {
    std::shared_ptr<const SlotList> slots;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots = slots_;
    }
    for (const auto& slot : *slots)
      if (slot->connected)
        slot->callback(args...);
  }

  size_t ConnectionCount() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_->size();
  }

private:
  struct CallbackSlot : Slot
  {
    explicit CallbackSlot(Callback cb) : callback(std::move(cb)) {}
    Callback callback;
  };
  using SlotList = std::vector<std::shared_ptr<CallbackSlot>>;

  mutable std::mutex mutex_;
  std::shared_ptr<const SlotList> slots_ = std::make_shared<SlotList>();
};

}  // namespace event
}  // namespace gazebo

#endif  // GAZEBO_COMMON_EVENT_HH
