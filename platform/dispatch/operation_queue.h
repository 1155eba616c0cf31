#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

// A small operation queue: operations run one at a time, in order, away from the caller.
// Dropping the queue cancels what has not started and waits for the running operation, except
// when it is dropped by that operation itself: then nothing waits and the queue's thread ends on
// its own after it.
class OperationQueue {
 public:
  OperationQueue();
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::function<void()> operation);
  // Pending operations that have not started are dropped.
  void cancelAllOperations();
  // Waits for every operation added so far. Called from one of this queue's own operations it
  // cannot wait for itself and returns at once.
  void waitUntilAllOperationsAreFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace vorla::platform
