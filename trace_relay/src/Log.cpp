/*
 * Defines the process-wide logger pointer and warning flag, and splits paths by searching for the
 * last slash.
 */
#include "trace_relay/Log.h"

namespace trace_relay
{

LogPtr Log::Singleton;
bool Log::initSglWarningPrinted = false;

}  // namespace trace_relay

std::string getFilenameFromPath(const std::string& path)
{
  const std::string::size_type slash = path.rfind('/');
  // For a trailing slash the start equals the length, which substr accepts and answers with an
  // empty string.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getFileDirectory(const std::string& path)
{
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}
