/*
 * Runs accelerometer updates against whichever ScriptedAccelerometer is installed. Each start
 * creates one Updates record that the manager owns and the sensor tracks only weakly; every
 * delivery becomes one operation on the run's queue, which locks the record weakly and calls the
 * handler only while the run is active. A process-wide counter follows every such operation from
 * creation to destruction, so waitForDeliveries() can block until all of them are gone. A start
 * stops the previous run, publishes the new record to the manager and only then registers it with
 * the sensor, which at once delivers the current reading or error.
 */
#include "platform/motion/motion_manager.h"

#include <algorithm>
#include <condition_variable>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

// The sensor set by install(), behind its own mutex so installed() can be called from any thread.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<ScriptedAccelerometer> sensor;
};

Installed& installedSensor() {
  static Installed i;
  return i;
}

// Samples handed to handlers that have not finished yet, for waitForDeliveries().
struct Outstanding {
  std::mutex mutex;
  std::condition_variable idle;
  size_t count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void done() {
    std::lock_guard lock(mutex);
    // Only the drop to zero wakes waiters, because wait() returns only at zero.
    if (--count == 0) idle.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return count == 0; });
  }
};

Outstanding& outstanding() {
  static Outstanding o;
  return o;
}

// Adds on construction and removes on destruction. It cannot be copied, so each add is paired with
// exactly one done; the operation shares a single instance, so copies of the operation are counted
// once.
struct Counted {
  Counted() { outstanding().add(); }
  ~Counted() { outstanding().done(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

}  // namespace

// One run of updates: from start to stop. Deliveries hold it, so a stopped run ends quietly.
struct MotionManager::Updates {
  std::mutex mutex;
  bool active = true;
  AccelerometerHandler handler;
  std::shared_ptr<OperationQueue> queue;
  std::optional<AccelerometerData> latest;

  void enqueue(const std::shared_ptr<Updates>& self, std::optional<AccelerometerData> data,
               std::optional<MotionError> error) {
    std::shared_ptr<OperationQueue> target;
    {
      std::lock_guard lock(mutex);
      // A stopped run takes no new deliveries. The queue is read under the lock because stop()
      // moves it out, and while active stays true the queue is still set.
      if (!active) return;
      target = queue;
    }
    // Counted until the operation is gone, whether it ran or the queue dropped it unrun.
    auto counted = std::make_shared<Counted>();
    // The operation holds the run, never the queue: a queue must not end on its own thread.
    std::weak_ptr<Updates> weakSelf = self;
    target->addOperation([weakSelf, data = std::move(data), error = std::move(error), counted] {
      if (auto updates = weakSelf.lock()) updates->handle(data, error);
    });
  }

  void handle(const std::optional<AccelerometerData>& data, const std::optional<MotionError>& error) {
    AccelerometerHandler call;
    {
      std::lock_guard lock(mutex);
      if (!active) return;
      // Errors and empty pushes keep the previous sample as the latest.
      if (data) latest = data;
      call = handler;  // a copy: the handler may stop the updates, which drops the stored one
    }
    if (call) call(data, error);
  }

  // Leaves the queue to be released off its own thread.
  void stop() {
    std::shared_ptr<OperationQueue> queue;
    AccelerometerHandler handler;
    {
      std::lock_guard lock(mutex);
      active = false;
      queue = std::move(this->queue);
      handler = std::move(this->handler);
    }
    if (queue || handler) {
      // The empty task only carries the last references. The queue and handler are destroyed on a
      // utility thread, not here, where a handler that stops its own updates would be running on
      // that queue.
      DispatchQueue::global(QoS::utility).async([queue = std::move(queue), handler = std::move(handler)] {});
    }
  }
};

MotionManager::MotionManager() = default;

MotionManager::~MotionManager() {
  // After this returns, handle() sees active false, so no handler call for this manager begins
  // later.
  stopAccelerometerUpdates();
}

bool MotionManager::isAccelerometerAvailable() const {
  return ScriptedAccelerometer::installed() != nullptr;
}

double MotionManager::accelerometerUpdateInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void MotionManager::setAccelerometerUpdateInterval(double seconds) {
  std::lock_guard lock(mutex_);
  interval_ = seconds;
}

void MotionManager::startAccelerometerUpdates(std::shared_ptr<OperationQueue> queue,
                                              AccelerometerHandler handler) {
  const std::shared_ptr<ScriptedAccelerometer> sensor = ScriptedAccelerometer::installed();
  // With no sensor or no queue, any current run is left as it is.
  if (!sensor || !queue) return;
  // A manager has at most one run, so a new start first ends the old one.
  stopAccelerometerUpdates();
  auto updates = std::make_shared<Updates>();
  updates->queue = std::move(queue);
  updates->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    updates_ = updates;
  }
  // updates_ is already set, so the sample delivered at once is visible through
  // accelerometerData().
  sensor->addUpdates(updates);
}

void MotionManager::stopAccelerometerUpdates() {
  std::shared_ptr<Updates> updates;
  {
    std::lock_guard lock(mutex_);
    updates = std::move(updates_);
  }
  if (!updates) return;
  updates->stop();
  // Matched by address; the same pass also drops expired entries.
  if (auto sensor = ScriptedAccelerometer::installed()) sensor->removeUpdates(updates.get());
}

bool MotionManager::isAccelerometerActive() const {
  std::lock_guard lock(mutex_);
  if (!updates_) return false;
  // The lock order is the manager's mutex, then the run's. Updates never takes the manager's
  // mutex, so the two cannot deadlock.
  std::lock_guard updatesLock(updates_->mutex);
  return updates_->active;
}

std::optional<AccelerometerData> MotionManager::accelerometerData() const {
  std::lock_guard lock(mutex_);
  if (!updates_) return std::nullopt;
  std::lock_guard updatesLock(updates_->mutex);
  return updates_->latest;
}

void ScriptedAccelerometer::install(std::shared_ptr<ScriptedAccelerometer> sensor) {
  std::lock_guard lock(installedSensor().mutex);
  installedSensor().sensor = std::move(sensor);
}

std::shared_ptr<ScriptedAccelerometer> ScriptedAccelerometer::installed() {
  std::lock_guard lock(installedSensor().mutex);
  return installedSensor().sensor;
}

void ScriptedAccelerometer::waitForDeliveries() {
  outstanding().wait();
}

void ScriptedAccelerometer::setReading(AccelerometerData data) {
  std::lock_guard lock(mutex_);
  reading_ = data;
  // A reading and an error never stand together as the current state.
  error_.reset();
}

void ScriptedAccelerometer::setError(MotionError error) {
  std::lock_guard lock(mutex_);
  reading_.reset();
  error_ = std::move(error);
}

void ScriptedAccelerometer::clearReading() {
  std::lock_guard lock(mutex_);
  reading_.reset();
  error_.reset();
}

void ScriptedAccelerometer::push(AccelerometerData data) {
  setReading(data);
  deliver(data, std::nullopt);
}

void ScriptedAccelerometer::pushError(MotionError error) {
  setError(error);
  deliver(std::nullopt, std::move(error));
}

void ScriptedAccelerometer::pushEmpty() {
  // The current reading stays unchanged.
  deliver(std::nullopt, std::nullopt);
}

size_t ScriptedAccelerometer::activeManagerCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(updates_.begin(), updates_.end(), [](const auto& u) { return !u.expired(); }));
}

void ScriptedAccelerometer::addUpdates(const std::shared_ptr<MotionManager::Updates>& updates) {
  std::optional<AccelerometerData> reading;
  std::optional<MotionError> error;
  {
    std::lock_guard lock(mutex_);
    // Dead runs are pruned here so the list does not grow with every start.
    std::erase_if(updates_, [](const auto& u) { return u.expired(); });
    updates_.push_back(updates);
    reading = reading_;
    error = error_;
  }
  // This runs outside the sensor's lock, since enqueue takes the run's mutex and adds to its
  // queue.
  if (reading || error) updates->enqueue(updates, reading, error);
}

void ScriptedAccelerometer::removeUpdates(const MotionManager::Updates* updates) {
  std::lock_guard lock(mutex_);
  std::erase_if(updates_, [updates](const auto& u) {
    auto locked = u.lock();
    return !locked || locked.get() == updates;
  });
}

void ScriptedAccelerometer::deliver(std::optional<AccelerometerData> data, std::optional<MotionError> error) {
  // Strong references are taken under the lock, so each run stays alive while it is enqueued
  // outside the lock.
  std::vector<std::shared_ptr<MotionManager::Updates>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : updates_) {
      if (auto updates = weak.lock()) targets.push_back(std::move(updates));
    }
  }
  for (const auto& updates : targets) updates->enqueue(updates, data, error);
}

}  // namespace vorla::platform
