#include "ros_test_support/private_master.h"

#include "ros_test_support/process_scope.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace ros_test_support
{
namespace
{

sockaddr_in loopback(int port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The inodes of the sockets that listen on the port, on any address.
std::set<std::string> listeningSockets(int port)
{
  std::set<std::string> inodes;
  for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" })
  {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line))
    {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::string::size_type colon = local.rfind(':');
      const bool listening = state == "0A";
      if (listening && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        inodes.insert(inode);
    }
  }
  return inodes;
}

// rosmaster's own log goes to a file of its own, not into the test's output.
pid_t spawnMaster(int port)
{
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, STDIN_FILENO);
  dup2(devnull, STDOUT_FILENO);
  dup2(devnull, STDERR_FILENO);
  const std::string portText = std::to_string(port);
  execlp("rosmaster", "rosmaster", "--core", "-p", portText.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int findFreePort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("findFreePort: no socket");
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
  {
    close(fd);
    throw std::runtime_error("findFreePort: cannot bind to the loopback interface");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool listensOn(pid_t pid, int port)
{
  const std::set<std::string> sockets = listeningSockets(port);
  if (sockets.empty())
    return false;
  const std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* directory = opendir(fdDirectory.c_str());
  if (!directory)
    return false;
  bool found = false;
  while (const dirent* entry = readdir(directory))
  {
    char target[64];
    const ssize_t length =
        readlink((fdDirectory + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (length <= 0)
      continue;
    const std::string link(target, static_cast<size_t>(length));
    // "socket:[inode]"
    if (link.compare(0, 8, "socket:[") == 0 && sockets.count(link.substr(8, link.size() - 9)))
    {
      found = true;
      break;
    }
  }
  closedir(directory);
  return found;
}

PrivateMaster::PrivateMaster() : port_(0), pid_(-1), hadPreviousUri_(false)
{
  if (const char* previous = std::getenv("ROS_MASTER_URI"))
  {
    hadPreviousUri_ = true;
    previousUri_ = previous;
  }
  if (!std::getenv("ROS_HOSTNAME") && !std::getenv("ROS_IP"))
    setenv("ROS_HOSTNAME", "localhost", 1);
  processScope();

  // Another test may take the port between our probe and rosmaster's bind:
  // then rosmaster exits and we try another port.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt)
  {
    const int port = findFreePort();
    const pid_t pid = spawnMaster(port);
    if (pid < 0)
      throw std::runtime_error("PrivateMaster: fork failed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
      if (waitpid(pid, nullptr, WNOHANG) == pid)
        break;  // exited: port taken, or rosmaster missing
      // A connect() to the port cannot tell that our rosmaster is up: it
      // also succeeds when another program took the port before rosmaster
      // could bind it (a master of another test, say, which goes away with
      // that test), or when the connecting socket, bound to the same free
      // port, connects to itself.
      if (listensOn(pid, port))
      {
        pid_ = pid;
        port_ = port;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ < 0 && kill(pid, 0) == 0)
    {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0)
    throw std::runtime_error("PrivateMaster: rosmaster did not start (is it installed and on PATH?)");
  uri_ = "http://localhost:" + std::to_string(port_) + "/";
  setenv("ROS_MASTER_URI", uri_.c_str(), 1);
}

PrivateMaster::~PrivateMaster()
{
  stop();
  if (hadPreviousUri_)
    setenv("ROS_MASTER_URI", previousUri_.c_str(), 1);
  else
    unsetenv("ROS_MASTER_URI");
}

void PrivateMaster::stop()
{
  if (pid_ < 0)
    return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 250; ++i)
  {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_)
    {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace ros_test_support
