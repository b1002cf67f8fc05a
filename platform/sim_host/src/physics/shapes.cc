/*
 * Shapes record the dimensions a collision was given and copy them into geometry messages. Each
 * constructor adds its own type bit to SHAPE, which Collision::GetShapeType relies on to tell them
 * apart.
 */
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/Shape.hh>

namespace gazebo
{
namespace physics
{

// The collision becomes the parent in the object tree, so a box on "arm::hand::palm" is called
// "arm::hand::palm::box".
Shape::Shape(CollisionPtr parent) : Base(parent)
{
  AddType(SHAPE);
}

BoxShape::BoxShape(CollisionPtr parent, const ignition::math::Vector3d& size)
  : Shape(parent), size_(size)
{
  AddType(BOX_SHAPE);
  SetName("box");
}

void BoxShape::FillMsg(msgs::Geometry& msg)
{
  // The type is set apart from the dimensions, so the two have to name the same kind. The mutable
  // accessors create the nested message on first use and return that same one afterwards.
  msg.set_type(msgs::Geometry::BOX);
  msg.mutable_box()->mutable_size()->set_x(size_.X());
  msg.mutable_box()->mutable_size()->set_y(size_.Y());
  msg.mutable_box()->mutable_size()->set_z(size_.Z());
}

SphereShape::SphereShape(CollisionPtr parent, double radius) : Shape(parent), radius_(radius)
{
  AddType(SPHERE_SHAPE);
  SetName("sphere");
}

void SphereShape::FillMsg(msgs::Geometry& msg)
{
  msg.set_type(msgs::Geometry::SPHERE);
  // Carries the radius as given, not a diameter.
  msg.mutable_sphere()->set_radius(radius_);
}

CylinderShape::CylinderShape(CollisionPtr parent, double radius, double length)
  : Shape(parent), radius_(radius), length_(length)
{
  AddType(CYLINDER_SHAPE);
  SetName("cylinder");
}

void CylinderShape::FillMsg(msgs::Geometry& msg)
{
  msg.set_type(msgs::Geometry::CYLINDER);
  msg.mutable_cylinder()->set_radius(radius_);
  // The full length, not half of it.
  msg.mutable_cylinder()->set_length(length_);
}

PlaneShape::PlaneShape(CollisionPtr parent, const ignition::math::Vector3d& normal,
                       const ignition::math::Vector2d& size)
  : Shape(parent), normal_(normal), size_(size)
{
  AddType(PLANE_SHAPE);
  SetName("plane");
}

void PlaneShape::FillMsg(msgs::Geometry& msg)
{
  msg.set_type(msgs::Geometry::PLANE);
  // The normal has three components, but the size just two, as it measures the rectangle within
  // the plane.
  msg.mutable_plane()->mutable_normal()->set_x(normal_.X());
  msg.mutable_plane()->mutable_normal()->set_y(normal_.Y());
  msg.mutable_plane()->mutable_normal()->set_z(normal_.Z());
  msg.mutable_plane()->mutable_size()->set_x(size_.X());
  msg.mutable_plane()->mutable_size()->set_y(size_.Y());
}

}  // namespace physics
}  // namespace gazebo
