// The world plugin loader in the simulator program beside the ROS API
// plugin: plugins listed in ROS parameters are loaded into the named world,
// bad entries and bad settings are refused with their log lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>
#include <ros_test_support/child_process.h>
#include <ros_test_support/temporary_file.h>
#include <xmlrpcpp/XmlRpcValue.h>

namespace
{

using ros_test_support::ChildProcess;

// The world has a name, so that it can be found both as the first world and as "loader_world", and
// one static model, "crate", for the catalog plugin to look up.
const char* const kWorld = R"(<?xml version="1.0"?>
<sdf version="1.7">
  <world name="loader_world">
    <model name="crate">
      <static>true</static>
      <pose>1 1 0.1 0 0 0</pose>
      <link name="body">
        <collision name="shell"><geometry><box><size>0.2 0.2 0.2</size></box></geometry></collision>
      </link>
    </model>
  </world>
</sdf>
)";

// The two services tell from outside which plugin was loaded: this one comes with
// libSimItemCatalog.so, the map service with libSimGridMapper.so.
const std::string kCatalogService = "/sim_world_reporters/world/request_object";
const std::string kMapService = "/dynamic_map";
const double kTimeout = 60.0;

// These texts repeat the log messages of SimAddonBootstrap.cpp word for word, so a change there
// needs the same change here.
const char* const kOpening = "On-World-Create: Reading list of Gazebo world plugins to be loaded from parameters...";
const char* const kClosing = "Eligible plugins loaded.";
const char* const kNotAnArray =
    "Parameter world_plugins should be specified as an array. Gazebo world plugins won't be loaded.";
const char* const kBadEntry =
    "World plugin parameter specification should have 'name' and 'file'. Gazebo world plugins won't be loaded.";
const char* const kNoWorld =
    "Could not obtain pointer to world from system plugin, so won't be able to load plugins";

// Assigning to a member turns the empty value into a struct, the type the loader demands of an
// entry.
XmlRpc::XmlRpcValue entry(const std::string& name, const std::string& file)
{
  XmlRpc::XmlRpcValue value;
  value["name"] = name;
  value["file"] = file;
  return value;
}

// setSize turns the empty value into an array, which is what the loader accepts as a plugin list.
XmlRpc::XmlRpcValue list(const std::vector<XmlRpc::XmlRpcValue>& entries)
{
  XmlRpc::XmlRpcValue value;
  value.setSize(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    value[static_cast<int>(i)] = entries[i];
  return value;
}

// Lines of rosconsole output at a level ("INFO", "WARN", "ERROR") that contain the text.
size_t countLines(const std::string& output, const std::string& level, const std::string& text)
{
  // rosconsole pads the level to 5 characters: "INFO" gives "[ INFO]", "ERROR" gives "[ERROR]". A
  // level name longer than 5 would make the subtraction wrap around. An empty text is found in
  // every line, so it counts all lines of the level.
  const std::string tag = "[" + std::string(5 - level.size(), ' ') + level + "]";
  std::istringstream lines(output);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos)
      ++count;
  return count;
}

// Runs the simulator as a child process for each case. A test first sets the parameters, since the
// loader reads them once, when the world is created; then it starts the host, waits for a service
// or a log line as a sign of progress, stops the host and examines its output.
class AddonBootstrap : public ::testing::Test
{
protected:
  void SetUp() override
  {
    worldFile_.reset(new ros_test_support::TemporaryFile(kWorld, ".world"));
    // Entries name plugin libraries by file name, as a deployment does.
    setenv("GAZEBO_PLUGIN_PATH", WORLD_PLUGIN_DIR, 1);
    // The tests share one master, whose parameters outlive each simulator, so what an earlier test
    // set has to go.
    ros::param::del("/sim_world_reporters");
  }

  void TearDown() override
  {
    // Reached with the host still running when an ASSERT has left the test early.
    if (host_ && host_->running())
      stopHost();
  }

  // Its standard output, buffered in a file, is complete only once it has ended.
  void stopHost()
  {
    // SIGINT asks the simulator for an orderly end, and a status other than 0 fails the test. The
    // object is kept, so its output can still be read.
    host_->signal(SIGINT);
    EXPECT_EQ(host_->wait(kTimeout), 0) << output();
  }

  void startHost()
  {
    // The ROS API plugin comes first because the loader gives up if ROS is not initialised when
    // the world is created. A host started earlier must have been stopped by now: the new process
    // is created before reset() destroys the old object.
    host_.reset(new ChildProcess({SIM_HOST_PROGRAM, "-s", GAZEBO_ROS_API_PLUGIN, "-s", SIM_ADDON_BOOTSTRAP,
                                  worldFile_->path()}));
  }

  std::string output() const { return host_->standardOutput() + host_->standardError(); }

  // True only if the service answers and also knows the model, so it shows that the plugin sits in
  // the world that holds the crate.
  static bool lookUpCrate()
  {
    percept_msgs::ObjectInfo info;
    info.request.name = "crate";
    return ros::service::call(kCatalogService, info) && info.response.success;
  }

  std::unique_ptr<ros_test_support::TemporaryFile> worldFile_;
  // Declared after the world file and therefore destroyed before it, so the file outlasts the
  // process that was given its path.
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(AddonBootstrap, LoadsTheListedPluginIntoTheFirstWorldWithoutAWorldName)
{
  // No world name is set, so the loader reads it as empty and takes the first world.
  ros::param::set("/sim_world_reporters/world_plugins", list({entry("catalog", "libSimItemCatalog.so")}));
  startHost();
  ASSERT_TRUE(ros::service::waitForService(kCatalogService, ros::Duration(kTimeout))) << output();
  EXPECT_TRUE(lookUpCrate());
  stopHost();

  // rosconsole writes INFO to standard output and ERROR to standard error, so the order of the
  // steps is checked in the first alone.
  const std::string out = host_->standardOutput();
  const std::vector<std::string> steps = {kOpening, "Reading parameters from namespace /sim_world_reporters",
                                          "Loading plugins for world ''", kClosing};
  std::string::size_type previous = 0;
  for (const std::string& step : steps)
  {
    EXPECT_EQ(countLines(out, "INFO", step), 1u) << step << "\n" << out;
    const std::string::size_type position = out.find(step);
    EXPECT_GE(position, previous) << step;
    // A missing step has position npos, which passes the comparison above; the count has already
    // reported it, and the next step is compared with the last one found.
    previous = position == std::string::npos ? previous : position;
  }
  EXPECT_EQ(countLines(output(), "ERROR", ""), 0u) << output();
}

TEST_F(AddonBootstrap, MalformedEntriesAreSkippedAndTheOthersLoadIntoTheNamedWorld)
{
  XmlRpc::XmlRpcValue nameOnly;
  nameOnly["name"] = "no_file";
  XmlRpc::XmlRpcValue numericFile;
  numericFile["name"] = "numeric_file";
  // The member exists but is a number, and the loader wants both members to be strings.
  numericFile["file"] = 42;
  ros::param::set("/sim_world_reporters/world_name", std::string("loader_world"));
  // Of the five entries three are malformed: one without a file, one that is a bare string instead
  // of a struct, and one with a numeric file. The valid ones stand first and last, so the last one
  // loads only if the loop goes on after a bad entry.
  ros::param::set("/sim_world_reporters/world_plugins",
                  list({entry("catalog", "libSimItemCatalog.so"), nameOnly, XmlRpc::XmlRpcValue("libSimGridMapper.so"),
                        numericFile, entry("mapper", "libSimGridMapper.so")}));
  startHost();
  ASSERT_TRUE(ros::service::waitForService(kCatalogService, ros::Duration(kTimeout))) << output();
  ASSERT_TRUE(ros::service::waitForService(kMapService, ros::Duration(kTimeout))) << output();
  EXPECT_TRUE(lookUpCrate());
  stopHost();
  EXPECT_EQ(countLines(output(), "ERROR", kBadEntry), 3u) << output();
  EXPECT_EQ(countLines(output(), "INFO", "Loading plugins for world 'loader_world'"), 1u);
  EXPECT_EQ(countLines(output(), "INFO", kClosing), 1u);
}

TEST_F(AddonBootstrap, EntriesOutsideThePluginDirectoriesAreRefusedBeforeAnyLibraryIsOpened)
{
  const struct
  {
    const char* name;
    std::string file;
    // Only the start of the reason: the message goes on with a directory or the refused name,
    // which countLines does not need.
    const char* why;
  } refused[] = {
      {"ghost", "libno_such_world_plugin.so", "no library 'libno_such_world_plugin.so' in GAZEBO_PLUGIN_PATH or "},
      {"by_path", WORLD_PLUGIN_DIR "/libSimItemCatalog.so", "it must name its library by file name alone"},
      {"upwards", "../lib/libSimItemCatalog.so", "it must name its library by file name alone"},
      // The dynamic loader would find it, and run its code.
      {"system_library", "libm.so.6", "no library 'libm.so.6' in GAZEBO_PLUGIN_PATH or "},
  };
  std::vector<XmlRpc::XmlRpcValue> entries;
  for (const auto& r : refused)
    entries.push_back(entry(r.name, r.file));
  // The valid entry comes last, so once its service is up the loader has dealt with all the
  // refused ones. That is why the absence of the catalog service can be checked below without
  // waiting.
  entries.push_back(entry("mapper", "libSimGridMapper.so"));
  ros::param::set("/sim_world_reporters/world_plugins", list(entries));
  startHost();
  ASSERT_TRUE(ros::service::waitForService(kMapService, ros::Duration(kTimeout))) << output();
  EXPECT_FALSE(ros::service::exists(kCatalogService, false));
  stopHost();
  for (const auto& r : refused)
    EXPECT_EQ(countLines(output(), "ERROR", std::string("World plugin '") + r.name + "' refused, not loaded: " + r.why),
              1u)
        << r.name << "\n" << output();
  // The simulator was asked to open none of them.
  EXPECT_EQ(countLines(output(), "ERROR", "Failed to load world plugin"), 0u) << output();
  EXPECT_EQ(countLines(output(), "INFO", kClosing), 1u);
}

// One bad setting, and the single error with which the loader must answer it.
struct Refusal
{
  const char* what;
  bool setPlugins;  // a valid one-entry list, unless the value below replaces it
  XmlRpc::XmlRpcValue plugins;
  // Left empty, the parameter is not set at all.
  std::string worldName;
  const char* error;
};

TEST_F(AddonBootstrap, RefusesToLoadAnythingForBadSettings)
{
  // Each case has one fault only. The struct in the first is a valid entry but not inside an
  // array; the third has a valid list, and the loader looks for the world before it reads that
  // list.
  const std::vector<Refusal> refusals = {
      {"a single struct", true, entry("catalog", "libSimItemCatalog.so"), "", kNotAnArray},
      {"no plugin list", false, XmlRpc::XmlRpcValue(), "", kNotAnArray},
      {"an unknown world", true, list({entry("catalog", "libSimItemCatalog.so")}), "elsewhere", kNoWorld},
  };
  for (const Refusal& refusal : refusals)
  {
    SCOPED_TRACE(refusal.what);
    // SetUp runs once per test, not once per case, so the loop clears the settings of the case
    // before.
    ros::param::del("/sim_world_reporters");
    if (refusal.setPlugins)
      ros::param::set("/sim_world_reporters/world_plugins", refusal.plugins);
    if (!refusal.worldName.empty())
      ros::param::set("/sim_world_reporters/world_name", refusal.worldName);
    startHost();
    // The error can be awaited while the simulator runs because it goes to standard error, which
    // is not buffered.
    ASSERT_TRUE(host_->waitForOutput(refusal.error, kTimeout)) << output();
    // The loader has returned: nothing was queued for the world.
    ASSERT_TRUE(ros::service::waitForService("/gazebo/spawn_sdf_model", ros::Duration(kTimeout))) << output();
    EXPECT_FALSE(ros::service::exists(kCatalogService, false));
    stopHost();
    EXPECT_EQ(countLines(output(), "ERROR", refusal.error), 1u) << output();
    // Together with the line above: the expected error is the only one.
    EXPECT_EQ(countLines(output(), "ERROR", ""), 1u) << output();
    // The loader returns at the error, so it never gets to its closing line, though it did log the
    // opening one.
    EXPECT_EQ(countLines(output(), "INFO", kClosing), 0u);
    EXPECT_EQ(countLines(output(), "INFO", kOpening), 1u);
  }
}

TEST_F(AddonBootstrap, EachPackageOfTheSimulatorLogsOnItsOwnChannel)
{
  ros::param::set("/sim_world_reporters/world_plugins", list({entry("catalog", "libSimItemCatalog.so")}));
  {
    // The inner scope keeps this object alive just while the simulator is started, which is when
    // the setting has to be in place.
    const ros_test_support::LoggerNamesShown shown;
    startHost();
  }
  ASSERT_TRUE(ros::service::waitForService(kCatalogService, ros::Duration(kTimeout))) << output();
  stopHost();
  for (const std::string package : {"sim_addon_bootstrap", "sim_world_reporters", "gazebo_ros_api"})
  {
    // The bracket right after the package name demands the package's own channel, as in
    // "[ros.sim_addon_bootstrap] "; the next check rules out channels below it, which would
    // continue with a dot.
    EXPECT_NE(output().find("[ros." + package + "] "), std::string::npos) << package << "\n" << output();
    EXPECT_EQ(output().find("[ros." + package + "."), std::string::npos) << package << "\n" << output();
  }
}

}  // namespace
