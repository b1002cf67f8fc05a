#ifndef SIM_HOST_MODEL_BUILDER_H
#define SIM_HOST_MODEL_BUILDER_H

#include <string>

#include <gazebo/physics/physics.hh>
#include <sdf/sdf.hh>

namespace sim_host
{
namespace detail
{

/**
 * Turns an SDFormat model into a Model with its ODE bodies, geoms and
 * joints. Everything is checked before the first ODE object is made, so a
 * model either goes in whole or not at all.
 */
class ModelBuilder
{
public:
  /**
   * Builds and adds a model of the world file. placement: the model frame
   * in the world. Null with the reason in error when the model is unusable.
   */
  static gazebo::physics::ModelPtr add(const gazebo::physics::WorldPtr& world,
                                       const sdf::Model& model, const std::string& name,
                                       const ignition::math::Pose3d& placement,
                                       std::string& error);

  /// Parses SDF text holding one model and adds it at pose * its own pose.
  static gazebo::physics::ModelPtr insertFromText(const gazebo::physics::WorldPtr& world,
                                                  const std::string& sdfText,
                                                  const std::string& name,
                                                  const ignition::math::Pose3d& pose,
                                                  std::string& error);

private:
  static bool check(const sdf::Model& model, std::string& error);
  static void buildLink(const gazebo::physics::WorldPtr& world,
                        const gazebo::physics::ModelPtr& model, const sdf::Link& sdfLink,
                        const ignition::math::Pose3d& placement);
  static void buildJoint(const gazebo::physics::WorldPtr& world,
                         const gazebo::physics::ModelPtr& model, const sdf::Joint& sdfJoint,
                         const ignition::math::Pose3d& placement);
  static void findDownstream(const gazebo::physics::ModelPtr& model);
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_MODEL_BUILDER_H
