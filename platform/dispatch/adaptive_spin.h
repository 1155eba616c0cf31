// Internal header: not installed; hosts never include it.
#pragma once

#include <algorithm>
#include <chrono>

namespace vorla::platform {

// How long a thread about to block waits awake first. Waking a blocked thread costs tens of
// microseconds (more on a busy or virtual machine), which is most of the cost of a hand-over when
// the other side answers quickly; spinning a little catches those. A thread spins, at most for the
// limit, while its recent waits were short. Waits that were long (an idle spell, a slow server)
// turn spinning off, so an idle thread blocks at once and costs nothing; a few short waits turn it
// on again. "Short" reaches past the limit: a wait that missed the spin took the wake-up's cost on
// top, and must not by that alone switch spinning off for good.
class AdaptiveSpin {
 public:
  using Duration = std::chrono::nanoseconds;

  explicit AdaptiveSpin(Duration limit) : limit_(limit), average_(kShortWaits * limit) {}

  // How long to spin before blocking now: the limit while recent waits were short, else nothing.
  Duration budget() const { return average_ < kShortWaits * limit_ ? limit_ : Duration::zero(); }

  // Records how long a wait took until the work came, spin and block together.
  void record(Duration waited) {
    // A long wait counts as a few limits: one switches spinning off, and a few short waits after
    // it switch it on again.
    const Duration clamped = std::clamp(waited, Duration::zero(), 8 * limit_);
    average_ += (clamped - average_) / 4;
  }

 private:
  static constexpr int kShortWaits = 2;
  Duration limit_;
  Duration average_;
};

// Tells the processor this thread is spinning (saves power, frees the core's other hyperthread).
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace vorla::platform
