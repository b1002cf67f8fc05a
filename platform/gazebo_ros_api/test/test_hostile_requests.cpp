// Requests a hostile peer could send to the running simulator (sim_host with
// the ROS API plugin, as the launch file starts it): each is refused with
// its reason, nothing changes, the clock goes on and the next valid request
// is served.
#include <gtest/gtest.h>
#include <signal.h>

#include <gazebo_msgs/SetPhysicsProperties.h>
#include <gazebo_msgs/SpawnModel.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/process_scope.h>
#include <ros_test_support/temporary_file.h>
#include <ros_test_support/wait.h>

#include "default_physics.h"

namespace
{

using ros_test_support::TemporaryFile;

// The static plane gives spawned blocks something to rest on, and the name "ground" is the one
// that the row with a "::" in its model name refers to.
const char* const kWorld = R"(<?xml version="1.0"?>
<sdf version="1.7">
  <world name="hostile">
    <model name="ground">
      <static>true</static>
      <link name="link">
        <collision name="collision"><geometry><plane><normal>0 0 1</normal></plane></geometry></collision>
      </link>
    </model>
  </world>
</sdf>
)";

// Both helpers split at the last slash. Without a slash, rfind gives npos and each returns the
// whole path: npos + 1 wraps to 0 in fileNameOf.
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Read as binary, since it is used on a shared library. A file that cannot be opened gives an
// empty string, not an error.
std::string fileContent(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The arguments are pasted into the SDF as raw XML, so a row can put a bad value in one place and
// leave the rest of the model valid.
std::string block(const std::string& inertial, const std::string& geometry = "<box><size>0.1 0.1 0.1</size></box>",
                  const std::string& plugin = "")
{
  return "<sdf version='1.6'><model name='block'><link name='link'><inertial>" + inertial +
         "</inertial><collision name='c'><geometry>" + geometry + "</geometry></collision></link>" + plugin +
         "</model></sdf>";
}

// Valid values for the rows that test something else; with them a refusal cannot be put down to
// the mass or the inertia.
const std::string kMass = "<mass>0.1</mass>";
const std::string kInertia = "<inertia><ixx>1e-4</ixx><iyy>1e-4</iyy><izz>1e-4</izz></inertia>";

// Each URI gets an include element of its own, so naming the same model twice includes it twice.
// The model's own link 'l' counts as one more part.
std::string including(const std::vector<std::string>& uris)
{
  std::string includes;
  for (const std::string& uri : uris)
    includes += "<include><uri>" + uri + "</uri></include>";
  return "<sdf version='1.6'><model name='m'>" + includes + "<link name='l'/></model></sdf>";
}

std::string including(const std::string& uri) { return including(std::vector<std::string>{uri}); }

// A model of `links` links without inertia or geometry, the cheapest text for SDFormat's largest part.
std::string withLinks(int links)
{
  std::string model = "<sdf version='1.6'><model name='m'>";
  for (int i = 0; i < links; ++i)
    model += "<link name='l" + std::to_string(i) + "'/>";
  return model + "</model></sdf>";
}

// The block around the plugin is the same valid one that the follow-up spawns use, which leaves
// the plugin as the one reason to refuse.
std::string withPlugin(const std::string& filename)
{
  return block(kMass + kInertia, "<box><size>0.1 0.1 0.1</size></box>",
               "<plugin name='probe' filename='" + filename + "'/>");
}

// The reference frame stays empty, which means the world frame, so x is a world coordinate. An
// empty name is a placeholder that the row loop replaces.
gazebo_msgs::SpawnModel spawnRequest(const std::string& name, const std::string& xml, double x)
{
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  spawn.request.model_xml = xml;
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.z = 0.5;
  spawn.request.initial_pose.orientation.w = 1.0;
  return spawn;
}

// One simulator process serves all tests of the suite, while each test has its own node, clock
// subscription and spinner. Models and physics settings therefore carry over from one test to the
// next, and a test that changes settings must put the defaults back.
class HostileRequests : public ::testing::Test
{
protected:
  // The order matters: the child process gets its environment when it starts, so both search paths
  // must be set before host_ is created. The model files are written before that as well.
  static void SetUpTestCase()
  {
    // Spawned plugins are found by name here: the probe plugin, and the files the rows write
    // to the test's temporary folder.
    setenv("GAZEBO_PLUGIN_PATH",
           (directoryOf(ROS_STATE_PROBE_PLUGIN) + ":" + ros_test_support::processScope().folder).c_str(), 1);
    // Models the include rows name: one that includes itself, and FIFOs where files should be.
    models_ = new ros_test_support::TemporaryDirectory();
    models_->file("loop/model.sdf", including("model://loop"));
    // 600 links are below the limit of 1000, so this model is acceptable by itself; two includes
    // of it make 1200 and exceed the limit together.
    models_->file("six_hundred_links/model.sdf", withLinks(600));
    // The config is a regular file that names model.sdf, which is a FIFO. Opening a FIFO for
    // reading waits until a writer comes, and here none does.
    models_->file("fifo_model/model.config", "<model><name>f</name><sdf version='1.6'>model.sdf</sdf></model>");
    models_->fifo("fifo_model/model.sdf");
    models_->fifo("raw.fifo");
    setenv("GAZEBO_MODEL_PATH", models_->path().c_str(), 1);
    worldFile_ = new TemporaryFile(kWorld, ".world");
    host_ = new ros_test_support::ChildProcess({SIM_HOST_PROGRAM, "-s", GAZEBO_ROS_API_PLUGIN, worldFile_->path()});
  }

  static void TearDownTestCase()
  {
    // SIGINT asks for an orderly end, and exit status 0 within 30 s is part of what is tested: a
    // host that crashed or hangs after the requests fails here.
    host_->signal(SIGINT);
    EXPECT_EQ(host_->wait(30.0), 0) << output();
    // (Its INFO lines are complete once it has ended.) Only the valid spawn ran the probe's code.
    const std::string log = output();
    EXPECT_TRUE(ros_test_support::contains(log, "Probe loaded on probe")) << log;
    // The first and the last occurrence are at the same place when the text occurs once. Two
    // missing occurrences would also compare equal, but the check above has already shown that a
    // probe was loaded.
    EXPECT_EQ(log.find("Probe constructed"), log.rfind("Probe constructed")) << log;
    delete host_;
    delete worldFile_;
    delete models_;
    unsetenv("GAZEBO_PLUGIN_PATH");
    unsetenv("GAZEBO_MODEL_PATH");
  }

  // The host may still be starting when the first test gets here, so the wait for the service
  // allows 30 s. A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override
  {
    // The callback runs on the spinner's thread while the test thread reads time_, which is why
    // that is atomic. A short queue is enough, since just the latest time is of interest.
    clock_ = node_.subscribe<rosgraph_msgs::Clock>(
        "/clock", 10, [this](const rosgraph_msgs::Clock::ConstPtr& message) { time_ = message->clock.toSec(); });
    spinner_.start();
    ASSERT_TRUE(ros::service::waitForService("/gazebo/spawn_sdf_model", ros::Duration(30.0))) << output();
  }

  static std::string output() { return host_->standardOutput() + host_->standardError(); }

  /// The clock advances, in steps of a sane size, and the host still runs.
  void expectStepping()
  {
    // More than 0.05 s must pass, which takes about 50 steps at the default 0.001 s but a single
    // one at 0.1 s.
    const double start = time_;
    EXPECT_TRUE(ros_test_support::waitUntil([&] { return time_ > start + 0.05; }, 30.0))
        << "the clock stands at " << time_ << "\n" << output();
    // Catches an oversized time step that was taken after all: one step of 1e6 s would satisfy the
    // wait above but not this bound.
    EXPECT_LT(time_.load(), start + 100.0) << "the clock jumped";
    EXPECT_TRUE(host_->running()) << output();
  }

  // Takes the service by value, so the caller's request stays as it was and the response is filled
  // in the copy. EXPECT is used because ASSERT cannot stand in a function that returns a value;
  // after a failed call the response still has success false.
  template <typename Service>
  typename Service::Response call(const std::string& name, Service service)
  {
    EXPECT_TRUE(ros::service::call(name, service)) << output();
    return service.response;
  }

  static TemporaryFile* worldFile_;
  static ros_test_support::TemporaryDirectory* models_;
  static ros_test_support::ChildProcess* host_;
  ros::NodeHandle node_;
  ros::Subscriber clock_;
  ros::AsyncSpinner spinner_{1};
  std::atomic<double> time_{0.0};
};

TemporaryFile* HostileRequests::worldFile_ = nullptr;
ros_test_support::TemporaryDirectory* HostileRequests::models_ = nullptr;
ros_test_support::ChildProcess* HostileRequests::host_ = nullptr;

// Each row is sent once and must be refused with its reason; the clock must then go on, and a
// valid block must be accepted. A row that leaves something behind thus shows up at that row and
// not at a later one.
TEST_F(HostileRequests, SpawnedModelsOutOfRangeOrWithForeignCodeAreRefused)
{
  // Finite, so it passes the test for finite values: as a position it has to be caught by the
  // range check, whereas NaN is refused earlier with another reason.
  const double huge = 1e308;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The start of a real plugin, so it still looks like an ELF file and must be refused for its
  // missing rest. Both temporary libraries have to live until the loop is done, since the rows
  // hold just their names.
  TemporaryFile truncated(fileContent(ROS_STATE_PROBE_PLUGIN).substr(0, 4096), ".so");
  TemporaryFile text("not a library\n", ".so");

  // `reason` is a part of the expected status message, not the whole of it.
  struct Row
  {
    std::string what;
    gazebo_msgs::SpawnModel spawn;
    std::string reason;
  };
  // The order of the first ten rows is fixed: row 0 expects its own name "row_0" in the message,
  // and rows 8 and 9 are completed by index below. New rows belong after them.
  std::vector<Row> rows = {
      {"mass 0", spawnRequest("", block("<mass>0</mass>"), 0), "model row_0: link link: the mass (kg) must lie in"},
      {"zero inertia", spawnRequest("", block(kMass + "<inertia><ixx>0</ixx><iyy>0</iyy><izz>0</izz></inertia>"), 0),
       "the principal moment of inertia 0"},
      {"mass 1e308", spawnRequest("", block("<mass>1e308</mass>"), 0), "the mass (kg) must lie in"},
      {"box size -1", spawnRequest("", block(kMass + kInertia, "<box><size>-1 -1 -1</size></box>"), 0),
       "collision c: the box size x (m) must lie in [0, 2000000], got -1"},
      {"sphere radius -1", spawnRequest("", block(kMass + kInertia, "<sphere><radius>-1</radius></sphere>"), 0),
       "the sphere radius (m) must lie in [0, 2000000], got -1"},
      {"cylinder radius NaN",
       spawnRequest("", block(kMass + kInertia, "<cylinder><radius>nan</radius><length>1</length></cylinder>"), 0),
       "the cylinder radius (m) must be a finite number, got nan"},
      {"position 1e308", spawnRequest("", block(kMass + kInertia), huge), "the pose position x (m) must lie in"},
      {"position NaN", spawnRequest("", block(kMass + kInertia), nan), "initial_pose holds a value that is not finite"},
      {"orientation 1e308", spawnRequest("", block(kMass + kInertia), 0),
       "initial_pose.orientation cannot be normalised to a rotation"},
      {"pose in the SDF 1e308", spawnRequest("", block(kMass + kInertia), 0), "the pose position z (m) must lie in"},
      {"plugin by absolute path", spawnRequest("", withPlugin(ROS_STATE_PROBE_PLUGIN), 0),
       "plugin 'probe' (" ROS_STATE_PROBE_PLUGIN "): a plugin of a spawned model must name its library by file name alone"},
      {"plugin by relative path", spawnRequest("", withPlugin("./" + fileNameOf(ROS_STATE_PROBE_PLUGIN)), 0),
       "must name its library by file name alone"},
      {"plugin not on the search path", spawnRequest("", withPlugin("libno_such_plugin.so"), 0),
       "no library 'libno_such_plugin.so' in the plugin search path"},
      {"truncated library", spawnRequest("", withPlugin(fileNameOf(truncated.path())), 0),
       "than its segments say (truncated?)"},
      {"text as library", spawnRequest("", withPlugin(fileNameOf(text.path())), 0), "is not an ELF file"},
      // Among the host's own libraries, but no plugin.
      {"library without a plugin", spawnRequest("", withPlugin("libsim_host.so"), 0),
       "it has no RegisterPlugin entry point"},
      // Created to learn its kind, then destroyed: the running ROS node must not go with it.
      {"system plugin as a model plugin", spawnRequest("", withPlugin(fileNameOf(GAZEBO_ROS_API_PLUGIN)), 0),
       "it holds a system plugin, not a model plugin"},
      // Scoped names are split at "::": it would pass for a part of the model "ground".
      // Includes: read on the service's thread, so that any of these would hold it for good.
      {"include by path", spawnRequest("", including("/etc/hostname"), 0),
       "include '/etc/hostname': a spawned model may include only model:// URIs found in the model path"},
      {"include by file URI", spawnRequest("", including("file:///etc/hostname"), 0),
       "a spawned model may include only model:// URIs"},
      {"include leaving the model path", spawnRequest("", including("model://../../etc/hostname"), 0),
       "a model:// URI names a model within the model path"},
      {"model that includes itself", spawnRequest("", including("model://loop"), 0),
       "includes nest deeper than 16"},
      {"include of a FIFO", spawnRequest("", including("model://raw.fifo"), 0),
       "raw.fifo, which is neither a regular file nor a model directory"},
      {"model whose file is a FIFO", spawnRequest("", including("model://fifo_model"), 0),
       "model.sdf, which is neither a regular file nor a model directory"},
      {"model name holding ::", spawnRequest("ground::hidden", block(kMass + kInertia), 0),
       "model name 'ground::hidden' holds '::', the separator of scoped names"},
      {"1001 links", spawnRequest("", withLinks(1001), 0),
       "the model and its includes hold more than 1000 links, joints, collisions, visuals and sensors together"},
      {"two includes of 600 links each",
       spawnRequest("", including(std::vector<std::string>(2, "model://six_hundred_links")), 0),
       "the model and its includes hold more than 1000 links"},
  };
  geometry_msgs::Quaternion& q = rows[8].spawn.request.initial_pose.orientation;
  // Every component is finite, but the sum of their squares overflows, so the norm is infinite and
  // isRotation fails.
  q.x = q.y = q.z = q.w = huge;
  // Here the request's own pose is valid and the huge value stands inside the SDF text, so the
  // check has to look at the model's content too.
  rows[9].spawn.request.model_xml =
      "<sdf version='1.6'><model name='block'><pose>0 0 1e308 0 0 0</pose><link name='link'/></model></sdf>";

  double x = 0.0;
  for (size_t i = 0; i < rows.size(); ++i)
  {
    Row& row = rows[i];
    SCOPED_TRACE(row.what);
    const std::string name = "row_" + std::to_string(i);
    // A row that brings its own name, such as "ground::hidden", keeps it; the valid spawn after it
    // still uses row_ and the index.
    if (row.spawn.request.model_name.empty())
      row.spawn.request.model_name = name;
    const gazebo_msgs::SpawnModel::Response refused = call("/gazebo/spawn_sdf_model", row.spawn);
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.status_message.find(row.reason), std::string::npos) << refused.status_message;
    expectStepping();
    // Nothing was inserted: the name is still free for a valid model.
    x += 0.3;
    // The blocks are 0.1 m wide and stand 0.3 m apart, which leaves 0.2 m between neighbours, so
    // they do not touch each other.
    const gazebo_msgs::SpawnModel::Response served =
        call("/gazebo/spawn_sdf_model", spawnRequest(name, block(kMass + kInertia), x));
    EXPECT_TRUE(served.success) << served.status_message;
  }

  // A plugin named by its file name on the search path loads.
  const gazebo_msgs::SpawnModel::Response probe =
      call("/gazebo/spawn_sdf_model", spawnRequest("probe", withPlugin(fileNameOf(ROS_STATE_PROBE_PLUGIN)), -1.0));
  // This is the one spawn that may construct the probe; TearDownTestCase counts its log lines
  // after the host has ended.
  EXPECT_TRUE(probe.success) << probe.status_message;
  expectStepping();
}

TEST_F(HostileRequests, PhysicsSettingsOutOfRangeAreRefused)
{
  struct Row
  {
    std::string what;
    // A plain function pointer suffices, as the lambdas capture nothing. Each one spoils a single
    // field of an otherwise valid request, so the reason can be tied to that field.
    void (*spoil)(gazebo_msgs::SetPhysicsProperties::Request&);
    std::string reason;
  };
  const Row rows[] = {
      {"time step 1e6", [](auto& r) { r.time_step = 1e6; }, "time_step: the time step (s) must lie in [1e-09, 0.1]"},
      {"time step 1e12", [](auto& r) { r.time_step = 1e12; }, "time_step: the time step (s) must lie in"},
      {"time step 1e-12", [](auto& r) { r.time_step = 1e-12; }, "time_step: the time step (s) must lie in"},
      {"time step 0", [](auto& r) { r.time_step = 0.0; }, "time_step: the time step (s) must lie in"},
      {"negative update rate", [](auto& r) { r.max_update_rate = -5.0; }, "max_update_rate: the real-time update rate"},
      {"update rate 1e-6", [](auto& r) { r.max_update_rate = 1e-6; },
       "max_update_rate: the real-time update rate (Hz) must be 0 (unpaced) or a finite number of at least 1, got 1e-06"},
      {"gravity z -1e300", [](auto& r) { r.gravity.z = -1e300; }, "gravity: gravity z (m/s^2) must lie in [-1000, 1000]"},
      {"gravity x NaN", [](auto& r) { r.gravity.x = std::numeric_limits<double>::quiet_NaN(); },
       "gravity.x is not a finite number"},
      {"max_contacts 2^32-1", [](auto& r) { r.ode_config.max_contacts = 4294967295u; },
       "ode_config.max_contacts: contacts per colliding pair must lie in [1, 1000], got 4294967295"},
      {"max_contacts 0", [](auto& r) { r.ode_config.max_contacts = 0; }, "ode_config.max_contacts"},
      {"sor_pgs_iters 2^31-1", [](auto& r) { r.ode_config.sor_pgs_iters = 2147483647u; },
       "ode_config.sor_pgs_iters: solver iterations must lie in [1, 1000], got 2147483647"},
      {"sor_pgs_iters 2^32-1", [](auto& r) { r.ode_config.sor_pgs_iters = 4294967295u; },
       "ode_config.sor_pgs_iters: solver iterations must lie in"},
      {"sor_pgs_w 100", [](auto& r) { r.ode_config.sor_pgs_w = 100.0; }, "ode_config: the SOR factor must lie in (0, 2)"},
      {"erp 2", [](auto& r) { r.ode_config.erp = 2.0; }, "ode_config: ERP must lie in [0, 1]"},
  };
  // A block on the ground, so that contacts are made in every step.
  ASSERT_TRUE(call("/gazebo/spawn_sdf_model", spawnRequest("resting", block(kMass + kInertia), 5.0)).success);
  // Each round starts from fresh defaults, so no spoiled value reaches the next row. The valid
  // request at its end shows that the service still takes settings after a refusal.
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    gazebo_msgs::SetPhysicsProperties set = defaultPhysicsRequest();
    row.spoil(set.request);
    const gazebo_msgs::SetPhysicsProperties::Response refused = call("/gazebo/set_physics_properties", set);
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.status_message.find(row.reason), std::string::npos) << refused.status_message;
    // The message itself must say that the request had no effect, beside naming the field.
    EXPECT_NE(refused.status_message.find("nothing changed"), std::string::npos) << refused.status_message;
    expectStepping();
    EXPECT_TRUE(call("/gazebo/set_physics_properties", defaultPhysicsRequest()).success);
  }

  // The bounds themselves are taken.
  gazebo_msgs::SetPhysicsProperties edge = defaultPhysicsRequest();
  // The limits are inclusive. 100 updates of 0.1 s make ten simulated seconds per second, so the
  // clock runs fast but stays within the bound in expectStepping.
  edge.request.time_step = 0.1;
  edge.request.max_update_rate = 100.0;
  edge.request.gravity.z = -1000.0;
  edge.request.ode_config.sor_pgs_iters = 1000;
  edge.request.ode_config.max_contacts = 1000;
  const gazebo_msgs::SetPhysicsProperties::Response taken = call("/gazebo/set_physics_properties", edge);
  EXPECT_TRUE(taken.success) << taken.status_message;
  expectStepping();
  // The host is shared by the suite, so the edge values must not remain in force.
  EXPECT_TRUE(call("/gazebo/set_physics_properties", defaultPhysicsRequest()).success);

  // The slowest pace, and the default rate after it, which the paced thread takes up at once.
  gazebo_msgs::SetPhysicsProperties slowest = defaultPhysicsRequest();
  slowest.request.max_update_rate = 1.0;
  EXPECT_TRUE(call("/gazebo/set_physics_properties", slowest).success);
  EXPECT_TRUE(call("/gazebo/set_physics_properties", defaultPhysicsRequest()).success);
  // At 1 Hz and 0.001 s a step, 0.05 s of simulated time would take about 50 s, longer than the 30
  // s that expectStepping waits. It passes only if the default rate has replaced the slow one.
  expectStepping();
}

}  // namespace
