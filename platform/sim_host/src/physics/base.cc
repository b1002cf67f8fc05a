/*
 * Base objects form a named tree: children are held by shared pointer, while the parent and the
 * world are held weakly, so that a child does not keep its owners alive. Setting a name, parent or
 * world recomputes the cached scoped names of the object and then of its descendants. The child
 * list is read and changed under childrenMutex_. Entity adds defaults for objects that have a
 * place in the world, which links, models and collisions replace with real values.
 */
#include <gazebo/physics/Base.hh>
#include <gazebo/physics/Entity.hh>
#include <gazebo/physics/World.hh>

#include <algorithm>
#include <atomic>

namespace gazebo
{
namespace physics
{

namespace
{
// Atomic, so objects built in different threads get different ids. Counting starts at 1.
std::atomic<unsigned int> nextId{1};
}

Base::Base(BasePtr parent) : id_(nextId++), parent_(parent)
{
  // A child takes its world from the parent here; an object built without a parent, such as a
  // model, gets it through SetWorld.
  if (parent)
    world_ = parent->GetWorld();
  // The name is still empty at this point, so under a parent "arm" the scoped name reads "arm::"
  // until SetName runs.
  RefreshScopedNames();
}

Base::~Base() = default;

void Base::Load(sdf::ElementPtr sdf) { sdf_ = sdf; }
void Base::Fini() {}
void Base::Init() {}
void Base::Reset() {}
void Base::Reset(EntityType) { Reset(); }
void Base::Update() {}
void Base::UpdateParameters(sdf::ElementPtr sdf) { sdf_ = sdf; }
void Base::SetName(const std::string& name)
{
  name_ = name;
  RefreshScopedNames();
}
bool Base::SetSelected(bool) { return false; }
const sdf::ElementPtr Base::GetSDF() { return sdf_; }
void Base::RegisterIntrospectionItems() {}
void Base::UnregisterIntrospectionItems() {}

void Base::RefreshScopedNames()
{
  // A link "hand" of model "arm" in world "lab" becomes "arm::hand" and "lab::arm::hand". The
  // parent's cached name is used as it stands, so an object has to finish its own names before it
  // descends to its children.
  const BasePtr parent = GetParent();
  scopedName_ = parent ? parent->scopedName_ + "::" + name_ : name_;
  const WorldPtr world = GetWorld();
  worldScopedName_ = world ? world->Name() + "::" + scopedName_ : scopedName_;
  // GetChildren returns a copy, so childrenMutex_ is not held during the recursion.
  for (const BasePtr& child : GetChildren())
    child->RefreshScopedNames();
}

BasePtr Base::GetParent() const { return parent_.lock(); }

void Base::SetParent(BasePtr parent)
{
  parent_ = parent;
  RefreshScopedNames();
}

// Adds the pointer to the list without touching the child's own parent. Null is dropped because
// the lookups dereference the entries unchecked; a child added twice is listed twice.
void Base::AddChild(BasePtr child)
{
  if (!child)
    return;
  std::lock_guard<std::mutex> lock(childrenMutex_);
  children_.push_back(child);
}

void Base::RemoveChild(unsigned int id)
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  // Drops all entries with this id, whereas removal by name stops at the first match.
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [id](const BasePtr& c) { return c->GetId() == id; }),
                  children_.end());
}

void Base::RemoveChild(const std::string& name)
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&name](const BasePtr& c) { return c->GetName() == name; });
  if (it != children_.end())
    children_.erase(it);
}

void Base::RemoveChildren()
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  children_.clear();
}

unsigned int Base::GetChildCount() const
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  return static_cast<unsigned int>(children_.size());
}

BasePtr Base::GetChild(unsigned int index) const
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  // An index past the end gives a null pointer.
  return index < children_.size() ? children_[index] : BasePtr();
}

BasePtr Base::GetChild(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  for (const auto& child : children_)
    if (child->GetName() == name)
      return child;
  return BasePtr();
}

Base_V Base::GetChildren() const
{
  std::lock_guard<std::mutex> lock(childrenMutex_);
  return children_;
}

WorldPtr Base::GetWorld() const { return world_.lock(); }
void Base::SetWorld(const WorldPtr& world)
{
  world_ = world;
  RefreshScopedNames();
}

Entity::Entity(BasePtr parent) : Base(parent) { AddType(ENTITY); }

// Without a parent frame the relative pose is the world pose.
ignition::math::Pose3d Entity::RelativePose() const { return WorldPose(); }
ignition::math::Vector3d Entity::WorldLinearVel() const { return ignition::math::Vector3d::Zero; }
ignition::math::Vector3d Entity::WorldAngularVel() const { return ignition::math::Vector3d::Zero; }
ignition::math::AxisAlignedBox Entity::BoundingBox() const
{
  const auto p = WorldPose().Pos();
  // The default box has no extent: both corners lie at the entity's position.
  return ignition::math::AxisAlignedBox(p, p);
}

}  // namespace physics
}  // namespace gazebo
