// Prints the time the goal pipeline (copy, joint mapping, preprocessing and
// checks) takes per trajectory point, for trajectories of nine joints of
// 10^3, 10^4 and 10^5 points, in position and in velocity mode.
#include <motion_playback/MotionPlaybackServer.h>
#include <ros/ros.h>
#include <ros_test_support/private_master.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

const int NUM_ARM = 6;
const int NUM_JOINTS = 9;

class PipelineRunner : public motion_playback::MotionPlaybackServer
{
public:
  PipelineRunner(const limb_layout_registry::LimbLayoutRegistry& arm, std::vector<float>& targetPos,
                 std::vector<float>& targetVel, std::vector<float>& currentAngles, std::vector<float>& currentVels,
                 boost::mutex& lock, bool positionMode, std::vector<float>& maxVelocities)
    : MotionPlaybackServer(arm, topic(), targetPos, targetVel, currentAngles, currentVels, lock, positionMode,
                           maxVelocities, -1, 0.01, true, false, 0.02)
  {
  }

  /// What the goal callback does with a goal's trajectory before it accepts it.
  bool run(const trajectory_msgs::JointTrajectory& goal)
  {
    trajectory_msgs::JointTrajectory traj = goal;
    std::vector<int> idx;
    int group;
    Result refusal;
    return prepareGoal(traj, idx, group, refusal);
  }

private:
  static std::string& topic()
  {
    static std::string name = "goal_pipeline_benchmark";
    return name;
  }
};

limb_layout_registry::LimbLayoutRegistry benchmarkArm(std::vector<std::string>& names)
{
  std::vector<std::string> arm, fingers;
  for (int i = 0; i < NUM_JOINTS; ++i)
    (i < NUM_ARM ? arm : fingers).push_back("joint_" + std::to_string(i));
  limb_layout_registry::LimbLayoutRegistry registry("", false);
  registry.setValues("palm", "palm", arm, arm, fingers, fingers, std::vector<float>(arm.size(), 0),
                     std::vector<float>(fingers.size(), 0));
  registry.getJointNames(names, true, "");
  return registry;
}

// Every joint sweeps slowly back and forth, starting at 0, well within its maximum velocity.
trajectory_msgs::JointTrajectory sweep(const std::vector<std::string>& names, size_t numPoints)
{
  trajectory_msgs::JointTrajectory traj;
  traj.joint_names = names;
  traj.points.resize(numPoints);
  const double dt = 0.01;
  for (size_t i = 0; i < numPoints; ++i)
  {
    trajectory_msgs::JointTrajectoryPoint& p = traj.points[i];
    p.time_from_start = ros::Duration(i * dt);
    for (int j = 0; j < NUM_JOINTS; ++j)
    {
      p.positions.push_back(0.5 * std::sin(0.2 * i * dt + 0.1 * j) - 0.5 * std::sin(0.1 * j));
      p.velocities.push_back(0.1 * std::cos(0.2 * i * dt + 0.1 * j));
    }
  }
  return traj;
}

/// False when the pipeline rejects the trajectory.
bool measure(PipelineRunner& runner, const trajectory_msgs::JointTrajectory& traj, int repetitions,
             double& nanosecondsPerPoint)
{
  typedef std::chrono::steady_clock Clock;
  const Clock::time_point start = Clock::now();
  for (int r = 0; r < repetitions; ++r)
    if (!runner.run(traj))
      return false;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  nanosecondsPerPoint = seconds * 1e9 / (static_cast<double>(repetitions) * traj.points.size());
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  // The server's node handle needs a master; a private one leaves any running master alone.
  ros_test_support::PrivateMaster master;
  ros::init(argc, argv, "goal_pipeline_benchmark", ros::init_options::NoRosout | ros::init_options::AnonymousName);
  // The pipeline's own INFO lines are not what is measured.
  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Warn))
    ros::console::notifyLoggerLevelsChanged();

  std::vector<std::string> names;
  const limb_layout_registry::LimbLayoutRegistry arm = benchmarkArm(names);
  std::vector<float> targetPos(NUM_JOINTS, 0), targetVel(NUM_JOINTS, 0), currentAngles(NUM_JOINTS, 0),
      currentVels(NUM_JOINTS, 0), maxVelocities(NUM_JOINTS, 1.0);
  boost::mutex lock;

  std::printf("goal pipeline, %d joints: time per trajectory point\n", NUM_JOINTS);
  std::printf("%-9s %8s %12s %22s\n", "mode", "points", "ns/point", "ratio to 1000 points");
  for (const bool positionMode : { true, false })
  {
    PipelineRunner runner(arm, targetPos, targetVel, currentAngles, currentVels, lock, positionMode, maxVelocities);
    double base = 0;
    for (const size_t numPoints : { 1000, 10000, 100000 })
    {
      const trajectory_msgs::JointTrajectory traj = sweep(names, numPoints);
      const int repetitions = static_cast<int>(std::max<size_t>(3, 2000000 / numPoints));
      double ns;
      if (!measure(runner, traj, 1, ns) || !measure(runner, traj, repetitions, ns))
      {
        std::fprintf(stderr, "the benchmark trajectory was rejected\n");
        return 1;
      }
      if (base == 0)
        base = ns;
      std::printf("%-9s %8zu %12.1f %22.2f\n", positionMode ? "position" : "velocity", numPoints, ns, ns / base);
    }
  }
  ros::shutdown();
  return 0;
}
