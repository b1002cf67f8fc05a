#ifndef ARM_SIM_BRINGUP_TEST_DEMO_WORLD_WITHOUT_PLUGINS_H
#define ARM_SIM_BRINGUP_TEST_DEMO_WORLD_WITHOUT_PLUGINS_H

#include <stdexcept>
#include <string>

#include <sdf/sdf.hh>

namespace arm_sim_bringup_test
{

/**
 * The SDF text of the package's demo world with every model plugin taken
 * out, its models resolved from the package's models folder: the world as
 * the physics holds it, without what plugins lacking a ROS node would do.
 */
inline std::string demoWorldWithoutPlugins(const std::string& packageDir)
{
  sdf::ParserConfig config;
  config.AddURIPath("model://", packageDir + "/models");
  sdf::Root root;
  const sdf::Errors errors = root.Load(packageDir + "/worlds/arm_demo.world", config);
  if (!errors.empty())
    throw std::runtime_error("cannot read the demo world: " + errors.front().Message());
  sdf::ElementPtr world = root.Element()->GetElement("world");
  for (sdf::ElementPtr model = world->GetElement("model"); model; model = model->GetNextElement("model"))
    while (model->HasElement("plugin"))
      model->RemoveChild(model->GetElement("plugin"));
  return root.Element()->ToString("");
}

}  // namespace arm_sim_bringup_test

#endif  // ARM_SIM_BRINGUP_TEST_DEMO_WORLD_WITHOUT_PLUGINS_H
