#ifndef ROS_TEST_SUPPORT_FAKE_SERVICE_H
#define ROS_TEST_SUPPORT_FAKE_SERVICE_H

#include <ros/callback_queue.h>
#include <ros/ros.h>

#include "ros_test_support/wait.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ros_test_support
{

/**
 * A service of any type that a test offers to the code under test. It keeps
 * every request it received and answers through a handler the test sets.
 * It is served by a thread of its own, so code in the test process may call
 * it from a callback of the global queue without blocking itself.
 */
template <class Service>
class FakeService
{
public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;
  /// Fills the response; false makes the call fail at the caller.
  using Handler = std::function<bool(const Request&, Response&)>;

  /// Advertises `name`; without a handler every call succeeds with a default response.
  explicit FakeService(const std::string& name, Handler handler = Handler())
    : handler_(std::move(handler)), spinner_(1, &queue_)
  {
    ros::NodeHandle node;
    ros::AdvertiseServiceOptions options;
    options.init<Request, Response>(name, [this](Request& request, Response& response) {
      return serve(request, response);
    });
    options.callback_queue = &queue_;
    server_ = node.advertiseService(options);
    spinner_.start();
  }

  ~FakeService()
  {
    server_.shutdown();
    spinner_.stop();
  }

  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  void setHandler(Handler handler)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }

  std::vector<Request> requests() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  size_t callCount() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }

  /// Waits up to `timeoutSeconds` of wall time until `count` requests arrived.
  bool waitForCalls(size_t count, double timeoutSeconds) const
  {
    return waitUntil([&] { return callCount() >= count; }, timeoutSeconds);
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

private:
  bool serve(const Request& request, Response& response)
  {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      handler = handler_;
    }
    return handler ? handler(request, response) : true;
  }

  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::ServiceServer server_;
};

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_FAKE_SERVICE_H
