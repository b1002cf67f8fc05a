// sim_host: runs a world file headless, with the plugins it and the command line name.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include <gazebo/gazebo.hh>
#include <sim_host/host.h>

namespace
{

const char* const kUsage =
    "Usage: sim_host [options] WORLD_FILE\n"
    "Runs a simulated world without graphics.\n"
    "  -s, --system-plugin LIB  load a system plugin library (repeatable, in order)\n"
    "  -f, --fast               step as fast as possible instead of at the world's\n"
    "                           real-time update rate\n"
    "  -n, --steps N            stop after N steps\n"
    "  -h, --help               print this help\n"
    "Plugin libraries are searched in GAZEBO_PLUGIN_PATH, then by the dynamic loader;\n"
    "model:// URIs in GAZEBO_MODEL_PATH. ROS remapping arguments (a:=b) are passed on\n"
    "to the system plugins.\n";

// A steps value of 0 means no limit, the same meaning Host::SetMaxSteps gives it, so parse can
// refuse 0 as a user's value.
struct Arguments
{
  sim_host::HostOptions host;
  std::string worldFile;
  bool fast = false;
  uint64_t steps = 0;
};

/// 0 to go on, else the exit status (after printing why).
int parse(int argc, char** argv, Arguments& args)
{
  // The whole command line is handed on, including the options parsed below. That is why remapping
  // arguments can simply be skipped in the loop: the system plugins already have them.
  args.host.arguments.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help")
    {
      std::cout << kUsage;
      // Negative, so that main can tell a help request from an error and exit with status 0.
      return -1;
    }
    // An option that needs a value but comes last fails its i + 1 < argc test and falls through to
    // the "unknown or incomplete option" branch.
    if (arg == "-f" || arg == "--fast")
      args.fast = true;
    else if ((arg == "-s" || arg == "--system-plugin") && i + 1 < argc)
      args.host.systemPlugins.push_back(argv[++i]);
    else if ((arg == "-n" || arg == "--steps") && i + 1 < argc)
    {
      char* end = nullptr;
      const std::string value = argv[++i];
      // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
      // refuse a good number.
      errno = 0;
      args.steps = std::strtoull(value.c_str(), &end, 10);
      // strtoull accepts a minus sign and wraps: "-5" would become 2^64 - 5 without the test of
      // value[0]. For "10x" it stops at the x, which the test of *end catches.
      if (value.empty() || *end != '\0' || value[0] == '-' || args.steps == 0 || errno == ERANGE)
      {
        std::cerr << "sim_host: --steps needs a positive whole number of at most "
                  << std::numeric_limits<uint64_t>::max() << ", not '" << value << "'\n";
        return 1;
      }
    }
    else if (arg.find(":=") != std::string::npos)
      continue;
    else if (!arg.empty() && arg[0] == '-')
    {
      std::cerr << "sim_host: unknown or incomplete option " << arg << "\n" << kUsage;
      return 1;
    }
    else if (args.worldFile.empty())
      args.worldFile = arg;
    else
    {
      std::cerr << "sim_host: more than one world file given\n" << kUsage;
      return 1;
    }
  }
  if (args.worldFile.empty())
  {
    std::cerr << "sim_host: no world file given\n" << kUsage;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  Arguments args;
  const int parsed = parse(argc, argv, args);
  if (parsed != 0)
    return parsed < 0 ? 0 : parsed;

  // Signals are taken by the main loop below; every thread started later
  // (physics, plugins' ROS spinners) inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sim_host::Host host(args.host);
  // Without a system plugin it was asked for (the ROS node, say) the world would run on, of no use to
  // anyone waiting for it: the launch's required simulator ends, with the reason, and the launch with it.
  if (!host.SystemPluginError().empty())
  {
    std::cerr << "sim_host: cannot start: " << host.SystemPluginError() << "\n";
    host.Shutdown();
    return 1;
  }
  std::string error;
  if (!host.LoadWorldFile(args.worldFile, error))
  {
    std::cerr << "sim_host: cannot load world file '" << args.worldFile << "': " << error << "\n";
    host.Shutdown();
    return 1;
  }
  host.SetMaxSteps(args.steps);
  host.StartPhysics(!args.fast);

  const timespec poll{0, 100 * 1000 * 1000};
  while (!gazebo::StopRequested())
  {
    const int signal = sigtimedwait(&stopSignals, nullptr, &poll);
    if (signal == SIGINT || signal == SIGTERM)
    {
      std::cout << "sim_host: stopping on signal " << signal << std::endl;
      gazebo::RequestStop();
    }
  }
  host.Shutdown();
  std::cout << "sim_host: stopped" << std::endl;
  return 0;
}
