// A model plugin that checks for ROS as the system's joint plugins do: it
// notes at construction whether ROS is initialised, refuses to load
// without it, and notes at destruction whether ROS still runs.
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/Model.hh>
#include <ros/ros.h>

namespace
{

class RosStateProbePlugin : public gazebo::ModelPlugin
{
public:
  RosStateProbePlugin()
  {
    ROS_INFO("Probe constructed, ROS initialised: %s", ros::isInitialized() ? "yes" : "no");
  }

  ~RosStateProbePlugin() override
  {
    ROS_INFO("Probe destroyed, ROS running: %s", ros::ok() ? "yes" : "no");
  }

  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr) override
  {
    if (!ros::isInitialized())
    {
      ROS_FATAL(
          "A ROS node for Gazebo has not been initialized, unable to load plugin. "
          "Load the Gazebo system plugin 'libgazebo_ros_api_plugin.so' in the "
          "gazebo_ros package)");
      return;
    }
    node_.reset(new ros::NodeHandle());
    ROS_INFO("Probe loaded on %s", model->GetName().c_str());
  }

private:
  std::unique_ptr<ros::NodeHandle> node_;
};

}  // namespace

GZ_REGISTER_MODEL_PLUGIN(RosStateProbePlugin)
