#ifndef NODE_TOOLBOX_NODE_TOOLBOX_H
#define NODE_TOOLBOX_NODE_TOOLBOX_H

#include <geometry_msgs/Pose.h>
#include <geometry_msgs/PoseStamped.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/Header.h>
#include <tf/transform_listener.h>
#include <trajectory_msgs/JointTrajectory.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace node_toolbox
{

/**
 * ROS helpers: a process-wide transform listener (15 s cache, own spin
 * thread) with time-limited transform waits and pose helpers, and static
 * joint-state helpers. Logs on "ros.node_toolbox"; the transform helpers
 * log only when their print flag is set.
 *
 * Codes of the transform helpers: 0 success; -1 a frame id is empty, or the
 * transform is not available and no wait is allowed; -2 the transform did
 * not become available within the wait; -3 the transform library failed
 * during the transformation or lookup. Outputs of a failed call are left
 * unchanged.
 *
 * The later-stamp flag of the helpers that take two headers selects the
 * later of both stamps as lookup time instead of time zero (the latest
 * transform).
 */
class NodeToolbox : public tf::TransformListener
{
public:
  typedef std::shared_ptr<NodeToolbox> NodeToolboxPtr;

  /// Creates the instance unless there is one, and gives its listener 0.5 s to receive transforms.
  static void initSingleton();

  /// The instance, created (with a WARN about the start-up wait) when there is none.
  static NodeToolboxPtr Singleton();

  /// Drops the process's reference; the instance ends with the last copy handed out.
  static void destroySingleton();

  /// Whether both frames are known and `frameA` <- `frameB` can be transformed at `time`.
  bool canGetTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                       bool printError) const;
  bool canGetTransform(const std_msgs::Header& a, const std_msgs::Header& b, bool useLatestTime,
                       bool printError) const;

  /// Waits up to `maxWait` seconds for the transform between the two frames.
  bool waitForTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                        const float& maxWait, bool printError);
  bool waitForTransform(const std_msgs::Header& a, const std_msgs::Header& b, const float& maxWait,
                        bool useLatestTime, bool printError);

  /**
   * Pose of `b` relative to `a`: the position difference in a's frame (not
   * rotated into a's orientation) and the rotation from a's orientation to
   * b's.
   */
  int relativePose(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b,
                   geometry_msgs::Pose& relative, bool useLatestTime, float maxWaitTransform, bool printErrors);

  /// 1 when both poses are within `maxDist` metres and `maxAngle` radians, 0 when not, or a negative code.
  int equalPoses(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b, float maxDist,
                 float maxAngle, bool useLatestTime, float maxWaitTransform, bool printErrors);

  /// Distance and rotation angle (capped to [-PI, PI]) between both poses.
  int poseDistance(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b, float& dist,
                   float& angle, bool useLatestTime, float maxWaitTransform, bool printErrors);

  /// `pose` (at its own stamp) expressed in `toFrame`.
  int transformPose(const geometry_msgs::PoseStamped& pose, const std::string& toFrame,
                    geometry_msgs::PoseStamped& result, float maxWaitTransform, bool printErrors);

  /// The pose of `frameB` expressed in `frameA` at `time`.
  int getTransform(const std::string& frameA, const std::string& frameB, geometry_msgs::Pose& pose,
                   const ros::Time& time, float maxWaitTransform, bool printErrors);

  /// Adds the transform's position to the pose's and right-multiplies its orientation.
  static void applyTransform(const geometry_msgs::Pose& transform, geometry_msgs::Pose& pose);

  /// Index of the first entry equal to `name`, -1 when there is none.
  static int hasVal(const std::string& name, const std::vector<std::string>& names);

  /**
   * Overwrites the values of the joints both states name with those of
   * `src`, then appends the joints only `src` names. Only values present on
   * both sides are copied; an array of `dst` that is shorter than its names
   * does not grow.
   */
  static void assignJointState(const sensor_msgs::JointState& src, sensor_msgs::JointState& dst);

  /**
   * `out` becomes `a`, with the values of the joints that `b` also names
   * taken from `b` unless `keepValues`. With `strict`, a joint of `a` that
   * `b` lacks is an ERROR and false. Values missing on either side are not
   * copied.
   */
  static bool intersectJointState(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                  sensor_msgs::JointState& out, bool keepValues, bool strict);
  static bool intersectJointStates(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                   sensor_msgs::JointState& out, bool strict);

  /**
   * Compares name and position index by index over the common length of
   * the name lists; angles are not wrapped. A position missing on either
   * side counts as not equal.
   */
  static bool equalJointPositionsSimple(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                        float tolerance);

  /// 1 equal, -1 not equal, -2 a joint of `a` missing in `b`, -3 different numbers of positions.
  static int equalJointPositions(const sensor_msgs::JointState& a, const sensor_msgs::JointState& b,
                                 float tolerance);

  /// Point `idx` of the trajectory as a joint state (missing velocities and efforts become zeros).
  static bool getJointStateAt(int idx, const trajectory_msgs::JointTrajectory& trajectory,
                              sensor_msgs::JointState& state);

private:
  explicit NodeToolbox(float cacheTime);

  // Steps shared by relativePose and getTransform: empty frames, availability, wait.
  int ensureTransform(const std::string& frameA, const std::string& frameB, const ros::Time& time,
                      float maxWaitTransform, bool printErrors, const char* unavailableText,
                      const char* waitFailedText);

  static NodeToolboxPtr _singleton;
  static std::recursive_mutex slock;
};

}  // namespace node_toolbox

#endif  // NODE_TOOLBOX_NODE_TOOLBOX_H
