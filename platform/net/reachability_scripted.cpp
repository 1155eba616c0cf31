/*
 * A hand-driven ReachabilityRef. All of its state lives in one shared State behind a single mutex,
 * so deliveries that are already queued hold only a weak pointer and do nothing once the ref is
 * gone. setFlags() stores the new value and, while both a callback and a queue are attached,
 * queues one delivery. That delivery looks the callback up again when it runs. The refusal
 * switches make the next setCallback() or setDispatchQueue() fail, and registrations records how
 * many callbacks have been installed.
 */
#include "platform/net/reachability_scripted.h"

#include <utility>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

struct ScriptedReachabilityRef::State {
  mutable std::mutex mutex;
  std::optional<ReachabilityFlags> flags;
  Callback callback;
  std::shared_ptr<DispatchQueue> queue;
  bool refusesCallback = false;
  bool refusesQueue = false;
  // Counts only non-empty installs; removing a callback never lowers it.
  int registrations = 0;
};

ScriptedReachabilityRef::ScriptedReachabilityRef(std::optional<ReachabilityFlags> flags)
    : state_(std::make_shared<State>()) {
  state_->flags = flags;
}

std::optional<ReachabilityFlags> ScriptedReachabilityRef::flags() {
  std::lock_guard lock(state_->mutex);
  return state_->flags;
}

bool ScriptedReachabilityRef::setCallback(Callback callback) {
  Callback previous;
  {
    std::lock_guard lock(state_->mutex);
    // A removal (empty callback) succeeds even while installs are being refused.
    if (callback && state_->refusesCallback) return false;
    if (callback) ++state_->registrations;
    previous = std::exchange(state_->callback, std::move(callback));
  }
  // The old callback's captures are released outside the lock.
  return true;
}

bool ScriptedReachabilityRef::setDispatchQueue(std::shared_ptr<DispatchQueue> queue) {
  std::shared_ptr<DispatchQueue> previous;
  {
    std::lock_guard lock(state_->mutex);
    if (queue && state_->refusesQueue) return false;
    // The old queue is released when previous goes out of scope, after the lock is dropped.
    previous = std::exchange(state_->queue, std::move(queue));
  }
  return true;
}

void ScriptedReachabilityRef::setFlags(std::optional<ReachabilityFlags> flags) {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(state_->mutex);
    state_->flags = flags;
    // Without a callback the flags are stored but nothing is queued.
    if (!state_->callback) return;
    queue = state_->queue;
  }
  if (!queue) return;
  // The delivery looks the callback up when it runs: one removed meanwhile is not called.
  queue->async([weak = std::weak_ptr<State>(state_), seen = flags.value_or(0)] {
    auto state = weak.lock();
    if (!state) return;
    Callback callback;
    {
      std::lock_guard lock(state->mutex);
      // A queue that has been detached since this delivery was queued drops the delivery.
      if (!state->queue) return;
      callback = state->callback;
    }
    if (callback) callback(seen);
  });
}

void ScriptedReachabilityRef::setRefusesCallback(bool refuses) {
  std::lock_guard lock(state_->mutex);
  state_->refusesCallback = refuses;
}

void ScriptedReachabilityRef::setRefusesDispatchQueue(bool refuses) {
  std::lock_guard lock(state_->mutex);
  state_->refusesQueue = refuses;
}

int ScriptedReachabilityRef::callbackRegistrations() const {
  std::lock_guard lock(state_->mutex);
  return state_->registrations;
}

bool ScriptedReachabilityRef::hasCallback() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<bool>(state_->callback);
}

bool ScriptedReachabilityRef::hasDispatchQueue() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue != nullptr;
}

}  // namespace vorla::platform
