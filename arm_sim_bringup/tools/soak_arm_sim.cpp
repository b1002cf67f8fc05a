// soak_arm_sim: runs the system as the arm launch file starts it (on a
// master of its own) and drives it for a given time with random valid requests:
// trajectory goals, cancelled goals, joint commands, object lookups, map
// requests and spawns. Every 10 s it prints what was done, the failures,
// and the simulator's resident memory and thread count.
//
//   soak_arm_sim [--minutes M] [--seed S]      (default: 20 minutes)
//
// A failure is a request that gets no answer in time, an answer that a
// healthy simulator would not give, a clock that stops, or a simulator
// that dies. Goals that end aborted are counted apart: they depend on how
// well the arm follows, not on whether the simulator stays up.
#include <signal.h>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <gazebo_msgs/SpawnModel.h>
#include <nav_msgs/GetMap.h>
#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>
#include <xmlrpcpp/XmlRpc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ros/network.h>
#include <ros_test_support/launched_system.h>
#include <ros_test_support/private_master.h>

namespace
{

const char* const kAction = "/jaco/joint_trajectory_action";
const char* const kJointStates = "/jaco/joint_state";
const char* const kJointCommands = "/jaco/joint_control";
const char* const kLookup = "/sim_world_reporters/world/request_object";
const char* const kMap = "/dynamic_map";
const char* const kSpawn = "/gazebo/spawn_sdf_model";
// Each name here must exist in the launched world: lookup() expects success for them and counts
// any other answer as a failure.
const std::vector<std::string> kWorldModels = {"table", "box", "sphere", "cylinder", "floor_block"};

using TrajectoryClient = actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction>;

/// VmRSS (kB) and Threads of a process, from /proc.
std::pair<long, long> memoryAndThreads(int pid)
{
  // For a process that is gone, or a pid of -1, the file does not open, the loop is skipped and
  // both values stay -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = -1, threads = -1;
  std::string key;
  while (status >> key)
  {
    if (key == "VmRSS:")
      status >> rss;
    else if (key == "Threads:")
      status >> threads;
    // Drops the rest of the line, so that the next word read is again a key. From "VmRSS: 2048 kB"
    // the number is taken and " kB" is discarded here.
    status.ignore(1 << 16, '\n');
  }
  return {rss, threads};
}

/// The process id of a ROS node, asked through its own API.
int nodePid(const std::string& node)
{
  // Works in two steps: the master gives the URI of the node's own XML-RPC server, then that
  // server is asked for its pid. Any step that fails gives -1, which main() treats as a simulator
  // that is not running.
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  args[1] = node;
  // The last argument keeps the call from waiting for a master that does not answer.
  if (!ros::master::execute("lookupNode", args, result, payload, false))
    return -1;
  std::string host;
  uint32_t port = 0;
  if (!ros::network::splitURI(static_cast<std::string>(payload), host, port))
    return -1;
  XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue request, response;
  request[0] = ros::this_node::getName();
  // A reply of the ROS node API is a triple of status code, message and value, so the pid is at
  // index 2 and a shorter reply is refused.
  if (!client.execute("getPid", request, response) || response.size() < 3)
    return -1;
  return static_cast<int>(response[2]);
}

// Issues the random requests and keeps the tally. Three kinds of thread meet here: the spinner's
// threads deliver joint states and clock, the requests thread runs step(), and the main thread
// reads summary(), simTime() and failures() and may call failure(). State and counts each have a
// mutex and the simulated time is atomic; the random generator and the spawn bookkeeping have no
// lock, because step() alone uses them.
class Soak
{
public:
  // The second argument gives the action client a thread of its own for its callbacks. A seed
  // fixes the stream of random numbers but not the exact run, since spawn() draws from it only
  // when its wall-clock interval has passed.
  explicit Soak(unsigned int seed) : random_(seed), trajectory_(kAction, true) {}

  // Needs a spinner that is already running, as the wait below only sleeps and never serves
  // callbacks. Must return true before step() is used.
  bool connect()
  {
    states_ = node_.subscribe<sensor_msgs::JointState>(kJointStates, 10, &Soak::onJointState, this);
    clock_ = node_.subscribe<rosgraph_msgs::Clock>("/clock", 10, [this](const rosgraph_msgs::Clock::ConstPtr& c) {
      simTime_ = c->clock.toSec();
    });
    commands_ = node_.advertise<sensor_msgs::JointState>(kJointCommands, 10);
    std::vector<std::string> names;
    std::vector<double> positions;
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(60.0);
    while (!armNow(names, positions) && ros::WallTime::now() < deadline)
      ros::WallDuration(0.05).sleep();
    // The joints are tested again because the loop may have ended on its deadline. The waits run
    // one after another and the first that fails skips the rest.
    return armNow(names, positions) && ros::service::waitForService(kSpawn, ros::Duration(60.0)) &&
           trajectory_.waitForServer(ros::Duration(60.0)) && ros::service::waitForService(kLookup, ros::Duration(30.0)) &&
           ros::service::waitForService(kMap, ros::Duration(30.0));
  }

  /// One random request.
  void step()
  {
    // Both bounds are included, so there are ten equally likely values: 20% plain goals, 10%
    // cancelled goals, 20% joint commands, 20% lookups, 10% maps and, for 8 and 9, 20% spawn
    // attempts.
    switch (std::uniform_int_distribution<int>(0, 9)(random_))
    {
      case 0:
      case 1:
        goal(false);
        break;
      case 2:
        goal(true);
        break;
      case 3:
      case 4:
        command();
        break;
      case 5:
      case 6:
        lookup();
        break;
      case 7:
        map();
        break;
      default:
        spawn();
        break;
    }
  }

  std::string summary()
  {
    std::lock_guard<std::mutex> lock(countsMutex_);
    std::ostringstream out;
    // The map is ordered by name, which keeps the columns in the same order in each report; a kind
    // not yet counted is left out.
    for (const auto& count : counts_)
      out << count.first << " " << count.second << ", ";
    // Reads the field directly, since failures() would lock the same non-recursive mutex again and
    // hang.
    out << "failures " << failures_;
    return out.str();
  }

  // Prints and counts in one place, and returns void so that a request can end with "return
  // failure(...)". Called from the requests thread and from main().
  void failure(const std::string& what)
  {
    std::cerr << "FAILURE at sim time " << simTime_.load() << " s: " << what << std::endl;
    std::lock_guard<std::mutex> lock(countsMutex_);
    ++failures_;
  }

  double simTime() const { return simTime_; }
  unsigned long failures()
  {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return failures_;
  }

private:
  void count(const std::string& what)
  {
    std::lock_guard<std::mutex> lock(countsMutex_);
    ++counts_[what];
  }

  void onJointState(const sensor_msgs::JointState::ConstPtr& state)
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The whole message is copied under the lock, so armNow() cannot pair the names of one message
    // with the positions of another.
    state_ = *state;
  }

  /// The six arm joints and where they are now; false before the first state.
  bool armNow(std::vector<std::string>& names, std::vector<double>& positions)
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Cleared first, so repeated calls in connect() do not pile up entries.
    names.clear();
    positions.clear();
    // Selects by name: "jaco_arm_0_joint" contains "_arm_" and is taken, "jaco_finger_joint_0" is
    // not. The two output vectors stay parallel.
    for (size_t i = 0; i < state_.name.size() && i < state_.position.size(); ++i)
      if (state_.name[i].find("_arm_") != std::string::npos)
      {
        names.push_back(state_.name[i]);
        positions.push_back(state_.position[i]);
      }
    // Any count other than six is refused, which also covers a message that lists only some of the
    // arm's joints.
    return names.size() == 6;
  }

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

  // Sends a two-point trajectory from the current pose and blocks until it is done or 60 s have
  // passed, so this class never has two goals open at once.
  void goal(bool cancel)
  {
    control_msgs::FollowJointTrajectoryGoal goal;
    std::vector<double> now;
    if (!armNow(goal.trajectory.joint_names, now))
      return failure("no joint states on " + std::string(kJointStates));
    trajectory_msgs::JointTrajectoryPoint start, end;
    // The first point is the pose the arm has now, at time 0, so the trajectory begins without a
    // jump. The end lies at most 0.15 away per joint and at least 0.5 s later, which bounds the
    // mean joint speed at 0.15 / 0.5 = 0.3 per second.
    start.positions = now;
    end.positions = now;
    for (double& q : end.positions)
      q += uniform(-0.15, 0.15);
    start.time_from_start = ros::Duration(0.0);
    end.time_from_start = ros::Duration(uniform(0.5, 2.0));
    goal.trajectory.points = {start, end};
    trajectory_.sendGoal(goal);
    if (cancel)
    {
      // Waits less than 0.5 s of wall time, so that the cancel tends to reach a goal under way;
      // the goal may still have finished first.
      ros::WallDuration(uniform(0.05, 0.5)).sleep();
      trajectory_.cancelGoal();
    }
    // On wall time: a stopped simulated clock must not hold the soak.
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(60.0);
    while (!trajectory_.getState().isDone() && ros::WallTime::now() < deadline)
      ros::WallDuration(0.01).sleep();
    if (!trajectory_.getState().isDone())
    {
      // Withdraws the overdue goal, so that it is not left open while the next request is made.
      trajectory_.cancelGoal();
      return failure("a trajectory goal got no result within 60 s");
    }
    const actionlib::SimpleClientGoalState state = trajectory_.getState();
    // A cancelled goal counts as a cancel whatever its final state, since it may have succeeded or
    // aborted before the cancel took effect. For the others, states such as REJECTED, PREEMPTED or
    // LOST are failures, because nobody asked for them.
    if (cancel)
      count("cancels");
    else if (state == actionlib::SimpleClientGoalState::SUCCEEDED)
      count("goals succeeded");
    else if (state == actionlib::SimpleClientGoalState::ABORTED)
      count("goals aborted");
    else
      failure("a valid trajectory goal ended " + state.toString());
  }

  // Sends only names and positions, leaving velocity and effort empty. A topic gives no reply, so
  // the count says that the command was published, not that the arm followed it.
  void command()
  {
    sensor_msgs::JointState command;
    if (!armNow(command.name, command.position))
      return failure("no joint states on " + std::string(kJointStates));
    for (double& q : command.position)
      q += uniform(-0.1, 0.1);
    commands_.publish(command);
    count("commands");
    // Paces the commands, as publishing itself returns at once.
    ros::WallDuration(0.2).sleep();
  }

  void lookup()
  {
    percept_msgs::ObjectInfo info;
    // About four lookups in five use a model of the world. The flag is also the expected answer,
    // so finding "no_such_object" is as much a failure as missing "box".
    const bool known = uniform(0, 1) < 0.8;
    info.request.name = known ? kWorldModels[random_() % kWorldModels.size()] : "no_such_object";
    info.request.get_geometry = uniform(0, 1) < 0.5;
    if (!ros::service::call(kLookup, info))
      return failure("object lookup of " + info.request.name + " was not answered");
    if (info.response.success != known)
      return failure("object lookup of " + info.request.name + " answered success " +
                     std::to_string(info.response.success));
    count("lookups");
  }

  void map()
  {
    nav_msgs::GetMap map;
    // An answered call with no cells in the map is counted as a failure too.
    if (!ros::service::call(kMap, map) || map.response.map.data.empty())
      return failure("map request was not answered with a map");
    count("maps");
  }

  void spawn()
  {
    // Off the table and away from the arm, a few at most every 10 s of wall time.
    if (ros::WallTime::now() < nextSpawn_)
      return;
    // Set before the attempt, so a failed spawn also has to wait 3 s. The field starts at zero,
    // which lets the first attempt through at once; an attempt that comes too early returns
    // uncounted and step() draws again.
    nextSpawn_ = ros::WallTime::now() + ros::WallDuration(3.0);
    const double size = uniform(0.03, 0.1);
    std::ostringstream xml;
    xml << "<sdf version='1.6'><model name='b'><link name='link'><inertial><mass>0.05</mass>"
        << "<inertia><ixx>1e-4</ixx><iyy>1e-4</iyy><izz>1e-4</izz></inertia></inertial>"
        << "<collision name='c'><geometry><box><size>" << size << " " << size << " " << size
        << "</size></box></geometry></collision></link></model></sdf>";
    gazebo_msgs::SpawnModel spawn;
    // The number goes up even when the spawn fails, so no name is used twice in a run:
    // soak_block_1, soak_block_2 and so on.
    spawn.request.model_name = "soak_block_" + std::to_string(++spawned_);
    spawn.request.model_xml = xml.str();
    spawn.request.initial_pose.position.x = uniform(-3.0, -1.5);
    spawn.request.initial_pose.position.y = uniform(-1.5, 1.5);
    spawn.request.initial_pose.position.z = uniform(0.2, 1.0);
    // A new message has an all-zero quaternion, which is no rotation; w = 1 makes it the identity.
    spawn.request.initial_pose.orientation.w = 1.0;
    if (!ros::service::call(kSpawn, spawn) || !spawn.response.success)
      return failure("spawn of " + spawn.request.model_name + ": " + spawn.response.status_message);
    count("spawns");
  }

  std::mt19937 random_;
  ros::NodeHandle node_;
  TrajectoryClient trajectory_;
  ros::Subscriber states_, clock_;
  ros::Publisher commands_;
  // Guards state_, which a spinner thread writes and armNow() reads.
  std::mutex stateMutex_;
  sensor_msgs::JointState state_;
  std::atomic<double> simTime_{0.0};
  // Guards counts_ and failures_.
  std::mutex countsMutex_;
  std::map<std::string, unsigned long> counts_;
  unsigned long failures_ = 0;
  ros::WallTime nextSpawn_;
  unsigned int spawned_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
  double minutes = 20.0;
  unsigned int seed = 1;
  // Options are read in pairs of name and value, so the loop stops before a last argument that has
  // no partner.
  for (int i = 1; i + 1 < argc; i += 2)
  {
    const std::string option = argv[i];
    if (option == "--minutes")
      minutes = std::stod(argv[i + 1]);
    else if (option == "--seed")
      seed = static_cast<unsigned int>(std::stoul(argv[i + 1]));
    else
    {
      std::cerr << "usage: soak_arm_sim [--minutes M] [--seed S]\n";
      return 1;
    }
  }

  // Declared before the launch and therefore destroyed after it, so the master outlives the nodes
  // registered with it. Both exist before ros::init and before the first node handle.
  ros_test_support::PrivateMaster master;
  ros_test_support::LaunchedSystem launch(CATKIN_DEVEL_PREFIX, "arm_sim_bringup", "arm_sim.launch");
  ros::init(argc, argv, "soak_arm_sim", ros::init_options::NoSigintHandler);
  // Must be started before connect(), which relies on these threads to receive the first joint
  // state.
  ros::AsyncSpinner spinner(2);
  spinner.start();

  Soak soak(seed);
  if (!soak.connect())
  {
    std::cerr << "the simulator did not come up:\n" << launch.output();
    return 1;
  }
  // On failure this is -1; the report loop is then never entered and the run ends as failed.
  const int simulator = nodePid("/gazebo");
  std::cout << "soak of " << minutes << " min, seed " << seed << ", simulator pid " << simulator << std::endl;

  // Requests on a thread of their own, so that the reports go on if one hangs.
  const ros::WallTime start = ros::WallTime::now();
  const ros::WallTime end = start + ros::WallDuration(minutes * 60.0);
  // Looked at only between two steps, so the join below waits for the request in progress, which
  // for a goal can take 60 s.
  std::atomic<bool> stop{false};
  std::thread requests([&] {
    while (!stop)
      soak.step();
  });
  ros::WallTime nextReport = start + ros::WallDuration(10.0);
  double lastSimTime = soak.simTime();
  // Signal 0 sends nothing and only tests whether the process can be signalled. The check for a
  // positive pid is needed because kill() with -1 addresses all processes it may signal and could
  // succeed.
  const auto simulatorRuns = [simulator] { return simulator > 0 && kill(simulator, 0) == 0; };
  // Report times are counted from the start and not from the previous report, so delays do not add
  // up. With one minute the reports fall at 10, 20, up to 60 s, which makes six.
  while (nextReport <= end && simulatorRuns())
  {
    // A report that is already late gives a negative difference, which is cut to no sleep.
    ros::WallDuration(std::max(0.0, (nextReport - ros::WallTime::now()).toSec())).sleep();
    nextReport += ros::WallDuration(10.0);
    // Also catches a clock that jumped back, not just one that stands still.
    if (soak.simTime() <= lastSimTime)
      soak.failure("the clock has not advanced in 10 s");
    lastSimTime = soak.simTime();
    const std::pair<long, long> process = memoryAndThreads(simulator);
    std::printf("%6.0f s  sim %7.1f s  RSS %7.1f MB  threads %3ld  %s\n", (ros::WallTime::now() - start).toSec(),
                soak.simTime(), process.first / 1024.0, process.second, soak.summary().c_str());
    std::fflush(stdout);
  }
  // The requests end before the launch is stopped, so that the shutdown itself is not counted as
  // failed requests.
  stop = true;
  requests.join();
  // Checked before launch.stop(), which ends the simulator on purpose. It also covers a death
  // after the last report.
  if (!simulatorRuns())
    soak.failure("the simulator has ended:\n" + launch.output());

  spinner.stop();
  const int status = launch.stop(60.0);
  std::cout << "done after " << (ros::WallTime::now() - start).toSec() << " s: " << soak.summary()
            << "; the launch ended with status " << status << std::endl;
  // Reads as (no failures and status 0) ? 0 : 1, so an unclean end of the launch fails the soak
  // even when all requests went well.
  return soak.failures() == 0 && status == 0 ? 0 : 1;
}
