// The sim_host program: bad world files, step limits and orderly shutdown on SIGINT.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include <ros_test_support/child_process.h>
#include <ros_test_support/temporary_file.h>

namespace
{

using ros_test_support::ChildProcess;
using ros_test_support::runProgram;

const std::string kProgram = SIM_HOST_PROGRAM;

using ros_test_support::TemporaryFile;

// The plugin paths are macros that expand to string literals and are joined at compile time. Both
// plugins print "[trace]" lines, in which "m/a" stands for model m and its plugin a.
const std::string kWorld =
    "<?xml version='1.0'?><sdf version='1.7'><world name='default'>"
    "<plugin name='reporter' filename='" TEST_WORLD_PLUGIN_PATH "'/>"
    "<model name='m'><link name='l'/><plugin name='a' filename='" TEST_MODEL_PLUGIN_PATH "'/></model>"
    "</world></sdf>";

TEST(Server, missingWorldFileEndsWithStatusOne)
{
  const auto result = runProgram({kProgram, "/nonexistent/none.world"}, 30);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("cannot load world file '/nonexistent/none.world'"), std::string::npos)
      << result.err;
}

TEST(Server, brokenWorldFileEndsWithStatusOneAndTheSdfError)
{
  // The link is never closed, so parsing itself fails.
  TemporaryFile broken("<sdf version='1.7'><world name='w'><model name='m'><link name='l'></model>", ".world");
  const auto result = runProgram({kProgram, broken.path()}, 30);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("cannot load world file"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Error"), std::string::npos) << result.err;

  // This one is well formed but holds a model and no world, so it must get past the parser and
  // fail with its own message.
  TemporaryFile noWorld("<?xml version='1.0'?><sdf version='1.7'><model name='m'><link name='l'/>"
                   "</model></sdf>", ".world");
  const auto other = runProgram({kProgram, noWorld.path()}, 30);
  EXPECT_EQ(other.exitStatus, 1);
  EXPECT_NE(other.err.find("no <world>"), std::string::npos) << other.err;
}

TEST(Server, usageErrorsAndHelp)
{
  EXPECT_EQ(runProgram({kProgram}, 30).exitStatus, 1);
  // "x" is not a number, so the argument is refused before the world file matters.
  EXPECT_EQ(runProgram({kProgram, "--steps", "x", "w.world"}, 30).exitStatus, 1);
  const auto help = runProgram({kProgram, "--help"}, 30);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("--system-plugin"), std::string::npos);
}

TEST(Server, stopsByItselfAfterTheGivenSteps)
{
  TemporaryFile world(kWorld, ".world");
  const auto result = runProgram({kProgram, "--fast", "--steps", "200", world.path()}, 60);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // The trace shows that the plugin was destroyed in an orderly way, not just dropped when the
  // process ended.
  EXPECT_NE(result.out.find("[trace] model:destroy:m/a"), std::string::npos) << result.out;
}

TEST(Server, sigintShutsDownInOrder)
{
  TemporaryFile world(kWorld, ".world");
  // The second system plugin does not exist: the server must name it on standard error and still
  // start.
  ChildProcess server({kProgram, "-s", TEST_SYSTEM_PLUGIN_PATH, "-s", "libno_such_sim_plugin.so",
                       world.path()});
  // Waiting for the model plugin ensures that there is something to shut down when the signal
  // arrives.
  ASSERT_TRUE(server.waitForOutput("[trace] model:load:m/a", 30)) << server.standardOutput()
                                                                  << server.standardError();
  EXPECT_NE(server.standardError().find("libno_such_sim_plugin.so"), std::string::npos);
  server.signal(SIGINT);
  // Status 0 means that the program handled SIGINT; the default action would have killed it.
  EXPECT_EQ(server.wait(30), 0) << server.standardError();

  const std::string out = server.standardOutput();
  const size_t stop = out.find("[trace] system:stop-event");
  const size_t model = out.find("[trace] model:destroy:m/a");
  const size_t worldPlugin = out.find("[trace] world:destroy:reporter");
  const size_t system = out.find("[trace] system:destroy");
  // Checking the last line is enough: find returns npos, the largest size_t, for a missing one, so
  // an absent earlier line fails its less-than check below.
  ASSERT_NE(system, std::string::npos) << out;
  EXPECT_LT(stop, model) << out;
  EXPECT_LT(model, worldPlugin) << out;
  EXPECT_LT(worldPlugin, system) << out;
}

}  // namespace
