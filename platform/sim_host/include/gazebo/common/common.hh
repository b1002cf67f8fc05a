#ifndef GAZEBO_COMMON_COMMON_HH
#define GAZEBO_COMMON_COMMON_HH

#include <gazebo/common/Console.hh>
#include <gazebo/common/Event.hh>
#include <gazebo/common/Events.hh>
#include <gazebo/common/PID.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/common/UpdateInfo.hh>

#endif  // GAZEBO_COMMON_COMMON_HH
