#include <gtest/gtest.h>
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>
#include <tf/transform_listener.h>
#include <tf2_msgs/TFMessage.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "percept_msgs_tools/ItemFrameCaster.h"
#include "percept_msgs_tools_testing/FakeObjectCatalog.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/message_recorder.h"
#include "ros_test_support/wait.h"

using percept_msgs_tools::ItemFrameCaster;
using percept_msgs_tools::testing::FakeObjectCatalog;
using ros_test_support::LogCapture;

namespace
{

const ros::console::Level WARN = ros::console::levels::Warn;
const ros::console::Level ERROR = ros::console::levels::Error;

int registerByService(const std::string& service, const std::string& name)
{
  percept_msgs::RegisterObject registration;
  registration.request.name = name;
  EXPECT_TRUE(ros::service::call(service, registration)) << name;
  return registration.response.success;
}

// Waits until tf holds `child` in `parent` at `x` (of the latest transform).
bool waitForFrameAt(const tf::TransformListener& listener, const std::string& parent, const std::string& child,
                    double x, tf::StampedTransform& transform)
{
  return ros_test_support::waitUntil(
      [&] {
        // lookupTransform throws while the frame is unknown, so it is called only once
        // canTransform agrees.
        if (!listener.canTransform(parent, child, ros::Time(0)))
          return false;
        listener.lookupTransform(parent, child, ros::Time(0), transform);
        return std::abs(transform.getOrigin().x() - x) < 1e-9;
      },
      20.0, std::chrono::milliseconds(20));
}

// Members are built in the order of their declaration, so the lookup service exists before the
// caster that calls it, and the spinner comes after both.
class FrameCaster : public testing::Test
{
protected:
  FrameCaster()
    : catalog("/test/object_info")
    , caster(node, "/test/register", 20, 5, "/test/object", "/test/object_info")
    , spinner(1)
  {
    // A z of 0.6 and a w of 0.8 make a unit quaternion (0.36 + 0.64 = 1), so tf should give it
    // back unchanged.
    catalog.add(FakeObjectCatalog::box("cube", "table", 1, 2, 3, 0.6, 0.8));
    catalog.add(FakeObjectCatalog::box("alpha", "world", 0, 0, 1));
    catalog.add(FakeObjectCatalog::box("zeta", "world", 0, 0, 2));
    spinner.start();
  }

  ~FrameCaster() override
  {
    // Stops the callbacks before any member is destroyed, since they use the caster and its table.
    spinner.stop();
  }

  LogCapture log;
  ros::NodeHandle node;
  FakeObjectCatalog catalog;
  ItemFrameCaster caster;
  ros::AsyncSpinner spinner;
  tf::TransformListener listener;
};

}  // namespace

TEST_F(FrameCaster, RegistrationCodesAndTheFrameTfThenHolds)
{
  EXPECT_EQ(0, registerByService("/test/register", "cube"));
  EXPECT_TRUE(caster.isRegistered("cube"));
  tf::StampedTransform transform;
  ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", 1, transform));
  EXPECT_EQ("table", transform.frame_id_);
  EXPECT_EQ("cube", transform.child_frame_id_);
  EXPECT_DOUBLE_EQ(2, transform.getOrigin().y());
  EXPECT_DOUBLE_EQ(3, transform.getOrigin().z());
  EXPECT_NEAR(0.6, transform.getRotation().z(), 1e-9);
  EXPECT_NEAR(0.8, transform.getRotation().w(), 1e-9);
  // Query ticks ask only about registered objects, so the first request is the one made by the
  // registration.
  EXPECT_FALSE(catalog.service().requests()[0].get_geometry);

  EXPECT_EQ(1, registerByService("/test/register", "cube"));
  EXPECT_TRUE(log.contains(WARN, "Object cube could not be added in ItemFrameCaster because it was already "
                                 "registered."))
      << log.dump();

  // The lookup call succeeds for an unknown name but brings an empty object, so the code is 2, as
  // for a missing pose.
  EXPECT_EQ(2, registerByService("/test/register", "ghost"));
  EXPECT_TRUE(log.contains(WARN, "ItemFrameCaster: Could not get pose for object 'ghost'")) << log.dump();
  EXPECT_EQ(std::vector<std::string>{ "ros.percept_msgs_tools" }, ros_test_support::loggersOf("percept_msgs_tools"));
  EXPECT_FALSE(caster.isRegistered("ghost"));

  // From here the lookup call itself fails. alpha is in the catalog, so its code 2 comes from that
  // failure.
  catalog.service().setHandler(
      [](const percept_msgs::ObjectInfo::Request&, percept_msgs::ObjectInfo::Response&) { return false; });
  EXPECT_EQ(2, registerByService("/test/register", "alpha"));
}

// zeta is registered first, so the order expected below comes from the names and not from the
// registrations.
TEST_F(FrameCaster, EachTickSendsOneFramePerObjectInNameOrder)
{
  ros_test_support::MessageRecorder<tf2_msgs::TFMessage> tf("/tf");
  EXPECT_EQ(0, registerByService("/test/register", "zeta"));
  EXPECT_EQ(0, registerByService("/test/register", "alpha"));
  ASSERT_TRUE(tf.waitForCount(12, 20.0));

  std::vector<geometry_msgs::TransformStamped> frames;
  for (const tf2_msgs::TFMessage& message : tf.messages())
  {
    // sendTF sends every frame by itself, which makes a tick two messages once both objects are
    // in.
    ASSERT_EQ(1u, message.transforms.size());
    frames.push_back(message.transforms[0]);
  }
  // From the first tick that holds both objects on, alpha comes before zeta.
  size_t first = 0;
  while (first + 1 < frames.size() && !(frames[first].child_frame_id == "alpha"))
    ++first;
  ASSERT_GE(frames.size(), first + 6);
  for (size_t i = first; i < first + 6; i += 2)
  {
    EXPECT_EQ("alpha", frames[i].child_frame_id) << i;
    EXPECT_EQ("zeta", frames[i + 1].child_frame_id) << i;
    EXPECT_EQ("world", frames[i].header.frame_id);
    EXPECT_LE(frames[i].header.stamp, frames[i + 1].header.stamp);
    EXPECT_LT(frames[i + 1].header.stamp, frames[i + 2].header.stamp) << "a new stamp at every tick";
  }
}

TEST_F(FrameCaster, PosesFollowTheLookupAndTheTopic)
{
  EXPECT_EQ(0, registerByService("/test/register", "cube"));
  tf::StampedTransform transform;
  ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", 1, transform));

  // The query tick refreshes the pose from the lookup service.
  catalog.add(FakeObjectCatalog::box("cube", "table", 4, 5, 6));
  ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", 4, transform));

  // Gone from the simulation: every tick complains and the frame stays.
  catalog.remove("cube");
  EXPECT_TRUE(log.waitFor(ERROR, "ItemFrameCaster: Could not get pose", 20.0)) << log.dump();
  EXPECT_TRUE(caster.isRegistered("cube"));

  ros::Publisher objects = node.advertise<percept_msgs::Object>("/test/object", 10);
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return objects.getNumSubscribers() > 0; }, 20.0));
  objects.publish(FakeObjectCatalog::box("cube", "table", 7, 8, 9));
  ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", 7, transform));

  objects.publish(FakeObjectCatalog::box("ghost", "table", 0, 0, 0));
  EXPECT_TRUE(log.waitFor(ERROR, "ItemFrameCaster: Could not update object ghost because it was not registered. "
                                 "Call registerObject() to add it.",
                          20.0))
      << log.dump();
  EXPECT_FALSE(caster.isRegistered("ghost"));
}

TEST_F(FrameCaster, PosesTfCannotHoldAreRefusedAndTheFrameKeepsItsLastPose)
{
  ros_test_support::MessageRecorder<tf2_msgs::TFMessage> tf("/tf", 10000);
  EXPECT_EQ(0, registerByService("/test/register", "cube"));
  catalog.remove("cube");  // from here on only the topic moves the frame
  ros::Publisher objects = node.advertise<percept_msgs::Object>("/test/object", 10);
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return objects.getNumSubscribers() > 0; }, 20.0));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct
  {
    const char* why;
    percept_msgs::Object object;
    const char* error;
  } rows[] = {
    { "position NaN", FakeObjectCatalog::box("cube", "table", nan, 0, 0), "its position is not finite" },
    { "position infinite", FakeObjectCatalog::box("cube", "table", 0, -inf, 0), "its position is not finite" },
    { "orientation zero", FakeObjectCatalog::box("cube", "table", 1, 0, 0, 0, 0), "its orientation is no rotation" },
    { "orientation NaN", FakeObjectCatalog::box("cube", "table", 1, 0, 0, nan, 1), "its orientation is no rotation" },
    { "orientation overflowing", FakeObjectCatalog::box("cube", "table", 1, 0, 0, 1e300, 1e300),
      "its orientation is no rotation" },
    { "no frame id", FakeObjectCatalog::box("cube", "", 1, 0, 0), "it has no frame id" },
    { "given in its own frame", FakeObjectCatalog::box("cube", "/cube", 1, 0, 0), "it is given in its own frame" },
  };
  double x = 10;
  tf::StampedTransform transform;
  for (const auto& row : rows)
  {
    log.clear();
    objects.publish(row.object);
    EXPECT_TRUE(log.waitFor(ERROR, std::string("ItemFrameCaster: Refusing the pose of object cube: ") + row.error,
                            20.0))
        << row.why << log.dump();
    // A valid pose behind it is taken, so the refused one came and went.
    objects.publish(FakeObjectCatalog::box("cube", "table", ++x, 0, 0));
    ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", x, transform)) << row.why;
  }

  // An orientation that is not of unit length is made one.
  objects.publish(FakeObjectCatalog::box("cube", "table", ++x, 0, 0, 0, 2));
  ASSERT_TRUE(waitForFrameAt(listener, "table", "cube", x, transform));
  EXPECT_NEAR(1.0, transform.getRotation().w(), 1e-12);

  for (const tf2_msgs::TFMessage& message : tf.messages())
    for (const geometry_msgs::TransformStamped& frame : message.transforms)
    {
      ASSERT_EQ("table", frame.header.frame_id);
      ASSERT_TRUE(std::isfinite(frame.transform.translation.x));
      ASSERT_NEAR(1.0, std::hypot(frame.transform.rotation.z, frame.transform.rotation.w), 1e-12);
    }

  // A lookup that answers such a pose registers nothing.
  catalog.add(FakeObjectCatalog::box("alpha", "world", nan, 0, 1));
  EXPECT_EQ(2, registerByService("/test/register", "alpha"));
  EXPECT_TRUE(log.contains(WARN, "ItemFrameCaster: Could not get pose for object 'alpha': its position is not finite"))
      << log.dump();
  EXPECT_FALSE(caster.isRegistered("alpha"));
}

// Each case breaks one condition and keeps the others valid, so the error text shows which check
// refused.
TEST(FrameCasterSetup, RefusesArgumentsItCannotRunWith)
{
  ros::NodeHandle node;
  const struct
  {
    const char* why;
    unsigned int tfRate, queryRate;
    const char* topic;
    const char* service;
    const char* error;
  } cases[] = {
    { "no topic, no service", 10, 1, "", "", "Can't use ItemFrameCaster if neither service nor object info topic is set" },
    { "no frame rate", 0, 1, "/t", "", "frame publishing rate" },
    { "no query rate", 10, 0, "", "/s", "object query rate" },
  };
  for (const auto& c : cases)
  {
    LogCapture log;
    EXPECT_THROW(ItemFrameCaster(node, "", c.tfRate, c.queryRate, c.topic, c.service), std::runtime_error) << c.why;
    EXPECT_TRUE(log.contains(ERROR, c.error)) << c.why << log.dump();
  }
  EXPECT_NO_THROW(ItemFrameCaster(node, "", 10, 0, "/t", "")) << "no query timer, so no query rate needed";
}

TEST(FrameCasterSetup, WithoutRegistrationServiceOrLookupService)
{
  ros::NodeHandle node;
  FakeObjectCatalog catalog("/setup/object_info");
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 0, 0));
  ros::AsyncSpinner spinner(1);
  spinner.start();
  tf::TransformListener listener;

  ItemFrameCaster unadvertised(node, "", 20, 1, "", "/setup/object_info");
  EXPECT_EQ(0, unadvertised.registerObject("cube", false));
  tf::StampedTransform transform;
  EXPECT_TRUE(waitForFrameAt(listener, "world", "cube", 1, transform));

  ItemFrameCaster withoutLookup(node, "/setup/register", 20, 1, "/setup/object", "");
  // The cube is in the catalog, but this caster has no client to ask it with, so both ways of
  // registering give 2.
  EXPECT_EQ(2, withoutLookup.registerObject("cube", false));
  EXPECT_EQ(2, registerByService("/setup/register", "cube"));
  // Ends the callbacks before the casters and the listener go out of scope.
  spinner.stop();
}
