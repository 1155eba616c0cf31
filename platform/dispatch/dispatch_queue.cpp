#include "platform/dispatch/dispatch_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/adaptive_spin.h"
#include "platform/dispatch/programming_error.h"

namespace vorla::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPredicatePollInterval = std::chrono::milliseconds(2);
// The main thread watches for a task this long before it blocks, while tasks came that soon of
// late (e.g. the replies of a fast service): a blocked thread takes tens of microseconds to wake.
constexpr auto kMainSpinLimit = std::chrono::microseconds(200);

// Dynamic initialisation runs on the process's first thread, which is the main thread until a host
// drives the main queue from another one.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

// Deadlines are whole nanoseconds so manual-clock arithmetic is exact (0.49 s + 0.01 s == 0.5 s).
struct Delayed {
  int64_t deadline;
  uint64_t sequence;
  DispatchQueue::Task task;
};

struct LaterFirst {
  bool operator()(const Delayed& a, const Delayed& b) const {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
  }
};

using DelayedHeap = std::priority_queue<Delayed, std::vector<Delayed>, LaterFirst>;

int64_t monotonicNanos() {
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

int64_t toNanos(double seconds) {
  return static_cast<int64_t>(std::llround(std::max(0.0, seconds) * 1e9));
}

// The state of the serial or global queue whose task runs on this thread, if any.
thread_local const void* tRunningQueueState = nullptr;

// No exception may cross a queue task; one that escapes is a bug in the task.
void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    reportProgrammingError(std::string("a queue task threw: ") + e.what());
  } catch (...) {
    reportProgrammingError("a queue task threw");
  }
}

}  // namespace

// The workers' state is shared with the worker threads, so a queue whose last owner lets go of it
// on one of its own workers can go without joining that thread: the thread finishes what is ready
// and ends on its own.
struct DispatchQueue::Workers {
  struct State {
    explicit State(int count) : threadCount(count) {}
    const int threadCount;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    DelayedHeap delayed;
    uint64_t sequence = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
  };

  explicit Workers(int count) : state(std::make_shared<State>(count)) {}
  ~Workers() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(state->mutex);
      state->stopping = true;
      threads.swap(state->threads);
    }
    state->wake.notify_all();
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }

  void post(Task task) {
    {
      std::lock_guard lock(state->mutex);
      state->ready.push_back(std::move(task));
      startLocked();
    }
    state->wake.notify_one();
  }

  void postAfter(double delay, Task task) {
    {
      std::lock_guard lock(state->mutex);
      state->delayed.push({monotonicNanos() + toNanos(delay), state->sequence++, std::move(task)});
      startLocked();
    }
    state->wake.notify_all();
  }

  void startLocked() {
    if (!state->threads.empty() || state->stopping) return;
    for (int i = 0; i < state->threadCount; ++i) state->threads.emplace_back([s = state] { loop(*s); });
  }

  static void loop(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      const int64_t now = monotonicNanos();
      while (!s.delayed.empty() && s.delayed.top().deadline <= now) {
        s.ready.push_back(std::move(const_cast<Delayed&>(s.delayed.top()).task));
        s.delayed.pop();
      }
      if (!s.ready.empty()) {
        Task task = std::move(s.ready.front());
        s.ready.pop_front();
        lock.unlock();
        tRunningQueueState = &s;
        runGuarded(task);
        tRunningQueueState = nullptr;
        // Releasing the task may release the queue itself; the state lives on in this thread.
        task = nullptr;
        lock.lock();
        continue;
      }
      if (s.stopping) return;
      if (s.delayed.empty()) {
        s.wake.wait(lock);
      } else {
        s.wake.wait_for(lock, std::chrono::nanoseconds(s.delayed.top().deadline - now));
      }
    }
  }

  std::shared_ptr<State> state;
};

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(std::move(label), 1) {}

DispatchQueue::DispatchQueue(std::string label, int threads)
    : label_(std::move(label)), workers_(std::make_unique<Workers>(threads)) {}

DispatchQueue::DispatchQueue(std::string label, std::nullptr_t) : label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::async(Task task) {
  workers_->post(std::move(task));
}

void DispatchQueue::asyncAfter(double delaySeconds, Task task) {
  workers_->postAfter(delaySeconds, std::move(task));
}

void DispatchQueue::sync(const Task& task) {
  // Waiting for the serial queue one is on would never end: report it and run the task in place.
  // (A global queue's other workers can take the task.)
  const bool waitsForItself =
      workers_ ? workers_->state->threadCount == 1 && tRunningQueueState == workers_->state.get()
               : isMainThread();
  if (waitsForItself) {
    reportProgrammingError("sync() called on the queue \"" + label_ + "\" from that queue");
    return runGuarded(task);
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  async([&] {
    runGuarded(task);
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

MainQueue& DispatchQueue::main() {
  // Never destroyed: tasks may still be posted while the process exits.
  static MainQueue* queue = new MainQueue();
  return *queue;
}

DispatchQueue& DispatchQueue::global(QoS qos) {
  struct Globals {
    std::vector<DispatchQueue*> queues;
    Globals() {
      const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
      const char* names[] = {"com.apple.root.background-qos", "com.apple.root.utility-qos",
                             "com.apple.root.default-qos", "com.apple.root.user-initiated-qos",
                             "com.apple.root.user-interactive-qos"};
      for (const char* name : names) queues.push_back(new DispatchQueue(name, threads));
    }
  };
  static Globals* globals = new Globals();
  return *globals->queues[static_cast<size_t>(qos)];
}

bool DispatchQueue::isMainThread() {
  return gMainThread.load() == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------------------------

struct MainQueue::State {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready;
  DelayedHeap delayed;
  uint64_t sequence = 0;
  bool manual = false;
  int64_t manualNow = 0;
  bool stopRequested = false;
  // Moves on every post and stop: the driving thread watches it without the lock while it spins.
  std::atomic<uint64_t> signals{0};
  // Used by the driving thread only.
  AdaptiveSpin spin{kMainSpinLimit};
  // Copied under the lock, called outside it.
  std::shared_ptr<const Task> wakeUp;

  void notifyPosted(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<const Task> handler = wakeUp;
    lock.unlock();
    wake.notify_all();
    if (handler) (*handler)();
  }

  int64_t nowLocked() const { return manual ? manualNow : monotonicNanos(); }

  // Waits until anything is posted (delayed work too: its deadline may come before the one
  // waited for), stop() is called or the time comes, spinning first while posts have come soon of
  // late. Called and returns with the lock held; the caller looks again at what is ready and due.
  template <class Woken>
  void waitLocked(std::unique_lock<std::mutex>& lock, Clock::time_point until, const Woken& woken) {
    const auto began = Clock::now();
    const uint64_t seen = signals.load(std::memory_order_relaxed);
    // Delayed work may have come due between the caller's last look and this one.
    const auto posted = [&] {
      return signals.load(std::memory_order_relaxed) != seen || woken() ||
             (!delayed.empty() && delayed.top().deadline <= nowLocked());
    };
    const auto spinUntil = std::min(until, began + spin.budget());
    if (!posted() && began < spinUntil) {
      lock.unlock();
      while (signals.load(std::memory_order_acquire) == seen && Clock::now() < spinUntil) spinPause();
      lock.lock();
    }
    if (!posted()) {
      if (until == Clock::time_point::max()) {
        wake.wait(lock, posted);
      } else {
        wake.wait_until(lock, until, posted);
      }
    }
    spin.record(Clock::now() - began);
  }

  void promoteDueLocked() {
    const int64_t now = nowLocked();
    while (!delayed.empty() && delayed.top().deadline <= now) {
      ready.push_back(std::move(const_cast<Delayed&>(delayed.top()).task));
      delayed.pop();
    }
  }
};

MainQueue::MainQueue() : DispatchQueue("com.apple.main-thread", nullptr), state_(std::make_unique<State>()) {}

void MainQueue::async(Task task) {
  std::unique_lock lock(state_->mutex);
  state_->ready.push_back(std::move(task));
  state_->signals.fetch_add(1, std::memory_order_release);
  state_->notifyPosted(lock);
}

void MainQueue::asyncAfter(double delaySeconds, Task task) {
  std::unique_lock lock(state_->mutex);
  state_->delayed.push({state_->nowLocked() + toNanos(delaySeconds), state_->sequence++, std::move(task)});
  state_->signals.fetch_add(1, std::memory_order_release);
  state_->notifyPosted(lock);
}

size_t MainQueue::runUntilIdle() {
  gMainThread.store(std::this_thread::get_id());
  size_t count = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(state_->mutex);
      state_->promoteDueLocked();
      if (state_->ready.empty()) return count;
      task = std::move(state_->ready.front());
      state_->ready.pop_front();
    }
    runGuarded(task);
    ++count;
  }
}

size_t MainQueue::runReady() {
  gMainThread.store(std::this_thread::get_id());
  size_t left = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->promoteDueLocked();
    left = state_->ready.size();
  }
  size_t count = 0;
  for (; count < left; ++count) {
    Task task;
    {
      std::lock_guard lock(state_->mutex);
      // reset() from a task may have dropped the rest.
      if (state_->ready.empty()) break;
      task = std::move(state_->ready.front());
      state_->ready.pop_front();
    }
    runGuarded(task);
  }
  return count;
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  gMainThread.store(std::this_thread::get_id());
  const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    runUntilIdle();
    if (predicate()) return true;
    std::unique_lock lock(state_->mutex);
    if (state_->stopRequested) {
      state_->stopRequested = false;
      return predicate();
    }
    auto until = giveUp;
    if (!state_->manual && !state_->delayed.empty()) {
      const auto next = Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(
                                           0, state_->delayed.top().deadline - monotonicNanos()));
      until = std::min(until, next);
    }
    if (Clock::now() >= giveUp) return predicate();
    // The predicate may watch state that other threads change without posting here, so it is
    // checked again every few milliseconds even when no task arrives.
    until = std::min(until, Clock::now() + kPredicatePollInterval);
    state_->waitLocked(lock, until, [&] { return !state_->ready.empty() || state_->stopRequested; });
  }
}

void MainQueue::run() {
  gMainThread.store(std::this_thread::get_id());
  for (;;) {
    runUntilIdle();
    std::unique_lock lock(state_->mutex);
    if (state_->stopRequested) {
      state_->stopRequested = false;
      return;
    }
    const auto woken = [&] { return !state_->ready.empty() || state_->stopRequested; };
    auto until = Clock::time_point::max();
    if (!state_->manual && !state_->delayed.empty()) {
      until = Clock::now() + std::chrono::nanoseconds(
                                 std::max<int64_t>(0, state_->delayed.top().deadline - monotonicNanos()));
    }
    state_->waitLocked(lock, until, woken);
  }
}

void MainQueue::stop() {
  std::unique_lock lock(state_->mutex);
  state_->stopRequested = true;
  state_->signals.fetch_add(1, std::memory_order_release);
  state_->notifyPosted(lock);
}

void MainQueue::advance(double seconds) {
  gMainThread.store(std::this_thread::get_id());
  int64_t target;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->manual) {
      // Real time cannot be moved; run what is due.
      target = -1;
    } else {
      target = state_->manualNow + toNanos(seconds);
    }
  }
  if (target < 0) {
    runUntilIdle();
    return;
  }
  for (;;) {
    runUntilIdle();
    std::lock_guard lock(state_->mutex);
    if (state_->delayed.empty() || state_->delayed.top().deadline > target) {
      state_->manualNow = std::max(state_->manualNow, target);
      break;
    }
    state_->manualNow = std::max(state_->manualNow, state_->delayed.top().deadline);
  }
  runUntilIdle();
}

void MainQueue::setManualClock(bool manual) {
  std::lock_guard lock(state_->mutex);
  if (manual && !state_->manual) state_->manualNow = monotonicNanos();
  state_->manual = manual;
}

std::optional<double> MainQueue::nextDueTime() const {
  std::lock_guard lock(state_->mutex);
  const int64_t now = state_->nowLocked();
  if (!state_->ready.empty()) return static_cast<double>(now) / 1e9;
  if (state_->delayed.empty()) return std::nullopt;
  return static_cast<double>(state_->delayed.top().deadline) / 1e9;
}

void MainQueue::setWakeUpHandler(std::function<void()> handler) {
  std::shared_ptr<const Task> stored;
  if (handler) stored = std::make_shared<const Task>(std::move(handler));
  std::lock_guard lock(state_->mutex);
  state_->wakeUp.swap(stored);
}

bool MainQueue::takeStopRequest() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->stopRequested, false);
}

bool MainQueue::hasManualClock() const {
  std::lock_guard lock(state_->mutex);
  return state_->manual;
}

double MainQueue::now() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<double>(state_->nowLocked()) / 1e9;
}

void MainQueue::reset() {
  std::deque<Task> ready;
  DelayedHeap delayed;
  {
    std::lock_guard lock(state_->mutex);
    ready.swap(state_->ready);
    delayed.swap(state_->delayed);
    state_->stopRequested = false;
  }
  // Tasks are destroyed outside the lock: their captures may post again.
}

}  // namespace vorla::platform
