#pragma once

// The accelerometer. Linux machines have none: a manager sees an accelerometer only when a
// ScriptedAccelerometer is installed (by a test or a host), otherwise it is unavailable.
//
//   auto sensor = std::make_shared<ScriptedAccelerometer>();
//   ScriptedAccelerometer::install(sensor);            // ... and install(nullptr) in TearDown
//   sensor->setReading({{0.5, 0.0, -1.0}});             // the phone as it is held now
//   MotionManager manager;
//   manager.startAccelerometerUpdates(std::make_shared<OperationQueue>(), handler);
//   ScriptedAccelerometer::waitForDeliveries();         // handler has run with the reading
//   sensor->push({{-0.5, 0.0, -1.0}});                  // a new sample to every active manager
//
// Starting updates delivers the current reading (or error) at once; every push() delivers one more
// sample. The handler runs on the operation queue given to startAccelerometerUpdates(), one sample
// at a time, and may stop the updates itself. After stopAccelerometerUpdates() returns no further
// handler call begins. The update interval is kept as set; the scripted sensor samples on push.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/operation_queue.h"

namespace vorla::platform {

// In units of gravity; x to the right of the screen, y to its top, z out of it.
struct Acceleration {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const Acceleration&, const Acceleration&) = default;
};

struct AccelerometerData {
  Acceleration acceleration;
  double timestamp = 0;  // seconds
  friend bool operator==(const AccelerometerData&, const AccelerometerData&) = default;
};

struct MotionError {
  enum class Code { deviceRequiresMovement = 101, notAvailable = 109, injected = -1 };
  Code code = Code::injected;
  std::string message;
  friend bool operator==(const MotionError&, const MotionError&) = default;
};

class ScriptedAccelerometer;

class MotionManager {
 public:
  using AccelerometerHandler = std::function<void(const std::optional<AccelerometerData>& data,
                                                  const std::optional<MotionError>& error)>;

  static constexpr double kDefaultUpdateIntervalSeconds = 0.01;

  MotionManager();
  // Stops the updates.
  ~MotionManager();
  MotionManager(const MotionManager&) = delete;
  MotionManager& operator=(const MotionManager&) = delete;

  bool isAccelerometerAvailable() const;
  double accelerometerUpdateInterval() const;
  void setAccelerometerUpdateInterval(double seconds);

  // Without an accelerometer nothing happens and isAccelerometerActive() stays false.
  void startAccelerometerUpdates(std::shared_ptr<OperationQueue> queue, AccelerometerHandler handler);
  void stopAccelerometerUpdates();
  bool isAccelerometerActive() const;
  // The last sample delivered, if any.
  std::optional<AccelerometerData> accelerometerData() const;

  struct Updates;

 private:
  std::shared_ptr<Updates> updates_;
  mutable std::mutex mutex_;
  double interval_ = kDefaultUpdateIntervalSeconds;
};

// A scripted accelerometer that tests and hosts drive by hand. Safe from any thread.
class ScriptedAccelerometer : public std::enable_shared_from_this<ScriptedAccelerometer> {
 public:
  // Null: no accelerometer.
  static void install(std::shared_ptr<ScriptedAccelerometer> sensor);
  static std::shared_ptr<ScriptedAccelerometer> installed();
  // Waits until every sample handed to a handler so far has been handled. Never call it from a
  // handler.
  static void waitForDeliveries();

  // What a manager gets when it starts: a sample, an error, or (neither) nothing until a push.
  void setReading(AccelerometerData data);
  void setError(MotionError error);
  void clearReading();

  // One more sample (or error, or a call with neither) to every active manager; also becomes
  // the current reading. Does not wait for the handlers (see waitForDeliveries()).
  void push(AccelerometerData data);
  void pushError(MotionError error);
  void pushEmpty();

  // Managers whose updates run now.
  size_t activeManagerCount() const;

 private:
  friend class MotionManager;
  void addUpdates(const std::shared_ptr<MotionManager::Updates>& updates);
  void removeUpdates(const MotionManager::Updates* updates);
  void deliver(std::optional<AccelerometerData> data, std::optional<MotionError> error);

  mutable std::mutex mutex_;
  std::optional<AccelerometerData> reading_;
  std::optional<MotionError> error_;
  std::vector<std::weak_ptr<MotionManager::Updates>> updates_;
};

}  // namespace vorla::platform
