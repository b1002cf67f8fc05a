/*
 * Publishes the joints of a simulated model as one sensor_msgs::JointState message per world
 * update. The constructor reads the topic and the list of uncapped joints from ROS parameters;
 * Load checks the model against the arm description, advertises the topic and connects the update
 * event last. From then on an update takes a message from the queue, fills it in place from the
 * model and commits it for publishing. Load needs the node handle made in the constructor, and the
 * destructor starts by cutting the event connection.
 */
#include "sim_joint_driver/SimJointReporter.h"

#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/tokenizer.hpp>
#include <gazebo/common/Events.hh>
#include <numeric_toolbox/MathFunctions.h>
#include <sim_api_shims/SimApiShimsInline.h>

#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

namespace
{
// Messages handed over and not yet published: 0.2 s of steps at 1 kHz.
const size_t kQueuedStates = 200;
}  // namespace

// Adds to the set without clearing it. Runs of separators give no empty tokens and repeats
// collapse: "a, b;;a" yields {a, b}, and an empty text adds nothing.
void separateTokens(const std::string& text, std::set<std::string>& tokens)
{
  const boost::char_separator<char> separators(" ,;");
  for (const std::string& token : boost::tokenizer<boost::char_separator<char>>(text, separators))
    tokens.insert(token);
}

SimJointReporter::SimJointReporter() : stateTopic("/joints_in_gazebo")
{
  ROS_INFO("Creating SimJointReporter plugin");
  if (!ros::isInitialized())
    return;
  nodeHandle.reset(new ros::NodeHandle(""));
  // getParam leaves stateTopic untouched when the parameter is missing, so the default from the
  // initializer list stays.
  nodeHandle->getParam("publish_joint_states_topic", stateTopic);
  ROS_INFO_STREAM("Joint state publish topic: " << stateTopic);
  std::string preserved;
  nodeHandle->param<std::string>("preserve_original_angles", preserved, "");
  separateTokens(preserved, preservedJoints);
  if (!preservedJoints.empty())
  {
    ROS_INFO("Joints to *not* cap to [-PI,PI] in SimJointReporter:");
    for (const std::string& name : preservedJoints)
      ROS_INFO_STREAM(name);
  }
}

SimJointReporter::~SimJointReporter()
{
  // No step hands over a message any more before the publishing thread ends.
  updateConnection.reset();
  states.reset();
  nodeHandle.reset();
  publisher.shutdown();
  armDescription.reset();
  model.reset();
}

void SimJointReporter::Load(physics::ModelPtr _model, sdf::ElementPtr sdf)
{
  if (!ros::isInitialized())
  {
    ROS_FATAL("%s", kRosNotInitializedMessage);
    return;
  }
  armDescription = loadArmDescription("SimJointReporter", _model, sdf);
  if (!armDescription)
    return;
  std::vector<std::string> names;
  armDescription->getJointNames(names, true, "");
  for (const std::string& name : names)
  {
    if (!_model->GetJoint(name))
    {
      ROS_FATAL_STREAM("Joint name " << name << " not found as robot joint");
      return;
    }
  }
  // WorldUpdate uses model and states without a check, so both are set before the event is
  // connected. The early returns above leave it unconnected.
  model = _model;
  publisher = nodeHandle->advertise<sensor_msgs::JointState>(stateTopic, 1000, false);
  states.reset(new gazebo_ros_api::QueuedPublisher<sensor_msgs::JointState>(publisher, kQueuedStates));
  updateConnection = event::Events::ConnectWorldUpdateBegin(boost::bind(&SimJointReporter::WorldUpdate, this));
}

std::vector<std::string> SimJointReporter::ServedNames(const std::string& /*modelName*/,
                                                       const sdf::ElementPtr& /*sdf*/) const
{
  return nodeHandle ? std::vector<std::string>{ nodeHandle->resolveName(stateTopic) } : std::vector<std::string>();
}

void SimJointReporter::UpdateChild()
{
  ROS_INFO("UpdateChild()");
}

void SimJointReporter::WorldUpdate()
{
  sensor_msgs::JointState* msg = states->next();
  if (!msg)
  {
    ROS_WARN_THROTTLE(10.0, "SimJointReporter: joint states are not published as fast as the steps go; one is left out");
    return;
  }
  readJointStates(*msg);
  states->commit();
}

void SimJointReporter::readJointStates(sensor_msgs::JointState& msg)
{
  msg.header.stamp = ros::Time::now();
  msg.header.frame_id = "world";
  // Written in place: a reused message's names keep their storage.
  const physics::Joint_V& joints = model->GetJoints();
  // Sized for every joint first, then cut to the n entries filled. Of 8 joints with 2 lacking an
  // axis, entries 0 to 5 are written and all four arrays end at 6, so an index means the same
  // joint in each.
  msg.name.resize(joints.size());
  msg.position.resize(joints.size());
  msg.velocity.resize(joints.size());
  msg.effort.resize(joints.size());
  size_t n = 0;
  for (const physics::JointPtr& joint : joints)
  {
    const unsigned int axes = GetDOF(joint);
    if (axes == 0)
      continue;
    if (axes > 1)
      ROS_WARN_STREAM_ONCE("SimJointReporter: Only support 1 axis, got "
                           << axes << ", will only write 1st angle for joint '" << joint->GetName() << "'.");
    const double position = GetPosition(joint, 0);
    const bool preserved = preservedJoints.count(joint->GetName()) > 0;
    msg.name[n] = joint->GetName();
    // A joint listed in preserve_original_angles that has turned to 7.0 rad is published as 7.0;
    // the others are brought into [-PI, PI].
    msg.position[n] = preserved ? position : numeric_toolbox::MathFunctions::capToPI(position);
    msg.velocity[n] = joint->GetVelocity(0);
    msg.effort[n] = joint->GetForce(0);
    ++n;
  }
  msg.name.resize(n);
  msg.position.resize(n);
  msg.velocity.resize(n);
  msg.effort.resize(n);
}

// False for every joint until Load has read the arm description.
bool SimJointReporter::isGripper(const physics::JointPtr& joint) const
{
  return armDescription && isGripperJoint(*armDescription, joint);
}

}  // namespace gazebo

GZ_REGISTER_MODEL_PLUGIN(gazebo::SimJointReporter)
