#ifndef GAZEBO_PHYSICS_SHAPE_HH
#define GAZEBO_PHYSICS_SHAPE_HH

#include <ignition/math/Vector2.hh>
#include <ignition/math/Vector3.hh>

#include <gazebo/msgs/msgs.hh>
#include <gazebo/physics/Base.hh>

namespace gazebo
{
namespace physics
{

/// The geometry of a collision.
class Shape : public Base
{
public:
  explicit Shape(CollisionPtr parent);
  /// Describes the shape: its kind and dimensions.
  virtual void FillMsg(msgs::Geometry& msg) = 0;
};

class BoxShape : public Shape
{
public:
  BoxShape(CollisionPtr parent, const ignition::math::Vector3d& size);
  ignition::math::Vector3d Size() const { return size_; }
  void FillMsg(msgs::Geometry& msg) override;

private:
  ignition::math::Vector3d size_;
};

class SphereShape : public Shape
{
public:
  SphereShape(CollisionPtr parent, double radius);
  double GetRadius() const { return radius_; }
  void FillMsg(msgs::Geometry& msg) override;

private:
  double radius_;
};

/// A cylinder along its local z axis.
class CylinderShape : public Shape
{
public:
  CylinderShape(CollisionPtr parent, double radius, double length);
  double GetRadius() const { return radius_; }
  double GetLength() const { return length_; }
  void FillMsg(msgs::Geometry& msg) override;

private:
  double radius_;
  double length_;
};

/// An infinite plane for collisions; its size only describes it.
class PlaneShape : public Shape
{
public:
  PlaneShape(CollisionPtr parent, const ignition::math::Vector3d& normal,
             const ignition::math::Vector2d& size);
  ignition::math::Vector3d Normal() const { return normal_; }
  ignition::math::Vector2d Size() const { return size_; }
  void FillMsg(msgs::Geometry& msg) override;

private:
  ignition::math::Vector3d normal_;
  ignition::math::Vector2d size_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_SHAPE_HH
