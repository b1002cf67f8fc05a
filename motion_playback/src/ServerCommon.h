// Shared by the server's source files; not installed.
#ifndef MOTION_PLAYBACK_SERVER_COMMON_H
#define MOTION_PLAYBACK_SERVER_COMMON_H

#include <numeric_toolbox/MathFunctions.h>

namespace motion_playback
{
namespace internal
{

/// Finger joints are never held to a tighter tolerance than this (rad).
const float FINGER_MIN_TOLERANCE = 0.03;

typedef numeric_toolbox::MathFunctions MF;

}  // namespace internal
}  // namespace motion_playback

#endif  // MOTION_PLAYBACK_SERVER_COMMON_H
