/*
 * Exercises the dispatch layer: a main queue driven by the test thread, serial queues with one
 * worker each, global concurrent queues, timers and an operation queue. Under the fixture the main
 * queue runs on a manual clock that only advance() moves. Some tests switch to real time with
 * setManualClock(false). runUntilIdle, runReady, run, runUntil and advance are the ways a thread
 * drives the main queue. nextDueTime, the wake-up handler and takeStopRequest let an outside event
 * loop decide when to drive it. Tasks that throw, and sync calls onto the caller's own queue, are
 * reported as test failures rather than crashing or hanging. The throwing cases also use statics,
 * because the gtest-spi failure macros cannot refer to local non-static variables.
 */
#include "platform/dispatch/dispatch_queue.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/dispatch/timer.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

using MainQueueTest = testing::MainLoopTest;

// The result counts every task run, including the one posted during the run. That task goes behind
// the already queued task 2, so the order is 1, 2, 3.
TEST_F(MainQueueTest, ImmediateWorkRunsInPostingOrderIncludingWorkItPosts) {
  std::vector<int> order;
  mainQueue().async([&] {
    order.push_back(1);
    mainQueue().async([&] { order.push_back(3); });
  });
  mainQueue().async([&] { order.push_back(2); });
  EXPECT_EQ(mainQueue().runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A window's loop runs one batch, then looks at its input: what the batch posts, and what falls due
// while it is busy, waits for the next batch.
TEST_F(MainQueueTest, RunReadyRunsOnlyWhatWasReadyWhenItWasCalled) {
  // On the real clock, the 1 ms delay passes during the 20 ms sleep inside the first task.
  mainQueue().setManualClock(false);
  std::vector<std::string> order;
  mainQueue().async([&] {
    order.push_back("busy");
    mainQueue().async([&] { order.push_back("posted by the busy one"); });
    mainQueue().asyncAfter(0.001, [&] { order.push_back("fell due meanwhile"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  mainQueue().async([&] { order.push_back("ready too"); });
  // Only the two tasks ready at the call run. The task posted by "busy", and the timer that fell
  // due while it slept, wait for the next pass.
  EXPECT_EQ(mainQueue().runReady(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"busy", "ready too"}));
  // The second pass runs the posted task before the delayed one that fell due.
  EXPECT_EQ(mainQueue().runReady(), 2u);
  EXPECT_EQ(order,
            (std::vector<std::string>{"busy", "ready too", "posted by the busy one", "fell due meanwhile"}));
  // Zero means nothing is left ready or due.
  EXPECT_EQ(mainQueue().runReady(), 0u);
}

TEST_F(MainQueueTest, DelayedWorkFiresInDeadlineOrderWhenTheClockPassesIt) {
  std::vector<std::pair<int, double>> fired;
  const double start = mainQueue().now();
  // Records the manual clock's elapsed time when each task fires.
  auto record = [&](int id) { fired.emplace_back(id, mainQueue().now() - start); };
  mainQueue().asyncAfter(1.0, [&] { record(10); });
  mainQueue().asyncAfter(0.05, [&] {
    record(5);
    // Posted while time advances; its deadline (0.25) falls inside the same advance.
    mainQueue().asyncAfter(0.2, [&] { record(25); });
  });
  mainQueue().asyncAfter(0.5, [&] { record(50); });
  // Two tasks with the same deadline fire in the order they were posted.
  mainQueue().asyncAfter(0.5, [&] { record(51); });  // same deadline: posting order

  // On the manual clock no deadline passes until advance() is called.
  mainQueue().runUntilIdle();
  EXPECT_TRUE(fired.empty()) << "nothing is due before the clock moves";

  // Advancing 0.5 fires every deadline at or before start + 0.5, in deadline order, including the
  // 0.25 task created during this advance.
  mainQueue().advance(0.5);
  ASSERT_EQ(fired.size(), 4u);
  const std::vector<int> ids = {fired[0].first, fired[1].first, fired[2].first, fired[3].first};
  EXPECT_EQ(ids, (std::vector<int>{5, 25, 50, 51}));
  // The clock reads each task's own deadline while it runs, not the end of the advance.
  EXPECT_NEAR(fired[0].second, 0.05, 1e-9);
  EXPECT_NEAR(fired[1].second, 0.25, 1e-9);
  EXPECT_NEAR(fired[2].second, 0.5, 1e-9);

  mainQueue().advance(0.49);
  EXPECT_EQ(fired.size(), 4u) << "0.99 s is still before the 1 s deadline";
  // Reaching exactly 1.0 fires the task, so a deadline equal to the clock counts as due.
  mainQueue().advance(0.01);
  ASSERT_EQ(fired.size(), 5u);
  EXPECT_EQ(fired[4].first, 10);
}

TEST_F(MainQueueTest, WorkPostedFromOtherThreadsRunsOnTheDrivingThread) {
  std::atomic<int> ran{0};
  std::atomic<bool> allOnMain{true};
  std::vector<std::thread> threads;
  // Four threads post 50 tasks each, 200 in all, directly to the main queue.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        DispatchQueue::main().async([&] {
          if (!DispatchQueue::isMainThread()) allOnMain = false;
          ++ran;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  // runUntil drives the main queue until the predicate holds or it gives up.
  EXPECT_TRUE(runUntil([&] { return ran.load() == 200; }));
  EXPECT_TRUE(allOnMain.load());
}

TEST_F(MainQueueTest, RunUntilWaitsForWorkFromAnotherThread) {
  bool arrived = false;
  // Work hops to a utility-class global queue, which then posts back to the main queue.
  DispatchQueue::global(QoS::utility).async([&] { DispatchQueue::main().async([&] { arrived = true; }); });
  EXPECT_TRUE(runUntil([&] { return arrived; }));
}

TEST_F(MainQueueTest, RunUntilNoticesStateChangedElsewhereWithoutAnyTask) {
  std::atomic<bool> flag{false};
  // The flag changes on a global queue and nothing is posted to the main queue.
  DispatchQueue::global().async([&] { flag = true; });
  // Nothing is posted to the main queue; the predicate alone must end the wait well before 30 s.
  const auto start = std::chrono::steady_clock::now();
  // The timeout is 30, yet the test requires a return well within 5 s, so runUntil must recheck
  // its predicate without waiting for a post.
  EXPECT_TRUE(mainQueue().runUntil([&] { return flag.load(); }, 30));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MainQueueTest, RunReturnsWhenStoppedFromAnotherThread) {
  std::atomic<bool> ran{false};
  DispatchQueue::global().async([&] {
    DispatchQueue::main().async([&] { ran = true; });
    // Both the post and the stop come from a global queue's thread.
    DispatchQueue::main().stop();
  });
  mainQueue().run();
  // run may return on the stop before running the posted task, so the queue is drained here.
  mainQueue().runUntilIdle();
  EXPECT_TRUE(ran.load());
}

TEST_F(MainQueueTest, AnOutsideEventLoopIsWokenByPostsAndStopsAndTakesAStopOnce) {
  mainQueue().setManualClock(false);
  std::atomic<int> wakes{0};
  // The handler only counts wake-ups.
  mainQueue().setWakeUpHandler([&wakes] { wakes.fetch_add(1); });
  // With nothing queued there is no due time.
  EXPECT_EQ(mainQueue().nextDueTime(), std::nullopt);
  std::thread([] {
    // A post from another thread calls the handler once, even for work 30 s away.
    DispatchQueue::main().asyncAfter(30, [] {});
  }).join();
  EXPECT_EQ(wakes.load(), 1) << "delayed work may come due before the loop's own deadline";
  const auto due = mainQueue().nextDueTime();
  ASSERT_TRUE(due);
  // Real clock: the due time is the 30 s deadline, measured a little after posting.
  EXPECT_GT(*due - mainQueue().now(), 29);
  EXPECT_LE(*due - mainQueue().now(), 30);
  std::thread([] { DispatchQueue::main().async([] {}); }).join();
  const auto readyDue = mainQueue().nextDueTime();
  ASSERT_TRUE(readyDue);
  EXPECT_LE(*readyDue, mainQueue().now()) << "ready work is due now";
  EXPECT_FALSE(mainQueue().takeStopRequest());
  // A stop request also wakes the loop, which makes the third call.
  std::thread([] { DispatchQueue::main().stop(); }).join();
  EXPECT_EQ(wakes.load(), 3);
  // The stop is reported once, then consumed.
  EXPECT_TRUE(mainQueue().takeStopRequest());
  EXPECT_FALSE(mainQueue().takeStopRequest()) << "a stop is taken once";
  // An empty handler stops the wake-ups, so the count stays at 3.
  mainQueue().setWakeUpHandler({});
  mainQueue().async([] {});
  EXPECT_EQ(wakes.load(), 3);
  // The queue still holds the 30 s task and the empty task posted above when it is reset.
  mainQueue().reset();
}

TEST_F(MainQueueTest, RunTakesWorkFromAnotherThreadWhetherItIsSpinningOrBlocked) {
  // A post lands right after the main thread ran the last one (it is still spinning) or after a
  // pause (it has blocked); immediate work and delayed work that is due alike must end the wait.
  constexpr int kRounds = 200;
  std::atomic<int> ran{0};
  std::atomic<bool> stuck{false};
  std::thread poster([&] {
    using Clock = std::chrono::steady_clock;
    // The poster stops early once a round has been stuck.
    for (int round = 0; round < kRounds && !stuck; ++round) {
      auto task = [&ran] { ++ran; };
      // Even rounds post through asyncAfter with zero delay, which is due at once. Odd rounds post
      // immediate work.
      if (round % 2 == 0) {
        DispatchQueue::main().asyncAfter(0.0, task);
      } else {
        DispatchQueue::main().async(task);
      }
      const auto giveUp = Clock::now() + std::chrono::seconds(10);
      // Round n is done when `ran` exceeds n. The poster yields while it waits, and marks itself
      // stuck after 10 s.
      while (ran.load() <= round && !stuck) {
        if (Clock::now() > giveUp) stuck = true;
        std::this_thread::yield();
      }
      // Every other pair of rounds waits out any spin before the next post.
      const auto resume = Clock::now() + std::chrono::microseconds(round % 4 < 2 ? 0 : 500);
      while (Clock::now() < resume) std::this_thread::yield();
    }
    // Ends run() on the main thread after the last round.
    DispatchQueue::main().stop();
  });
  // The test thread drives the main queue until the poster stops it.
  mainQueue().run();
  poster.join();
  EXPECT_FALSE(stuck.load()) << "a post was left waiting";
  EXPECT_EQ(ran.load(), kRounds);
}

TEST_F(MainQueueTest, NextDueTimeSaysWhenAForeignLoopMustRunTheQueueAgain) {
  const double start = mainQueue().now();
  EXPECT_FALSE(mainQueue().nextDueTime().has_value()) << "nothing waits";

  mainQueue().asyncAfter(0.5, [] {});
  // The earliest deadline is reported, whatever the posting order.
  mainQueue().asyncAfter(0.2, [] {});
  ASSERT_TRUE(mainQueue().nextDueTime().has_value());
  EXPECT_NEAR(*mainQueue().nextDueTime(), start + 0.2, 1e-9) << "the earliest deadline";

  mainQueue().async([] {});
  // Ready work makes the queue due at once, ahead of any deadline.
  EXPECT_LE(*mainQueue().nextDueTime(), mainQueue().now()) << "ready work is due now";
  mainQueue().runUntilIdle();
  // Once the ready task ran, the earliest deadline is reported again.
  EXPECT_NEAR(*mainQueue().nextDueTime(), start + 0.2, 1e-9);

  // The 0.2 task fires, leaving 0.5. The next 0.3 reaches it, after which nothing waits.
  mainQueue().advance(0.2);
  EXPECT_NEAR(*mainQueue().nextDueTime(), start + 0.5, 1e-9);
  mainQueue().advance(0.3);
  EXPECT_FALSE(mainQueue().nextDueTime().has_value());
}

// A host's own event loop: it runs what is ready, then sleeps until the next due time or until the
// wake-up handler pokes it. Work posted from another thread (a network reply) must wake it.
TEST_F(MainQueueTest, WakeUpHandlerWakesAForeignLoopForWorkFromAnotherThread) {
  std::mutex mutex;
  std::condition_variable poked;
  int pokes = 0;
  // The handler counts under the mutex and notifies, so the waiting loop below cannot miss a poke.
  mainQueue().setWakeUpHandler([&] {
    std::lock_guard lock(mutex);
    ++pokes;
    poked.notify_all();
  });

  bool replied = false;
  // This thread stands in for a network reply that posts to the main queue.
  std::thread network([&] { mainQueue().async([&] { replied = true; }); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each turn drains the queue as a host loop would, then sleeps until poked or until the 10 s
  // limit.
  while (!replied && std::chrono::steady_clock::now() < giveUp) {
    mainQueue().runUntilIdle();
    if (replied) break;
    std::unique_lock lock(mutex);
    // No deadline waits (the clock is manual): only a poke can end the wait.
    if (!mainQueue().nextDueTime()) poked.wait_until(lock, giveUp, [&] { return pokes > 0; });
  }
  network.join();
  EXPECT_TRUE(replied);
  {
    std::lock_guard lock(mutex);
    // One cross-thread post gives exactly one poke.
    EXPECT_EQ(pokes, 1);
  }

  // Passing nullptr removes the handler.
  mainQueue().setWakeUpHandler(nullptr);
  mainQueue().async([] {});
  mainQueue().runUntilIdle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(pokes, 1) << "a removed handler is not called";
}

TEST_F(MainQueueTest, RepeatingTimerTicksOnItsPhaseUntilInvalidated) {
  std::vector<double> ticks;
  const double start = mainQueue().now();
  // The arguments are a 1 s interval and repeating set to true. The block receives the timer, so
  // it can stop itself.
  auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
    ticks.push_back(mainQueue().now() - start);
    // The timer is invalidated from inside its own third tick.
    if (ticks.size() == 3) t.invalidate();
  });
  mainQueue().advance(0.999);
  EXPECT_TRUE(ticks.empty());
  // Although 10 s pass, only ticks at 1, 2 and 3 s occur, because the third one invalidated the
  // timer.
  mainQueue().advance(10);
  ASSERT_EQ(ticks.size(), 3u);
  // Ticks stay on the phase of the scheduling time: 1.0, 2.0 and 3.0.
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(ticks[i], 1.0 + static_cast<double>(i), 1e-9);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(MainQueueTest, TimerInvalidatedBeforeItFiresNeverRuns) {
  int oneShot = 0, repeating = 0;
  auto a = Timer::scheduledTimer(0.5, false, [&](Timer&) { ++oneShot; });
  auto b = Timer::scheduledTimer(0.5, true, [&](Timer&) { ++repeating; });
  // At 0.25 neither 0.5 s timer has fired, and both are invalidated before their deadline.
  mainQueue().advance(0.25);
  a->invalidate();
  b->invalidate();
  mainQueue().advance(5);
  EXPECT_EQ(oneShot, 0);
  EXPECT_EQ(repeating, 0);
}

TEST_F(MainQueueTest, OneShotTimerFiresOnceAndIsThenInvalid) {
  int fired = 0;
  auto timer = Timer::scheduledTimer(0.2, false, [&](Timer&) { ++fired; });
  EXPECT_TRUE(timer->isValid());
  // Advancing 1 s spans five 0.2 s intervals, yet a one-shot timer fires only once.
  mainQueue().advance(1);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(MainQueueTest, ScheduledTimerStaysAliveWithoutAnOwner) {
  int fired = 0;
  // The returned timer is discarded, yet it still fires, so scheduling keeps it alive until it
  // runs.
  Timer::scheduledTimer(0.1, false, [&](Timer&) { ++fired; });
  mainQueue().advance(0.1);
  EXPECT_EQ(fired, 1);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrderAwayFromTheCaller) {
  DispatchQueue queue("vorla.test.serial");
  EXPECT_EQ(queue.label(), "vorla.test.serial");
  std::vector<int> order;  // touched only by the queue's worker until sync returns
  std::atomic<bool> onCaller{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      // Records whether any task ran on the test's thread.
      if (std::this_thread::get_id() == caller) onCaller = true;
      order.push_back(i);
    });
  }
  // An empty sync task acts as a barrier: when it returns, all earlier async tasks have finished,
  // so `order` can be read.
  queue.sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(onCaller.load());
}

TEST(SerialQueue, DelayedWorkRunsAfterImmediateWork) {
  DispatchQueue queue("vorla.test.delayed");
  std::mutex m;
  std::vector<int> order;
  std::atomic<bool> done{false};
  queue.asyncAfter(0.02, [&] {
    std::lock_guard lock(m);
    order.push_back(2);
    done = true;
  });
  // Posted after the 20 ms delayed task, this immediate task still runs first.
  queue.async([&] {
    std::lock_guard lock(m);
    order.push_back(1);
  });
  while (!done) std::this_thread::yield();
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Waits (really: other threads are involved) until the queue is gone, for at most ten seconds.
template <class T>
bool becomesExpired(const std::weak_ptr<T>& weak) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!weak.expired() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  return weak.expired();
}

TEST(SerialQueue, QueueReleasedByItsOwnTaskGoesQuietlyAndFinishesReadyWork) {
  auto queue = std::make_shared<DispatchQueue>("vorla.test.self-release");
  const std::weak_ptr<DispatchQueue> weak = queue;
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<bool> laterTaskRan{false};
  // The first task holds the last reference once the test lets go of it.
  queue->async([owner = queue, started]() mutable {
    // Blocks until the test has dropped its own reference, so `owner.reset()` releases the last
    // one on the worker thread.
    started.wait();
    owner.reset();
  });
  // Posted before the queue loses its last owner.
  queue->async([&] { laterTaskRan = true; });
  queue.reset();
  // Lets the first task release the queue.
  go.set_value();
  EXPECT_TRUE(becomesExpired(weak));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!laterTaskRan && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_TRUE(laterTaskRan.load()) << "work posted before the release still runs";
}

TEST(SerialQueue, QueueWhoseLastOwnerIsATaskReleasedAfterRunningGoesQuietly) {
  auto queue = std::make_shared<DispatchQueue>("vorla.test.capture-release");
  const std::weak_ptr<DispatchQueue> weak = queue;
  std::atomic<bool> ran{false};
  // The queue goes when the finished task is destroyed, on the worker.
  queue->async([owner = queue, &ran] { ran = true; });
  // Once the test lets go, the task's capture is the last owner.
  queue.reset();
  EXPECT_TRUE(becomesExpired(weak));
  EXPECT_TRUE(ran.load());
}

TEST(SerialQueue, TaskThatThrowsFailsTheRunningTest) {
  // This macro catches failures raised on any thread. The sync call makes the worker report the
  // exception before the block ends.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        DispatchQueue queue("vorla.test.throwing");
        queue.async([] { throw std::runtime_error("serial task failure"); });
        queue.sync([] {});
      },
      "serial task failure");
  // A thrown value that is not a std::exception, passed through sync, is reported with the generic
  // text "a queue task threw".
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        DispatchQueue queue("vorla.test.throwing");
        queue.sync([] { throw 7; });
      },
      "a queue task threw");
}

TEST(SerialQueue, SyncFromTheQueueItselfIsReportedInsteadOfHanging) {
  static DispatchQueue* queue;
  static std::atomic<bool> ran;
  DispatchQueue owned("vorla.test.reentrant");
  queue = &owned;
  ran = false;
  // A sync onto the queue from its own worker is reported with text containing "from that queue".
  // The inner task still runs instead of deadlocking.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(queue->sync([] { queue->sync([] { ran = true; }); }),
                                         "from that queue");
  EXPECT_TRUE(ran.load());
}

TEST_F(MainQueueTest, SyncOnTheMainQueueFromTheMainThreadIsReportedInsteadOfHanging) {
  static bool ran;
  ran = false;
  // The same rule holds for the main queue when sync is called from the main thread.
  EXPECT_NONFATAL_FAILURE(DispatchQueue::main().sync([] { ran = true; }), "from that queue");
  EXPECT_TRUE(ran);
}

// A failure in a main-queue task is reported while runUntilIdle runs it.
TEST_F(MainQueueTest, TaskThatThrowsFailsTheRunningTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        DispatchQueue::main().async([] { throw std::runtime_error("main task failure"); });
        DispatchQueue::main().runUntilIdle();
      },
      "main task failure");
}

TEST(GlobalQueue, RunsConcurrentWorkToCompletion) {
  std::atomic<int> count{0};
  // 64 tasks go to the background global queue, and the loop spins until all have counted.
  for (int i = 0; i < 64; ++i) DispatchQueue::global(QoS::background).async([&] { ++count; });
  while (count.load() < 64) std::this_thread::yield();
  EXPECT_EQ(count.load(), 64);
}

TEST(OperationQueue, RunsOperationsInOrderAndWaitsForThem) {
  OperationQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) queue.addOperation([&, i] { order.push_back(i); });
  // Blocks until all 20 operations have run.
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.front(), 0);
  EXPECT_EQ(order.back(), 19);
}

TEST(OperationQueue, CancelledOperationsThatHaveNotStartedDoNotRun) {
  OperationQueue queue;
  std::mutex gate;
  // The test holds the gate, so the first operation blocks.
  std::unique_lock hold(gate);
  std::atomic<int> ran{0};
  queue.addOperation([&] { std::lock_guard wait(gate); });
  for (int i = 0; i < 5; ++i) queue.addOperation([&] { ++ran; });
  // Cancelled while the first operation is stuck, so the five queued behind it have not started.
  queue.cancelAllOperations();
  // Releasing the gate lets the first operation finish, and only then does the wait return.
  hold.unlock();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 0);
}

TEST(OperationQueue, QueueDroppedInsideItsOwnOperationNeitherHangsNorRunsTheRest) {
  auto queue = std::make_shared<OperationQueue>();
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  // Shared: the operation may still be inside set_value() when the test ends.
  auto dropped = std::make_shared<std::promise<void>>();
  auto laterRan = std::make_shared<std::atomic<int>>(0);
  // The operation holds a reference to the queue and waits until the test has dropped its own.
  queue->addOperation([owner = queue, started, dropped]() mutable {
    started.wait();
    // The queue loses its last owner inside its own operation. Its teardown must not wait for that
    // operation, or it would wait on itself.
    owner.reset();
    dropped->set_value();
  });
  queue->addOperation([laterRan] { ++*laterRan; });
  queue.reset();
  go.set_value();
  EXPECT_EQ(dropped->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "dropping the queue inside its operation must not wait for that operation";
  EXPECT_EQ(laterRan->load(), 0) << "operations that had not started are cancelled with the queue";
}

TEST(OperationQueue, WaitingFromInsideAnOperationReturns) {
  OperationQueue queue;
  std::promise<void> waited;
  queue.addOperation([&] {
    // Waiting from inside an operation returns instead of waiting on the operation that is calling
    // it.
    queue.waitUntilAllOperationsAreFinished();
    waited.set_value();
  });
  EXPECT_EQ(waited.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, OperationThatThrowsFailsTheTestAndStillCountsAsFinished) {
  static OperationQueue* queue;
  OperationQueue owned;
  queue = &owned;
  // After the failing operation, an empty one runs and the wait returns, which shows the failed
  // operation was counted as finished.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        queue->addOperation([] { throw std::runtime_error("operation failure"); });
        // Runs after the failing task has been reported.
        queue->addOperation([] {});
        queue->waitUntilAllOperationsAreFinished();
      },
      "operation failure");
}

}  // namespace
}  // namespace vorla::platform
