#ifndef GAZEBO_COMMON_CONSOLE_HH
#define GAZEBO_COMMON_CONSOLE_HH

namespace gazebo
{
namespace common
{

/**
 * The host's console switch. While quiet, the host's own INFO and WARN
 * lines are dropped; errors are always printed. Plugins use it to silence
 * a call they know warns.
 */
class Console
{
public:
  static void SetQuiet(bool quiet);
  static bool GetQuiet();
};

}  // namespace common
}  // namespace gazebo

#endif  // GAZEBO_COMMON_CONSOLE_HH
