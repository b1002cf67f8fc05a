/*
 * Pins down the generated percept_msgs types as other nodes see them: checksums, type names,
 * constants, byte layout and printed text. Two templates turn a message into its serialised bytes
 * or its stream output, and the tests compare these with expected values or read the bytes back. A
 * failure here usually means that a message definition changed and that nodes built with the old
 * one can no longer exchange it.
 */
#include <gtest/gtest.h>
#include <percept_msgs/Object.h>
#include <percept_msgs/ObjectInfo.h>
#include <percept_msgs/RegisterObject.h>
#include <ros/serialization.h>

#include <sstream>
#include <string>
#include <vector>

namespace ser = ros::serialization;

namespace
{

// The length is computed first so that the buffer fits exactly; an OStream throws when a write
// would run past its end.
template <typename M>
std::vector<uint8_t> serialise(const M& message)
{
  std::vector<uint8_t> buffer(ser::serializationLength(message));
  ser::OStream stream(buffer.data(), buffer.size());
  ser::serialize(stream, message);
  return buffer;
}

template <typename M>
std::string printed(const M& message)
{
  std::ostringstream text;
  text << message;
  return text.str();
}

}  // namespace

TEST(Object, TraitsCarryTheWireIdentity)
{
  // roscpp compares this checksum when a publisher and a subscriber connect, and refuses the
  // connection if they differ. Changing a field of Object or of a message nested in it changes the
  // value.
  EXPECT_STREQ("59a4dbed61a3869d90b7226cdd261082", ros::message_traits::md5sum<percept_msgs::Object>());
  EXPECT_STREQ("percept_msgs/Object", ros::message_traits::datatype<percept_msgs::Object>());
  EXPECT_TRUE(ros::message_traits::hasHeader<percept_msgs::Object>());
  // The strings and variable-length arrays make the size depend on the content.
  EXPECT_FALSE(ros::message_traits::isFixedSize<percept_msgs::Object>());
  const std::string definition = ros::message_traits::definition<percept_msgs::Object>();
  // The full definition also includes the text of nested messages, which tools such as rosbag need
  // to decode the type without its headers.
  EXPECT_NE(std::string::npos, definition.find("MSG: object_recognition_msgs/ObjectType"));
  EXPECT_NE(std::string::npos, definition.find("MSG: shape_msgs/SolidPrimitive"));
}

// The values are part of the contract with other nodes, and the negative origins need a signed
// field to hold them.
TEST(Object, ConstantsHaveTheirValues)
{
  EXPECT_EQ(0, percept_msgs::Object::SHAPE);
  EXPECT_EQ(1, percept_msgs::Object::POSE);
  EXPECT_EQ(-1, percept_msgs::Object::ORIGIN_AVERAGE);
  EXPECT_EQ(-2, percept_msgs::Object::ORIGIN_UNDEFINED);
  EXPECT_EQ(-3, percept_msgs::Object::ORIGIN_CUSTOM);
}

// Compares whole byte sequences, so a field that is added, removed or resized shows up as a
// different length: 16 + 4 + 8 + 24 + 8 + 56 + 1 = 117 bytes.
TEST(Object, DefaultSerialisesToZerosAndEmptyLists)
{
  const percept_msgs::Object object;
  // A default message has an all-zero orientation, which is not a valid rotation; a sender has to
  // set w = 1 for the identity.
  EXPECT_EQ(0.0, object.origin.orientation.w);

  // header: seq, stamp (2 x uint32), empty frame id
  std::vector<uint8_t> expected(4 + 8 + 4, 0);
  // An empty string or array is still sent as a 4-byte length of zero, which is why the name, both
  // type strings and the arrays take space here.
  expected.insert(expected.end(), 4, 0);      // name
  expected.insert(expected.end(), 8, 0);      // type: key, db
  expected.insert(expected.end(), 6 * 4, 0);  // six empty arrays
  expected.insert(expected.end(), 2 * 4, 0);  // primitive_origin, mesh_origin
  // Three position and four orientation values, each a double of 8 bytes.
  expected.insert(expected.end(), 7 * 8, 0);  // origin pose
  expected.push_back(0);                      // content
  EXPECT_EQ(expected, serialise(object));
}

// Fills strings, nested arrays, negative integers and the final byte with values that differ from
// the defaults, so a field skipped in either direction makes the copy unequal.
TEST(Object, RoundTripKeepsEveryField)
{
  percept_msgs::Object object;
  object.header.frame_id = "world";
  object.name = "cube";
  object.primitives.resize(1);
  object.primitives[0].type = shape_msgs::SolidPrimitive::BOX;
  object.primitives[0].dimensions = { 0.1, 0.2, 0.3 };
  object.primitive_poses.resize(1);
  object.primitive_poses[0].position.z = 0.75;
  object.primitive_origin = percept_msgs::Object::ORIGIN_CUSTOM;
  object.mesh_origin = percept_msgs::Object::ORIGIN_UNDEFINED;
  object.origin.orientation.w = 1.0;
  object.content = percept_msgs::Object::POSE;

  std::vector<uint8_t> buffer = serialise(object);
  percept_msgs::Object copy;
  // The stream reads from `buffer` without copying it, so the buffer must outlive the
  // deserialisation.
  ser::IStream stream(buffer.data(), buffer.size());
  ser::deserialize(stream, copy);
  EXPECT_EQ(object, copy);
}

TEST(Object, PrinterShowsNumbersAndNestedFields)
{
  percept_msgs::Object object;
  object.name = "cube";
  object.content = percept_msgs::Object::POSE;
  object.primitive_origin = percept_msgs::Object::ORIGIN_CUSTOM;
  object.primitive_poses.resize(1);
  const std::string text = printed(object);
  // `content` is a single byte; printed as a character it would be an unreadable control code
  // instead of "1".
  EXPECT_NE(std::string::npos, text.find("content: 1\n"));
  EXPECT_NE(std::string::npos, text.find("primitive_origin: -3\n"));
  EXPECT_NE(std::string::npos, text.find("name: cube\n"));
  // Nested fields are indented by two more spaces per level, and the header lines end in a space
  // before the line break, so the text must match exactly.
  EXPECT_NE(std::string::npos, text.find("primitive_poses[]\n  primitive_poses[0]: \n    position: \n"));
  EXPECT_NE(std::string::npos, text.find("origin: \n  position: \n    x: 0\n"));
}

// Request and response each report the checksum of the whole service rather than one of their own,
// so both sides of a call can be matched by one value.
TEST(ServiceTypes, RequestAndResponseCarryTheServiceChecksum)
{
  const std::string objectInfo = ros::service_traits::md5sum<percept_msgs::ObjectInfo>();
  EXPECT_EQ(objectInfo, ros::service_traits::md5sum<percept_msgs::ObjectInfoRequest>());
  EXPECT_EQ(objectInfo, ros::service_traits::md5sum<percept_msgs::ObjectInfoResponse>());
  EXPECT_STREQ("percept_msgs/ObjectInfo", ros::service_traits::datatype<percept_msgs::ObjectInfo>());

  const std::string registerObject = ros::service_traits::md5sum<percept_msgs::RegisterObject>();
  EXPECT_EQ(registerObject, ros::service_traits::md5sum<percept_msgs::RegisterObjectRequest>());
  EXPECT_EQ(registerObject, ros::service_traits::md5sum<percept_msgs::RegisterObjectResponse>());
  EXPECT_STREQ("percept_msgs/RegisterObjectResponse",
               ros::message_traits::datatype<percept_msgs::RegisterObjectResponse>());
}

TEST(ServiceTypes, PrintersShowCodesAsNumbers)
{
  const std::string info = printed(percept_msgs::ObjectInfoResponse());
  // A result of 0, rather than merely not npos, requires the output to begin with this text.
  EXPECT_EQ(0u, info.find("success: 0\nobject: \n  header: \n"));
  EXPECT_NE(std::string::npos, info.find("\n  content: 0\nerror_code: 0\n"));

  percept_msgs::RegisterObjectResponse registered;
  registered.success = 2;
  // Compared in full: the response prints this one field and nothing else.
  EXPECT_EQ("success: 2\n", printed(registered));
}
