#include "platform/dispatch/timer.h"

#include <algorithm>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

Timer::Timer(double intervalSeconds, bool repeats, Block block)
    : interval_(intervalSeconds), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double intervalSeconds, bool repeats, Block block) {
  auto timer = std::make_shared<Timer>(intervalSeconds, repeats, std::move(block));
  timer->schedule(DispatchQueue::main().now() + intervalSeconds);
  return timer;
}

void Timer::invalidate() { valid_.store(false); }

void Timer::schedule(double deadline) {
  auto& main = DispatchQueue::main();
  // The queue holds the timer strongly until it fires or is found invalid.
  main.asyncAfter(deadline - main.now(), [self = shared_from_this(), deadline] { self->fire(deadline); });
}

void Timer::fire(double deadline) {
  if (!valid_.load()) return;
  if (!repeats_) valid_.store(false);
  block_(*this);
  // Repeats keep their phase: the next deadline follows the last one, not the time the block ended.
  if (repeats_ && valid_.load()) schedule(deadline + std::max(interval_, 1e-4));
}

}  // namespace vorla::platform
