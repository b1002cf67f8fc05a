// The lock-guarded controller: every operation forwards under the one
// recursive lock, so a transaction held with GetLock() blocks other
// threads and not its own.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ros_test_support/wait.h>
#include <sim_host_testing/test_world.h>
#include <sim_joint_driver/JointControllerThreadsafe.h>

#include "MiniArm.h"

namespace
{

using gazebo::physics::JointControllerThreadsafe;

/// Whether the thread of this process sleeps in the kernel, as a thread that waits for a lock does.
bool asleep(pid_t thread)
{
  // The kernel offers one stat line per thread id here. If the thread has already ended, the file
  // does not open, the line stays empty and the answer is false.
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // Searched from the end because the name may hold spaces or brackets itself: in "12 (a) b) S"
  // the last bracket is at index 8, so the state is read at index 10.
  const std::string::size_type name = stat.rfind(')');  // the state follows the name
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

// Puts a lock-guarded controller around a plain one on a one-arm world. Only the shoulder is
// added, and only through the guarded controller; the tests rely on the elbow staying unknown to
// both.
class ControllerLock : public ::testing::Test
{
protected:
  ControllerLock()
    : world_(sim_host::TestWorld::fromString(
          sim_host::TestWorld::worldWith(sim_joint_driver_test::miniArm("arm", 0, true, ""))))
  {
    gazebo::physics::ModelPtr model = world_.model("arm");
    wrapped_.reset(new gazebo::physics::JointController(model));
    controller_.reset(new JointControllerThreadsafe(model, wrapped_));
    // From here the model shares ownership of the controller, which the lookup by name and the
    // last test depend on.
    model->AddChild(controller_);
    controller_->AddJoint(model->GetJoint("shoulder"));
  }

  sim_host::TestWorld world_;
  gazebo::physics::JointControllerPtr wrapped_;
  boost::shared_ptr<JointControllerThreadsafe> controller_;
};

TEST_F(ControllerLock, KeepsItsNameAndIsFoundOnTheModel)
{
  // The new name must be ignored: lookups on the model go by UniqueName(), so a controller that
  // took another name could no longer be found.
  controller_->SetName("renamed");
  EXPECT_EQ(controller_->GetName(), "JointControllerThreadsafe");
  EXPECT_EQ(world_.model("arm")->GetChild(JointControllerThreadsafe::UniqueName()), controller_);
}

TEST_F(ControllerLock, ForwardsResultsAndReturnsCopies)
{
  EXPECT_TRUE(controller_->SetPositionTarget("arm::shoulder", 0.5));
  EXPECT_TRUE(controller_->SetVelocityTarget("arm::shoulder", 0.2));
  // A joint that the wrapped controller does not hold is refused there, and so here.
  EXPECT_FALSE(controller_->SetPositionTarget("arm::elbow", 0.5));
  EXPECT_FALSE(controller_->SetVelocityTarget("arm::elbow", 0.5));

  std::map<std::string, double> positions = controller_->GetPositions();
  ASSERT_EQ(positions.size(), 1u);
  positions["arm::shoulder"] = 1.5;
  EXPECT_EQ(controller_->GetPositions().at("arm::shoulder"), 0.5);
  // The same 0.5 read from the wrapped controller shows that the target was forwarded and not kept
  // in the outer object.
  EXPECT_EQ(wrapped_->GetPositions().at("arm::shoulder"), 0.5);

  // Both kinds of target were set above, so each map had an entry to lose.
  controller_->Reset();
  EXPECT_TRUE(controller_->GetPositions().empty());
  EXPECT_TRUE(controller_->GetVelocities().empty());
}

// Runs each operation twice under a held transaction: first on the holding thread, where it must
// pass, then on a second thread, where it must block until the transaction ends. An operation
// added to the controller needs a row in the table to be covered.
TEST_F(ControllerLock, EveryOperationWaitsForATransactionOfAnotherThread)
{
  const gazebo::physics::JointPtr joint = world_.model("arm")->GetJoint("shoulder");
  const gazebo::common::PID pid(1, 0, 0);
  // Results are ignored, since only blocking matters here. The lambdas capture by reference, which
  // is sound because each thread is joined before the locals go.
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"AddJoint", [&] { controller_->AddJoint(joint); }},
      {"Update", [&] { controller_->Update(); }},
      {"Reset", [&] { controller_->Reset(); }},
      {"SetJointPosition by name", [&] { controller_->SetJointPosition("arm::shoulder", 0.1, 0); }},
      {"SetJointPosition by joint", [&] { controller_->SetJointPosition(joint, 0.1, 0); }},
      {"SetJointPositions", [&] { controller_->SetJointPositions({{"arm::shoulder", 0.1}}); }},
      {"GetLastUpdateTime", [&] { controller_->GetLastUpdateTime(); }},
      {"GetJoints", [&] { controller_->GetJoints(); }},
      {"SetPositionPID", [&] { controller_->SetPositionPID("arm::shoulder", pid); }},
      {"SetPositionTarget", [&] { controller_->SetPositionTarget("arm::shoulder", 0.1); }},
      {"SetVelocityPID", [&] { controller_->SetVelocityPID("arm::shoulder", pid); }},
      {"SetVelocityTarget", [&] { controller_->SetVelocityTarget("arm::shoulder", 0.1); }},
      {"GetPositionPIDs", [&] { controller_->GetPositionPIDs(); }},
      {"GetVelocityPIDs", [&] { controller_->GetVelocityPIDs(); }},
      {"GetForces", [&] { controller_->GetForces(); }},
      {"GetPositions", [&] { controller_->GetPositions(); }},
      {"GetVelocities", [&] { controller_->GetVelocities(); }},
  };
  for (const auto& operation : operations)
  {
    std::atomic<bool> done{false};
    std::atomic<pid_t> otherId{0};
    // Declared outside the inner block so that it can be joined after the lock is released; a join
    // inside would deadlock, as the thread is waiting for that very lock.
    std::thread other;
    {
      // Held to the end of the inner block, whose closing brace is what lets the other thread
      // proceed.
      boost::unique_lock<boost::recursive_mutex> transaction = controller_->GetLock();
      operation.second();  // the holder's own calls go through
      other = std::thread([&] {
        // The kernel's thread id, which std::thread does not give, names the entry under /proc. It
        // is stored before the operation starts, so 0 means that the thread has not got that far.
        otherId = static_cast<pid_t>(syscall(SYS_gettid));
        operation.second();
        done = true;
      });
      // An operation that does not take the lock ends; one that takes it sleeps until the transaction ends.
      EXPECT_TRUE(ros_test_support::waitUntil([&] { return done || (otherId != 0 && asleep(otherId)); }, 30.0))
          << operation.first;
      // Expectations rather than assertions in this block: an early return would destroy a thread
      // that is still joinable, and that terminates the process.
      EXPECT_FALSE(done) << operation.first << " ran while another thread held the lock";
    }
    other.join();
    EXPECT_TRUE(done) << operation.first;
  }
}

TEST_F(ControllerLock, StaysUsableWhileSomeoneHoldsIt)
{
  // Once the fixture's pointer and the model's child are gone, this pointer keeps the controller
  // alive, as a plugin's own copy would.
  boost::shared_ptr<JointControllerThreadsafe> held = controller_;
  controller_.reset();
  world_.model("arm")->RemoveChild(JointControllerThreadsafe::UniqueName());
  EXPECT_TRUE(held->SetPositionTarget("arm::shoulder", 0.3));
  EXPECT_EQ(held->GetPositions().at("arm::shoulder"), 0.3);
}

}  // namespace
