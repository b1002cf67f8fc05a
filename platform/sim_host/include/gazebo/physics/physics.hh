#ifndef GAZEBO_PHYSICS_PHYSICS_HH
#define GAZEBO_PHYSICS_PHYSICS_HH

#include <gazebo/physics/Base.hh>
#include <gazebo/physics/BoxShape.hh>
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/CylinderShape.hh>
#include <gazebo/physics/Entity.hh>
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/PhysicsTypes.hh>
#include <gazebo/physics/PlaneShape.hh>
#include <gazebo/physics/RayShape.hh>
#include <gazebo/physics/Shape.hh>
#include <gazebo/physics/SphereShape.hh>
#include <gazebo/physics/World.hh>

#endif  // GAZEBO_PHYSICS_PHYSICS_HH
