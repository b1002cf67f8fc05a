#include "gazebo_ros_api/RealTimeBound.h"

#include <thread>

namespace gazebo_ros_api
{

namespace
{
// Counts restart after this much wall time, so that no credit is saved up for a burst.
constexpr double kWindowSeconds = 0.1;
}  // namespace

void RealTimeBound::hold(double simSeconds)
{
  const Clock::time_point now = Clock::now();
  const double wall = std::chrono::duration<double>(now - wallStart_).count();
  if (!started_ || simSeconds < simStart_ || wall > kWindowSeconds)
  {
    started_ = true;
    simStart_ = simSeconds;
    wallStart_ = now;
    return;
  }
  const double ahead = (simSeconds - simStart_) / factor_ - wall;
  if (ahead > 0.0)
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
}

}  // namespace gazebo_ros_api
