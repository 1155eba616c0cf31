/*
 * Tests MotionManager against a ScriptedAccelerometer, which SetUp installs as the sensor and
 * TearDown removes. Each test pushes readings, errors or empty deliveries into the sensor and
 * calls waitForDeliveries. It then inspects what a Received handler recorded: the data, the error
 * and the calling thread for each call. The cases cover delivery order and thread, stopping, a
 * handler that owns and stops its own manager, a missing sensor, several managers sharing one
 * sensor, and an error as the current reading.
 */
#include "platform/motion/motion_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vorla::platform {
namespace {

// What one handler saw, with the thread it ran on.
struct Received {
  // Guards all three vectors; a test that reads them directly takes this lock itself.
  std::mutex mutex;
  // The three vectors grow together, one entry per handler call, so index i in each describes the
  // same call.
  std::vector<std::optional<AccelerometerData>> data;
  std::vector<std::optional<MotionError>> errors;
  std::vector<std::thread::id> threads;

  MotionManager::AccelerometerHandler handler() {
    // Captures this, so the Received must outlive every delivery to the returned handler.
    return [this](const std::optional<AccelerometerData>& d, const std::optional<MotionError>& e) {
      std::lock_guard lock(mutex);
      data.push_back(d);
      errors.push_back(e);
      threads.push_back(std::this_thread::get_id());
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return data.size();
  }
};

// Runs an empty-bodied operation on the queue and waits for it, returning the id of the thread
// that ran it; capturing id by reference works only because the wait comes before the return.
std::thread::id threadOf(OperationQueue& queue) {
  std::thread::id id;
  queue.addOperation([&id] { id = std::this_thread::get_id(); });
  queue.waitUntilAllOperationsAreFinished();
  return id;
}

// Builds a reading with acceleration (x, 0, -1) and second field t; for example, sample(0.2, 1) is
// {{0.2, 0, -1}, 1}.
AccelerometerData sample(double x, double t = 0) {
  return {{x, 0.0, -1.0}, t};
}

class MotionManagerTest : public ::testing::Test {
 protected:
  // Every MotionManager made during the test reads this sensor; TearDown installs nullptr so no
  // later test still sees it.
  void SetUp() override { ScriptedAccelerometer::install(sensor); }
  void TearDown() override { ScriptedAccelerometer::install(nullptr); }

  std::shared_ptr<ScriptedAccelerometer> sensor = std::make_shared<ScriptedAccelerometer>();
  std::shared_ptr<OperationQueue> queue = std::make_shared<OperationQueue>();
  Received received;
};

TEST_F(MotionManagerTest, SamplesArriveInOrderOnTheGivenQueue) {
  MotionManager manager;
  EXPECT_TRUE(manager.isAccelerometerAvailable());
  EXPECT_DOUBLE_EQ(manager.accelerometerUpdateInterval(), MotionManager::kDefaultUpdateIntervalSeconds);
  manager.setAccelerometerUpdateInterval(0.05);
  EXPECT_DOUBLE_EQ(manager.accelerometerUpdateInterval(), 0.05);

  // The current reading is delivered first on start, so four pushes below yield five handler
  // calls.
  sensor->setReading(sample(0.1));
  manager.startAccelerometerUpdates(queue, received.handler());
  EXPECT_TRUE(manager.isAccelerometerActive());
  sensor->push(sample(0.2, 1));
  sensor->pushError({MotionError::Code::injected, "glitch"});
  sensor->pushEmpty();
  sensor->push(sample(0.4, 2));
  // The assertions below rely on every push having reached the handler once this returns.
  ScriptedAccelerometer::waitForDeliveries();

  const std::thread::id queueThread = threadOf(*queue);
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.data.size(), 5u);
  EXPECT_EQ(received.data[0], sample(0.1)) << "the current reading comes first";
  EXPECT_EQ(received.data[1], sample(0.2, 1));
  // Entry 2 is the injected error with no data; entry 3, from pushEmpty, carries neither data nor
  // error.
  EXPECT_FALSE(received.data[2]);
  EXPECT_EQ(received.errors[2], (MotionError{MotionError::Code::injected, "glitch"}));
  EXPECT_FALSE(received.data[3]);
  EXPECT_FALSE(received.errors[3]);
  EXPECT_EQ(received.data[4], sample(0.4, 2));
  // Every call, errors and empty ones included, ran on the queue's thread.
  for (const auto& thread : received.threads) EXPECT_EQ(thread, queueThread);
  EXPECT_EQ(manager.accelerometerData(), sample(0.4, 2));
}

TEST_F(MotionManagerTest, NothingArrivesAfterStop) {
  MotionManager manager;
  manager.startAccelerometerUpdates(queue, received.handler());
  sensor->push(sample(0.3));
  ScriptedAccelerometer::waitForDeliveries();
  manager.stopAccelerometerUpdates();
  EXPECT_FALSE(manager.isAccelerometerActive());
  // Stopping unregisters the manager from the sensor. With no current reading set, start delivered
  // nothing first, so the count stays at 1: only 0.3 arrived, and 0.5 does not.
  EXPECT_EQ(sensor->activeManagerCount(), 0u);
  sensor->push(sample(0.5));
  ScriptedAccelerometer::waitForDeliveries();
  EXPECT_EQ(received.count(), 1u);
}

TEST_F(MotionManagerTest, AHandlerMayStopItsOwnUpdatesAndOwnItsManager) {
  // The way a capture measures once: the handler keeps the manager alive and stops at the first
  // usable sample; the manager and its queue then go away without anyone else holding them.
  auto manager = std::make_shared<MotionManager>();
  // Lets the test see when the last strong reference, which the handler holds, is released.
  std::weak_ptr<MotionManager> weakManager = manager;
  auto firstX = std::make_shared<std::optional<double>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  // After manager.reset() the handler's captured copy is the only owner; the test expects the
  // manager to expire once the handler stops it.
  manager->startAccelerometerUpdates(std::make_shared<OperationQueue>(),
                                     [manager, firstX, calls](const std::optional<AccelerometerData>& data,
                                                              const std::optional<MotionError>& error) {
                                       ++*calls;
                                       // Errors and empty deliveries return without stopping, so
                                       // the handler waits for a usable sample.
                                       if (error || !data) return;  // keep listening
                                       *firstX = data->acceleration.x;
                                       manager->stopAccelerometerUpdates();
                                     });
  manager.reset();
  sensor->pushError({MotionError::Code::injected, "warming up"});
  sensor->push(sample(-0.35));
  sensor->push(sample(0.9));
  ScriptedAccelerometer::waitForDeliveries();
  // Two calls: the "warming up" error, then -0.35, which stops updates; 0.9 reaches no handler.
  EXPECT_EQ(calls->load(), 2);
  EXPECT_EQ(*firstX, -0.35);
  // The queue is released off its own thread; wait for that to finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!weakManager.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(weakManager.expired());
}

TEST_F(MotionManagerTest, WithoutAnAccelerometerNothingStarts) {
  // Replaces the fixture's sensor with none; the sensor object lives on, but pushes into it reach
  // no manager.
  ScriptedAccelerometer::install(nullptr);
  MotionManager manager;
  EXPECT_FALSE(manager.isAccelerometerAvailable());
  manager.startAccelerometerUpdates(queue, received.handler());
  EXPECT_FALSE(manager.isAccelerometerActive());
  sensor->push(sample(1));
  ScriptedAccelerometer::waitForDeliveries();
  EXPECT_EQ(received.count(), 0u);
}

TEST_F(MotionManagerTest, EveryActiveManagerGetsEachSample) {
  MotionManager first, second;
  Received other;
  first.startAccelerometerUpdates(queue, received.handler());
  // The second manager uses its own queue, so the two handlers run independently.
  second.startAccelerometerUpdates(std::make_shared<OperationQueue>(), other.handler());
  EXPECT_EQ(sensor->activeManagerCount(), 2u);
  // Pushing from another thread checks that each of the 20 samples reaches both managers, 20 calls
  // each.
  std::thread pusher([this] {
    for (int i = 0; i < 20; ++i) sensor->push(sample(i / 20.0));
  });
  pusher.join();
  ScriptedAccelerometer::waitForDeliveries();
  EXPECT_EQ(received.count(), 20u);
  EXPECT_EQ(other.count(), 20u);
}

TEST_F(MotionManagerTest, AnErrorReadingIsWhatANewManagerGetsFirst) {
  // The current reading becomes an error, so start delivers it as the first and only call, with no
  // data.
  sensor->setError({MotionError::Code::notAvailable, "off"});
  MotionManager manager;
  manager.startAccelerometerUpdates(queue, received.handler());
  ScriptedAccelerometer::waitForDeliveries();
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.errors.size(), 1u);
  EXPECT_EQ(received.errors[0]->code, MotionError::Code::notAvailable);
}

}  // namespace
}  // namespace vorla::platform
