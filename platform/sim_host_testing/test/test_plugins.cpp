// Plugin loading: order, plugin elements, world-update-begin and -end, connections, missing libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <gazebo/common/Events.hh>
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/temporary_file.h>
#include <sim_host_testing/test_world.h>

#include "plugins/trace.h"

namespace
{

using sim_host::TestWorld;
using sim_host_test::traced;

const std::string kWorldPlugin = TEST_WORLD_PLUGIN_PATH;
const std::string kModelPlugin = TEST_MODEL_PLUGIN_PATH;

// World text with good and bad plugins side by side: a library that does not exist, a world plugin
// placed inside a model, and three model plugins that must load in spite of them. Plugin a drops
// its update connection after three callbacks, and b carries a namespace that shows up in its load
// entry.
std::string pluginWorld()
{
  return TestWorld::worldWith(
      "<plugin name='reporter' filename='" + kWorldPlugin + "'><tag>hello</tag></plugin>"
      "<plugin name='ghost' filename='libno_such_sim_plugin.so'/>"
      "<model name='m1'><link name='l'/>"
      "<plugin name='a' filename='" + kModelPlugin + "'><release_after>3</release_after></plugin>"
      "<plugin name='b' filename='" + kModelPlugin + "'>"
      "<robot_components_namespace>jaco</robot_components_namespace></plugin>"
      "</model>"
      "<model name='m2'><link name='l'/>"
      "<plugin name='c' filename='" + kModelPlugin + "'/>"
      "<plugin name='wrong_kind' filename='" + kWorldPlugin + "'/>"
      "</model>");
}

// Matches whole entries, unlike indexOf, which matches prefixes.
size_t count(const std::vector<std::string>& entries, const std::string& entry)
{
  return std::count(entries.begin(), entries.end(), entry);
}

/// Index of the first entry from `from` on that starts with prefix; entries.size() when none does.
size_t indexOf(const std::vector<std::string>& entries, const std::string& prefix, size_t from = 0)
{
  for (size_t i = from; i < entries.size(); ++i)
    if (entries[i].compare(0, prefix.size(), prefix) == 0)
      return i;
  // The size doubles as a start index that finds nothing, so a failed search can be passed on as
  // `from` without a check.
  return entries.size();
}

std::string dump(const std::vector<std::string>& entries)
{
  std::string all;
  for (const auto& e : entries)
    all += e + "\n";
  return all;
}

// Gives each test an empty trace. The trace is shared by the whole process, so entries of an
// earlier test would otherwise upset the exact comparisons and indices below.
class PluginLoading : public ::testing::Test
{
protected:
  void SetUp() override
  {
    sim_host_test::clearTrace();
    setenv("SIM_HOST_TEST_QUEUED_WORLD_PLUGIN", TEST_WORLD_PLUGIN_PATH, 1);
  }
  void TearDown() override { unsetenv("SIM_HOST_TEST_QUEUED_WORLD_PLUGIN"); }
};

TEST_F(PluginLoading, loadsInTheOrderThePluginsRelyOn)
{
  // Has to exist before the world is built, because the errors checked below are logged during
  // loading.
  ros_test_support::LogCapture log;
  {
    auto world = TestWorld::fromString(pluginWorld(), {TEST_SYSTEM_PLUGIN_PATH});
    // A copy of the trace at this moment; what the late plugin and the teardown add does not reach
    // it.
    const auto entries = traced();
    // The whole trace is compared, so an extra entry fails as much as a missing one. The system
    // plugin comes before there is a world, then the world plugins, then the model plugins in file
    // order. The ghost plugin leaves no entry at all.
    const std::vector<std::string> expected = {
        "system:load:no-world:argc=1",
        "world-created:default:models=3",
        "world:load:reporter:default:tag=hello",
        "world:load:queued:default:tag=",
        "model:load:m1/a:ns=<none>",
        "model:load:m1/b:ns=jaco",
        "model:load:m2/c:ns=<none>",
        "world:destroy:",  // the world plugin named as a model plugin, refused
    };
    EXPECT_EQ(entries, expected) << dump(entries);
    EXPECT_TRUE(log.contains(ros::console::levels::Error, "libno_such_sim_plugin.so"))
        << log.dump();
    EXPECT_TRUE(log.contains(ros::console::levels::Error, "not a model plugin")) << log.dump();
    EXPECT_EQ(std::vector<std::string>{"ros.sim_host"}, ros_test_support::loggersOf("sim_host"));

    // World plugins loaded once the world runs load at once.
    world.world()->LoadPlugin(TEST_WORLD_PLUGIN_PATH, "late", sdf::ElementPtr());
    // No step lies between the call and this check, so the load cannot have been put off to the
    // next update. The null element gives an empty tag.
    EXPECT_EQ(traced().back(), "world:load:late:default:tag=");
    world.world()->LoadPlugin("libno_such_sim_plugin.so", "late_ghost", sdf::ElementPtr());
  }
  const auto entries = traced();
  // The inner block has ended and with it the world, so the trace now holds the teardown. The
  // searches below start at the stop event to pass over destructions that happened during loading.
  const size_t stop = indexOf(entries, "system:stop-event");
  // (The plugin of the wrong kind was destroyed right after its creation.)
  const size_t firstModel = indexOf(entries, "model:destroy:", stop);
  const size_t firstWorld = indexOf(entries, "world:destroy:", stop);
  const size_t system = indexOf(entries, "system:destroy", stop);
  // Nothing of a model may go after the first world plugin has gone. Together with the comparisons
  // below this puts every model plugin before every world plugin.
  EXPECT_EQ(indexOf(entries, "model:destroy:", firstWorld), entries.size()) << dump(entries);
  EXPECT_LT(stop, firstModel) << dump(entries);
  EXPECT_LT(firstModel, firstWorld) << dump(entries);
  EXPECT_LT(firstWorld, system) << dump(entries);
  EXPECT_EQ(count(entries, "model:destroy:m1/a") + count(entries, "model:destroy:m1/b") +
                count(entries, "model:destroy:m2/c"),
            3u);
  // Also catches a missing system entry: indexOf would then return the size, which is one too
  // many.
  EXPECT_EQ(system, entries.size() - 1) << dump(entries);
}

TEST_F(PluginLoading, worldUpdateBeginOncePerStepUntilReleased)
{
  auto world = TestWorld::fromString(pluginWorld());
  // Drops the load entries, so that index 0 below is the first update.
  sim_host_test::clearTrace();
  world.step(5);
  const auto entries = traced();
  EXPECT_EQ(count(entries, "model:update:m1/b"), 5u) << dump(entries);
  EXPECT_EQ(count(entries, "model:update:m2/c"), 5u);
  // Released from inside its own third callback.
  EXPECT_EQ(count(entries, "model:update:m1/a"), 3u);
  // Raised before the step integrates: the first sees time 0.
  EXPECT_EQ(indexOf(entries, "world:update:reporter:0.000000"), 0u) << dump(entries);
  // Five steps of 1 ms begin at 0, 0.001, 0.002, 0.003 and 0.004 s, so this is the last one.
  EXPECT_EQ(count(entries, "world:update:reporter:0.004000"), 1u);
}

TEST_F(PluginLoading, worldUpdateEndOncePerStepOnceItHasIntegrated)
{
  auto world = TestWorld::fromString(TestWorld::worldWith("<model name='m'><link name='l'/></model>"));
  // Declared before the connections that write to it. Locals are destroyed in reverse order, so
  // both callbacks are disconnected before this vector and the world go away.
  std::vector<std::string> seen;
  // The returned connection must be kept in a variable; dropping it would disconnect the callback
  // at once.
  const auto begin = gazebo::event::Events::ConnectWorldUpdateBegin(
      [&seen](const gazebo::common::UpdateInfo& info) { seen.push_back("begin " + std::to_string(info.simTime.Double())); });
  // The end event carries no time, so the callback reads the clock of the world itself.
  const auto end = gazebo::event::Events::ConnectWorldUpdateEnd(
      [&seen, &world] { seen.push_back("end " + std::to_string(world.simTime())); });
  world.step(2);
  EXPECT_EQ(seen, (std::vector<std::string>{ "begin 0.000000", "end 0.001000", "begin 0.001000", "end 0.002000" }));
}

TEST_F(PluginLoading, twoWorldsInOneProcessKeepTheirPluginsEventsAndStopsApart)
{
  // Two hosts, each with a context of its own and a world plugin that counts its world's updates.
  auto host = [](const std::string& name) {
    sim_host::HostOptions options;
    options.context = std::make_shared<sim_host::HostContext>();
    auto made = std::make_shared<sim_host::Host>(options);
    std::string world = TestWorld::worldWith("<plugin name='in_" + name + "' filename='" + kWorldPlugin +
                                             "'/><model name='ball'><link name='l'/></model>");
    // 14 is the length of name='default'. The text from worldWith must contain it, otherwise find
    // yields npos and replace throws.
    world.replace(world.find("name='default'"), 14, "name='" + name + "'");
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return one.
    EXPECT_TRUE(made->LoadWorldString(world, error)) << error;
    return std::make_pair(made, options.context);
  };
  const auto a = host("a");
  const auto b = host("b");
  sim_host_test::clearTrace();
  a.first->World()->Step(2);
  b.first->World()->Step(1);
  const auto entries = traced();
  // World a's two steps fill entries 0 and 1, at 0 and 0.001 s. World b's step follows as entry 2
  // and starts at its own time 0, which shows that the clocks are separate.
  EXPECT_EQ(indexOf(entries, "world:update:in_a:0.001000"), 1u) << dump(entries);
  EXPECT_EQ(indexOf(entries, "world:update:in_b:0.000000"), 2u) << dump(entries);
  // An update event that reached the other world's plugin would add entries beyond these three.
  EXPECT_EQ(entries.size(), 3u) << dump(entries);

  // Each context finds its own world; the shared one finds neither.
  EXPECT_FALSE(gazebo::physics::get_world());
  {
    // Makes a's context the current one until the closing brace; the stop request below therefore
    // belongs to a alone.
    sim_host::HostContext::Scope inA(*a.second);
    EXPECT_EQ(gazebo::physics::get_world(), a.first->World());
    EXPECT_FALSE(gazebo::physics::get_world("b"));
    gazebo::RequestStop();
    EXPECT_TRUE(gazebo::StopRequested());
  }
  EXPECT_FALSE(gazebo::StopRequested());
  // Stays in force to the end of the test, so the last check asks b, which must not see the stop
  // requested in a.
  sim_host::HostContext::Scope inB(*b.second);
  EXPECT_EQ(gazebo::physics::get_world("b"), b.first->World());
  EXPECT_FALSE(gazebo::StopRequested());
}

// For /x/liba.so this gives /x and fileNameOf gives liba.so. Without a slash both return the whole
// path: npos is a valid length here, and npos + 1 wraps to 0 there.
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string modelWithPlugin(const std::string& name, const std::string& filename)
{
  return "<model name='" + name + "'><link name='l'/><plugin name='p' filename='" + filename +
         "'><robot_components_namespace>arm</robot_components_namespace></plugin></model>";
}

TEST_F(PluginLoading, insertedModelLoadsItsPluginsByNameFromTheSearchPath)
{
  // The inserted model names its library by file name alone, so the directory must be on the
  // search path first.
  setenv("GAZEBO_PLUGIN_PATH", directoryOf(kModelPlugin).c_str(), 1);
  {
    auto world = TestWorld::fromString(TestWorld::worldWith(""));
    sim_host_test::clearTrace();
    std::string error;
    ASSERT_TRUE(world.world()->InsertModelSdf(modelWithPlugin("spawned", fileNameOf(kModelPlugin)), "",
                                              ignition::math::Pose3d::Zero, error))
        << error;
    // Checked before any step: the plugin has loaded by the time InsertModelSdf returns.
    EXPECT_EQ(traced(), std::vector<std::string>{"model:load:spawned/p:ns=arm"});
    world.step(2);
    EXPECT_EQ(count(traced(), "model:update:spawned/p"), 2u);

    // A path, a library outside the search path, one that is no model plugin: nothing goes in.
    const struct
    {
      std::string filename, reason;
    } refused[] = {
        {kModelPlugin, "must name its library by file name alone"},
        {"../" + fileNameOf(kModelPlugin), "must name its library by file name alone"},
        {"libno_such_sim_plugin.so", "no library 'libno_such_sim_plugin.so' in the plugin search path"},
        {fileNameOf(kWorldPlugin), "not a model plugin"},
    };
    // The last row expects the library to be found and then refused for its kind, so both test
    // libraries must lie in the one directory put on the path.
    for (const auto& r : refused)
    {
      SCOPED_TRACE(r.filename);
      EXPECT_FALSE(world.world()->InsertModelSdf(modelWithPlugin("refused", r.filename), "",
                                                 ignition::math::Pose3d::Zero, error));
      EXPECT_NE(error.find(r.reason), std::string::npos) << error;
      EXPECT_NE(error.find("model refused: plugin 'p'"), std::string::npos) << error;
      EXPECT_FALSE(world.world()->ModelByName("refused"));
    }
  }
  unsetenv("GAZEBO_PLUGIN_PATH");
  // The world went away with the block above, so the destruction is already in the trace.
  EXPECT_EQ(count(traced(), "model:destroy:spawned/p"), 1u);
  EXPECT_EQ(count(traced(), "model:load:refused/p:ns=arm"), 0u);
}

// Reads the whole file and then cuts it to at most `bytes`; a file that cannot be opened gives an
// empty string.
std::string fileContent(const std::string& path, size_t bytes = std::string::npos)
{
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content.substr(0, bytes);
}

TEST_F(PluginLoading, filesThatAreNoLoadableSharedObjectsAreRefusedBeforeTheyAreMapped)
{
  const std::string library = fileContent(kWorldPlugin);
  // 64 bytes is the size of a 64-bit ELF header, so the copy ends just before the program headers.
  std::string otherMachine = library.substr(0, 64);
  // The XOR flips bits of the low byte, so the result differs from the real machine whatever that
  // is.
  otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x7f);  // e_machine
  std::string executable = library.substr(0, 64);
  executable[16] = 2;  // e_type ET_EXEC
  // The last two rows are as short as the header-only one yet expect other reasons, so machine and
  // type must be checked before the program headers.
  const struct
  {
    std::string what, content, reason;
  } cases[] = {
      {"text", "not a library\n", "is not an ELF file"},
      {"empty", "", "is not an ELF file"},
      {"header only", library.substr(0, 64), "has no complete program headers"},
      {"truncated", library.substr(0, 4096), "is shorter"},
      {"other machine", otherMachine, "is built for another kind of machine"},
      {"executable", executable, "is not a shared object"},
  };
  ros_test_support::LogCapture log;
  std::string plugins;
  // Keeps the files on disk until the test ends. Entry i belongs to cases[i], which the loop over
  // the log messages relies on.
  std::vector<std::unique_ptr<ros_test_support::TemporaryFile>> files;
  for (const auto& c : cases)
  {
    files.emplace_back(new ros_test_support::TemporaryFile(c.content, ".so"));
    plugins += "<plugin name='" + c.what + "' filename='" + files.back()->path() + "'/>";
  }
  auto world = TestWorld::fromString(TestWorld::worldWith(plugins));
  for (size_t i = 0; i < files.size(); ++i)
  {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(log.contains(ros::console::levels::Error, files[i]->path() + " " + cases[i].reason))
        << log.dump();
  }
  // Refused plugins must not stop the world itself: ten steps of 1 ms still reach 0.01 s.
  world.step(10);
  EXPECT_NEAR(world.simTime(), 0.01, 1e-9);
}

}  // namespace
