/*
 * Holds serialized joint commands between the thread that receives them and the one that applies
 * them, within a limit on count and on bytes. A push drops the oldest waiting commands to make
 * room and wakes the consumer, which blocks in pop until a command arrives or stop is called. One
 * mutex guards the list, its byte total and the stop flag. Deserializing happens after pop,
 * outside that mutex, and starts with a walk over the length fields.
 */
#include "sim_joint_driver/JointCommandQueue.h"

#include <utility>

namespace sim_joint_driver
{
namespace
{

/// Reads the wire layout of a message: lengths, and what they span.
class WireLayout
{
public:
  WireLayout(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  bool skip(size_t n)
  {
    if (n > left_)
      return false;
    data_ += n;
    left_ -= n;
    return true;
  }

  bool length(uint32_t& n)
  {
    if (left_ < sizeof(n))
      return false;
    // Copied rather than read through a cast pointer, because a length field may start at any byte
    // offset.
    std::memcpy(&n, data_, sizeof(n));
    return skip(sizeof(n));
  }

  bool string()
  {
    uint32_t n;
    return length(n) && skip(n);
  }

  bool strings()
  {
    uint32_t n;
    // Each string takes at least its own four-byte length, so with 20 bytes left a count above 5
    // is refused before the loop starts.
    if (!length(n) || n > left_ / sizeof(uint32_t))
      return false;
    for (uint32_t i = 0; i < n; ++i)
      if (!string())
        return false;
    return true;
  }

  bool doubles()
  {
    uint32_t n;
    // Dividing the remaining bytes, instead of multiplying n first, keeps a huge count from
    // overflowing the comparison.
    return length(n) && n <= left_ / sizeof(double) && skip(n * sizeof(double));
  }

private:
  const uint8_t* data_;
  size_t left_;
};

/// Whether every length of a JointState lies within the bytes: deserializing
/// sizes its vectors from them before it reads what they hold.
bool isJointStateLayout(const std::vector<uint8_t>& bytes)
{
  WireLayout layout(bytes.data(), bytes.size());
  const size_t seqAndStamp = 3 * sizeof(uint32_t);
  // The order is that of the message: header, names, then position, velocity and effort.
  return layout.skip(seqAndStamp) && layout.string() && layout.strings() && layout.doubles() && layout.doubles() &&
         layout.doubles();
}

}  // namespace

bool SerializedJointState::deserialize(sensor_msgs::JointState& message) const
{
  if (bytes.size() != size || !isJointStateLayout(bytes))
    return false;
  try
  {
    ros::serialization::IStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    ros::serialization::deserialize(stream, message);
    return true;
  }
  catch (const ros::serialization::StreamOverrunException&)
  {
    return false;
  }
}

JointCommandQueue::JointCommandQueue(size_t maxCount, size_t maxBytes) : maxCount(maxCount), maxBytes(maxBytes)
{
}

// A command larger than maxBytes is turned away before anything is dropped for it. Otherwise the
// oldest go first: with maxBytes 100 and 40 + 50 waiting, a command of 30 drops the 40 and leaves
// 80.
JointCommandQueue::Pushed JointCommandQueue::push(SerializedJointState::ConstPtr command, size_t& dropped)
{
  dropped = 0;
  const size_t size = command->size;
  if (size > maxBytes)
    return Pushed::TOO_LARGE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!commands_.empty() && (commands_.size() >= maxCount || bytes_ + size > maxBytes))
    {
      bytes_ -= commands_.front()->size;
      commands_.pop_front();
      ++dropped;
    }
    bytes_ += size;
    commands_.push_back(std::move(command));
  }
  ready_.notify_one();
  return dropped > 0 ? Pushed::QUEUED_DROPPING_OLDEST : Pushed::QUEUED;
}

// Returns null once stopped, which is the consumer's signal to end its loop.
SerializedJointState::ConstPtr JointCommandQueue::pop()
{
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return stopped_ || !commands_.empty(); });
  if (stopped_)
    return SerializedJointState::ConstPtr();
  SerializedJointState::ConstPtr command = std::move(commands_.front());
  commands_.pop_front();
  bytes_ -= command->size;
  return command;
}

void JointCommandQueue::stop()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    commands_.clear();
    bytes_ = 0;
  }
  ready_.notify_all();
}

size_t JointCommandQueue::bytes() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace sim_joint_driver
