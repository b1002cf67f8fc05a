/*
 * Carries the description of one collision shape as plain values, with accessors named in the
 * protobuf style. A writer sets the type of a Geometry and fills the matching part through its
 * mutable_ pointer; a reader checks the type or a has_ method before reading that part. The type
 * and the parts are stored independently, so a writer has to do both steps.
 */
#ifndef GAZEBO_MSGS_MSGS_HH
#define GAZEBO_MSGS_MSGS_HH

namespace gazebo
{
namespace msgs
{

struct Vector3d
{
  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void set_x(double v) { x_ = v; }
  void set_y(double v) { y_ = v; }
  void set_z(double v) { z_ = v; }

  double x_ = 0.0;
  double y_ = 0.0;
  double z_ = 0.0;
};

struct Vector2d
{
  double x() const { return x_; }
  double y() const { return y_; }
  void set_x(double v) { x_ = v; }
  void set_y(double v) { y_ = v; }

  double x_ = 0.0;
  double y_ = 0.0;
};

struct BoxGeom
{
  const Vector3d& size() const { return size_; }
  Vector3d* mutable_size() { return &size_; }
  Vector3d size_;
};

struct SphereGeom
{
  double radius() const { return radius_; }
  void set_radius(double r) { radius_ = r; }
  double radius_ = 0.0;
};

struct CylinderGeom
{
  double radius() const { return radius_; }
  double length() const { return length_; }
  void set_radius(double r) { radius_ = r; }
  void set_length(double l) { length_ = l; }
  double radius_ = 0.0;
  double length_ = 0.0;
};

struct PlaneGeom
{
  const Vector3d& normal() const { return normal_; }
  Vector3d* mutable_normal() { return &normal_; }
  const Vector2d& size() const { return size_; }
  Vector2d* mutable_size() { return &size_; }
  Vector3d normal_;
  Vector2d size_;
};

/**
 * The description of one collision shape, as a shape fills it in
 * (Shape::FillMsg): which kind it is, and that kind's dimensions.
 */
class Geometry
{
public:
  // MESH and EMPTY have no part of their own, so with either one all the has_ methods return
  // false.
  enum Type
  {
    BOX,
    CYLINDER,
    SPHERE,
    PLANE,
    MESH,
    EMPTY
  };

  Type type() const { return type_; }
  void set_type(Type type) { type_ = type; }

  bool has_box() const { return type_ == BOX; }
  bool has_sphere() const { return type_ == SPHERE; }
  bool has_cylinder() const { return type_ == CYLINDER; }
  bool has_plane() const { return type_ == PLANE; }

  const BoxGeom& box() const { return box_; }
  const SphereGeom& sphere() const { return sphere_; }
  const CylinderGeom& cylinder() const { return cylinder_; }
  const PlaneGeom& plane() const { return plane_; }
  // Unlike in protobuf, taking this pointer leaves type_ alone: after mutable_box() on a new
  // Geometry, has_box() stays false until set_type(BOX).
  BoxGeom* mutable_box() { return &box_; }
  SphereGeom* mutable_sphere() { return &sphere_; }
  CylinderGeom* mutable_cylinder() { return &cylinder_; }
  PlaneGeom* mutable_plane() { return &plane_; }

private:
  // The four parts exist side by side, so changing the type of a reused message keeps the earlier
  // kind's dimensions.
  Type type_ = EMPTY;
  BoxGeom box_;
  SphereGeom sphere_;
  CylinderGeom cylinder_;
  PlaneGeom plane_;
};

}  // namespace msgs
}  // namespace gazebo

#endif  // GAZEBO_MSGS_MSGS_HH
