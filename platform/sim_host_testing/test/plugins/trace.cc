/*
 * Keeps one mutex-guarded list of entries for the whole process, which plugins append to and tests
 * read or empty.
 */
#include "trace.h"

#include <iostream>
#include <mutex>

namespace sim_host_test
{

namespace
{
std::mutex mutex;
std::vector<std::string> entries;
}  // namespace

void trace(const std::string& entry)
{
  std::lock_guard<std::mutex> lock(mutex);
  entries.push_back(entry);
  std::cout << "[trace] " << entry << std::endl;
}

std::vector<std::string> traced()
{
  // The copy is made under the lock.
  std::lock_guard<std::mutex> lock(mutex);
  return entries;
}

void clearTrace()
{
  std::lock_guard<std::mutex> lock(mutex);
  entries.clear();
}

}  // namespace sim_host_test
