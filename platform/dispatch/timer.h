#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace vorla::platform {

// A timer on the main queue. The queue keeps a scheduled timer alive until it is invalidated or,
// for a one-shot timer, has fired.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  static std::shared_ptr<Timer> scheduledTimer(double intervalSeconds, bool repeats, Block block);

  void invalidate();
  bool isValid() const { return valid_.load(); }
  double timeInterval() const { return interval_; }

  Timer(double intervalSeconds, bool repeats, Block block);

 private:
  void schedule(double delaySeconds);
  void fire();

  double interval_;
  bool repeats_;
  Block block_;
  std::atomic<bool> valid_{true};
};

}  // namespace vorla::platform
