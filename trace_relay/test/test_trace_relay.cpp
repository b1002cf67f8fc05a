// Built once against each of the two libraries.
#include <gtest/gtest.h>

#include <string>

#include "trace_relay/Log.h"

namespace
{
struct PathCase
{
  std::string path;
  std::string filename;
  std::string directory;
};
}  // namespace

TEST(PathHelpers, SplitAtTheLastSlashOnly)
{
  // Where a slash exists, directory and filename joined give the path back. Without one, both
  // functions return the whole path, so joining them would double it.
  const PathCase cases[] = {
    { "/a/b/c.txt", "c.txt", "/a/b/" },
    { "c.txt", "c.txt", "c.txt" },
    { "/a/b/", "", "/a/b/" },
    { "/", "", "/" },
    { "", "", "" },
    { "a\\b.txt", "a\\b.txt", "a\\b.txt" },  // no other separator
    { "/a/../b//c", "c", "/a/../b//" },      // no normalisation
  };
  for (const PathCase& c : cases)
  {
    EXPECT_EQ(c.filename, getFilenameFromPath(c.path)) << "'" << c.path << "'";
    EXPECT_EQ(c.directory, getFileDirectory(c.path)) << "'" << c.path << "'";
  }
}

TEST(LogStorage, StartsEmptyAndHoldsAnInstalledLogger)
{
  // These two checks describe a fresh process, so they must come before anything installs a
  // logger.
  EXPECT_FALSE(trace_relay::Log::Singleton);
  EXPECT_FALSE(trace_relay::Log::initSglWarningPrinted);

  trace_relay::Log::Singleton = trace_relay::LogPtr(new trace_relay::Log());
  trace_relay::Log::initSglWarningPrinted = true;
  EXPECT_TRUE(trace_relay::Log::Singleton);
  EXPECT_TRUE(trace_relay::Log::initSglWarningPrinted);
  // Dropping the last reference destroys the logger here instead of at unload; the flag stays
  // true.
  trace_relay::Log::Singleton.reset();
}
