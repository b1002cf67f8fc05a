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

  /// The model in SDF text (a <model>, or an <sdf> holding one), kept by root; null with why.
  static const sdf::Model* parse(const std::string& sdfText, sdf::Root& root, std::string& error);
  /// Where a parsed model goes when it is inserted at pose: pose * its own pose.
  static ignition::math::Pose3d placement(const ignition::math::Pose3d& pose, const sdf::Model& model);

  /// What add() checks first: a model the host supports and that is physically sound.
  static bool check(const sdf::Model& model, const std::string& name,
                    const ignition::math::Pose3d& placement, std::string& error);

private:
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
