/*
 * Runs a program as a child process with its output captured in two files, which the parent can
 * read at any time, even while the child still writes. One non-blocking waitpid call, in
 * running(), reaps the child; signalling, waiting and destruction all go through it and share the
 * status it stores. The capture files last until the destructor, so output stays readable after
 * the child has ended.
 */
#include "ros_test_support/child_process.h"

#include "ros_test_support/process_scope.h"
#include "ros_test_support/wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ros_test_support
{
namespace
{

std::string makeCaptureFile(const char* stream)
{
  // mkstemp replaces the six X's in place, so the returned string is the real path. The descriptor
  // can be closed because the child reopens the file by name.
  std::string pattern = processScope().folder + "/child_" + stream + "_XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0)
    throw std::runtime_error("ChildProcess: cannot create a capture file");
  close(fd);
  return pattern;
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int decodeStatus(int status)
{
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137, apart from ordinary
  // small exit codes.
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
  : pid_(-1), status_(0), ended_(false), outPath_(makeCaptureFile("out")), errPath_(makeCaptureFile("err"))
{
  if (argv.empty())
    throw std::invalid_argument("ChildProcess: no program given");
  processScope();
  // Built before the fork, so the child allocates nothing between fork and exec. The pointers
  // borrow argv's strings.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("ChildProcess: fork failed");
  if (pid_ == 0)
  {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath_.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath_.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(args[0], args.data());
    // Reached only if execvp fails; the caller then sees status 127. _exit skips the exit handlers
    // and stdio buffers copied from the parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess()
{
  if (running())
  {
    signal(SIGKILL);
    wait(10.0);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

bool ChildProcess::running()
{
  // Once reaped, the pid may be reused by the system, so it is neither waited for nor signalled
  // again.
  if (ended_)
    return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_)
    ended_ = true;
  return !ended_;
}

void ChildProcess::signal(int signalNumber)
{
  if (running())
    kill(pid_, signalNumber);
}

int ChildProcess::wait(double timeoutSeconds)
{
  // The condition is tested before the deadline, so a timeout of 0 still checks once.
  if (!waitUntil([this] { return !running(); }, timeoutSeconds, std::chrono::milliseconds(5)))
    return -1;
  return decodeStatus(status_);
}

std::string ChildProcess::standardOutput() const
{
  return readFile(outPath_);
}

std::string ChildProcess::standardError() const
{
  return readFile(errPath_);
}

bool ChildProcess::waitForOutput(const std::string& text, double timeoutSeconds) const
{
  return waitUntil(
      [&] {
        return standardOutput().find(text) != std::string::npos || standardError().find(text) != std::string::npos;
      },
      timeoutSeconds, std::chrono::milliseconds(20));
}

ProgramResult runProgram(const std::vector<std::string>& argv, double timeoutSeconds)
{
  ChildProcess child(argv);
  int status = child.wait(timeoutSeconds);
  if (status < 0)
  {
    // Killed and reaped before the output is read, so the capture is final; the result keeps the
    // negative status.
    child.signal(SIGKILL);
    child.wait(10.0);
  }
  return ProgramResult{ status, child.standardOutput(), child.standardError() };
}

namespace
{
const char* const kFormatVariable = "ROSCONSOLE_FORMAT";
}  // namespace

LoggerNamesShown::LoggerNamesShown() : hadFormat_(std::getenv(kFormatVariable) != nullptr)
{
  // Copied, because the setenv below may invalidate the pointer getenv returned.
  if (hadFormat_)
    format_ = std::getenv(kFormatVariable);
  setenv(kFormatVariable, "[${logger}] ${message}", 1);
}

LoggerNamesShown::~LoggerNamesShown()
{
  if (hadFormat_)
    setenv(kFormatVariable, format_.c_str(), 1);
  else
    unsetenv(kFormatVariable);
}

}  // namespace ros_test_support
