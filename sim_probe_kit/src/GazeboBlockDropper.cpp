/*
 * Turns a block's shape, size and mass into an SDF model text and asks the simulator to spawn it.
 * A spawn runs in one direction: geometry and inertia are computed first, both are written into
 * the model text, and that text goes out with the pose in one blocking service call. Boxes and
 * cylinders share this path and differ only in the geometry element and the inertia formula.
 * Callers get no result back; success and failure appear only in the log.
 */
#include "sim_probe_kit/GazeboBlockDropper.h"

#include <gazebo_msgs/SpawnModel.h>

#include <sstream>

namespace sim_probe_kit
{
namespace
{

// Has no leading slash, so it resolves in the namespace of the node handle given to the
// constructor.
const char* const SPAWN_SERVICE = "gazebo/spawn_sdf_model";

std::string geometryText(bool isBox, float width, float depth, float height)
{
  std::ostringstream text;
  if (isBox)
    text << "<box>            <size>" << width << " " << depth << " " << height << "</size>          </box>";
  else
    text << "<cylinder>                <length>" << depth << "</length>                <radius>" << width
         << "</radius>            </cylinder>";
  return text.str();
}

struct Inertia
{
  double ixx, iyy, izz;
};

// Solid box, or solid cylinder along its z axis; products of inertia are zero.
Inertia inertiaOf(bool isBox, float width, float depth, float height, float mass)
{
  // Factor shared by both shapes. A box of mass 12 and size 1 x 2 x 3 gives k = 1 and so ixx = 4 +
  // 9 = 13, iyy = 1 + 9 = 10, izz = 1 + 4 = 5.
  const float k = mass / 12.0f;
  if (isBox)
    return Inertia{ k * (depth * depth + height * height), k * (width * width + height * height),
                    k * (width * width + depth * depth) };
  const float radius = width;
  const float length = depth;
  // Both axes across the cylinder are equal by symmetry. With mass 12, radius 1 and length 2 this
  // is 3 + 4 = 7, and izz is 0.5 * 12 * 1 = 6.
  const float ixx = k * (3 * radius * radius + length * length);
  return Inertia{ ixx, ixx, 0.5 * mass * radius * radius };
}

std::string modelDescription(const std::string& name, bool isBox, float width, float depth, float height,
                             float mass)
{
  // One geometry text serves both collision and visual, so the block that is seen is the block
  // that collides.
  const std::string geometry = geometryText(isBox, width, depth, height);
  const Inertia inertia = inertiaOf(isBox, width, depth, height, mass);
  std::ostringstream text;
  text << "<?xml version='1.0'?>    <sdf version='1.4'>    <model name='" << name
       << "'>        <static>false</static>        <link name='link'>"
       << "<inertial>        <mass>" << mass << "</mass>        <inertia>          <ixx>" << inertia.ixx
       << "</ixx>          <ixy>0.0</ixy>          <ixz>0.0</ixz>          <iyy>" << inertia.iyy
       << "</iyy>          <iyz>0.0</iyz>          <izz>" << inertia.izz
       << "</izz>        </inertia>          </inertial>"
       << "<collision name='collision'>        <geometry>" << geometry << "</geometry>"
       << "</collision>          <visual name='visual'>"
       << "<geometry>" << geometry
       << "</geometry>        <material>            <script>                "
          "<uri>file://media/materials/scripts/gazebo.material</uri>                 <name>Gazebo/Blue</name>"
          "            </script>        </material>          </visual>        </link>      </model>    </sdf>";
  return text.str();
}

}  // namespace

// The client is made from the member node, which works because the class declares node before
// spawnClient.
GazeboBlockDropper::GazeboBlockDropper(ros::NodeHandle& nodeHandle)
  : node(nodeHandle), spawnClient(node.serviceClient<gazebo_msgs::SpawnModel>(SPAWN_SERVICE))
{
}

GazeboBlockDropper::~GazeboBlockDropper() = default;

void GazeboBlockDropper::spawnCube(const std::string& name, const std::string& frameID, float x, float y, float z,
                                   float qx, float qy, float qz, float qw, float width, float depth, float height,
                                   float mass)
{
  spawnPrimitive(name, true, frameID, x, y, z, qx, qy, qz, qw, width, depth, height, mass);
}

void GazeboBlockDropper::spawnPrimitive(const std::string& name, bool isBox, const std::string& frameID, float x,
                                        float y, float z, float qx, float qy, float qz, float qw, float width,
                                        float depth, float height, float mass)
{
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  spawn.request.model_xml = modelDescription(name, isBox, width, depth, height, mass);
  spawn.request.robot_namespace = "block_dropper";
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.y = y;
  spawn.request.initial_pose.position.z = z;
  spawn.request.initial_pose.orientation.x = qx;
  spawn.request.initial_pose.orientation.y = qy;
  spawn.request.initial_pose.orientation.z = qz;
  spawn.request.initial_pose.orientation.w = qw;
  // The pose above is read relative to this frame.
  spawn.request.reference_frame = frameID;

  // A negative duration means no time limit: the call blocks until the service appears or the node
  // shuts down.
  spawnClient.waitForExistence(ros::Duration(-1));
  if (!spawnClient.call(spawn))
    ROS_ERROR("Failed to call service %s", SPAWN_SERVICE);
  // Also reached when the call failed; the response then still has its initial values, an empty
  // message and code 0.
  ROS_INFO("Result: %s, code %u", spawn.response.status_message.c_str(), spawn.response.success ? 1u : 0u);
}

}  // namespace sim_probe_kit
