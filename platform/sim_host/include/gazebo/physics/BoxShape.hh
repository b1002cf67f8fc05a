#ifndef GAZEBO_PHYSICS_BOXSHAPE_HH
#define GAZEBO_PHYSICS_BOXSHAPE_HH

#include <gazebo/physics/Shape.hh>

#endif  // GAZEBO_PHYSICS_BOXSHAPE_HH
