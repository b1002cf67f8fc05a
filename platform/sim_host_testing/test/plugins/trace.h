#ifndef SIM_HOST_TEST_TRACE_H
#define SIM_HOST_TEST_TRACE_H

#include <string>
#include <vector>

namespace sim_host_test
{

/// Records what the test plugins see, in order; also printed as "[trace] <entry>".
void trace(const std::string& entry);
std::vector<std::string> traced();
void clearTrace();

}  // namespace sim_host_test

#endif  // SIM_HOST_TEST_TRACE_H
