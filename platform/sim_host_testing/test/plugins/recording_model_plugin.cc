// A model plugin that records its life cycle, its plugin element and its
// world updates; with <release_after>N</release_after> it drops its
// connection from inside its N-th update.
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include "trace.h"

namespace sim_host_test
{

class RecordingModelPlugin : public gazebo::ModelPlugin
{
public:
  ~RecordingModelPlugin() override { trace("model:destroy:" + name_); }

  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr sdf) override
  {
    name_ = model->GetName() + "/" + GetHandle();
    const std::string ns = sdf->HasElement("robot_components_namespace")
                               ? sdf->Get<std::string>("robot_components_namespace")
                               : "<none>";
    releaseAfter_ = sdf->HasElement("release_after") ? sdf->Get<int>("release_after") : -1;
    trace("model:load:" + name_ + ":ns=" + ns);
    update_ = gazebo::event::Events::ConnectWorldUpdateBegin(
        [this](const gazebo::common::UpdateInfo&) {
          trace("model:update:" + name_);
          if (++updates_ == releaseAfter_)
            update_.reset();
        });
  }

private:
  std::string name_;
  int releaseAfter_ = -1;
  int updates_ = 0;
  gazebo::event::ConnectionPtr update_;
};

}  // namespace sim_host_test

GZ_REGISTER_MODEL_PLUGIN(sim_host_test::RecordingModelPlugin)
