// The joint command queue: bounded by count and bytes, oldest dropped first,
// and commands deserialized only when every length in them fits.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sim_joint_driver/JointCommandQueue.h>

namespace
{

using sim_joint_driver::JointCommandQueue;
using sim_joint_driver::SerializedJointState;

// Sets the declared size and the real byte count to the same value, as in a command that was kept
// whole.
SerializedJointState::ConstPtr ofSize(size_t bytes)
{
  boost::shared_ptr<SerializedJointState> command(new SerializedJointState);
  command->size = static_cast<uint32_t>(bytes);
  command->bytes.assign(bytes, 0);
  return command;
}

// Produces the message body alone, without the length prefix that ROS puts before it on a
// connection. The buffer is sized first because OStream writes into existing memory and does not
// grow it.
SerializedJointState serialized(const sensor_msgs::JointState& message)
{
  SerializedJointState command;
  command.size = ros::serialization::serializationLength(message);
  command.bytes.resize(command.size);
  ros::serialization::OStream stream(command.bytes.data(), static_cast<uint32_t>(command.bytes.size()));
  ros::serialization::serialize(stream, message);
  return command;
}

}  // namespace

TEST(JointCommandQueue, BoundedByCountAndBytesDroppingTheOldest)
{
  const struct
  {
    const char* why;
    std::vector<size_t> sizes;  // pushed in turn into a queue of 3 commands and 100 bytes
    JointCommandQueue::Pushed last;
    size_t dropped;              // by the last push
    std::vector<size_t> waiting;  // the sizes left, oldest first
  } cases[] = {
    { "within both bounds", { 10, 20, 30 }, JointCommandQueue::Pushed::QUEUED, 0, { 10, 20, 30 } },
    { "exactly the bytes", { 60, 40 }, JointCommandQueue::Pushed::QUEUED, 0, { 60, 40 } },
    { "a fourth command", { 1, 2, 3, 4 }, JointCommandQueue::Pushed::QUEUED_DROPPING_OLDEST, 1, { 2, 3, 4 } },
    { "bytes over the bound", { 40, 41, 60 }, JointCommandQueue::Pushed::QUEUED_DROPPING_OLDEST, 2, { 60 } },
    { "one as large as the bound", { 10, 100 }, JointCommandQueue::Pushed::QUEUED_DROPPING_OLDEST, 1, { 100 } },
    { "one larger than the bound", { 10, 101 }, JointCommandQueue::Pushed::TOO_LARGE, 0, { 10 } },
  };
  // In the "bytes over the bound" case 40 + 41 = 81 fits. Adding 60 makes 141; dropping 40 still
  // leaves 101, so 41 goes too and 60 remains. A total of exactly 100 is allowed, while a single
  // command of 101 is refused without dropping the 10 already waiting.
  for (const auto& c : cases)
  {
    JointCommandQueue queue(3, 100);
    JointCommandQueue::Pushed pushed = JointCommandQueue::Pushed::QUEUED;
    size_t dropped = 0;
    for (size_t size : c.sizes)
      pushed = queue.push(ofSize(size), dropped);
    EXPECT_EQ(c.last, pushed) << c.why;
    EXPECT_EQ(c.dropped, dropped) << c.why;
    size_t bytes = 0;
    for (size_t size : c.waiting)
      bytes += size;
    EXPECT_EQ(bytes, queue.bytes()) << c.why;
    std::vector<size_t> waiting;
    // Drains by byte count rather than until pop() gives null, since pop() is expected to wait on
    // an empty queue that has not been stopped. This works because no size in the table is 0.
    while (queue.bytes() > 0)
      waiting.push_back(queue.pop()->bytes.size());
    EXPECT_EQ(c.waiting, waiting) << c.why;
  }
}

TEST(JointCommandQueue, StopWakesTheConsumerAndLeavesNothingQueued)
{
  // The consumer may take the command before the stop or not; the checks hold either way. If
  // stop() failed to wake it, join() would hang rather than an expectation fail.
  JointCommandQueue queue(10, 1000);
  std::atomic<bool> ended(false);
  std::thread consumer([&] {
    while (queue.pop())
    {
    }
    ended = true;
  });
  size_t dropped = 0;
  queue.push(ofSize(10), dropped);
  queue.stop();
  consumer.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(0u, queue.bytes());
  EXPECT_FALSE(queue.pop());
}

TEST(SerializedJointState, DeserializesOnlyWhenEveryLengthFitsItsBytes)
{
  sensor_msgs::JointState message;
  message.header.frame_id = "base";
  message.name = { "a", "bb" };
  message.position = { 0.5, -1.0 };
  message.velocity = { 2.0 };
  const SerializedJointState good = serialized(message);
  sensor_msgs::JointState read;
  ASSERT_TRUE(good.deserialize(read));
  EXPECT_EQ(message, read);

  // Offsets in the wire layout: seq, stamp (12 bytes), frame id length at 12, "base", name count at 20.
  const size_t nameCount = 20, positionCount = nameCount + 4 + 5 + 6;
  const struct
  {
    const char* why;
    size_t offset;  // of a length overwritten with 0xffffffff; or the size cut to this when `cut`
    bool cut;
  } cases[] = {
    { "empty", 0, true },
    { "cut in the middle of a name", nameCount + 6, true },
    { "cut before the efforts", positionCount + 4 + 16 + 4 + 8, true },
    { "a frame id longer than the message", 12, false },
    { "2^32 - 1 names in a few bytes", nameCount, false },
    { "2^32 - 1 positions in a few bytes", positionCount, false },
  };
  for (const auto& c : cases)
  {
    // Each case starts from a fresh copy, so it carries a single defect. Overwriting a length
    // leaves the size and byte count intact, so the length itself has to be checked against the
    // bytes that remain.
    SerializedJointState bad = good;
    if (c.cut)
    {
      bad.size = static_cast<uint32_t>(c.offset);
      bad.bytes.resize(bad.size);
    }
    else
      for (size_t i = 0; i < 4; ++i)
        bad.bytes[c.offset + i] = 0xff;
    EXPECT_FALSE(bad.deserialize(read)) << c.why;
  }
}

// The bound is inclusive: a message of kLargestKept bytes is stored, and one byte more leaves just
// its size with no bytes. The stream must be used up in both cases.
TEST(SerializedJointState, AMessageOverTheBoundIsMeasuredNotCopied)
{
  const struct
  {
    uint32_t size;
    bool kept;
  } cases[] = { { 100, true }, { SerializedJointState::kLargestKept, true }, { SerializedJointState::kLargestKept + 1, false } };
  for (const auto& c : cases)
  {
    std::vector<uint8_t> wire(c.size, 7);
    ros::serialization::IStream stream(wire.data(), c.size);
    SerializedJointState read;
    ros::serialization::deserialize(stream, read);
    EXPECT_EQ(c.size, read.size);
    EXPECT_EQ(c.kept ? c.size : 0u, read.bytes.size()) << c.size;
    EXPECT_EQ(0u, stream.getLength()) << c.size;  // the whole message is taken
  }
  // This is the state an oversized message leaves behind, a size without bytes, and deserializing
  // it must fail rather than read 20 bytes that are not there.
  SerializedJointState measured;
  measured.size = 20;
  sensor_msgs::JointState message;
  EXPECT_FALSE(measured.deserialize(message));
}
