#ifndef GAZEBO_GAZEBO_HH
#define GAZEBO_GAZEBO_HH

#include <gazebo/common/common.hh>
#include <gazebo/msgs/msgs.hh>
#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{

/**
 * Asks the host to shut down in order (as on SIGINT). Safe from any thread
 * and from inside any callback; returns at once.
 */
void RequestStop();

/// True once a stop has been requested, by RequestStop or a signal.
bool StopRequested();

}  // namespace gazebo

#endif  // GAZEBO_GAZEBO_HH
