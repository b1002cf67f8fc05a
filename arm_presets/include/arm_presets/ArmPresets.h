#ifndef ARM_PRESETS_ARM_PRESETS_H
#define ARM_PRESETS_ARM_PRESETS_H

#include <limb_layout_registry/LimbLayoutRegistry.h>

#include <string>
#include <vector>

/**
 * The arm description with built-in names and values of the six-joint Jaco
 * arm with three fingers. Parameter loading works exactly as in the base;
 * the presets reach the members only through loadDefaults(), which applies
 * links, joints and initial positions (the limit presets are only
 * reported by their getters).
 */
class ArmPresets : public limb_layout_registry::LimbLayoutRegistry
{
public:
  /// As the registry's constructor: with `readParams`, loads the parameters under `robotNamespace`.
  ArmPresets(const std::string& robotNamespace, bool readParams);

  bool hasDefaults() override { return true; }
  std::string getDefaultPalmLink() const override;
  std::vector<std::string> getDefaultArmJoints() const override;
  std::vector<std::string> getDefaultArmLinks() const override;
  std::vector<std::string> getDefaultGripperJoints() const override;
  std::vector<std::string> getDefaultGripperLinks() const override;
  std::vector<float> getDefaultArmJointsInitPose() const override;
  std::vector<float> getDefaultGripperJointsInitPose() const override;
  std::vector<float> getDefaultArmJointsMaxVel() const override;
  std::vector<float> getDefaultArmJointsMaxForce() const override;
  std::vector<float> getDefaultGripperJointsMaxVel() const override;
  std::vector<float> getDefaultGripperJointsMaxForce() const override;
};

#endif  // ARM_PRESETS_ARM_PRESETS_H
