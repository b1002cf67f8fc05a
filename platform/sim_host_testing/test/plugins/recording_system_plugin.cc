// A system plugin that records its life cycle and the world-created event.
#include <cstdlib>

#include <boost/bind/bind.hpp>
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include "trace.h"

namespace sim_host_test
{

class RecordingSystemPlugin : public gazebo::SystemPlugin
{
public:
  ~RecordingSystemPlugin() override { trace("system:destroy"); }

  void Load(int argc, char** /*argv*/) override
  {
    trace(std::string("system:load:") + (gazebo::physics::get_world() ? "world" : "no-world") +
          ":argc=" + std::to_string(argc));
    worldCreated_ = gazebo::event::Events::ConnectWorldCreated(
        boost::bind(&RecordingSystemPlugin::onWorldCreated, this, boost::placeholders::_1));
    stop_ = gazebo::event::Events::ConnectStop([] { trace("system:stop-event"); });
  }

private:
  void onWorldCreated(const std::string& name)
  {
    gazebo::physics::WorldPtr world = gazebo::physics::get_world(name);
    trace("world-created:" + name + ":models=" + std::to_string(world ? world->ModelCount() : 0));
    // A world plugin asked for while the world is created loads after those of the file.
    if (const char* queued = std::getenv("SIM_HOST_TEST_QUEUED_WORLD_PLUGIN"))
      world->LoadPlugin(queued, "queued", sdf::ElementPtr());
  }

  gazebo::event::ConnectionPtr worldCreated_;
  gazebo::event::ConnectionPtr stop_;
};

}  // namespace sim_host_test

GZ_REGISTER_SYSTEM_PLUGIN(sim_host_test::RecordingSystemPlugin)
