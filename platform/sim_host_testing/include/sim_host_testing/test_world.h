#ifndef SIM_HOST_TESTING_TEST_WORLD_H
#define SIM_HOST_TESTING_TEST_WORLD_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gazebo/physics/physics.hh>
#include <sim_host/host.h>

namespace sim_host
{

/**
 * A simulated world inside a test's own process (a test depend of its
 * users). It loads the chosen system plugins, builds the world from an SDF
 * file or string with all its plugins, and then steps only when the test
 * asks, without pacing, on the test's thread:
 *
 *   sim_host::TestWorld world = sim_host::TestWorld::fromString(sdf);
 *   world.step(1000);
 *   double q = world.model("arm")->GetJoint("elbow")->Position(0);
 *
 * Destruction shuts the host down in its usual order. The host's events are
 * process-wide: keep one TestWorld alive at a time.
 */
class TestWorld
{
public:
  /// Throws std::runtime_error with the SDFormat errors when the world cannot be built.
  static TestWorld fromFile(const std::string& path,
                            const std::vector<std::string>& systemPlugins = {});
  static TestWorld fromString(const std::string& sdfText,
                              const std::vector<std::string>& systemPlugins = {});
  /// With the host's options given in full.
  static TestWorld fromFile(const std::string& path, const HostOptions& options);
  static TestWorld fromString(const std::string& sdfText, const HostOptions& options);

  TestWorld(TestWorld&&) = default;
  TestWorld& operator=(TestWorld&&) = default;
  ~TestWorld();

  /// Takes n physics steps now.
  void step(unsigned int n = 1);

  gazebo::physics::WorldPtr world() const { return host_->World(); }
  /// The model of this name; throws std::runtime_error when there is none.
  gazebo::physics::ModelPtr model(const std::string& name) const;
  double simTime() const { return world()->SimTime().Double(); }

  /// Wraps a bare <model>...</model> (or several) in an SDF 1.7 world with
  /// a ground plane, gravity -9.8 and a 1 ms step.
  static std::string worldWith(const std::string& modelsSdf, bool groundPlane = true);

private:
  explicit TestWorld(std::unique_ptr<Host> host);
  std::unique_ptr<Host> host_;
};

}  // namespace sim_host

#endif  // SIM_HOST_TESTING_TEST_WORLD_H
