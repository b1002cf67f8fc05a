/*
 * Declares the physics classes and the host's record types without defining them, so that headers
 * can name each other's types in pointers without including one another. Code that dereferences
 * such a pointer needs the class's own header.
 */
#ifndef GAZEBO_PHYSICS_PHYSICSTYPES_HH
#define GAZEBO_PHYSICS_PHYSICSTYPES_HH

#include <vector>

#include <boost/shared_ptr.hpp>

namespace gazebo
{
namespace physics
{

class Base;
class Entity;
class World;
class Model;
class Link;
class Joint;
class Collision;
class Shape;
class BoxShape;
class SphereShape;
class CylinderShape;
class PlaneShape;
class RayShape;
class PhysicsEngine;
class JointController;

// These are boost pointers, which do not convert to std::shared_ptr; a weak reference to one must
// be a boost::weak_ptr.
typedef boost::shared_ptr<Base> BasePtr;
typedef boost::shared_ptr<Entity> EntityPtr;
typedef boost::shared_ptr<World> WorldPtr;
typedef boost::shared_ptr<Model> ModelPtr;
typedef boost::shared_ptr<Link> LinkPtr;
typedef boost::shared_ptr<Joint> JointPtr;
typedef boost::shared_ptr<Collision> CollisionPtr;
typedef boost::shared_ptr<Shape> ShapePtr;
typedef boost::shared_ptr<BoxShape> BoxShapePtr;
typedef boost::shared_ptr<SphereShape> SphereShapePtr;
typedef boost::shared_ptr<CylinderShape> CylinderShapePtr;
typedef boost::shared_ptr<PlaneShape> PlaneShapePtr;
typedef boost::shared_ptr<RayShape> RayShapePtr;
typedef boost::shared_ptr<PhysicsEngine> PhysicsEnginePtr;
typedef boost::shared_ptr<JointController> JointControllerPtr;

// Each element shares ownership, so a copied list keeps its objects alive.
typedef std::vector<BasePtr> Base_V;
typedef std::vector<ModelPtr> Model_V;
typedef std::vector<LinkPtr> Link_V;
typedef std::vector<JointPtr> Joint_V;
typedef std::vector<CollisionPtr> Collision_V;

}  // namespace physics
}  // namespace gazebo

// The host's side of worlds and entities, which the entities only point to.
namespace sim_host
{
class HostContext;
namespace detail
{
// World holds this by shared_ptr, while Joint, Link, RayShape and PhysicsEngine hold weak_ptrs, so
// keeping one of those does not prolong the state's life.
class WorldState;
struct ModelRecord;
struct LinkRecord;
struct JointRecord;
struct CollisionRecord;
}  // namespace detail
}  // namespace sim_host

#endif  // GAZEBO_PHYSICS_PHYSICSTYPES_HH
