#ifndef GAZEBO_ROS_API_QUEUED_PUBLISHER_H
#define GAZEBO_ROS_API_QUEUED_PUBLISHER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <ros/ros.h>

namespace gazebo_ros_api
{

/**
 * Publishes the messages of one topic from a thread of its own, so that the
 * physics thread that fills them never enters roscpp: no serialising, no
 * lock of roscpp's and no thread woken inside a step.
 *
 * The messages live in a ring allocated once; a slot's lists and strings
 * keep their storage from one use to the next, so that filling the same
 * kind of message again allocates nothing. The filling thread (one at a
 * time) takes a slot with next(), fills it and hands it over with commit();
 * neither side ever waits for the other. The publishing thread looks for
 * handed-over slots every kPollPeriod and publishes them in order; when it
 * has fallen so far behind that the ring is full, next() gives no slot and
 * that message is dropped (counted by dropped()). After kIdlePolls polls
 * without a message it sleeps until the next commit() wakes it: only the
 * first message after a pause wakes a thread. Destruction publishes what is
 * still handed over, then ends the thread.
 */
template <typename Message>
class QueuedPublisher
{
public:
  static constexpr std::chrono::microseconds kPollPeriod{ 100 };
  static constexpr int kIdlePolls = 100;

  QueuedPublisher(const ros::Publisher& publisher, size_t slots)
    : publisher_(publisher), slots_(slots > 0 ? slots : 1), thread_([this] { run(); })
  {
  }

  ~QueuedPublisher()
  {
    {
      std::lock_guard<std::mutex> lock(sleepMutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  QueuedPublisher(const QueuedPublisher&) = delete;
  QueuedPublisher& operator=(const QueuedPublisher&) = delete;

  /// The slot to fill next, holding the message it held before; null when the ring is full.
  Message* next()
  {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= slots_.size())
    {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    return &slots_[head % slots_.size()];
  }

  /// Hands the slot of the last next() over for publishing.
  void commit()
  {
    head_.store(head_.load(std::memory_order_relaxed) + 1);
    if (sleeping_.load())
    {
      std::lock_guard<std::mutex> lock(sleepMutex_);
      wake_.notify_one();
    }
  }

  /// Messages dropped because the ring was full.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
  void run()
  {
    int idlePolls = 0;
    while (!stop_)
    {
      idlePolls = publishHandedOver() ? 0 : idlePolls + 1;
      if (idlePolls < kIdlePolls)
      {
        std::this_thread::sleep_for(kPollPeriod);
        continue;
      }
      // Announced before the last look at head_, which commit() writes before it looks at sleeping_.
      std::unique_lock<std::mutex> lock(sleepMutex_);
      sleeping_ = true;
      wake_.wait(lock, [this] { return stop_ || head_.load() != tail_.load(std::memory_order_relaxed); });
      sleeping_ = false;
      idlePolls = 0;
    }
    publishHandedOver();
  }

  /// Publishes every handed-over slot; false when there was none.
  bool publishHandedOver()
  {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t first = tail;
    while (tail != head_.load(std::memory_order_acquire))
    {
      publisher_.publish(slots_[tail % slots_.size()]);
      tail_.store(++tail, std::memory_order_release);
    }
    return tail != first;
  }

  ros::Publisher publisher_;
  std::vector<Message> slots_;
  std::atomic<uint64_t> head_{ 0 };  // slots handed over, written by the filling thread
  std::atomic<uint64_t> tail_{ 0 };  // slots published, written by the publishing thread
  std::atomic<uint64_t> dropped_{ 0 };
  std::atomic<bool> stop_{ false };
  std::atomic<bool> sleeping_{ false };  // the publishing thread waits for wake_
  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

template <typename Message>
constexpr std::chrono::microseconds QueuedPublisher<Message>::kPollPeriod;
template <typename Message>
constexpr int QueuedPublisher<Message>::kIdlePolls;

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_QUEUED_PUBLISHER_H
