#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

// A small operation queue: operations run one at a time, in order, away from the caller.
class OperationQueue {
 public:
  OperationQueue();
  ~OperationQueue();

  void addOperation(std::function<void()> operation);
  // Pending operations that have not started are dropped.
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();

 private:
  std::shared_ptr<DispatchQueue> queue_;
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t pending_ = 0;
  unsigned generation_ = 0;
};

}  // namespace vorla::platform
