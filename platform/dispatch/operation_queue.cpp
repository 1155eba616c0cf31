#include "platform/dispatch/operation_queue.h"

namespace vorla::platform {

OperationQueue::OperationQueue() : queue_(std::make_shared<DispatchQueue>("vorla.operation-queue")) {}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(std::function<void()> operation) {
  unsigned generation;
  {
    std::lock_guard lock(mutex_);
    ++pending_;
    generation = generation_;
  }
  queue_->async([this, generation, operation = std::move(operation)] {
    bool cancelled;
    {
      std::lock_guard lock(mutex_);
      cancelled = generation != generation_;
    }
    if (!cancelled) operation();
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
  });
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard lock(mutex_);
  ++generation_;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace vorla::platform
