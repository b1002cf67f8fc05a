#ifndef PERCEPT_MSGS_TOOLS_TESTING_FAKE_OBJECT_CATALOG_H
#define PERCEPT_MSGS_TOOLS_TESTING_FAKE_OBJECT_CATALOG_H

// Test double of the simulator's object lookup service, for the tests of
// every package that calls it.

#include <percept_msgs/Object.h>
#include <percept_msgs/ObjectInfo.h>

#include <map>
#include <mutex>
#include <string>

#include "ros_test_support/fake_service.h"

namespace percept_msgs_tools
{
namespace testing
{

/**
 * Answers percept_msgs/ObjectInfo as the simulator does: the object stored
 * under the requested name, with its shapes only when they are asked for;
 * an unknown name gets success false, error code 1 and the empty object.
 */
class FakeObjectCatalog
{
public:
  explicit FakeObjectCatalog(const std::string& serviceName)
    : service_(serviceName, [this](const percept_msgs::ObjectInfo::Request& request,
                                   percept_msgs::ObjectInfo::Response& response) { return answer(request, response); })
  {
  }

  /// An object made as the simulator makes one: a box with one pose, origin the average.
  static percept_msgs::Object box(const std::string& name, const std::string& frame, double x, double y, double z,
                                  double qz = 0, double qw = 1)
  {
    percept_msgs::Object object;
    object.header.frame_id = frame;
    object.name = name;
    object.primitives.resize(1);
    object.primitives[0].type = shape_msgs::SolidPrimitive::BOX;
    object.primitives[0].dimensions = { 0.1, 0.1, 0.1 };
    geometry_msgs::Pose pose;
    pose.position.x = x;
    pose.position.y = y;
    pose.position.z = z;
    pose.orientation.z = qz;
    pose.orientation.w = qw;
    object.primitive_poses.push_back(pose);
    object.primitive_origin = percept_msgs::Object::ORIGIN_AVERAGE;
    object.mesh_origin = percept_msgs::Object::ORIGIN_UNDEFINED;
    object.origin = pose;
    object.content = percept_msgs::Object::SHAPE;
    return object;
  }

  /// Answers lookups of `lookupName` (default: the object's name) with `object`.
  void add(const percept_msgs::Object& object, const std::string& lookupName = "")
  {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_[lookupName.empty() ? object.name : lookupName] = object;
  }

  void remove(const std::string& lookupName)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(lookupName);
  }

  /// The service itself: its requests, and a handler to make calls fail.
  ros_test_support::FakeService<percept_msgs::ObjectInfo>& service() { return service_; }
  const ros_test_support::FakeService<percept_msgs::ObjectInfo>& service() const { return service_; }

private:
  bool answer(const percept_msgs::ObjectInfo::Request& request, percept_msgs::ObjectInfo::Response& response)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = objects_.find(request.name);
    response.success = found != objects_.end();
    response.error_code = response.success ? 0 : 1;
    if (!response.success)
      return true;
    response.object = found->second;
    if (!request.get_geometry)
    {
      response.object.primitives.clear();
      response.object.content = percept_msgs::Object::POSE;
    }
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, percept_msgs::Object> objects_;
  ros_test_support::FakeService<percept_msgs::ObjectInfo> service_;
};

}  // namespace testing
}  // namespace percept_msgs_tools

#endif  // PERCEPT_MSGS_TOOLS_TESTING_FAKE_OBJECT_CATALOG_H
