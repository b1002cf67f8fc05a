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

// The plugin paths are joined to the text by the compiler, so both macros must expand to string
// literals. The names m, a and reporter reappear in the trace lines that the tests below search
// for.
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
  // The link element is never closed, so this is not even well-formed XML.
  TemporaryFile broken("<sdf version='1.7'><world name='w'><model name='m'><link name='l'></model>", ".world");
  const auto result = runProgram({kProgram, broken.path()}, 30);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("cannot load world file"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Error"), std::string::npos) << result.err;

  // Well-formed this time, but with a model at the top and no world to run.
  TemporaryFile noWorld("<?xml version='1.0'?><sdf version='1.7'><model name='m'><link name='l'/>"
                   "</model></sdf>", ".world");
  const auto other = runProgram({kProgram, noWorld.path()}, 30);
  EXPECT_EQ(other.exitStatus, 1);
  EXPECT_NE(other.err.find("no <world>"), std::string::npos) << other.err;
}

TEST(Server, usageErrorsAndHelp)
{
  EXPECT_EQ(runProgram({kProgram}, 30).exitStatus, 1);
  EXPECT_EQ(runProgram({kProgram, "--steps", "x", "w.world"}, 30).exitStatus, 1);
  // Twenty nines exceed the largest 64-bit unsigned value, 18446744073709551615. The number has to
  // be refused, not wrapped or cut to the limit.
  const auto overflow = runProgram({kProgram, "--steps", "99999999999999999999", "w.world"}, 30);
  EXPECT_EQ(overflow.exitStatus, 1);
  // The status alone would prove little, since a world file that cannot be loaded also ends with
  // 1. The message shows that the argument was the reason.
  EXPECT_NE(overflow.err.find("--steps needs a positive whole number of at most 18446744073709551615"),
            std::string::npos)
      << overflow.err;
  const auto help = runProgram({kProgram, "--help"}, 30);
  EXPECT_EQ(help.exitStatus, 0);
  // Help was asked for, so it belongs on standard output and counts as success.
  EXPECT_NE(help.out.find("--system-plugin"), std::string::npos);
}

TEST(Server, stopsByItselfAfterTheGivenSteps)
{
  TemporaryFile world(kWorld, ".world");
  // No signal is sent here; the program has to end through its step limit.
  const auto result = runProgram({kProgram, "--fast", "--steps", "200", world.path()}, 60);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // A destroy entry shows that the plugins were taken down properly and the process did not merely
  // exit.
  EXPECT_NE(result.out.find("[trace] model:destroy:m/a"), std::string::npos) << result.out;
}

// A world with `physics` settings and `models` (SDF text inside <world>).
std::string worldWith(const std::string& physics, const std::string& models)
{
  // The world is called w, the name that the expected messages for world settings begin with.
  // Gravity is no physics setting, so its case below writes out a whole world instead.
  return "<?xml version='1.0'?><sdf version='1.7'><world name='w'><physics type='ode'>" + physics +
         "</physics>" + models + "</world></sdf>";
}

// A model with one link and one collision, named bad, l and c as the expected messages spell them.
// The defaults for geometry and pose are valid, so a caller spoils only the part it passes.
std::string block(const std::string& inertial, const std::string& geometry = "<box><size>0.1 0.1 0.1</size></box>",
                  const std::string& pose = "0 0 0.5 0 0 0")
{
  return "<model name='bad'><pose>" + pose + "</pose><link name='l'><inertial>" + inertial +
         "</inertial><collision name='c'><geometry>" + geometry + "</geometry></collision></link></model>";
}

TEST(Server, worldFileWithValuesOutOfRangeEndsWithStatusOneAndWhy)
{
  // Valid values for the cases that test something else. With a bad mass or inertia the program
  // could stop at that and never reach the size or pose in question.
  const std::string mass = "<mass>1</mass>";
  const std::string inertia = "<inertia><ixx>0.01</ixx><iyy>0.01</iyy><izz>0.01</izz></inertia>";
  // Holds the same massless block as the first case, but reached through an include, to show that
  // included models are checked too.
  TemporaryFile includedModel("<?xml version='1.0'?><sdf version='1.7'>" + block("<mass>0</mass>") + "</sdf>",
                              ".sdf");
  const ros_test_support::TemporaryDirectory files;
  // The path is needed before the file is written, because its content includes the file itself.
  const std::string loop = files.path() + "/loop.sdf";
  files.file("loop.sdf", "<sdf version='1.7'><model name='loop'><include><uri>" + loop +
                             "</uri></include><link name='l'/></model></sdf>");
  // Opening a FIFO for reading blocks until somebody writes to it, so a program that tried to read
  // this one would hang instead of reporting an error.
  const std::string fifo = files.fifo("model.fifo");
  // Each row breaks one rule. The inertia rows differ in which one: ixy = 2 beside moments of 1
  // gives principal moments 3, 1 and -1, so the matrix is not positive definite; 1, 1, 3 breaks
  // the triangle inequality since 1 + 1 < 3; and 1, 1, 0 satisfies that inequality but has a zero
  // moment.
  const struct
  {
    std::string what, world, message;
  } cases[] = {
      {"mass 0", worldWith("", block("<mass>0</mass>")),
       "model bad: link l: the mass (kg) must lie in [1e-09, 1000000000], got 0"},
      {"mass 1e308", worldWith("", block("<mass>1e308</mass>")), "the mass (kg) must lie in"},
      {"inertia 0", worldWith("", block(mass + "<inertia><ixx>0</ixx><iyy>0</iyy><izz>0</izz></inertia>")),
       "model bad: link l: the principal moment of inertia 0 (kg m^2)"},
      {"not positive definite",
       worldWith("", block(mass + "<inertia><ixx>1</ixx><iyy>1</iyy><izz>1</izz><ixy>2</ixy></inertia>")),
       "A link named l has invalid inertia"},  // SDFormat's own check
      {"triangle inequality",
       worldWith("", block(mass + "<inertia><ixx>1</ixx><iyy>1</iyy><izz>3</izz></inertia>")),
       "A link named l has invalid inertia"},
      {"flat inertia", worldWith("", block(mass + "<inertia><ixx>1</ixx><iyy>1</iyy><izz>0</izz></inertia>")),
       "model bad: link l: the principal moment of inertia 0 (kg m^2)"},
      {"box size -1", worldWith("", block(mass + inertia, "<box><size>-1 1 1</size></box>")),
       "model bad: link l: collision c: the box size x (m) must lie in [0, 2000000], got -1"},
      {"sphere radius -1", worldWith("", block(mass + inertia, "<sphere><radius>-1</radius></sphere>")),
       "the sphere radius (m) must lie in [0, 2000000], got -1"},
      {"cylinder radius NaN",
       worldWith("", block(mass + inertia, "<cylinder><radius>nan</radius><length>1</length></cylinder>")),
       "the cylinder radius (m) must be a finite number, got nan"},
      {"pose 1e308", worldWith("", block(mass + inertia, "<sphere><radius>1</radius></sphere>", "1e308 0 0 0 0 0")),
       "model bad: the pose position x (m) must lie in [-1000000, 1000000], got 1e+308"},
      {"included model", worldWith("", "<include><uri>" + includedModel.path() + "</uri></include>"),
       "model bad: link l: the mass (kg) must lie in"},
      // Files of any path stay includable, but SDFormat would read these without end.
      {"included file that includes itself", worldWith("", "<include><uri>" + loop + "</uri></include>"),
       "includes nest deeper than 16 at " + loop + " (does a file include itself?)"},
      {"included FIFO", worldWith("", "<include><uri>file://" + fifo + "</uri></include>"),
       "names " + fifo + ", which is neither a regular file nor a model directory"},
      {"model name holding ::", worldWith("", "<model name='ground::hidden'><link name='l'/></model>"),
       "model name 'ground::hidden' holds '::', the separator of scoped names"},
      {"max_step_size 0", worldWith("<max_step_size>0</max_step_size>", ""),
       "world w: the time step (s) must lie in [1e-09, 0.1], got 0"},
      {"max_step_size -1", worldWith("<max_step_size>-1</max_step_size>", ""), "the time step (s) must lie in"},
      {"max_step_size 1e6", worldWith("<max_step_size>1e6</max_step_size>", ""), "the time step (s) must lie in"},
      {"update rate -5", worldWith("<real_time_update_rate>-5</real_time_update_rate>", ""),
       "world w: the real-time update rate (Hz) must be 0 (unpaced) or a finite number of at least 1, got -5"},
      {"update rate 1e-6", worldWith("<real_time_update_rate>1e-6</real_time_update_rate>", ""),
       "world w: the real-time update rate (Hz) must be 0 (unpaced) or a finite number of at least 1, got 1e-06"},
      {"gravity", "<?xml version='1.0'?><sdf version='1.7'><world name='w'><gravity>0 0 -1e300</gravity></world></sdf>",
       "world w: gravity z (m/s^2) must lie in [-1000, 1000], got -1e+300"},
      {"iterations", worldWith("<ode><solver><iters>2147483647</iters></solver></ode>", ""),
       "world w: solver iterations must lie in [1, 1000], got 2147483647"},
      {"contacts", worldWith("<max_contacts>2000</max_contacts>", ""),
       "world w: contacts per colliding pair must lie in [1, 1000], got 2000"},
      {"contacts beyond int", worldWith("<max_contacts>4294967295</max_contacts>", ""),
       "Unable to set value [4294967295 ] for key[max_contacts]"},  // SDFormat's own check
      {"negative contacts", worldWith("<max_contacts>-1</max_contacts>", ""), "contacts per colliding pair"},
      {"SOR 100", worldWith("<ode><solver><sor>100</sor></solver></ode>", ""), "the SOR factor must lie in (0, 2)"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    TemporaryFile world(c.world, ".world");
    // The step limit makes the program end by itself with status 0 if it wrongly accepts the
    // world, so such a case fails on the status below.
    const auto result = runProgram({kProgram, "--fast", "--steps", "10", world.path()}, 30);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    // The program must name the file it was given as well as the reason; for included files the
    // reason is about the content of another file.
    EXPECT_NE(result.err.find("cannot load world file '" + world.path() + "': " ), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }

  // The same models and settings within range run.
  TemporaryFile valid(worldWith("<max_step_size>0.1</max_step_size><real_time_update_rate>0</real_time_update_rate>"
                                "<max_contacts>1000</max_contacts><ode><solver><iters>1000</iters></solver></ode>",
                                block("<mass>1e9</mass>", "<cylinder><radius>1e-3</radius><length>1</length></cylinder>",
                                      "1e6 0 0 0 0 0")),
                      ".world");
  // Mass 1e9, x = 1e6, a step of 0.1 s, 1000 contacts and 1000 iterations lie exactly on the upper
  // limits from the messages above, so this run shows that those limits are inclusive. A rate of 0
  // is allowed as well and means unpaced.
  const auto result = runProgram({kProgram, "--fast", "--steps", "10", valid.path()}, 30);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

TEST(Server, systemPluginThatDoesNotLoadEndsWithStatusOneAndWhyBeforeTheWorld)
{
  TemporaryFile world(kWorld, ".world");
  // The good plugin comes first on purpose: it is already loaded when the second one fails, which
  // gives the shutdown check below something to look for.
  const auto result =
      runProgram({kProgram, "-s", TEST_SYSTEM_PLUGIN_PATH, "-s", "libno_such_sim_plugin.so", world.path()}, 30);
  EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("sim_host: cannot start: Failed to load system plugin libno_such_sim_plugin.so: "),
            std::string::npos)
      << result.err;
  // Startup has to fail before the world is loaded, so no model plugin may have left a trace.
  EXPECT_EQ(result.out.find("[trace] model:load:m/a"), std::string::npos) << result.out;
  // The plugins that did load are shut down as usual.
  EXPECT_NE(result.out.find("[trace] system:destroy"), std::string::npos) << result.out;
}

TEST(Server, sigintShutsDownInOrder)
{
  TemporaryFile world(kWorld, ".world");
  ChildProcess server({kProgram, "-s", TEST_SYSTEM_PLUGIN_PATH, world.path()});
  // Wait until the model plugin has loaded before sending the signal; an earlier SIGINT could
  // arrive before there is anything to shut down in order. ASSERT, because the rest means nothing
  // without a running world.
  ASSERT_TRUE(server.waitForOutput("[trace] model:load:m/a", 30)) << server.standardOutput()
                                                                  << server.standardError();
  server.signal(SIGINT);
  // Status 0 shows that the program handled the signal and returned normally instead of being
  // killed by it.
  EXPECT_EQ(server.wait(30), 0) << server.standardError();

  const std::string out = server.standardOutput();
  const size_t stop = out.find("[trace] system:stop-event");
  const size_t model = out.find("[trace] model:destroy:m/a");
  const size_t worldPlugin = out.find("[trace] world:destroy:reporter");
  const size_t system = out.find("[trace] system:destroy");
  // Only this position needs its own check. A missing entry gives npos, the largest size_t, which
  // is never less than the next position, so the comparisons below fail if one of the other three
  // is missing. A missing system entry would let the last comparison pass.
  ASSERT_NE(system, std::string::npos) << out;
  EXPECT_LT(stop, model) << out;
  EXPECT_LT(model, worldPlugin) << out;
  EXPECT_LT(worldPlugin, system) << out;
}

}  // namespace
