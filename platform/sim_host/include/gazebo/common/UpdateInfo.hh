#ifndef GAZEBO_COMMON_UPDATEINFO_HH
#define GAZEBO_COMMON_UPDATEINFO_HH

#include <string>

#include <gazebo/common/Time.hh>

namespace gazebo
{
namespace common
{

/// What the world-update-begin event tells its callbacks about the step.
struct UpdateInfo
{
  std::string worldName;
  common::Time simTime;   ///< simulation time at the start of the step
  common::Time realTime;  ///< wall time since the world started running
};

}  // namespace common
}  // namespace gazebo

#endif  // GAZEBO_COMMON_UPDATEINFO_HH
