#ifndef SIM_HOST_SCENE_SCENE_READER_H
#define SIM_HOST_SCENE_SCENE_READER_H

#include <string>

#include <sdf/sdf.hh>

#include "scene.h"

namespace sim_host
{
namespace scene
{

/**
 * Turns an SDFormat model into its description. This is the one place a
 * model is checked: a name without the scope separator, joints of a kind
 * the host supports between links that exist, and every value physically
 * sound (ModelValidator). Collisions of shapes the host does not simulate
 * are left out with a warning.
 */
class SceneReader
{
public:
  /// Between the names of a scoped name ("model::link::collision"); no model name holds it.
  static constexpr const char* kScopeSeparator = "::";

  /// name: the name the model gets; placement: its frame in the world.
  /// False with the reason in error.
  static bool readModel(const sdf::Model& model, const std::string& name,
                        const ignition::math::Pose3d& placement, ModelDescription& description,
                        std::string& error);

  /// Where a parsed model goes when it is inserted at pose: pose * its own pose.
  static ignition::math::Pose3d insertionPlacement(const ignition::math::Pose3d& pose, const sdf::Model& model);
  /// Where a model of a world file goes.
  static ignition::math::Pose3d worldPlacement(const sdf::Model& model);

private:
  static bool check(const sdf::Model& model, const std::string& name, const ignition::math::Pose3d& placement,
                    std::string& error);
  static LinkDescription readLink(const sdf::Link& link, const std::string& modelName, bool isStatic);
  static JointDescription readJoint(const sdf::Joint& joint, const ModelDescription& description);
};

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_SCENE_READER_H
