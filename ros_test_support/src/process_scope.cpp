#include "ros_test_support/process_scope.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ros_test_support
{

namespace
{

// The tags of the test processes that a process descends from, ':' between them.
const char* const kProcessTagVariable = "ROS_TEST_SUPPORT_TREE";

// The sweeper is forked from a process that may run threads already, so it
// calls only what is safe after such a fork: system calls, no allocation,
// no lock. Everything it needs is prepared before the fork.

constexpr double kGraceSeconds = 1.5;
constexpr double kPollSeconds = 0.05;
constexpr int kKillRounds = 100;

struct SweeperPlan
{
  int pipeEnd;      // read end: EOF once the test process has ended
  const char* tag;  // what the environment of a process to end holds
  size_t tagLength;
  const char* folder;  // the process's temporary folder, removed at the end
};

struct Buffer
{
  char* data;
  size_t size;
};

void nap(double seconds)
{
  timespec delay{ static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9) };
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR)
  {
  }
}

// Whether the file holds the text; read in pieces, keeping the end of each
// piece so that a match across two pieces is found.
bool fileHolds(int directory, const char* path, const SweeperPlan& plan, Buffer buffer)
{
  const int fd = openat(directory, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool found = false;
  size_t kept = 0;
  for (;;)
  {
    const ssize_t count = read(fd, buffer.data + kept, buffer.size - kept);
    if (count <= 0)
      break;
    const size_t filled = kept + static_cast<size_t>(count);
    if (memmem(buffer.data, filled, plan.tag, plan.tagLength))
    {
      found = true;
      break;
    }
    kept = filled < plan.tagLength ? filled : plan.tagLength - 1;
    memmove(buffer.data, buffer.data + filled - kept, kept);
  }
  close(fd);
  return found;
}

// Sends the signal (0: none) to every live process whose environment holds
// the tag; returns how many there are. A zombie has no environment left.
int signalTagged(const SweeperPlan& plan, int signalNumber, Buffer buffer)
{
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return 0;
  int matches = 0;
  char entries[8192];
  for (;;)
  {
    const ssize_t length = getdents64(proc, entries, sizeof(entries));
    if (length <= 0)
      break;
    for (ssize_t offset = 0; offset < length;)
    {
      const dirent64* entry = reinterpret_cast<const dirent64*>(entries + offset);
      offset += entry->d_reclen;
      pid_t pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c)
        pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == getpid())
        continue;
      char path[300];
      const size_t nameLength = static_cast<size_t>(c - entry->d_name);
      memcpy(path, entry->d_name, nameLength);
      memcpy(path + nameLength, "/environ", sizeof("/environ"));
      if (fileHolds(proc, path, plan, buffer))
      {
        ++matches;
        if (signalNumber != 0)
          kill(pid, signalNumber);
      }
    }
  }
  close(proc);
  return matches;
}

// Removes what the folder holds, then the folder; symbolic links are removed, not followed.
void removeTree(int parent, const char* name)
{
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0)
  {
    char entries[4096];
    ssize_t length;
    while ((length = getdents64(fd, entries, sizeof(entries))) > 0)
      for (ssize_t offset = 0; offset < length;)
      {
        const dirent64* entry = reinterpret_cast<const dirent64*>(entries + offset);
        offset += entry->d_reclen;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
          continue;
        if (unlinkat(fd, entry->d_name, 0) != 0)
          removeTree(fd, entry->d_name);
      }
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

[[noreturn]] void sweep(const SweeperPlan& plan)
{
  for (;;)
  {
    char byte;
    const ssize_t count = read(plan.pipeEnd, &byte, 1);
    if (count == 0 || (count < 0 && errno != EINTR))
      break;
  }
  char room[64 * 1024];
  const Buffer buffer{ room, sizeof(room) };
  // SIGTERM first, so that the simulator and roslaunch end in order.
  int left = signalTagged(plan, SIGTERM, buffer);
  for (double waited = 0.0; left > 0 && waited < kGraceSeconds; waited += kPollSeconds)
  {
    nap(kPollSeconds);
    left = signalTagged(plan, 0, buffer);
  }
  // Whatever is left, and whatever started meanwhile.
  for (int round = 0; left > 0 && round < kKillRounds; ++round)
  {
    signalTagged(plan, SIGKILL, buffer);
    nap(kPollSeconds);
    left = signalTagged(plan, 0, buffer);
  }
  removeTree(AT_FDCWD, plan.folder);
  _exit(0);
}

// Forks the sweeper out of the process tree: its parent ends at once, so it
// belongs to init (or the nearest subreaper), in a session of its own, where
// neither CTest's kill of the test's process tree nor a Ctrl-C reaches it.
pid_t startSweeper(const SweeperPlan& plan)
{
  int reported[2];
  if (pipe2(reported, O_CLOEXEC) != 0)
    return -1;
  const pid_t middle = fork();
  if (middle < 0)
    return -1;
  if (middle == 0)
  {
    setsid();
    const pid_t sweeper = fork();
    if (sweeper != 0)
    {
      (void)!write(reported[1], &sweeper, sizeof(sweeper));
      _exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)!chdir("/");
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    // Holding no descriptor of the test keeps CTest from waiting for the
    // sweeper on the test's output, and the pipe's write end closed here.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const int highest = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : static_cast<int>(files.rlim_cur);
    for (int fd = STDERR_FILENO + 1; fd < highest; ++fd)
      if (fd != plan.pipeEnd)
        close(fd);
    sweep(plan);
  }
  close(reported[1]);
  pid_t sweeper = -1;
  if (read(reported[0], &sweeper, sizeof(sweeper)) != static_cast<ssize_t>(sizeof(sweeper)))
    sweeper = -1;
  close(reported[0]);
  waitpid(middle, nullptr, 0);
  return sweeper;
}

std::string newTag()
{
  std::random_device random;
  std::ostringstream tag;
  tag << "rts-" << getpid() << "-" << std::hex << random() << random();
  return tag.str();
}

ProcessScope setUp()
{
  ProcessScope scope;
  scope.tag = newTag();
  char folder[] = "/tmp/ros_test_XXXXXX";
  if (!mkdtemp(folder))
    throw std::runtime_error("processScope: cannot create a temporary folder under /tmp");
  scope.folder = folder;
  scope.rosHome = scope.folder + "/ros";
  if (mkdir(scope.rosHome.c_str(), 0700) != 0)
  {
    rmdir(folder);
    throw std::runtime_error("processScope: cannot create " + scope.rosHome);
  }

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error("processScope: no pipe for the sweeper");
  // The sweeper never returns from startSweeper: what the plan points to lives as long as it.
  const SweeperPlan plan{ ends[0], scope.tag.c_str(), scope.tag.size(), scope.folder.c_str() };
  scope.sweeper = startSweeper(plan);
  close(ends[0]);
  if (scope.sweeper < 0)
  {
    close(ends[1]);
    rmdir(scope.rosHome.c_str());
    rmdir(folder);
    throw std::runtime_error("processScope: cannot start the sweeper");
  }
  // ends[1] stays open, unread and unwritten, until this process ends.

  const char* inherited = std::getenv(kProcessTagVariable);
  const std::string tags = inherited && *inherited ? std::string(inherited) + ":" + scope.tag : scope.tag;
  setenv(kProcessTagVariable, tags.c_str(), 1);
  setenv("ROS_HOME", scope.rosHome.c_str(), 1);
  setenv("ROS_LOG_DIR", (scope.rosHome + "/log").c_str(), 1);
  return scope;
}

}  // namespace

const ProcessScope& processScope()
{
  static std::once_flag once;
  static ProcessScope scope;
  std::call_once(once, [] { scope = setUp(); });
  return scope;
}

}  // namespace ros_test_support
