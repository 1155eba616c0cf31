#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorla::platform {

// Quality-of-service classes of the global concurrent queues.
enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };

// A queue of work. Serial queues run one task at a time, in order, on their own worker thread;
// global queues run tasks concurrently on a small pool. The main queue is special: it runs on
// whichever thread drives it (see MainQueue).
class DispatchQueue {
 public:
  using Task = std::function<void()>;

  // A serial queue; its worker starts with the first task and is joined when the queue goes.
  explicit DispatchQueue(std::string label);
  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  static class MainQueue& main();
  static DispatchQueue& global(QoS qos = QoS::defaultQoS);
  // True on the thread that drives the main queue (the process's first thread until a host
  // drives the main loop from another one).
  static bool isMainThread();

  const std::string& label() const { return label_; }

  virtual void async(Task task);
  virtual void asyncAfter(double delaySeconds, Task task);
  // Runs the task on this queue and waits for it. Never call it for the queue you are on: that is
  // reported as a programming error and the task runs in place.
  void sync(const Task& task);

 protected:
  DispatchQueue(std::string label, int threads);
  explicit DispatchQueue(std::string label, std::nullptr_t);

 private:
  struct Workers;
  std::string label_;
  std::unique_ptr<Workers> workers_;
};

// The main queue. A host calls run() on its main thread (stop() ends it); tests drive it with
// runUntilIdle(), runUntil() and a manual clock moved by advance(), so nothing ever sleeps.
class MainQueue final : public DispatchQueue {
 public:
  void async(Task task) override;
  void asyncAfter(double delaySeconds, Task task) override;

  // Runs tasks until stop() is called from any thread.
  void run();
  void stop();
  // Runs every task that is ready now (including ones those tasks post), returns how many ran.
  size_t runUntilIdle();
  // Runs only the tasks that are ready when it is called; what they post, and delayed work that falls
  // due while they run, wait for the next call. A host's loop looks at its input in between, so input
  // that came while a task was busy is handled before what fell due after it.
  size_t runReady();
  // Runs tasks as they come until the predicate holds or the real-time timeout passes.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
  // Manual clock only: moves time forward, running delayed work in deadline order at its deadline.
  void advance(double seconds);

  // For a host that drives the queue from its own event loop instead of run(): after each
  // runUntilIdle() it waits until nextDueTime() or until the wake-up handler calls.
  // When the next task is due, on the queue's clock (see now()): now() or earlier when one is
  // ready; none when nothing waits.
  std::optional<double> nextDueTime() const;
  // Called on the posting thread, outside the queue's lock, after each post and stop(): a hint to
  // wake the host's loop (an eventfd write, a posted event). Keep it short and post nothing to this
  // queue from it; an empty handler removes it.
  void setWakeUpHandler(std::function<void()> handler);

  // With a manual clock, delayed work waits for advance(); without, for real time.
  void setManualClock(bool manual);
  bool hasManualClock() const;
  // Seconds on the queue's clock (manual or monotonic).
  double now() const;
  // Drops every pending task (used between tests).
  void reset();

  // True once after stop() was called while no run() or runUntil() was there to end.
  bool takeStopRequest();

 private:
  friend class DispatchQueue;
  MainQueue();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorla::platform
