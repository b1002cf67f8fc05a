// A world plugin that records its life cycle and counts world updates.
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include "trace.h"

namespace sim_host_test
{

class RecordingWorldPlugin : public gazebo::WorldPlugin
{
public:
  ~RecordingWorldPlugin() override { trace("world:destroy:" + GetHandle()); }

  void Load(gazebo::physics::WorldPtr world, sdf::ElementPtr sdf) override
  {
    // A missing tag is recorded as empty, so the entry then ends in "tag=".
    const std::string tag = sdf->HasElement("tag") ? sdf->Get<std::string>("tag") : "";
    trace("world:load:" + GetHandle() + ":" + world->Name() + ":tag=" + tag);
    // The callback captures this, so the connection is kept in a member: it is released with the
    // plugin, and dropping it earlier would end the updates.
    update_ = gazebo::event::Events::ConnectWorldUpdateBegin(
        [this](const gazebo::common::UpdateInfo& info) {
          trace("world:update:" + GetHandle() + ":" + std::to_string(info.simTime.Double()));
        });
  }

private:
  gazebo::event::ConnectionPtr update_;
};

}  // namespace sim_host_test

GZ_REGISTER_WORLD_PLUGIN(sim_host_test::RecordingWorldPlugin)
