#ifndef GAZEBO_PHYSICS_BASE_HH
#define GAZEBO_PHYSICS_BASE_HH

#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/weak_ptr.hpp>
#include <sdf/Element.hh>

#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{
namespace physics
{

/**
 * Base of every named object of a world: a name, a parent, named children
 * and a type. The parent is held weakly (a parent owns its children).
 * Children may be added, found and removed from any thread.
 */
class Base : public boost::enable_shared_from_this<Base>
{
public:
  /// Type bits; an object carries the bits of all its classes.
  enum EntityType : unsigned int
  {
    BASE = 0x1,
    ENTITY = 0x2,
    MODEL = 0x4,
    LINK = 0x8,
    COLLISION = 0x10,
    JOINT = 0x20,
    HINGE_JOINT = 0x40,
    FIXED_JOINT = 0x80,
    SHAPE = 0x100,
    BOX_SHAPE = 0x200,
    SPHERE_SHAPE = 0x400,
    CYLINDER_SHAPE = 0x800,
    PLANE_SHAPE = 0x1000,
    RAY_SHAPE = 0x2000,
    MESH_SHAPE = 0x4000
  };

  /// The world is taken from the parent when there is one.
  explicit Base(BasePtr parent);
  virtual ~Base();

  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  // Virtual slots, in this order.
  virtual void Load(sdf::ElementPtr sdf);
  virtual void Fini();
  virtual void Init();
  virtual void Reset();
  virtual void Reset(EntityType resetType);
  virtual void Update();
  virtual void UpdateParameters(sdf::ElementPtr sdf);
  virtual void SetName(const std::string& name);
  /// Removes the child with this id.
  virtual void RemoveChild(unsigned int id);
  virtual bool SetSelected(bool selected);
  virtual const sdf::ElementPtr GetSDF();
  virtual void RegisterIntrospectionItems();
  virtual void UnregisterIntrospectionItems();

  const std::string& GetName() const { return name_; }
  /// A process-unique id.
  unsigned int GetId() const { return id_; }

  /**
   * The names of the ancestors and this object joined by "::"
   * ("model::link::collision"); with prependWorldName the world's name comes first.
   * Kept up to date by SetName, SetParent and SetWorld, so that the physics
   * thread can ask for it every step without building strings.
   */
  const std::string& GetScopedName(bool prependWorldName = false) const
  {
    return prependWorldName ? worldScopedName_ : scopedName_;
  }

  BasePtr GetParent() const;
  void SetParent(BasePtr parent);

  /// Adds a child; it keeps its own parent pointer.
  void AddChild(BasePtr child);
  /// Removes the first child of this name; no effect when there is none.
  void RemoveChild(const std::string& name);
  void RemoveChildren();
  unsigned int GetChildCount() const;
  /// The child at this index, or empty.
  BasePtr GetChild(unsigned int index) const;
  /// The first child of this name, or empty.
  BasePtr GetChild(const std::string& name) const;
  /// A copy of the children.
  Base_V GetChildren() const;

  void AddType(EntityType type) { type_ |= type; }
  bool HasType(EntityType type) const { return (type_ & type) == type; }
  unsigned int GetType() const { return type_; }

  /// The world this object belongs to; empty for an object outside any world.
  WorldPtr GetWorld() const;
  void SetWorld(const WorldPtr& world);

protected:
  sdf::ElementPtr sdf_;

private:
  const unsigned int id_;
  unsigned int type_ = BASE;
  /// Builds the scoped names of this object, then of its children.
  void RefreshScopedNames();

  std::string name_;
  std::string scopedName_;
  std::string worldScopedName_;
  boost::weak_ptr<Base> parent_;
  boost::weak_ptr<World> world_;
  mutable std::mutex childrenMutex_;
  Base_V children_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_BASE_HH
