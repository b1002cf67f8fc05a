/*
 * Reads a robot arm's layout from the ROS parameter server and answers queries about it by joint
 * name or in JointState order. Loading fills the name, limit and controller lists; the later
 * lookups turn a joint name into an index and use that index in the parallel lists, so all lists
 * of one group must share one order. Joint-state operations map the registry's order, arm first
 * and then gripper, onto whatever order a message uses. Lookups by index check the list length
 * first, because nothing forces the lists to be equally long. Problems are reported through return
 * values and ROS log messages.
 */
#include "limb_layout_registry/LimbLayoutRegistry.h"

#include <ros/names.h>
#include <ros/ros.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace limb_layout_registry
{

namespace
{

void logElements(const std::vector<std::string>& values)
{
  for (size_t i = 0; i < values.size(); ++i)
    ROS_INFO_STREAM("idx " << i << ": " << values[i]);
}

void logElements(const std::vector<float>& values)
{
  for (size_t i = 0; i < values.size(); ++i)
    ROS_INFO_STREAM("idx " << i << ": " << values[i]);
}

// Reads one list key into `member`; an absent or mistyped key leaves it as it was.
template <typename T>
bool readList(const ros::NodeHandle& nh, const std::string& key, std::vector<T>& member, bool verbose)
{
  if (verbose)
    ROS_INFO_STREAM("Reading " << key << ":");
  // Reading into a local keeps the member intact when getParam fails. A list that is read
  // successfully but is empty does replace the member, and then counts as missing through the
  // return value. Because the result depends on the member and not on the read, a value left by an
  // earlier load or a setter also counts as present.
  std::vector<T> read;
  if (nh.getParam(key, read))
    member = read;
  if (verbose)
    logElements(member);
  return !member.empty();
}

bool readString(const ros::NodeHandle& nh, const std::string& key, std::string& member)
{
  std::string read;
  if (nh.getParam(key, read))
    member = read;
  return !member.empty();
}

// Linear search that returns the first match, so a duplicated name resolves to its lowest
// position, and -1 when there is none.
int indexIn(const std::vector<std::string>& names, const std::string& name)
{
  const std::vector<std::string>::const_iterator it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Positions of the first occurrence of each of `joints` in `names`; false at the first one missing.
bool indicesOf(const std::vector<std::string>& joints, const std::vector<std::string>& names, std::vector<int>& found)
{
  // An empty joint list passes the loop without a failure and counts as complete. On failure
  // `found` holds only the joints before the missing one, so callers must not use it then.
  found.clear();
  for (const std::string& joint : joints)
  {
    const int index = indexIn(names, joint);
    if (index < 0)
      return false;
    found.push_back(index);
  }
  return true;
}

}  // namespace

LimbLayoutRegistry::LimbLayoutRegistry(const std::string& robotNamespace, bool readParams)
  : robotNamespace(robotNamespace), loadStatus(-1), defaultsLoaded(false)
{
  if (readParams)
    loadParameters(true, false);
}

// Every key is read on each call, even after one is missing, so a single run reports all gaps and
// later calls can fill what earlier ones could not.
int LimbLayoutRegistry::loadParameters(bool printErrors, bool verbose)
{
  std::string invalidReason;
  // The NodeHandle constructor throws on an invalid name. Checking first turns that into status
  // -1, with all layout members left as they were.
  if (!ros::names::validate(robotNamespace, invalidReason))
  {
    ROS_ERROR_STREAM("LimbLayoutRegistry cannot read parameters: the arm components namespace '"
                     << robotNamespace << "' is not a valid ROS name (" << invalidReason << ")");
    loadStatus = -1;
    return loadStatus;
  }
  ros::NodeHandle nh(robotNamespace);
  ROS_INFO_STREAM("LimbLayoutRegistry reading parameters from namespace: " << nh.getNamespace());

  int missing = 0;
  int required = 0;
  bool allControllers = true;
  bool namesValid = true;

  // The read itself happens while the first argument is evaluated, so this only counts. Counting
  // required keys along with missing ones lets the status test work without a fixed total when a
  // key is added.
  const auto requiredKey = [&](bool present, const std::string& key, const char* kindText) {
    if (!present)
    {
      ++missing;
      if (printErrors)
        ROS_ERROR_STREAM("Parameter " << key << " should be specified" << kindText);
    }
    ++required;
  };
  // Controller names are parts of the gain keys, so each must be a valid ROS name.
  const auto controllerKey = [&](const std::string& key, std::vector<std::string>& member) {
    if (!readList(nh, key, member, verbose))
    {
      ROS_INFO_STREAM("INFO: Parameter " << key << " has not been specified");
      allControllers = false;
    }
    // The check covers whatever the member now holds, including names kept from
    // setControllerNames() or an earlier load when the key is absent.
    for (const std::string& name : member)
    {
      std::string reason;
      if (!ros::names::validate(name, reason))
      {
        ROS_ERROR_STREAM("Parameter " << key << " holds the controller name '" << name
                                      << "', which is not a valid ROS name (" << reason << ")");
        namesValid = false;
      }
    }
  };
  // Gripper lists other than the controller names are optional: an absent one is logged but does
  // not lower the status.
  const auto gripperKey = [&](bool present, const std::string& key) {
    if (!present)
      ROS_WARN_STREAM("Parameter " << key << " has not been specified");
  };
  const char* asArray = " as an array";

  requiredKey(readString(nh, "palm_link", palmLink), "palm_link", "");
  if (verbose)
    ROS_INFO_STREAM("Palm link: " << palmLink);

  // The fallback applies only while the member is empty, so a link set earlier by setValues() or a
  // previous load takes precedence over palm_link. It must follow the palm_link read, since it
  // copies that result. A missing effector_link is not counted as missing.
  if (!readString(nh, "effector_link", effectorLink))
  {
    ROS_INFO("INFO: effector_link not specified, defaulting to same as palm_link");
    effectorLink = palmLink;
  }
  if (verbose)
    ROS_INFO_STREAM("Effector link: " << effectorLink);

  requiredKey(readList(nh, "arm_joints", armJoints, verbose), "arm_joints", asArray);
  requiredKey(readList(nh, "arm_joint_init", armJointsInitPose, verbose), "arm_joint_init", asArray);
  requiredKey(readList(nh, "arm_joint_max_vel", armJointsMaxVel, verbose), "arm_joint_max_vel", asArray);
  requiredKey(readList(nh, "arm_joint_max_force", armJointsMaxForce, verbose), "arm_joint_max_force", asArray);
  requiredKey(readList(nh, "arm_links", armLinks, verbose), "arm_links", asArray);

  controllerKey("arm_position_controller_names", armPositionControllerNames);
  controllerKey("arm_velocity_controller_names", armVelocityControllerNames);
  controllerKey("arm_effort_controller_names", armEffortControllerNames);

  gripperKey(readList(nh, "gripper_joints", gripperJoints, verbose), "gripper_joints");
  gripperKey(readList(nh, "gripper_joint_init", gripperJointsInitPose, verbose), "gripper_joint_init");
  gripperKey(readList(nh, "gripper_joint_max_vel", gripperJointsMaxVel, verbose), "gripper_joint_max_vel");
  gripperKey(readList(nh, "gripper_joint_max_force", gripperJointsMaxForce, verbose), "gripper_joint_max_force");
  gripperKey(readList(nh, "gripper_links", gripperLinks, verbose), "gripper_links");

  // These lists count towards the same flag as the arm's, so an arm without gripper controller
  // names reaches status 1 at most.
  controllerKey("gripper_position_controller_names", gripperPositionControllerNames);
  controllerKey("gripper_velocity_controller_names", gripperVelocityControllerNames);
  controllerKey("gripper_effort_controller_names", gripperEffortControllerNames);

  // With six required keys, two missing give 0 and six missing give -1. An invalid controller name
  // forces -1 even when every key is present, so a caller waiting for status 0 or more keeps
  // waiting until the name is corrected.
  if (missing == required || !namesValid)
    loadStatus = -1;
  else if (missing == 0)
    loadStatus = allControllers ? 2 : 1;
  else
    loadStatus = 0;
  return loadStatus;
}

// The wait is counted in steps slept, not in measured time, so the duration of the loads comes on
// top. With maxWait 1 and step 0.5 it tries at 0 and 0.5, sleeps once more and returns false
// without a third try. A maxWait of 0 or less returns false without any try.
bool LimbLayoutRegistry::waitToLoadParameters(int minStatus, float maxWait, float step)
{
  float elapsed = 0;
  while (maxWait > elapsed)
  {
    if (loadParameters(false, false) >= minStatus)
      return true;
    ROS_INFO("LimbLayoutRegistry: wait for ROS parameters to be loaded....");
    // Wall time: a simulator loading its plugins has not started its clock yet.
    ros::WallDuration(step).sleep();
    elapsed += step;
  }
  return false;
}

bool LimbLayoutRegistry::loadDefaults()
{
  // The getters below are virtual and the base versions return empty values, so this test keeps a
  // class without defaults from wiping its layout.
  if (!hasDefaults())
    return false;
  palmLink = getDefaultPalmLink();
  effectorLink = getDefaultEffectorLink();
  armJoints = getDefaultArmJoints();
  armLinks = getDefaultArmLinks();
  armJointsInitPose = getDefaultArmJointsInitPose();
  gripperJoints = getDefaultGripperJoints();
  gripperLinks = getDefaultGripperLinks();
  gripperJointsInitPose = getDefaultGripperJointsInitPose();
  defaultsLoaded = true;
  return true;
}

// Limits and controller names stay as they are and are still looked up by joint index. New joint
// lists must therefore keep the order those lists were written for, or a joint gets another
// joint's limits and gains.
void LimbLayoutRegistry::setValues(const std::string& palmLink, const std::string& effectorLink,
                                   const std::vector<std::string>& armJoints, const std::vector<std::string>& armLinks,
                                   const std::vector<std::string>& gripperJoints,
                                   const std::vector<std::string>& gripperLinks,
                                   const std::vector<float>& armJointsInitPose,
                                   const std::vector<float>& gripperJointsInitPose)
{
  this->palmLink = palmLink;
  this->effectorLink = effectorLink;
  this->armJoints = armJoints;
  this->armLinks = armLinks;
  this->gripperJoints = gripperJoints;
  this->gripperLinks = gripperLinks;
  this->armJointsInitPose = armJointsInitPose;
  this->gripperJointsInitPose = gripperJointsInitPose;
}

void LimbLayoutRegistry::setControllerNames(const std::vector<std::string>& names, bool arm, int kind)
{
  // The position in this table is the `kind` code, so the order of the rows is part of the
  // interface. The names are not checked here; ReadPIDValues() validates the full key when a name
  // is used.
  std::vector<std::string>* lists[3] = {
    arm ? &armEffortControllerNames : &gripperEffortControllerNames,
    arm ? &armVelocityControllerNames : &gripperVelocityControllerNames,
    arm ? &armPositionControllerNames : &gripperPositionControllerNames,
  };
  if (kind >= 0 && kind < 3)
    *lists[kind] = names;
}

int LimbLayoutRegistry::numArmJoints() const
{
  return static_cast<int>(armJoints.size());
}

int LimbLayoutRegistry::numGripperJoints() const
{
  return static_cast<int>(gripperJoints.size());
}

void LimbLayoutRegistry::getJointNames(std::vector<std::string>& names, bool withGripper,
                                       const std::string& prefix) const
{
  // Existing elements end up between the two groups: with arm joints a1, a2 and gripper joint g1,
  // a list holding x becomes a1, a2, x, g1.
  names.insert(names.begin(), armJoints.begin(), armJoints.end());
  if (withGripper)
    names.insert(names.end(), gripperJoints.begin(), gripperJoints.end());
  if (prefix.empty())
    return;
  for (std::string& name : names)
    name = prefix + name;
}

// With arm joints a1, a2 and gripper joint g1, the names g1, a2, a1 give idx 2, 1, 0 and code 0.
// The names a2, a1 give 1, 0, -1 and code 1. A group without joints counts as complete, so an arm
// with no gripper joints gets code 0 once its own joints are covered.
int LimbLayoutRegistry::getJointIndices(const std::vector<std::string>& names, std::vector<int>& idx) const
{
  idx.clear();
  std::vector<int> armIdx;
  std::vector<int> gripperIdx;
  const bool armComplete = indicesOf(armJoints, names, armIdx);
  const bool gripperComplete = indicesOf(gripperJoints, names, gripperIdx);
  if (!armComplete && !gripperComplete)
    return -1;

  // An incomplete group is padded with -1 rather than left out, so that the gripper block starts
  // at numArmJoints() in every case. The three-argument form and extractFromJointState() rely on
  // that offset.
  if (armComplete)
    idx = armIdx;
  else
    idx.assign(armJoints.size(), -1);
  if (gripperComplete)
    idx.insert(idx.end(), gripperIdx.begin(), gripperIdx.end());
  else
    idx.insert(idx.end(), gripperJoints.size(), -1);

  if (!gripperComplete)
    return 1;
  if (!armComplete)
    return 2;
  return 0;
}

bool LimbLayoutRegistry::getJointIndices(const std::vector<std::string>& names, std::vector<int>& idx,
                                         int mode) const
{
  if (mode < 0 || mode > 2)
  {
    ROS_ERROR("Consistency: getJointIndices() must be called with mode 0, 1 or 2");
    return false;
  }
  // Working on a local list keeps the caller's `idx` unchanged on every false return.
  std::vector<int> all;
  const int code = getJointIndices(names, all);
  if (code == -1)
    return false;
  if (mode == 0)
  {
    // Codes 1 and 2 also succeed here, so the caller must expect -1 entries for the group that is
    // not covered.
    idx = all;
    return true;
  }
  // Only a complete group can be served on its own.
  if (code != 0 && code != mode)
    return false;
  // Valid even when the gripper is missing or empty, because `all` has numTotalJoints() entries
  // after any code but -1.
  const std::vector<int>::iterator gripperBegin = all.begin() + numArmJoints();
  if (mode == 1)
    idx.assign(all.begin(), gripperBegin);
  else
    idx.assign(gripperBegin, all.end());
  return true;
}

bool LimbLayoutRegistry::isGripper(const std::string& joint) const
{
  return gripperJointNumber(joint) >= 0;
}

int LimbLayoutRegistry::armJointNumber(const std::string& joint) const
{
  return indexIn(armJoints, joint);
}

int LimbLayoutRegistry::gripperJointNumber(const std::string& joint) const
{
  return indexIn(gripperJoints, joint);
}

// p, i and d are written only at the very end, after every check has passed, so each early return
// leaves all three as the caller set them.
void LimbLayoutRegistry::ReadPIDValues(const std::string& controller, float& p, float& i, float& d) const
{
  ros::NodeHandle nh;
  const std::string key = robotNamespace + "/" + controller + "/" + "pid";
  std::string invalidReason;
  // getParam throws on an invalid name. The whole key is checked, which also covers controller
  // names that came in through setControllerNames().
  if (!ros::names::validate(key, invalidReason))
  {
    ROS_ERROR_STREAM("LimbLayoutRegistry cannot read the gains of controller '"
                     << controller << "': '" << key << "' is not a valid ROS name (" << invalidReason
                     << "). Keeping default values.");
    return;
  }
  std::map<std::string, float> gains;
  if (!nh.getParam(key, gains))
  {
    ROS_WARN_STREAM(controller << " was not on parameter server. Keeping default values.");
    return;
  }
  // A gain that is no finite float (.nan, inf, or beyond float range) would
  // turn every error into a non-finite command for the joint.
  for (const auto& entry : gains)
    if (!std::isfinite(entry.second))
    {
      ROS_ERROR_STREAM("LimbLayoutRegistry refuses the gains of controller '"
                       << controller << "': " << key << "/" << entry.first << " is not a finite number ("
                       << entry.second << "). Keeping default values.");
      return;
    }
  // Uses find() so that an absent entry reads as 0 without being added to the map. A map holding
  // only p therefore sets i and d to 0 instead of keeping the caller's values.
  const auto gain = [&gains](const char* name) {
    const std::map<std::string, float>::const_iterator it = gains.find(name);
    return it == gains.end() ? 0.0f : it->second;
  };
  p = gain("p");
  i = gain("i");
  d = gain("d");
}

namespace
{

// Shared body of the position and velocity gain lookups.
bool readGains(const LimbLayoutRegistry& registry, const std::string& joint,
               const std::vector<std::string>& armControllers, const std::vector<std::string>& gripperControllers,
               const char* controllerKind, float& p, float& i, float& d)
{
  // The arm is searched first, so a name present in both groups is treated as an arm joint. The
  // controller lists are passed in by the member functions because they are private to the class.
  const std::vector<std::string>* controllers = nullptr;
  int k = registry.armJointNumber(joint);
  if (k >= 0)
  {
    controllers = &armControllers;
  }
  else
  {
    k = registry.gripperJointNumber(joint);
    if (k < 0)
    {
      ROS_ERROR_STREAM("LimbLayoutRegistry does not maintain joint name '" << joint << "'");
      return false;
    }
    controllers = &gripperControllers;
  }
  // Controller lists are loaded independently of the joint lists and may be shorter or empty, so a
  // known joint can still lack a controller.
  if (static_cast<size_t>(k) >= controllers->size())
  {
    ROS_ERROR_STREAM("LimbLayoutRegistry does have the name for " << controllerKind << " controller '" << joint << "'");
    return false;
  }
  registry.ReadPIDValues((*controllers)[k], p, i, d);
  return true;
}

}  // namespace

bool LimbLayoutRegistry::GetPosGains(const std::string& joint, float& p, float& i, float& d) const
{
  return readGains(*this, joint, armPositionControllerNames, gripperPositionControllerNames, "position", p, i, d);
}

bool LimbLayoutRegistry::GetVelGains(const std::string& joint, float& p, float& i, float& d) const
{
  return readGains(*this, joint, armVelocityControllerNames, gripperVelocityControllerNames, "velocity", p, i, d);
}

bool LimbLayoutRegistry::GetMaxVals(const std::string& joint, float& maxForce, float& maxVel) const
{
  // Starts with the arm lists and switches to the gripper lists only when the joint is not an arm
  // joint.
  const std::vector<float>* velocities = &armJointsMaxVel;
  const std::vector<float>* forces = &armJointsMaxForce;
  int k = armJointNumber(joint);
  const bool arm = k >= 0;
  if (!arm)
  {
    k = gripperJointNumber(joint);
    if (k < 0)
    {
      ROS_ERROR_STREAM("LimbLayoutRegistry does not maintain joint name '" << joint << "'");
      return false;
    }
    velocities = &gripperJointsMaxVel;
    forces = &gripperJointsMaxForce;
  }
  const size_t index = static_cast<size_t>(k);
  // Both lists must reach the index. For joint index 2 with three velocities but two forces, both
  // outputs become 0, and the velocity that does exist is not used.
  if (index < velocities->size() && index < forces->size())
  {
    maxVel = (*velocities)[index];
    maxForce = (*forces)[index];
    return true;
  }
  std::ostringstream text;
  text << "LimbLayoutRegistry does not have all max values for '" << joint << "'. Will use 0 instead";
  if (arm)
    ROS_WARN_STREAM(text.str());
  else
    ROS_ERROR_STREAM(text.str());
  maxVel = 0;
  maxForce = 0;
  return true;
}

bool LimbLayoutRegistry::extractFromJointState(const sensor_msgs::JointState& state, int group,
                                               std::vector<float>& values, int kind) const
{
  if (group < 0 || group > 2)
  {
    ROS_ERROR("Consistency: mode has to be in the range 0..2");
    return false;
  }
  std::vector<int> idx;
  const int code = getJointIndices(state.name, idx);
  if (code == -1)
  {
    ROS_ERROR("Could not obtain indices of the arm joints in joint state");
    return false;
  }
  // Code 0 serves any group, while 1 and 2 serve only the group of the same number. Past this test
  // no index in the requested range is -1, which the cast to size_t below depends on.
  if (code != 0 && code != group)
  {
    ROS_ERROR_STREAM("Joint state does not contain the information requested with mode "
                     << group << " (return code was " << code << ")");
    return false;
  }

  // Range within the registry's order: with 6 arm and 2 gripper joints, group 0 covers 0 to 7,
  // group 1 covers 0 to 5 and group 2 covers 6 to 7.
  const int begin = group == 2 ? numArmJoints() : 0;
  const int end = group == 1 ? numArmJoints() : numTotalJoints();
  const std::vector<double>* source = nullptr;
  const char* kindName = "";
  switch (kind)
  {
    case 0:
      break;
    case 1:
      source = &state.velocity;
      kindName = "velocity";
      break;
    case 2:
      source = &state.effort;
      kindName = "effort";
      break;
    default:
      break;
  }

  // Cleared only after the group checks, so earlier failures leave `values` alone. A failure
  // inside the loop leaves the entries read so far, so use the list only when the result is true.
  values.clear();
  for (int i = begin; i < end; ++i)
  {
    const size_t index = static_cast<size_t>(idx[i]);
    if (index >= state.position.size())
    {
      ROS_ERROR_STREAM("Inconsistency: JointState position vector was not of same size as names: "
                       << state.position.size() << " idx=" << idx[i] << " i = " << i);
      return false;
    }
    if (kind == 0)
    {
      values.push_back(static_cast<float>(state.position[index]));
    }
    else if (source)
    {
      // Many joint states carry positions only: refuse rather than read past the end.
      if (index >= source->size())
      {
        ROS_ERROR_STREAM("Inconsistency: JointState " << kindName << " vector was not of same size as names: "
                                                      << source->size() << " idx=" << idx[i] << " i = " << i);
        return false;
      }
      values.push_back(static_cast<float>((*source)[index]));
    }
  }
  return true;
}

bool LimbLayoutRegistry::extractFromJointState(const sensor_msgs::JointState& state, int group,
                                               sensor_msgs::JointState& out) const
{
  std::vector<float> positions;
  std::vector<float> velocities;
  std::vector<float> efforts;
  // All three kinds are read before the first write, which is what keeps `out` unchanged on
  // failure. A state that carries positions only is refused here for a group that has joints. An
  // invalid group also stops here, and the lists have the group's size, so the copies below are
  // not refused.
  if (!extractFromJointState(state, group, positions, 0) || !extractFromJointState(state, group, velocities, 1) ||
      !extractFromJointState(state, group, efforts, 2))
    return false;
  copyToJointState(out, group, &positions, 0, false);
  copyToJointState(out, group, &velocities, 1, false);
  copyToJointState(out, group, &efforts, 2, false);
  return true;
}

void LimbLayoutRegistry::copyToJointState(sensor_msgs::JointState& state, int group, const std::vector<float>* values,
                                          int kind, bool resizeAll) const
{
  if (group < 0 || group > 2)
  {
    ROS_ERROR_STREAM("Consistency: copyToJointState() must be called with group 0, 1 or 2, not " << group);
    return;
  }
  std::vector<std::string> names;
  if (group == 0)
    getJointNames(names, true, "");
  else
    names = group == 1 ? armJoints : gripperJoints;
  const size_t n = names.size();
  // Must come before the first write to `state`, so that a refused call changes nothing. Surplus
  // values are accepted and ignored.
  if (values && values->size() < n)
  {
    ROS_ERROR_STREAM("Consistency: copyToJointState() got " << values->size() << " values for " << n << " joints");
    return;
  }

  state.name = names;
  if (resizeAll)
  {
    // resize() fills only added elements with 0; entries already present keep their old values,
    // which may belong to other joints if the names changed.
    state.position.resize(n, 0);
    state.velocity.resize(n, 0);
    state.effort.resize(n, 0);
  }
  if (!values)
    return;
  std::vector<double>* target = nullptr;
  switch (kind)
  {
    case 0:
      target = &state.position;
      break;
    case 1:
      target = &state.velocity;
      break;
    case 2:
      target = &state.effort;
      break;
    default:
      return;
  }
  // The target array is sized here even without `resizeAll`, so the writes below stay in range.
  // The other two arrays then keep their former length.
  target->resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    (*target)[i] = (*values)[i];
}

}  // namespace limb_layout_registry
