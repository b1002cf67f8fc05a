#ifndef ROS_TEST_SUPPORT_STATISTICS_H
#define ROS_TEST_SUPPORT_STATISTICS_H

#include <algorithm>
#include <vector>

namespace ros_test_support
{

/// The middle value (the upper of the two middle ones for an even count) of
/// a benchmark's samples: one slow run on a busy machine does not move it.
inline double median(std::vector<double> values)
{
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_STATISTICS_H
