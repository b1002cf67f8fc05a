#ifndef PERCEPT_MSGS_TOOLS_OBJECT_FUNCTIONS_H
#define PERCEPT_MSGS_TOOLS_OBJECT_FUNCTIONS_H

#include <geometry_msgs/PoseStamped.h>
#include <percept_msgs/Object.h>

namespace percept_msgs_tools
{

class ObjectFunctions
{
public:
  /**
   * The pose that stands for the whole object, in the frame of its header,
   * by the origin rule of its primitive poses or, where those define none,
   * of its mesh poses: a pose of the list, their mean position with the
   * orientation of `origin` (ORIGIN_AVERAGE), or `origin` itself
   * (ORIGIN_CUSTOM). False, leaving `pose` as it was, for an object without
   * poses or whose origin rule names no pose.
   */
  static bool getObjectPose(const percept_msgs::Object& object, geometry_msgs::PoseStamped& pose);
};

}  // namespace percept_msgs_tools

#endif  // PERCEPT_MSGS_TOOLS_OBJECT_FUNCTIONS_H
