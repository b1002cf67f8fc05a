/*
 * Exercises the support library with real processes, sockets, topics and services instead of
 * mocks. The tests need ROS_MASTER_URI to be set and ROS to be started before they run, which the
 * shared main() does. They all share one node and one master, so names such as /support_probe have
 * to stay distinct between tests. No test spins ROS itself, so the fake service and the recorder
 * must get their callbacks served on their own.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <roscpp/GetLoggers.h>
#include <std_msgs/String.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/message_recorder.h"
#include "ros_test_support/private_master.h"

using ros_test_support::ChildProcess;
using ros_test_support::LogCapture;
using ros_test_support::runProgram;

TEST(PrivateMaster, MasterOfThisBinaryAnswersOnItsOwnPort)
{
  const std::string uri = std::getenv("ROS_MASTER_URI");
  EXPECT_EQ(uri, ros::master::getURI());
  EXPECT_TRUE(ros::master::check());
  EXPECT_NE(uri.find("localhost:"), std::string::npos);
}

TEST(PrivateMaster, SecondMasterUsesAnotherPortAndRestoresTheUri)
{
  // Copied into a string, because the setenv calls in PrivateMaster may invalidate the pointer
  // that getenv returned.
  const std::string before = std::getenv("ROS_MASTER_URI");
  {
    // roscpp fixed its master address in ros::init, so changing the variable here does not move
    // this binary's node to the second master.
    ros_test_support::PrivateMaster second;
    EXPECT_NE(second.uri(), before);
    EXPECT_EQ(second.uri(), std::getenv("ROS_MASTER_URI"));
  }
  EXPECT_EQ(before, std::getenv("ROS_MASTER_URI"));
}

// A master counts as up only once its own process listens on the port:
// another program may have taken the port before it could bind it.
TEST(PrivateMaster, TellsItsOwnListeningSocketFromAnotherProgramsOnThePort)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads back
  // which one.
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  const int port = ntohs(address.sin_port);
  EXPECT_FALSE(ros_test_support::listensOn(getpid(), port)) << "bound, not yet listening";
  // Only listen() puts the socket into the listening state that listensOn() looks for; bind()
  // alone reserves the port.
  ASSERT_EQ(0, listen(fd, 1));
  EXPECT_TRUE(ros_test_support::listensOn(getpid(), port));

  // The binary's master listens on its port, in a process of its own.
  const int masterPort = ros::master::getPort();
  // The port does have a listening socket, but no descriptor of this process refers to it, so the
  // answer depends on the owner and not on the port alone.
  EXPECT_FALSE(ros_test_support::listensOn(getpid(), masterPort));
  // The socket was opened after this process was started, so its parent holds no descriptor for
  // it.
  EXPECT_FALSE(ros_test_support::listensOn(getppid(), port));
  close(fd);
  EXPECT_FALSE(ros_test_support::listensOn(getpid(), port));
}

TEST(LogCapture, RecordsLevelAndText)
{
  LogCapture capture;
  ROS_INFO_NAMED("demo", "loaded %d joints", 9);
  ROS_ERROR("missing key '%s'", "arm_joints");
  EXPECT_TRUE(capture.contains(ros::console::levels::Info, "loaded 9 joints"));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "missing key 'arm_joints'"));
  // The text was logged as an error, so this shows that the level takes part in the match.
  EXPECT_FALSE(capture.contains(ros::console::levels::Warn, "missing key"));
  capture.clear();
  EXPECT_TRUE(capture.entries().empty());
}

TEST(RosTestMain, RosStaysUpWhenTheLastNodeHandleGoes)
{
  {
    ros::NodeHandle node;
  }
  EXPECT_TRUE(ros::ok());
  LogCapture capture;
  ROS_INFO_NAMED("demo", "still logging");
  EXPECT_TRUE(capture.contains(ros::console::levels::Info, "still logging"));
}

TEST(LogCapture, LaterAndNestedCapturesStillRecord)
{
  {
    // This capture must end before the next one starts: if its end took the appender away, the
    // later captures would record nothing.
    LogCapture first;
  }
  LogCapture outer;
  {
    LogCapture inner;
    ROS_WARN_NAMED("demo", "seen by both");
    EXPECT_TRUE(inner.contains(ros::console::levels::Warn, "seen by both"));
  }
  ROS_WARN_NAMED("demo", "seen by the outer one");
  // Exactly one shows that nesting does not deliver a line twice, and that removing the inner
  // capture left the outer one's entries alone.
  EXPECT_EQ(1u, outer.count(ros::console::levels::Warn, "seen by both"));
  EXPECT_TRUE(outer.contains(ros::console::levels::Warn, "seen by the outer one"));
}

TEST(ChildProcess, ChildSeesThePrivateMaster)
{
  // A topic published here is listed by rostopic in a child process.
  ros::NodeHandle node;
  // advertise() registers the topic with the master before it returns, so the child started next
  // can already list it.
  ros::Publisher publisher = node.advertise<std_msgs::String>("/support_probe", 1, true);
  const ros_test_support::ProgramResult result = runProgram({ "rostopic", "list" }, 30.0);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_NE(result.out.find("/support_probe"), std::string::npos) << result.out;
}

TEST(ChildProcess, ReportsExitStatusSignalAndMissingProgram)
{
  EXPECT_EQ(3, runProgram({ "sh", "-c", "echo out; echo err >&2; exit 3" }).exitStatus);
  // 127 is also the status a shell gives for a command it cannot find.
  EXPECT_EQ(127, runProgram({ "/nonexistent/program" }).exitStatus);

  ChildProcess sleeper({ "sleep", "30" });
  // The timeout yields -1 and leaves the child running, so the signal below still has a process to
  // end. Its death is then reported shell style, as 128 plus the signal number: 128 + 15 = 143 for
  // SIGTERM.
  EXPECT_EQ(-1, sleeper.wait(0.1));
  sleeper.signal(SIGTERM);
  EXPECT_EQ(128 + SIGTERM, sleeper.wait(5.0));
}

TEST(FakeService, RecordsRequestsAndAnswersThroughItsHandler)
{
  ros_test_support::FakeService<roscpp::GetLoggers> fake("/support_fake_service");
  roscpp::GetLoggers call;
  // Before a handler is set, the fake accepts the call and leaves the response at its defaults.
  ASSERT_TRUE(ros::service::call("/support_fake_service", call));
  EXPECT_TRUE(call.response.loggers.empty());

  fake.setHandler([](const roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response& response) {
    response.loggers.resize(2);
    return true;
  });
  ASSERT_TRUE(ros::service::call("/support_fake_service", call));
  EXPECT_EQ(2u, call.response.loggers.size());

  fake.setHandler([](const roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response&) { return false; });
  EXPECT_FALSE(ros::service::call("/support_fake_service", call));
  // The refused call counts too: one default answer, one from the first handler and one refusal
  // make three.
  EXPECT_TRUE(fake.waitForCalls(3, 1.0));
  EXPECT_EQ(3u, fake.requests().size());
}

TEST(MessageRecorder, KeepsEveryMessageInOrder)
{
  ros_test_support::MessageRecorder<std_msgs::String> recorder("/support_recorded");
  ros::NodeHandle node;
  ros::Publisher publisher = node.advertise<std_msgs::String>("/support_recorded", 10);
  ASSERT_TRUE(recorder.waitForPublisher(20.0));
  // Each side learns of the connection separately. The recorder knowing its publisher is not
  // enough: a message published before the publisher sees a subscriber would be lost, as this
  // topic is not latched.
  while (publisher.getNumSubscribers() == 0)
    ros::WallDuration(0.01).sleep();
  std_msgs::String message;
  for (const char* text : { "one", "two" })
  {
    message.data = text;
    publisher.publish(message);
  }
  ASSERT_TRUE(recorder.waitForCount(2, 20.0));
  EXPECT_EQ("one", recorder.messages()[0].data);
  EXPECT_EQ("two", recorder.messages()[1].data);
}
