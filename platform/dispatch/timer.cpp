#include "platform/dispatch/timer.h"

#include <algorithm>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

Timer::Timer(double intervalSeconds, bool repeats, Block block)
    : interval_(intervalSeconds), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double intervalSeconds, bool repeats, Block block) {
  auto timer = std::make_shared<Timer>(intervalSeconds, repeats, std::move(block));
  timer->schedule(intervalSeconds);
  return timer;
}

void Timer::invalidate() { valid_.store(false); }

void Timer::schedule(double delaySeconds) {
  // The queue holds the timer strongly until it fires or is found invalid.
  DispatchQueue::main().asyncAfter(delaySeconds, [self = shared_from_this()] { self->fire(); });
}

void Timer::fire() {
  if (!valid_.load()) return;
  if (!repeats_) valid_.store(false);
  // The next tick is scheduled before the block runs, so it keeps the timer's phase.
  if (repeats_) schedule(std::max(interval_, 1e-4));
  block_(*this);
}

}  // namespace vorla::platform
