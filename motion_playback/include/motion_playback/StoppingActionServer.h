#ifndef MOTION_PLAYBACK_STOPPING_ACTION_SERVER_H
#define MOTION_PLAYBACK_STOPPING_ACTION_SERVER_H

#include <actionlib/server/action_server.h>
#include <boost/thread/recursive_mutex.hpp>

namespace motion_playback
{

/**
 * actionlib's action server, ended so that no callback publishes on a
 * publisher that is going. actionlib destroys its publishers before its goal
 * and cancel subscriptions, and closes its goal handles only after both: a
 * goal or cancel that arrives meanwhile is answered (rejected, say) on a
 * publisher being destroyed, and roscpp aborts the process on the missing
 * publication. Going, this one first takes no goal or cancel any more and
 * publishes no status, then closes its goal handles (waiting for those at
 * work), before actionlib's own members go.
 */
template <class ActionSpec>
class StoppingActionServer : public actionlib::ActionServer<ActionSpec>
{
public:
  using actionlib::ActionServer<ActionSpec>::ActionServer;

  ~StoppingActionServer() override
  {
    {
      // Waits for a goal or cancel callback under way; the later ones, and the status timer, return at once.
      boost::recursive_mutex::scoped_lock lock(this->lock_);
      this->started_ = false;
    }
    this->guard_->destruct();
  }
};

}  // namespace motion_playback

#endif  // MOTION_PLAYBACK_STOPPING_ACTION_SERVER_H
