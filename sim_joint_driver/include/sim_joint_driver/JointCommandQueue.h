#ifndef SIM_JOINT_DRIVER_JOINT_COMMAND_QUEUE_H
#define SIM_JOINT_DRIVER_JOINT_COMMAND_QUEUE_H

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <sensor_msgs/JointState.h>

namespace sim_joint_driver
{

/**
 * A sensor_msgs/JointState as it came over the wire, not yet deserialized:
 * subscribing with it gives the message's size before anything of it is
 * built, and keeps a queued command at the size it was sent with.
 */
struct SerializedJointState
{
  typedef boost::shared_ptr<const SerializedJointState> ConstPtr;

  /// A larger message is only measured, not copied: it is refused whole.
  static const uint32_t kLargestKept = 64 << 20;

  uint32_t size = 0;           // as it was sent
  std::vector<uint8_t> bytes;  // empty when `size` is over kLargestKept

  /// The message itself; false when the bytes are no JointState.
  bool deserialize(sensor_msgs::JointState& message) const;
};

/**
 * Joint commands waiting to be applied, bounded by count and by bytes.
 * `push` never blocks; when a command does not fit, the oldest ones make
 * room, as a subscription queue drops its oldest. One consumer takes them
 * in order with `pop`, which waits until a command comes or `stop` is
 * called.
 */
class JointCommandQueue
{
public:
  enum class Pushed
  {
    QUEUED,
    QUEUED_DROPPING_OLDEST,  // queued; `dropped` older commands were let go
    TOO_LARGE                // alone larger than the bytes the queue holds (`size`): refused
  };

  JointCommandQueue(size_t maxCount, size_t maxBytes);

  Pushed push(SerializedJointState::ConstPtr command, size_t& dropped);

  /// The next command, or empty once stopped.
  SerializedJointState::ConstPtr pop();

  /// Wakes `pop` for good; later pushes are dropped.
  void stop();

  size_t bytes() const;

  const size_t maxCount;
  const size_t maxBytes;

private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SerializedJointState::ConstPtr> commands_;
  size_t bytes_ = 0;
  bool stopped_ = false;
};

}  // namespace sim_joint_driver

namespace ros
{
namespace message_traits
{

template <>
struct MD5Sum<sim_joint_driver::SerializedJointState>
{
  static const char* value() { return MD5Sum<sensor_msgs::JointState>::value(); }
  static const char* value(const sim_joint_driver::SerializedJointState&) { return value(); }
};

template <>
struct DataType<sim_joint_driver::SerializedJointState>
{
  static const char* value() { return DataType<sensor_msgs::JointState>::value(); }
  static const char* value(const sim_joint_driver::SerializedJointState&) { return value(); }
};

template <>
struct Definition<sim_joint_driver::SerializedJointState>
{
  static const char* value() { return Definition<sensor_msgs::JointState>::value(); }
  static const char* value(const sim_joint_driver::SerializedJointState&) { return value(); }
};

}  // namespace message_traits

namespace serialization
{

/// Only read: the bytes are taken as they stand.
template <>
struct Serializer<sim_joint_driver::SerializedJointState>
{
  template <typename Stream>
  inline static void read(Stream& stream, sim_joint_driver::SerializedJointState& message)
  {
    message.size = stream.getLength();
    message.bytes.clear();
    if (message.size > 0 && message.size <= sim_joint_driver::SerializedJointState::kLargestKept)
      message.bytes.assign(stream.getData(), stream.getData() + message.size);
    stream.advance(message.size);
  }
};

}  // namespace serialization
}  // namespace ros

#endif  // SIM_JOINT_DRIVER_JOINT_COMMAND_QUEUE_H
