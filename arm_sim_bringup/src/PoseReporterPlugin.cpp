// Demo helper: a model plugin that publishes its model's world pose as a
// geometry_msgs/PoseStamped on "<model name>/pose", ten times per simulated
// second, so that a shell can watch a spawned body.
#include <gazebo/common/Events.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/Model.hh>
#include <geometry_msgs/PoseStamped.h>
#include <ros/ros.h>

#include <memory>

namespace
{

const gazebo::common::Time kPeriod(0.1);

// Load() prepares the publisher and hooks onWorldUpdate() to the simulator's update event; from
// then on each update decides whether a pose is due.
class PoseReporterPlugin : public gazebo::ModelPlugin
{
public:
  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr) override
  {
    // Returning here leaves the update event unconnected, so onWorldUpdate() never runs with an
    // unset model or publisher.
    if (!ros::isInitialized())
    {
      ROS_FATAL(
          "A ROS node for Gazebo has not been initialized, unable to load plugin. "
          "Load the Gazebo system plugin 'libgazebo_ros_api_plugin.so' in the "
          "gazebo_ros package)");
      return;
    }
    model_ = model;
    node_.reset(new ros::NodeHandle());
    // The topic is latched with a queue of one, so a late subscriber receives the newest pose at
    // once.
    publisher_ = node_->advertise<geometry_msgs::PoseStamped>(model->GetName() + "/pose", 1, true);
    // Connected last, since the callback uses the model and the publisher.
    updateConnection_ = gazebo::event::Events::ConnectWorldUpdateBegin(
        [this](const gazebo::common::UpdateInfo& info) { onWorldUpdate(info); });
  }

private:
  void onWorldUpdate(const gazebo::common::UpdateInfo& info)
  {
    // The flag lets the first update through at whatever time it comes. After a message at 2.00 s,
    // an update at 2.05 s is skipped and one at 2.11 s is published.
    if (published_ && info.simTime - lastPublished_ < kPeriod)
      return;
    const ignition::math::Pose3d pose = model_->WorldPose();
    geometry_msgs::PoseStamped message;
    message.header.stamp = ros::Time(info.simTime.sec, info.simTime.nsec);
    message.header.frame_id = "world";
    message.pose.position.x = pose.Pos().X();
    message.pose.position.y = pose.Pos().Y();
    message.pose.position.z = pose.Pos().Z();
    message.pose.orientation.x = pose.Rot().X();
    message.pose.orientation.y = pose.Rot().Y();
    message.pose.orientation.z = pose.Rot().Z();
    message.pose.orientation.w = pose.Rot().W();
    publisher_.publish(message);
    lastPublished_ = info.simTime;
    published_ = true;
  }

  gazebo::physics::ModelPtr model_;
  std::unique_ptr<ros::NodeHandle> node_;
  ros::Publisher publisher_;
  gazebo::common::Time lastPublished_;
  bool published_ = false;
  // Declared last and so destroyed first: the callback is disconnected before the members it uses
  // go away.
  gazebo::event::ConnectionPtr updateConnection_;
};

}  // namespace

GZ_REGISTER_MODEL_PLUGIN(PoseReporterPlugin)
