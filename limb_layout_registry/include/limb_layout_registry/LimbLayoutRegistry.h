#ifndef LIMB_LAYOUT_REGISTRY_LIMB_LAYOUT_REGISTRY_H
#define LIMB_LAYOUT_REGISTRY_LIMB_LAYOUT_REGISTRY_H

#include <sensor_msgs/JointState.h>

#include <string>
#include <vector>

namespace limb_layout_registry
{

/**
 * Names and numbers of one robot arm with a gripper, read from the ROS
 * parameter server under one namespace (the arm components namespace):
 * joint and link names, initial positions, per-joint velocity and force
 * limits, and per-joint controller names whose PID gains live at
 * `<namespace>/<controller>/pid`.
 *
 * The joint order of the whole arm, which every joint index refers to, is
 * the arm joints in their order followed by the gripper joints in theirs.
 *
 * Group codes (result of the two-argument getJointIndices): 0 every arm and
 * gripper joint is covered, 1 the arm is complete and the gripper is not,
 * 2 the gripper is complete and the arm is not, -1 neither. The same 0, 1, 2
 * select the group of the joint-state operations: all joints, arm joints,
 * gripper joints. Value kinds: 0 positions, 1 velocities, 2 efforts.
 *
 * No lock: load first, then only read (concurrent reads are safe).
 * Logs on "ros.limb_layout_registry".
 */
class LimbLayoutRegistry
{
public:
  /**
   * Starts empty with status -1. `robotNamespace` may be relative (resolved
   * under the node's namespace), absolute or empty (the node's namespace).
   * With `readParams`, calls loadParameters(true, false) once.
   */
  LimbLayoutRegistry(const std::string& robotNamespace, bool readParams);

  /**
   * Reads every key under the namespace; a key that is absent or of the
   * wrong kind leaves its member as it was, and a member that is empty
   * afterwards counts as missing. Returns (and keeps) the status:
   * -1 all six required keys missing, 0 some missing, 1 all present but a
   * controller-name list missing, 2 everything present.
   * @param printErrors log an ERROR for each missing required key
   * @param verbose     log every value read
   */
  int loadParameters(bool printErrors, bool verbose);

  /**
   * Repeats loadParameters(false, false), sleeping `step` seconds of ROS
   * time between tries, until the status reaches `minStatus` (true) or
   * `maxWait` seconds have been slept (false). `step` must be positive.
   */
  bool waitToLoadParameters(int minStatus, float maxWait, float step);

  /**
   * Applies the built-in values of a subclass (links, joints, initial
   * positions; not limits or controller names). False and nothing changed
   * when hasDefaults() is false.
   */
  bool loadDefaults();

  /// Replaces exactly these eight members.
  void setValues(const std::string& palmLink, const std::string& effectorLink,
                 const std::vector<std::string>& armJoints, const std::vector<std::string>& armLinks,
                 const std::vector<std::string>& gripperJoints, const std::vector<std::string>& gripperLinks,
                 const std::vector<float>& armJointsInitPose, const std::vector<float>& gripperJointsInitPose);

  /**
   * Replaces one controller-name list: `arm` selects the arm or gripper
   * lists, `kind` 0 effort, 1 velocity, 2 position; any other kind changes
   * nothing.
   */
  void setControllerNames(const std::vector<std::string>& names, bool arm, int kind);

  const std::vector<std::string>& getArmJoints() const { return armJoints; }
  const std::vector<std::string>& getGripperJoints() const { return gripperJoints; }
  const std::vector<std::string>& getArmLinks() const { return armLinks; }
  const std::vector<std::string>& getGripperLinks() const { return gripperLinks; }
  const std::string& getPalmLink() const { return palmLink; }
  const std::string& getEffectorLink() const { return effectorLink; }
  const std::vector<float>& getArmJointsInitPose() const { return armJointsInitPose; }
  const std::vector<float>& getGripperJointsInitPose() const { return gripperJointsInitPose; }

  int numArmJoints() const;
  int numGripperJoints() const;
  int numTotalJoints() const { return numArmJoints() + numGripperJoints(); }

  /**
   * Inserts the arm joint names at the front of `names` and, with
   * `withGripper`, appends the gripper joint names; then, if `prefix` is not
   * empty, prefixes every element (those already in `names` too), with or
   * without the gripper. Called with an empty list, true and "" it yields
   * the arm's joint order.
   */
  void getJointNames(std::vector<std::string>& names, bool withGripper, const std::string& prefix) const;

  /**
   * For each arm joint, then each gripper joint, the position of its first
   * occurrence in `names`. `idx` gets numTotalJoints() entries (an
   * incomplete group all -1), or stays empty when the result is -1.
   * @return the group code
   */
  int getJointIndices(const std::vector<std::string>& names, std::vector<int>& idx) const;

  /**
   * `mode` 0: the full list of the two-argument form, false only for code
   * -1. `mode` 1 or 2: only the arm or the gripper block; false (idx
   * untouched) when that group is not complete in `names`. Any other mode:
   * ERROR and false.
   */
  bool getJointIndices(const std::vector<std::string>& names, std::vector<int>& idx, int mode) const;

  bool isGripper(const std::string& joint) const;

  /// Index of the joint among the arm joints, -1 when it is none of them.
  int armJointNumber(const std::string& joint) const;

  /// Index of the joint among the gripper joints, -1 when it is none of them.
  int gripperJointNumber(const std::string& joint) const;

  /**
   * Reads the gain map `<namespace>/<controller>/pid` (entries p, i, d, an
   * absent entry giving 0). When it cannot be read: WARN, and p, i, d keep
   * the values they came with.
   */
  void ReadPIDValues(const std::string& controller, float& p, float& i, float& d) const;

  /**
   * Gains of the joint's position controller. False (ERROR) when the joint
   * is unknown or has no position controller name; true otherwise, also
   * when the gain map is unreadable (p, i, d then unchanged).
   */
  bool GetPosGains(const std::string& joint, float& p, float& i, float& d) const;

  /// As GetPosGains, for the joint's velocity controller.
  bool GetVelGains(const std::string& joint, float& p, float& i, float& d) const;

  /**
   * The joint's limits. Known joint: true, both 0 when its limit lists are
   * too short (WARN for an arm joint, ERROR for a gripper joint). Unknown
   * joint: ERROR, false, outputs untouched.
   */
  virtual bool GetMaxVals(const std::string& joint, float& maxForce, float& maxVel) const;

  /**
   * Values of one `kind` for the joints of `group`, in the registry's
   * order. False with an ERROR when the group is not 0..2, the state does
   * not cover the group, or an index lies outside the array of that kind.
   */
  bool extractFromJointState(const sensor_msgs::JointState& state, int group, std::vector<float>& values,
                             int kind) const;

  /**
   * Names, positions, velocities and efforts of `group` into `out` (header
   * untouched). False, `out` untouched, when any kind cannot be extracted.
   */
  bool extractFromJointState(const sensor_msgs::JointState& state, int group, sensor_msgs::JointState& out) const;

  /**
   * Writes the group's joint names into `state.name`; with `resizeAll`
   * resizes all three arrays to the group's size; with `values`, writes
   * them into the array of `kind`. A group other than 0..2, or fewer values
   * than the group has joints, is refused with an ERROR and `state` is left
   * untouched.
   */
  void copyToJointState(sensor_msgs::JointState& state, int group, const std::vector<float>* values, int kind,
                        bool resizeAll) const;

  /// Built-in values of a subclass; the base has none.
  virtual bool hasDefaults() { return false; }
  virtual std::string getDefaultPalmLink() const { return std::string(); }
  virtual std::string getDefaultEffectorLink() const { return std::string(); }
  virtual std::vector<std::string> getDefaultArmJoints() const { return std::vector<std::string>(); }
  virtual std::vector<std::string> getDefaultArmLinks() const { return std::vector<std::string>(); }
  virtual std::vector<std::string> getDefaultGripperJoints() const { return std::vector<std::string>(); }
  virtual std::vector<std::string> getDefaultGripperLinks() const { return std::vector<std::string>(); }
  virtual std::vector<float> getDefaultArmJointsInitPose() const { return std::vector<float>(); }
  virtual std::vector<float> getDefaultGripperJointsInitPose() const { return std::vector<float>(); }
  virtual std::vector<float> getDefaultArmJointsMaxVel() const { return std::vector<float>(); }
  virtual std::vector<float> getDefaultArmJointsMaxForce() const { return std::vector<float>(); }
  virtual std::vector<float> getDefaultGripperJointsMaxVel() const { return std::vector<float>(); }
  virtual std::vector<float> getDefaultGripperJointsMaxForce() const { return std::vector<float>(); }

private:
  std::vector<std::string> armJoints;
  std::vector<std::string> armLinks;
  std::vector<std::string> gripperJoints;
  std::vector<std::string> gripperLinks;
  std::string palmLink;
  std::string effectorLink;
  std::vector<float> armJointsInitPose;
  std::vector<float> gripperJointsInitPose;
  std::vector<float> armJointsMaxVel;
  std::vector<float> armJointsMaxForce;
  std::vector<float> gripperJointsMaxVel;
  std::vector<float> gripperJointsMaxForce;
  std::vector<std::string> armEffortControllerNames;
  std::vector<std::string> armVelocityControllerNames;
  std::vector<std::string> armPositionControllerNames;
  std::vector<std::string> gripperEffortControllerNames;
  std::vector<std::string> gripperVelocityControllerNames;
  std::vector<std::string> gripperPositionControllerNames;
  std::string robotNamespace;
  int loadStatus;
  bool defaultsLoaded;
};

}  // namespace limb_layout_registry

#endif  // LIMB_LAYOUT_REGISTRY_LIMB_LAYOUT_REGISTRY_H
