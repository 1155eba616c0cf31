#include "platform/dispatch/operation_queue.h"

#include <condition_variable>
#include <mutex>

namespace vorla::platform {
namespace {

// The operation queue whose operation runs on this thread, if any.
thread_local const void* tRunningQueueState = nullptr;

}  // namespace

// Shared with the queued operations, which may outlive the queue object.
struct OperationQueue::State {
  std::mutex mutex;
  std::condition_variable idle;
  size_t pending = 0;
  unsigned generation = 0;
};

OperationQueue::OperationQueue()
    : state_(std::make_shared<State>()), queue_(std::make_shared<DispatchQueue>("vorla.operation-queue")) {}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(std::function<void()> operation) {
  unsigned generation;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->pending;
    generation = state_->generation;
  }
  queue_->async([state = state_, generation, operation = std::move(operation)]() mutable {
    // Counts the operation as finished however it ends, even by throwing.
    struct Finish {
      State& state;
      ~Finish() {
        tRunningQueueState = nullptr;
        std::lock_guard lock(state.mutex);
        if (--state.pending == 0) state.idle.notify_all();
      }
    } finish{*state};
    bool cancelled;
    {
      std::lock_guard lock(state->mutex);
      cancelled = generation != state->generation;
    }
    // The operation is released before it counts as finished, so whatever it holds is gone when
    // waitUntilAllOperationsAreFinished() returns. Releasing it may drop this queue.
    auto run = std::move(operation);
    tRunningQueueState = state.get();
    if (!cancelled) run();
    run = nullptr;
  });
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard lock(state_->mutex);
  ++state_->generation;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  if (tRunningQueueState == state_.get()) return;
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->pending == 0; });
}

}  // namespace vorla::platform
