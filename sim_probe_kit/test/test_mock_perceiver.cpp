/*
 * Drives a MockPerceiver through its ROS service and topic, in process for most tests and as a
 * child process for the PerceiverNode ones. Fakes stand behind the service names written by
 * setPerceiverParameters, so a test can read what was looked up, registered and published. A
 * lookup's get_geometry flag tells a full recognition from a poses-only one, and the checks on the
 * re-publish timer rest on that. Parameters must be set before a perceiver is built, and an
 * ObjectRecorder must be subscribed before the timer looks anything up.
 */
#include <gtest/gtest.h>
#include <percept_msgs/ObjectInfo.h>
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "percept_msgs_tools_testing/FakeObjectCatalog.h"
#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/message_recorder.h"
#include "ros_test_support/wait.h"
#include "sim_probe_kit/MockPerceiver.h"

using percept_msgs_tools::testing::FakeObjectCatalog;
using ros_test_support::LogCapture;
using RegistryService = ros_test_support::FakeService<percept_msgs::RegisterObject>;
using ObjectRecorder = ros_test_support::MessageRecorder<percept_msgs::Object>;

namespace
{

const ros::console::Level INFO = ros::console::levels::Info;
const ros::console::Level WARN = ros::console::levels::Warn;
const ros::console::Level ERROR = ros::console::levels::Error;

// The values live on the parameter server, so they outlast a test and also reach a child node.
// Tests that delete the rate leave it missing, which is why every user writes the full set again
// first.
void setPerceiverParameters(int rate)
{
  ros::param::set("/sim_probe_kit/objects_topic", "/test/objects");
  ros::param::set("/sim_probe_kit/request_object_service", "/test/request_object");
  ros::param::set("/sim_probe_kit/recognize_object_service", "/test/recognize");
  ros::param::set("/sim_probe_kit/register_object_tf_service", "/test/register");
  ros::param::set("/sim_probe_kit/publish_recognition_rate", rate);
}

// Two results are kept apart: a call that fails in transport is recorded here as a test failure,
// while the perceiver's verdict is returned. A caller can therefore expect false for an unknown
// object.
bool recognize(const std::string& name, bool republish)
{
  sim_probe_kit::RecognizeGazeboObject recognition;
  recognition.request.name = name;
  recognition.request.republish = republish;
  EXPECT_TRUE(ros::service::call("/test/recognize", recognition)) << name;
  return recognition.response.success;
}

class Perceiver : public testing::Test
{
protected:
  // The parameters are written before the perceiver is constructed, because its constructor throws
  // without a positive rate. The spinner starts last, when there is a complete perceiver to serve.
  Perceiver() : catalog("/test/request_object"), registry("/test/register"), spinner(1)
  {
    for (const char* name : { "cube", "alpha", "zeta" })
      catalog.add(FakeObjectCatalog::box(name, "world", 1, 2, 3));
    // Looked up as "alias", this entry returns an object whose own name is "cube", so a test can
    // tell the requested name from the returned one.
    catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3), "alias");
    setPerceiverParameters(20);
    perceiver.reset(new sim_probe_kit::MockPerceiver());
    spinner.start();
  }

  // Stopping the spinner first ends its callbacks before any member goes. Members then die in
  // reverse order of declaration, the perceiver before the fakes it calls and before the log.
  ~Perceiver() override
  {
    spinner.stop();
  }

  /**
   * Has "alpha" re-published, with a subscriber, until the timer has looked it
   * up twice: the tick before the last has gone over every name in the set,
   * and `name` was not among them.
   */
  void expectTicksWithout(const std::string& name)
  {
    // The subscription is what makes the timer work at all; without it the wait below would run
    // into its timeout.
    ObjectRecorder objects("/test/objects");
    EXPECT_TRUE(recognize("alpha", true));
    const auto alphaLookups = [&] {
      const std::vector<std::string> lookups = timerLookups();
      return std::count(lookups.begin(), lookups.end(), "alpha");
    };
    // With alpha and cube both in the set, the lookups would run alpha, cube, alpha, so a second
    // alpha proves that cube's turn has passed. On a timeout ASSERT_TRUE leaves only this helper,
    // not the calling test. Lookups are counted since the last clear() of the catalog's service.
    ASSERT_TRUE(ros_test_support::waitUntil([&] { return alphaLookups() >= 2; }, 20.0));
    const std::vector<std::string> lookups = timerLookups();
    EXPECT_EQ(0, std::count(lookups.begin(), lookups.end(), name)) << name;
  }

  // The requests that asked for poses only: those of the re-publish timer.
  std::vector<std::string> timerLookups() const
  {
    // A repeated re-publish request for a kept name is also answered by a lookup without geometry,
    // so it would be listed here too. Tests that use this list make no such request before reading
    // it.
    std::vector<std::string> names;
    for (const percept_msgs::ObjectInfo::Request& request : catalog.service().requests())
      if (!request.get_geometry)
        names.push_back(request.name);
    return names;
  }

  // Declared first so that it is capturing before the perceiver is constructed and is destroyed
  // after it.
  LogCapture log;
  FakeObjectCatalog catalog;
  RegistryService registry;
  // Held by pointer because construction has to wait until the fixture's constructor has set the
  // parameters.
  std::unique_ptr<sim_probe_kit::MockPerceiver> perceiver;
  ros::AsyncSpinner spinner;
};

}  // namespace

TEST_F(Perceiver, RecognitionPublishesWithShapesAndRegistersTheReturnedName)
{
  ObjectRecorder objects("/test/objects");
  // A one-shot recognition is published once, so the connection must stand before the request or
  // the message would be missed.
  ASSERT_TRUE(objects.waitForPublisher(20.0));
  EXPECT_TRUE(recognize("alias", false));

  ASSERT_TRUE(objects.waitForCount(1, 20.0));
  EXPECT_EQ("cube", objects.messages()[0].name);
  EXPECT_EQ(percept_msgs::Object::SHAPE, objects.messages()[0].content);
  ASSERT_EQ(1u, catalog.service().callCount());
  // The lookup carries the name that was asked for; the message and the registration carry the
  // name of the object that came back.
  EXPECT_EQ("alias", catalog.service().requests()[0].name);
  EXPECT_TRUE(catalog.service().requests()[0].get_geometry);
  ASSERT_EQ(1u, registry.callCount());
  EXPECT_EQ("cube", registry.requests()[0].name);
  EXPECT_TRUE(log.contains(INFO, "Recognizing object alias"));
  EXPECT_TRUE(log.contains(INFO, "MockPerceiver: Register tf result:"));
  EXPECT_EQ(std::vector<std::string>{ "ros.sim_probe_kit" }, ros_test_support::loggersOf("sim_probe_kit"));

  // One-shot: nothing is re-published afterwards. Two ticks that re-publish another
  // object have passed over it.
  expectTicksWithout("cube");
}

TEST_F(Perceiver, TimerRepublishesTheSetInNameOrderWithPosesOnly)
{
  // Requested in reverse on purpose: if the timer followed the order of requests, zeta would come
  // first below.
  EXPECT_TRUE(recognize("zeta", true));
  EXPECT_TRUE(recognize("alpha", true));
  // Without a subscriber the timer looks nothing up: a span of time, six ticks at 20 Hz.
  EXPECT_TRUE(ros_test_support::holdsFor([&] { return timerLookups().empty(); }, 0.3));

  ObjectRecorder objects("/test/objects");
  // Six messages are three rounds over the two names.
  ASSERT_TRUE(objects.waitForCount(6, 20.0));
  const std::vector<std::string> lookups = timerLookups();
  ASSERT_GE(lookups.size(), 6u);
  // Lookups 0, 2 and 4 must be alpha, and 1, 3 and 5 zeta.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(i % 2 == 0 ? "alpha" : "zeta", lookups[i]) << i;
  // Both recognitions were over before the recorder subscribed, so only the timer's messages,
  // without shapes, are expected.
  for (const percept_msgs::Object& object : objects.messages())
    EXPECT_EQ(percept_msgs::Object::POSE, object.content);
  EXPECT_EQ("alpha", objects.messages()[0].name);
  EXPECT_EQ("zeta", objects.messages()[1].name);
}

TEST_F(Perceiver, SecondRepublishRequestWarnsAndAnswersFromALookupOfItsOwn)
{
  EXPECT_TRUE(recognize("cube", true));
  // Emptied so that the counts below belong to the second request alone.
  catalog.service().clear();
  registry.clear();
  EXPECT_TRUE(recognize("cube", true));
  EXPECT_TRUE(log.contains(WARN, "The object cube was already set to being continously published. "
                                 "No need to call MockPerceiverService again."))
      << log.dump();
  EXPECT_EQ(0u, registry.callCount());
  // An exact count holds only because nobody subscribes in this test: the timer looks nothing up,
  // and the one lookup is the handler's.
  ASSERT_EQ(1u, catalog.service().callCount());
  EXPECT_FALSE(catalog.service().requests()[0].get_geometry);

  // The object has gone: the answer says so, and the name leaves the set.
  catalog.remove("cube");
  // The name is still in the set at this point, so this request warns as a repeat before it fails
  // and drops the name.
  EXPECT_FALSE(recognize("cube", true));
  EXPECT_TRUE(log.contains(ERROR, "Could not find object cube; it is no longer re-published")) << log.dump();
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3));
  catalog.service().clear();
  EXPECT_TRUE(recognize("cube", true));
  // The two warnings come from the second and third requests. The fourth adds none, and its lookup
  // asks for geometry again, so it counts as a first recognition.
  EXPECT_EQ(2u, log.count(WARN, "The object cube was already set")) << log.dump();
  EXPECT_TRUE(catalog.service().requests()[0].get_geometry);
}

TEST_F(Perceiver, ClearingTheFlagStopsRepublishingAfterOneMoreRecognition)
{
  EXPECT_TRUE(recognize("cube", true));
  registry.clear();
  catalog.service().clear();
  // Clearing the flag for a kept name is still a full recognition, with a lookup for geometry and
  // a new registration, and not just a removal.
  EXPECT_TRUE(recognize("cube", false));
  EXPECT_TRUE(log.contains(INFO, "Removing object cube from being re-published")) << log.dump();
  EXPECT_EQ(1u, registry.callCount());
  ASSERT_GE(catalog.service().callCount(), 1u);
  EXPECT_TRUE(catalog.service().requests()[0].get_geometry);

  expectTicksWithout("cube");
}

TEST_F(Perceiver, MissingObjectRetriesForThreeSecondsAndIsNotKept)
{
  const ros::WallTime start = ros::WallTime::now();
  EXPECT_FALSE(recognize("ghost", true));
  const double waited = (ros::WallTime::now() - start).toSec();
  EXPECT_GE(waited, 2.9);  // the time is the behaviour; 0.1 s for the clock's grain
  // At least two lookups show that there was a retry; at most six show that the handler pauses
  // between them instead of looping at full speed.
  EXPECT_GE(catalog.service().callCount(), 2u);
  EXPECT_LE(catalog.service().callCount(), 6u);
  EXPECT_EQ(1u, log.count(ERROR, "Could not find object ghost"));
  // The handler's own lookups log nothing.
  EXPECT_FALSE(log.contains(ERROR, "because it does not exist"));
  EXPECT_EQ(0u, registry.callCount());

  // A second request is no repeat: the name was never kept.
  EXPECT_FALSE(recognize("ghost", true));
  EXPECT_FALSE(log.contains(WARN, "The object ghost was already set")) << log.dump();

  // The timer, with a subscriber, never asks for it.
  EXPECT_TRUE(recognize("alpha", true));
  ObjectRecorder objects("/test/objects");
  // Alpha sorts before ghost, so by the fifth alpha message at least four ticks have gone past the
  // place where ghost would be looked up.
  ASSERT_TRUE(objects.waitForCount(5, 20.0));
  // The catalog was not cleared, so this also requires that the handler's own lookups of ghost
  // asked for geometry.
  for (const std::string& name : timerLookups())
    EXPECT_EQ("alpha", name);
  // One error for each of the two refused requests, however many lookups each made.
  EXPECT_EQ(2u, log.count(ERROR, "Could not find object ghost")) << log.dump();
}

TEST_F(Perceiver, AnObjectThatLeavesTheWorldIsDroppedFromTheSetWithOneError)
{
  EXPECT_TRUE(recognize("alpha", true));
  EXPECT_TRUE(recognize("zeta", true));
  ObjectRecorder objects("/test/objects");
  // Both names have to be in circulation before one is removed.
  ASSERT_TRUE(objects.waitForCount(2, 20.0));
  catalog.remove("alpha");
  EXPECT_TRUE(log.waitFor(ERROR, "Could not find object alpha; it is no longer re-published", 20.0)) << log.dump();
  // Taken after the error line, when alpha has already left the set, so its count must not grow
  // from here on.
  const std::vector<std::string> before = timerLookups();
  const size_t alphaLookups = std::count(before.begin(), before.end(), "alpha");
  const size_t published = objects.messages().size();
  // If 4 messages had arrived, this waits for 9; the new ones may only be zeta.
  ASSERT_TRUE(objects.waitForCount(published + 5, 20.0));
  const std::vector<std::string> lookups = timerLookups();
  EXPECT_EQ(alphaLookups, static_cast<size_t>(std::count(lookups.begin(), lookups.end(), "alpha")));
  EXPECT_EQ(1u, log.count(ERROR, "Could not find object alpha")) << log.dump();
  for (size_t i = published; i < objects.messages().size(); ++i)
    EXPECT_EQ("zeta", objects.messages()[i].name);
}

TEST_F(Perceiver, LookupOutageKeepsTheNamesAndLogsAtMostOnceInTenSeconds)
{
  EXPECT_TRUE(recognize("alpha", true));
  EXPECT_TRUE(recognize("zeta", true));

  // Returning false makes the service call itself fail. That must not be taken for an answer that
  // the object is gone, which would drop the name.
  catalog.service().setHandler(
      [](const percept_msgs::ObjectInfo::Request&, percept_msgs::ObjectInfo::Response&) { return false; });
  ObjectRecorder objects("/test/objects");
  const std::string failure = "because the service request failed (at most one such line every 10 s)";
  ASSERT_TRUE(log.waitFor(ERROR, failure, 20.0));
  const size_t lookups = catalog.service().callCount();
  // Twenty more failed lookups take about a second at 20 Hz, well within the ten seconds in which
  // only one line may appear.
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return catalog.service().callCount() >= lookups + 20; }, 20.0));
  EXPECT_EQ(1u, log.count(ERROR, failure)) << log.dump();
  EXPECT_TRUE(objects.messages().empty());

  // Back: both names are still republished.
  catalog.service().setHandler(
      [](const percept_msgs::ObjectInfo::Request& request, percept_msgs::ObjectInfo::Response& response) {
        // This replaces the catalog's own answers: whatever name is asked for is found.
        response.success = true;
        response.object = FakeObjectCatalog::box(request.name, "world", 1, 2, 3);
        return true;
      });
  ASSERT_TRUE(objects.waitForCount(2, 20.0));
  EXPECT_EQ("alpha", objects.messages()[0].name);
  EXPECT_EQ("zeta", objects.messages()[1].name);
}

TEST_F(Perceiver, StillSimulatedClockEndsTheRetriesOnWallTimeAndTheNextRequestIsServed)
{
  // setNow switches the whole process to simulated time, so a retry loop that measured ros::Time
  // would stay at 100 s and never end.
  ros::Time::setNow(ros::Time(100.0));  // simulated time from here on, and it never moves
  const ros::WallTime start = ros::WallTime::now();
  EXPECT_FALSE(recognize("ghost", false));
  const double waited = (ros::WallTime::now() - start).toSec();
  // Sent while the clock still stands, to show that the handler came back from the failed request
  // and can serve another.
  EXPECT_TRUE(recognize("cube", false));
  // The clock is shared by the process; left frozen, it would affect the tests that follow.
  ros::Time::useSystemTime();
  // The time is the behaviour: 3 s of retries, the end 0.1 s early for the clock's grain
  // and up to 7 s late on a loaded machine.
  EXPECT_GE(waited, 2.9);
  EXPECT_LT(waited, 10.0);
  EXPECT_EQ(1u, registry.callCount());
}

// A plain TEST, because the fixture would already build a perceiver with a valid rate.
TEST(PerceiverSettings, RefusesAMissingOrNonPositiveRate)
{
  setPerceiverParameters(20);
  for (const int rate : { 0, -5 })
  {
    // A new capture for each rate, so the error logged for 0 cannot satisfy the check for -5.
    LogCapture log;
    ros::param::set("/sim_probe_kit/publish_recognition_rate", rate);
    EXPECT_THROW(sim_probe_kit::MockPerceiver(), std::runtime_error) << rate;
    EXPECT_TRUE(log.contains(ERROR, "/sim_probe_kit/publish_recognition_rate")) << log.dump();
  }
  ros::param::del("/sim_probe_kit/publish_recognition_rate");
  EXPECT_THROW(sim_probe_kit::MockPerceiver(), std::runtime_error);
}

TEST(PerceiverNode, PrintsTheRegistrationResultAndRefusesToStartWithoutARate)
{
  FakeObjectCatalog catalog("/test/request_object");
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3));
  RegistryService registry("/test/register",
                           [](const percept_msgs::RegisterObject::Request&, percept_msgs::RegisterObject::Response& r) {
                             // Neither 0 nor 1, so the "success: 2" in the output can only have
                             // come from this answer.
                             r.success = 2;
                             return true;
                           });
  setPerceiverParameters(5);
  {
    ros_test_support::ChildProcess node({ MOCK_PERCEIVER_NODE });
    ASSERT_TRUE(ros::service::waitForService("/test/recognize", ros::Duration(20.0)));
    EXPECT_TRUE(recognize("cube", false));
    EXPECT_TRUE(node.waitForOutput("success: 2\n", 20.0)) << node.standardOutput();
    // roscpp turns SIGINT into an orderly shutdown, hence the expected exit status of 0.
    node.signal(SIGINT);
    EXPECT_EQ(0, node.wait(20.0));
  }

  ros::param::del("/sim_probe_kit/publish_recognition_rate");
  // runProgram gives back an exit status, so the node has to end by itself here, without a signal.
  const ros_test_support::ProgramResult result = ros_test_support::runProgram({ MOCK_PERCEIVER_NODE });
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_NE(std::string::npos, result.err.find("publish_recognition_rate")) << result.err;
}

// What `rosconsole list` and `rosconsole set` ask: roscpp's own
// "get_loggers" would destroy log4cxx's logger repository and the next new
// logger would crash the node.
TEST(PerceiverNode, LoggerServicesLeaveItServing)
{
  FakeObjectCatalog catalog("/test/request_object");
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3));
  RegistryService registry("/test/register");
  setPerceiverParameters(5);
  ros_test_support::ChildProcess node({ MOCK_PERCEIVER_NODE });
  ASSERT_TRUE(ros::service::waitForService("/test/recognize", ros::Duration(20.0)));

  // Asked repeatedly, since harm done by one call would only show in a later one.
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ("info", ros_test_support::loggersServedBy("/mock_perceiver")["ros.sim_probe_kit"]) << call;
  // Setting a level on a name not used before creates that logger inside the node, the step that
  // needs an intact repository.
  EXPECT_TRUE(ros_test_support::setLoggerLevelOf("/mock_perceiver", "ros.sim_probe_kit.logger_services_test", "debug"));
  EXPECT_TRUE(recognize("cube", false));
  EXPECT_EQ("debug", ros_test_support::loggersServedBy("/mock_perceiver")["ros.sim_probe_kit.logger_services_test"]);

  node.signal(SIGINT);
  // A status of 0 also shows that the node lived until the signal.
  EXPECT_EQ(0, node.wait(20.0)) << node.standardError();
}
