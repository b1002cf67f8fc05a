/*
 * Makes uniquely named files and directories in the folder of the process scope and removes each
 * one when its object is destroyed. Failing to create one throws std::runtime_error, while failing
 * to remove one is ignored. Files and FIFOs made through a TemporaryDirectory have no owner of
 * their own and go with the directory.
 */
#include "ros_test_support/temporary_file.h"

#include "ros_test_support/process_scope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ros_test_support
{

TemporaryFile::TemporaryFile(const std::string& content, const std::string& suffix)
{
  std::string name = processScope().folder + "/file_XXXXXX" + suffix;
  // mkstemps replaces the X's in place and needs the length of the suffix to find them: with
  // ".world" it skips the last 6 characters.
  const int fd = mkstemps(&name[0], static_cast<int>(suffix.size()));
  if (fd < 0)
    throw std::runtime_error("TemporaryFile: cannot create a file in " + processScope().folder);
  close(fd);
  path_ = name;
  std::ofstream(path_) << content;
}

TemporaryFile::~TemporaryFile()
{
  std::remove(path_.c_str());
}

TemporaryDirectory::TemporaryDirectory()
{
  std::string name = processScope().folder + "/directory_XXXXXX";
  if (!mkdtemp(&name[0]))
    throw std::runtime_error("TemporaryDirectory: cannot create a directory in " + processScope().folder);
  path_ = name;
}

TemporaryDirectory::~TemporaryDirectory()
{
  // With an error code, remove_all reports a file system error without throwing; an exception
  // leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace
{
std::string below(const std::string& directory, const std::string& name)
{
  const std::filesystem::path path = std::filesystem::path(directory) / name;
  // For the name "a/b.txt" this makes "a" first; a folder that exists already is no error.
  std::filesystem::create_directories(path.parent_path());
  return path.string();
}
}  // namespace

std::string TemporaryDirectory::file(const std::string& name, const std::string& content) const
{
  const std::string path = below(path_, name);
  std::ofstream(path) << content;
  return path;
}

std::string TemporaryDirectory::fifo(const std::string& name) const
{
  const std::string path = below(path_, name);
  if (mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("TemporaryDirectory: cannot make the FIFO " + path);
  return path;
}

}  // namespace ros_test_support
