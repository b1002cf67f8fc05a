#ifndef ROS_TEST_SUPPORT_MESSAGE_RECORDER_H
#define ROS_TEST_SUPPORT_MESSAGE_RECORDER_H

#include <ros/callback_queue.h>
#include <ros/ros.h>

#include "ros_test_support/wait.h"

#include <mutex>
#include <string>
#include <vector>

namespace ros_test_support
{

/**
 * Subscribes to a topic and keeps every message, from a thread of its own,
 * so a test can wait for what the code under test publishes.
 */
template <class Message>
class MessageRecorder
{
public:
  explicit MessageRecorder(const std::string& topic, uint32_t queueSize = 1000) : spinner_(1, &queue_)
  {
    ros::NodeHandle node;
    ros::SubscribeOptions options;
    options.template init<Message>(topic, queueSize, [this](const typename Message::ConstPtr& message) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(*message);
    });
    options.callback_queue = &queue_;
    subscriber_ = node.subscribe(options);
    spinner_.start();
  }

  ~MessageRecorder()
  {
    subscriber_.shutdown();
    spinner_.stop();
  }

  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<Message> messages() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  size_t count() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  /// Waits up to `timeoutSeconds` of wall time until `count` messages arrived.
  bool waitForCount(size_t count, double timeoutSeconds) const
  {
    return waitUntil([&] { return this->count() >= count; }, timeoutSeconds);
  }

  /// Waits up to `timeoutSeconds` until a publisher is connected.
  bool waitForPublisher(double timeoutSeconds) const
  {
    return waitUntil([this] { return subscriber_.getNumPublishers() > 0; }, timeoutSeconds);
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::Subscriber subscriber_;
};

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_MESSAGE_RECORDER_H
