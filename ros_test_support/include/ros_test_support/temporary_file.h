#ifndef ROS_TEST_SUPPORT_TEMPORARY_FILE_H
#define ROS_TEST_SUPPORT_TEMPORARY_FILE_H

#include <string>

namespace ros_test_support
{

/// A file of its own in the process's temporary folder (processScope()) with the given content, removed when this goes.
class TemporaryFile
{
public:
  /// `suffix` ends the file name, e.g. ".world" for a program that looks at it.
  explicit TemporaryFile(const std::string& content, const std::string& suffix = "");
  ~TemporaryFile();

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

private:
  std::string path_;
};

/// A directory of its own in the process's temporary folder, removed with all it holds when this goes.
class TemporaryDirectory
{
public:
  TemporaryDirectory();
  ~TemporaryDirectory();

  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

  /// Writes a file at `name` (a path below the directory, whose folders are made), and returns its path.
  std::string file(const std::string& name, const std::string& content) const;
  /// Makes a FIFO at `name` (as file() does), and returns its path: whoever opens it to read waits for a writer.
  std::string fifo(const std::string& name) const;

private:
  std::string path_;
};

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_TEMPORARY_FILE_H
