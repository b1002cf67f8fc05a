/*
 * Exercises the test support library with real processes, sockets and ROS traffic instead of
 * mocks. The tests count on the binary's main() to have started a master and ROS before they run.
 * The helpers in the second half read /proc to take a snapshot of a process tree; the last test
 * takes one while a helper process is alive, ends that process, and then checks the snapshot until
 * nothing in it runs any more.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <roscpp/GetLoggers.h>
#include <std_msgs/String.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/message_recorder.h"
#include "ros_test_support/private_master.h"
#include "ros_test_support/process_scope.h"
#include "ros_test_support/temporary_file.h"
#include "ros_test_support/wait.h"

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
  const std::string before = std::getenv("ROS_MASTER_URI");
  {
    // The inner scope makes the second master's destructor run before the last check, which
    // expects the old URI back in the environment.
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
  // The port in the address is still 0, so the kernel picks a free one; getsockname then reads
  // back which, and no fixed port can collide with another program.
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  const int port = ntohs(address.sin_port);
  EXPECT_FALSE(ros_test_support::listensOn(getpid(), port)) << "bound, not yet listening";
  ASSERT_EQ(0, listen(fd, 1));
  EXPECT_TRUE(ros_test_support::listensOn(getpid(), port));

  // The binary's master listens on its port, in a process of its own.
  const int masterPort = ros::master::getPort();
  EXPECT_FALSE(ros_test_support::listensOn(getpid(), masterPort));
  // The answer depends on the process as well as the port: the port is in use, but not by the
  // parent.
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
  // Level and text must both match: the text was logged, but as an error.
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
    // Ends at once, so that the captures below show that destroying one does not stop later ones
    // from recording.
    LogCapture first;
  }
  LogCapture outer;
  {
    LogCapture inner;
    ROS_WARN_NAMED("demo", "seen by both");
    EXPECT_TRUE(inner.contains(ros::console::levels::Warn, "seen by both"));
  }
  ROS_WARN_NAMED("demo", "seen by the outer one");
  // Exactly one: the outer capture goes on recording while the inner one exists, and gets the line
  // once, not twice.
  EXPECT_EQ(1u, outer.count(ros::console::levels::Warn, "seen by both"));
  EXPECT_TRUE(outer.contains(ros::console::levels::Warn, "seen by the outer one"));
}

TEST(ChildProcess, ChildSeesThePrivateMaster)
{
  // A topic published here is listed by rostopic in a child process.
  ros::NodeHandle node;
  // rostopic list asks the master for its topics, so advertising is enough and no message needs to
  // be published.
  ros::Publisher publisher = node.advertise<std_msgs::String>("/support_probe", 1, true);
  const ros_test_support::ProgramResult result = runProgram({ "rostopic", "list" }, 30.0);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_NE(result.out.find("/support_probe"), std::string::npos) << result.out;
}

TEST(ChildProcess, ReportsExitStatusSignalAndMissingProgram)
{
  EXPECT_EQ(3, runProgram({ "sh", "-c", "echo out; echo err >&2; exit 3" }).exitStatus);
  // 127 is the status a shell gives for a command it cannot find; here no shell is involved, and
  // runProgram reports the same number.
  EXPECT_EQ(127, runProgram({ "/nonexistent/program" }).exitStatus);

  ChildProcess sleeper({ "sleep", "30" });
  EXPECT_EQ(-1, sleeper.wait(0.1));  // still running: 30 s are far from over
  sleeper.signal(SIGTERM);
  // Death by a signal is reported as 128 plus its number, as shells do: SIGTERM is 15, so 143.
  EXPECT_EQ(128 + SIGTERM, sleeper.wait(5.0));
}

TEST(FakeService, RecordsRequestsAndAnswersThroughItsHandler)
{
  // Without a handler of its own the fake service accepts the call and leaves the response empty.
  ros_test_support::FakeService<roscpp::GetLoggers> fake("/support_fake_service");
  roscpp::GetLoggers call;
  ASSERT_TRUE(ros::service::call("/support_fake_service", call));
  EXPECT_TRUE(call.response.loggers.empty());

  fake.setHandler([](const roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response& response) {
    response.loggers.resize(2);
    return true;
  });
  ASSERT_TRUE(ros::service::call("/support_fake_service", call));
  EXPECT_EQ(2u, call.response.loggers.size());

  // A handler that returns false makes the call fail for the client, yet the request still counts
  // as the third one below.
  fake.setHandler([](const roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response&) { return false; });
  EXPECT_FALSE(ros::service::call("/support_fake_service", call));
  EXPECT_TRUE(fake.waitForCalls(3, 1.0));
  EXPECT_EQ(3u, fake.requests().size());
}

TEST(MessageRecorder, KeepsEveryMessageInOrder)
{
  ros_test_support::MessageRecorder<std_msgs::String> recorder("/support_recorded");
  ros::NodeHandle node;
  ros::Publisher publisher = node.advertise<std_msgs::String>("/support_recorded", 10);
  // Both ends must know of the connection before anything is published. The publisher does not
  // latch, so a message sent before the subscriber is connected would be lost and the count of 2
  // never reached.
  ASSERT_TRUE(recorder.waitForPublisher(20.0));
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return publisher.getNumSubscribers() > 0; }, 20.0));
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

namespace
{

// A process as /proc shows it; its start time tells it from a later one with the same id.
struct ProcessRecord
{
  pid_t pid;
  pid_t parent;
  // One letter from /proc; 'Z' is a zombie, which has ended but has not been waited for by its
  // parent.
  char state;
  unsigned long long startTime;
  std::string name;
};

// Returns false if the process is gone or its line cannot be parsed; the record may then be partly
// filled, so use it only after true.
bool readProcess(pid_t pid, ProcessRecord& record)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat))
    return false;
  // The name stands in parentheses and may itself hold spaces and parentheses, so it reaches from
  // the first '(' to the last ')': "12 (a) b) S 1" gives the name "a) b".
  const std::string::size_type open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return false;
  record.pid = pid;
  record.name = stat.substr(open + 1, close - open - 1);
  // Skips the ')' and the space after it, so that reading starts at field 3, the state, followed
  // by field 4, the parent.
  std::istringstream fields(stat.substr(close + 2));
  fields >> record.state >> record.parent;
  std::string skipped;
  // Passes over fields 5 to 21, 17 values, to reach field 22, the start time.
  for (int field = 5; field < 22; ++field)
    fields >> skipped;
  fields >> record.startTime;
  return static_cast<bool>(fields);
}

std::vector<ProcessRecord> allProcesses()
{
  std::vector<ProcessRecord> processes;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc))
  {
    ProcessRecord record;
    // atoi gives 0 for entries such as "self" or "meminfo", which drops them. A process that ends
    // between the listing and the read makes readProcess fail and is left out.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && readProcess(pid, record))
      processes.push_back(record);
  }
  closedir(proc);
  return processes;
}

// Every process below `root` in the process tree, `root` included.
std::vector<ProcessRecord> processTree(pid_t root)
{
  // Indexed by parent from a single pass over /proc, so the tree is built without reading any
  // process twice.
  std::multimap<pid_t, ProcessRecord> children;
  std::vector<ProcessRecord> tree;
  for (const ProcessRecord& record : allProcesses())
  {
    children.emplace(record.parent, record);
    if (record.pid == root)
      tree.push_back(record);
  }
  // The vector is both result and work queue: children appended here are visited later in the same
  // loop. It goes by index because push_back may move the elements and invalidate iterators. If
  // the root is not running, the tree stays empty.
  for (size_t next = 0; next < tree.size(); ++next)
  {
    const auto range = children.equal_range(tree[next].pid);
    for (auto child = range.first; child != range.second; ++child)
      tree.push_back(child->second);
  }
  return tree;
}

// A zombie counts as ended, and so does a process whose id now belongs to another one, which the
// start time reveals.
bool stillRuns(const ProcessRecord& process)
{
  ProcessRecord now;
  return readProcess(process.pid, now) && now.startTime == process.startTime && now.state != 'Z';
}

bool exists(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The kernel cuts the names in /proc to 15 characters, so a longer program name would never match;
// "lingering_node" has 14.
size_t namesCount(const std::vector<ProcessRecord>& processes, const std::string& name)
{
  size_t count = 0;
  for (const ProcessRecord& process : processes)
    count += process.name == name;
  return count;
}

}  // namespace

TEST(ProcessScope, ProgramsTalkToTheTestsOwnRosHome)
{
  const ros_test_support::ProcessScope& scope = ros_test_support::processScope();
  // Position 0 means that the folder starts with "/tmp/", not merely that it contains it.
  EXPECT_EQ(0u, scope.folder.find("/tmp/")) << scope.folder;
  EXPECT_EQ(scope.folder + "/ros", scope.rosHome);
  EXPECT_EQ(scope.rosHome, std::getenv("ROS_HOME"));
  EXPECT_EQ(scope.rosHome + "/log", std::getenv("ROS_LOG_DIR"));
  const ros_test_support::TemporaryFile file("content");
  EXPECT_EQ(0u, file.path().find(scope.folder + "/")) << file.path();
  const ros_test_support::ProgramResult result = runProgram({ "sh", "-c", "echo \"$ROS_HOME\"; env" });
  // Compares the first line only, with its newline; the rest is the output of env, searched for
  // the tag below. Without any newline, npos + 1 wraps to 0 and the comparison fails against an
  // empty string.
  EXPECT_EQ(scope.rosHome + "\n", result.out.substr(0, result.out.find('\n') + 1));
  EXPECT_TRUE(ros_test_support::contains(result.out, scope.tag)) << result.out;
}

// A test process that started a master and a launch (two nodes, one of which
// ignores SIGINT and SIGTERM, each in a session of its own as roslaunch
// starts them) ends in each way CTest sees; within 5 s of its end, nothing
// it started runs any more, nor its sweeper, and its temporary folder (its
// ROS home, where the launch logged, and the files of its programs' output)
// is gone.
TEST(ProcessScope, NothingATestProcessStartedOutlivesIt)
{
  // SIGKILL ends the first process directly. SIGUSR1 only wakes the other two from sigwait, after
  // which they end themselves as their argument says.
  const struct
  {
    const char* how;
    const char* argument;
    int signal;  // what ends it
  } cases[] = {
    { "killed with SIGKILL, as CTest kills it at its time limit", "wait", SIGKILL },
    { "aborted", "abort", SIGUSR1 },
    { "ended with exit() without stopping what it started", "exit", SIGUSR1 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.how);
    ChildProcess test({ ABANDONED_TEST_PROCESS, c.argument });
    // The process itself gives up on its launch after 60 s and says so; the longer limit here lets
    // that message arrive and be shown.
    ASSERT_TRUE(test.waitForOutput("ready", 90.0)) << test.standardOutput() << test.standardError();
    // Reads from the word "ready" on, since other output may come before it.
    std::istringstream ready(test.standardOutput().substr(test.standardOutput().find("ready")));
    std::string word, folder;
    pid_t sweeperPid = 0;
    ready >> word >> sweeperPid >> folder;

    // Taken before the signal: once the process is dead its children get another parent, and the
    // tree could no longer be followed from its pid.
    std::vector<ProcessRecord> started = processTree(test.pid());
    EXPECT_EQ(1u, namesCount(started, "rosmaster"));
    EXPECT_EQ(1u, namesCount(started, "roslaunch"));
    EXPECT_EQ(2u, namesCount(started, "lingering_node"));
    ProcessRecord sweeper;
    ASSERT_TRUE(readProcess(sweeperPid, sweeper));
    EXPECT_NE(test.pid(), sweeper.parent) << "the sweeper stands outside the test's process tree";
    // processTree cannot reach the sweeper from the test process, so it is added by hand to be
    // watched with the others.
    started.push_back(sweeper);
    EXPECT_TRUE(exists(folder + "/ros/log")) << "roslaunch logs into the test's ROS home";

    test.signal(c.signal);
    // -1 would mean that the process still runs after 30 s. The 5 s allowed for the cleanup count
    // only from its end.
    ASSERT_NE(-1, test.wait(30.0));
    std::vector<std::string> left;
    const bool nothingLeft = ros_test_support::waitUntil(
        [&] {
          // Rebuilt at each look, so that a failure lists what was still running at the last one.
          left.clear();
          for (const ProcessRecord& process : started)
            if (stillRuns(process))
              left.push_back(process.name + " " + std::to_string(process.pid));
          return left.empty() && !exists(folder);
        },
        5.0);
    EXPECT_TRUE(nothingLeft) << "still running: " << testing::PrintToString(left)
                             << (exists(folder) ? ", and " + folder + " is there" : "");
  }
}
