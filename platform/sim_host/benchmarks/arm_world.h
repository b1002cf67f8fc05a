#ifndef SIM_HOST_BENCHMARKS_ARM_WORLD_H
#define SIM_HOST_BENCHMARKS_ARM_WORLD_H

#include <string>

namespace sim_host_bench
{

/// An arm of nine revolute joints on a pedestal (its links float: no gravity), three
/// free boxes and a ground plane.
std::string armWorld();

/// armWorld plus a table and a few objects on it: about ten objects for ray casts.
std::string clutteredWorld();

}  // namespace sim_host_bench

#endif  // SIM_HOST_BENCHMARKS_ARM_WORLD_H
