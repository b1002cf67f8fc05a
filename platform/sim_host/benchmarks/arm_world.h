#ifndef SIM_HOST_BENCHMARKS_ARM_WORLD_H
#define SIM_HOST_BENCHMARKS_ARM_WORLD_H

#include <memory>
#include <string>

#include <sim_host/host.h>

namespace sim_host_bench
{

/// A host with this world loaded, not stepping; throws std::runtime_error with why it cannot be.
std::unique_ptr<sim_host::Host> loadWorld(const std::string& sdfText);

/// An arm of nine revolute joints on a pedestal (its links float: no gravity), three
/// free boxes and a ground plane.
std::string armWorld();

/// armWorld plus a table and a few objects on it: about ten objects for ray casts.
std::string clutteredWorld();

}  // namespace sim_host_bench

#endif  // SIM_HOST_BENCHMARKS_ARM_WORLD_H
