/*
 * Writes the given content to a uniquely named file under /tmp and deletes it on destruction.
 */
#include "ros_test_support/temporary_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ros_test_support
{

TemporaryFile::TemporaryFile(const std::string& content, const std::string& suffix)
{
  std::string name = "/tmp/ros_test_XXXXXX" + suffix;
  // mkstemps replaces the X's inside name itself, and finds them by the suffix length.
  const int fd = mkstemps(&name[0], static_cast<int>(suffix.size()));
  if (fd < 0)
    throw std::runtime_error("TemporaryFile: cannot create a file under /tmp");
  close(fd);
  path_ = name;
  std::ofstream(path_) << content;
}

TemporaryFile::~TemporaryFile()
{
  std::remove(path_.c_str());
}

}  // namespace ros_test_support
