// Shared by the server's source files; not installed.
#ifndef MOTION_PLAYBACK_SERVER_COMMON_H
#define MOTION_PLAYBACK_SERVER_COMMON_H

#include <control_msgs/FollowJointTrajectoryResult.h>
#include <numeric_toolbox/MathFunctions.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace motion_playback
{
namespace internal
{

/// Finger joints are never held to a tighter tolerance than this (rad).
const float FINGER_MIN_TOLERANCE = 0.03;

typedef numeric_toolbox::MathFunctions MF;

/// A goal's result with `code` and `text`.
inline control_msgs::FollowJointTrajectoryResult resultOf(int32_t code, const std::string& text)
{
  control_msgs::FollowJointTrajectoryResult result;
  result.error_code = code;
  result.error_string = text;
  return result;
}

/// printf's formatting into a string: the text of an ERROR line, which a goal's result carries as well.
inline std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatted(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
  if (length > 0)
    std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data());
}

}  // namespace internal
}  // namespace motion_playback

#endif  // MOTION_PLAYBACK_SERVER_COMMON_H
