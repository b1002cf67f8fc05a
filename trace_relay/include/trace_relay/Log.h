#ifndef TRACE_RELAY_LOG_H
#define TRACE_RELAY_LOG_H

#include <string>

#ifdef TRACE_RELAY_STD_SHARED_PTR
#include <memory>
#else
#include <boost/shared_ptr.hpp>
#endif

namespace trace_relay
{

class Log;

#ifdef TRACE_RELAY_STD_SHARED_PTR
typedef std::shared_ptr<Log> LogPtr;
#else
typedef boost::shared_ptr<Log> LogPtr;
#endif

/**
 * The logging class of programs that log through this binding. The library
 * holds its process-wide storage; programs install their logger in
 * Singleton and use initSglWarningPrinted to warn only once about a
 * logger that was never installed.
 */
class Log
{
public:
  virtual ~Log() = default;

  /// Empty until a program installs its logger; released at unload.
  static LogPtr Singleton;
  static bool initSglWarningPrinted;
};

}  // namespace trace_relay

/// The part of `path` after its last '/'; the whole path when it has none.
std::string getFilenameFromPath(const std::string& path);

/// `path` up to and including its last '/'; the whole path when it has none.
std::string getFileDirectory(const std::string& path);

#endif  // TRACE_RELAY_LOG_H
