/*
 * Dispatches notifications to registered observers. Each observer is kept by id in an ordered map
 * inside a shared State under one mutex. post() collects the ids of matching observers while it
 * holds the lock, then calls their blocks outside it, either on the posting thread or queued on
 * the observer's queue. Every call first looks its block up by id again, so an observer removed
 * after the match is skipped. Queued calls hold the State only weakly, so once the center is gone
 * they do nothing.
 */
#include "platform/notification/notification_center.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

struct NotificationCenter::State {
  struct Observer {
    std::string name;
    const void* sender;
    DispatchQueue* queue;
    // Shared so a call already in progress keeps its block alive after the observer is removed.
    std::shared_ptr<const Block> block;
  };

  std::mutex mutex;
  // Starts at 1 because id 0 marks a default, invalid token.
  uint64_t nextId = 1;
  // Ordered by id, so observers are called in the order they registered.
  std::map<uint64_t, Observer> observers;

  std::shared_ptr<const Block> blockFor(uint64_t id) {
    std::lock_guard lock(mutex);
    const auto found = observers.find(id);
    // Null once the observer has been removed.
    return found == observers.end() ? nullptr : found->second.block;
  }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

const std::shared_ptr<NotificationCenter>& NotificationCenter::defaultCenter() {
  // Heap-allocated and never deleted, so the center stays valid through static destruction at
  // exit.
  static const auto* center = new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, const void* sender,
                                                                  DispatchQueue* queue, Block block) {
  std::lock_guard lock(state_->mutex);
  const uint64_t id = state_->nextId++;
  state_->observers.emplace(
      id, State::Observer{std::move(name), sender, queue, std::make_shared<const Block>(std::move(block))});
  return ObserverToken(id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  // Declared before the lock guard, so the block is destroyed after the mutex is released.
  std::shared_ptr<const Block> released;
  std::lock_guard lock(state_->mutex);
  const auto found = state_->observers.find(token.id_);
  // An unknown or default token, or a second removal of the same token, does nothing.
  if (found == state_->observers.end()) return;
  released = std::move(found->second.block);
  state_->observers.erase(found);
}

void NotificationCenter::post(Notification notification) {
  struct Match {
    uint64_t id;
    DispatchQueue* queue;
  };
  std::vector<Match> matches;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, observer] : state_->observers) {
      // Example: an observer for "A" with a null sender matches every "A" post from any poster;
      // one with an empty name and sender S matches any post from S.
      if (!observer.name.empty() && observer.name != notification.name) continue;
      if (observer.sender && observer.sender != notification.sender) continue;
      matches.push_back({id, observer.queue});
    }
  }
  if (matches.empty()) return;
  // Made once and shared by every queued delivery of this post.
  auto shared = std::make_shared<const Notification>(std::move(notification));
  // Blocks run outside the lock, so they may register, remove or post; each is looked up again
  // just before its call so a removal made meanwhile holds.
  for (const Match& match : matches) {
    if (match.queue) {
      // Holds the State weakly: if the center is destroyed before this runs, nothing is called.
      match.queue->async([weak = std::weak_ptr<State>(state_), id = match.id, shared] {
        auto state = weak.lock();
        if (!state) return;
        if (auto block = state->blockFor(id); block && *block) (*block)(*shared);
      });
    } else if (auto block = state_->blockFor(match.id); block && *block) {
      (*block)(*shared);
    }
  }
}

}  // namespace vorla::platform
