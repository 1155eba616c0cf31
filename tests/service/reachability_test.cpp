/*
 * Tests the Reachability monitor over a scripted reachability reference. Its queries are computed
 * from the flags read at call time, the on-device switch and the cellular setting, and its
 * notifier registers a callback and a serial queue with the reference. The first report after
 * startNotifier runs on that serial queue, while later changes are handed on through the main
 * queue. Each report runs whenReachable or whenUnreachable and then posts
 * ReachabilityChangedNotification to the monitor's center. The notifier tests cover stopping and
 * restarting, refused registrations, destruction with reports in flight, and changes from other
 * threads.
 */
#include "service/reachability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/reachability_scripted.h"
#include "platform/notification/notification_center.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::DispatchQueue;
using platform::NotificationCenter;
using platform::ReachabilityFlags;
using platform::ScriptedReachabilityRef;
namespace rf = platform::reachability_flags;
using Status = Reachability::NetworkStatus;

// Builds a monitor over a scripted reference that returns flags, or nothing when flags is nullopt,
// with the two settings applied.
std::shared_ptr<Reachability> monitorWith(std::optional<ReachabilityFlags> flags, bool onDevice,
                                          bool reachableOnWWAN) {
  auto monitor = Reachability::makeWithReachabilityRef(std::make_shared<ScriptedReachabilityRef>(flags));
  monitor->setIsRunningOnDevice(onDevice);
  monitor->setReachableOnWWAN(reachableOnWWAN);
  return monitor;
}

// Each row gives the flags (nullopt when they cannot be read), the two settings, and the expected
// answer of every query.
TEST(ReachabilityQueries, FollowTheFlagsThePathKindAndTheCellularSetting) {
  struct Case {
    std::optional<ReachabilityFlags> flags;
    bool onDevice;
    bool reachableOnWWAN;
    bool reachable;
    bool viaWiFi;
    bool viaWWAN;
    Status status;
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {rf::kReachable, false, true, true, true, false, Status::reachableViaWiFi, "WiFi", "XR -------"},
      {0x7, false, true, false, true, false, Status::notReachable, "No Connection", "XR ct-----"},
      {0, false, true, false, false, false, Status::notReachable, "No Connection", "X- -------"},
      {std::nullopt, false, true, false, false, false, Status::notReachable, "No Connection", "X- -------"},
      {0x40002, true, true, true, false, true, Status::reachableViaWWAN, "Cellular", "WR -------"},
      {0x40002, true, false, false, false, true, Status::notReachable, "No Connection", "WR -------"},
      // Off a device the cellular bit and setting count for nothing.
      {0x40002, false, true, true, true, false, Status::reachableViaWiFi, "WiFi", "XR -------"},
      {0x40002, false, false, true, true, false, Status::reachableViaWiFi, "WiFi", "XR -------"},
      {rf::kReachable, true, true, true, true, false, Status::reachableViaWiFi, "WiFi", "-R -------"},
      {rf::kReachable, true, false, true, true, false, Status::reachableViaWiFi, "WiFi", "-R -------"},
      {0x30002, true, true, true, true, false, Status::reachableViaWiFi, "WiFi", "-R -----ld"},
      // Connection required alone does not make the target unreachable; with transient it does.
      {0x40006, true, true, true, false, true, Status::reachableViaWWAN, "Cellular", "WR c------"},
      {0x40007, true, true, false, false, true, Status::notReachable, "No Connection", "WR ct-----"},
      {0x7003F, true, true, false, false, true, Status::notReachable, "No Connection", "WR ctiCDld"},
      {0x40000, true, true, false, false, false, Status::notReachable, "No Connection", "W- -------"},
      {std::nullopt, true, true, false, false, false, Status::notReachable, "No Connection", "-- -------"},
      {0x3A, false, true, true, true, false, Status::reachableViaWiFi, "WiFi", "XR --iCD--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "flags " << (c.flags ? std::to_string(*c.flags) : "unreadable") << " onDevice "
                 << c.onDevice << " reachableOnWWAN " << c.reachableOnWWAN);
    const auto monitor = monitorWith(c.flags, c.onDevice, c.reachableOnWWAN);
    EXPECT_EQ(monitor->isReachable(), c.reachable);
    EXPECT_EQ(monitor->isReachableViaWiFi(), c.viaWiFi);
    EXPECT_EQ(monitor->isReachableViaWWAN(), c.viaWWAN);
    EXPECT_EQ(monitor->currentReachabilityStatus(), c.status);
    EXPECT_EQ(monitor->currentReachabilityString(), c.text);
    EXPECT_EQ(monitor->description(), c.description);
    // The description is ten characters whatever the flags, including unreadable ones.
    EXPECT_EQ(monitor->description().size(), 10u);
  }
}

TEST(ReachabilityQueries, ReadTheFlagsAnewEachTime) {
  const auto ref = std::make_shared<ScriptedReachabilityRef>(rf::kReachable);
  const auto monitor = Reachability::makeWithReachabilityRef(ref);
  EXPECT_TRUE(monitor->isReachable());
  // No notifier is running; the next query sees the change only because each query reads the
  // reference again.
  ref->setFlags(0);
  EXPECT_FALSE(monitor->isReachable());
  EXPECT_EQ(monitor->currentReachabilityString(), "No Connection");
}

TEST(ReachabilityQueries, WithoutAReferenceNothingIsReachable) {
  // The constructor accepts a null reference, while makeWithReachabilityRef returns null for one,
  // as the last check shows.
  const auto monitor = std::make_shared<Reachability>(nullptr);
  monitor->setIsRunningOnDevice(true);
  EXPECT_FALSE(monitor->isReachable());
  EXPECT_EQ(monitor->currentReachabilityStatus(), Status::notReachable);
  EXPECT_EQ(monitor->description(), "-- -------");
  // Starting without a reference returns no error but leaves the notifier stopped.
  EXPECT_FALSE(monitor->startNotifier().has_value());
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_EQ(Reachability::makeWithReachabilityRef(nullptr), nullptr);
}

TEST(ReachabilityQueries, NewMonitorsStartFromTheDocumentedDefaults) {
  const auto monitor = Reachability::makeWithReachabilityRef(std::make_shared<ScriptedReachabilityRef>());
  EXPECT_TRUE(monitor->reachableOnWWAN());
  EXPECT_FALSE(monitor->whenReachable());
  EXPECT_FALSE(monitor->whenUnreachable());
  // Without setNotificationCenter, a monitor posts to the default center.
  EXPECT_EQ(monitor->notificationCenter(), NotificationCenter::defaultCenter());
  EXPECT_FALSE(monitor->previousFlags().has_value());
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_EQ(ReachabilityChangedNotification(), "ReachabilityChangedNotification");
  EXPECT_EQ(toString(Status::notReachable), "No Connection");
  EXPECT_EQ(toString(Status::reachableViaWiFi), "WiFi");
  EXPECT_EQ(toString(Status::reachableViaWWAN), "Cellular");
}

// A subclass's overrides are what the queries consult.
class StrictMonitor : public Reachability {
 public:
  using Reachability::Reachability;
  // Overrides that isReachable and currentReachabilityString are shown below to call through the
  // virtual accessors.
  bool reachableOnWWAN() const override { return false; }
  NetworkStatus currentReachabilityStatus() const override { return NetworkStatus::reachableViaWWAN; }
};

TEST(ReachabilityQueries, ConsultTheOverridableAccessors) {
  const auto monitor = Reachability::makeWithReachabilityRef<StrictMonitor>(
      std::make_shared<ScriptedReachabilityRef>(0x40002));
  monitor->setIsRunningOnDevice(true);
  monitor->setReachableOnWWAN(true);  // the override wins
  // isReachable consults the overridden reachableOnWWAN, which is false, so this path counts as
  // unreachable, while the string follows the overridden status.
  EXPECT_FALSE(monitor->isReachable());
  EXPECT_EQ(monitor->currentReachabilityString(), "Cellular");
}

TEST(ReachabilityCreation, RejectedHostNamesGiveNoMonitor) {
  // An empty name, a name with a space and a 300-character name are each refused.
  EXPECT_EQ(Reachability::makeWithHostname(""), nullptr);
  EXPECT_EQ(Reachability::makeWithHostname("two words"), nullptr);
  EXPECT_EQ(Reachability::makeWithHostname(std::string(300, 'a')), nullptr);
  // The template form builds the named subclass.
  EXPECT_NE(Reachability::makeWithHostname<StrictMonitor>("localhost"), nullptr);
  EXPECT_NE(Reachability::make(), nullptr);
}

TEST(ReachabilityCreation, ErrorsKeepTheirPayload) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000001);
  const auto byAddress = ReachabilityError::failedToCreateWithAddress(address);
  EXPECT_EQ(byAddress.kind(), ReachabilityError::Case::failedToCreateWithAddress);
  ASSERT_TRUE(byAddress.address().has_value());
  EXPECT_EQ(byAddress.description(), "failedToCreateWithAddress(127.0.0.1)");
  const auto byName = ReachabilityError::failedToCreateWithHostname("example.org");
  EXPECT_EQ(byName.hostname(), "example.org");
  EXPECT_EQ(ReachabilityError::unableToSetDispatchQueue().description(), "unableToSetDispatchQueue");
}

// ---------------------------------------------------------------------------------------------

struct Report {
  // True when whenReachable produced the report, false for whenUnreachable.
  bool reachable;
  bool onMainThread;
  // The monitor's status string as read inside the callback.
  std::string status;
};

class ReachabilityNotifierTest : public testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    mainQueue().runUntilIdle();  // this thread drives the main queue
    monitor = Reachability::makeWithReachabilityRef(ref);
    // A private center keeps notifications from other monitors out of this fixture's count.
    monitor->setNotificationCenter(center);
    // Off a device, so the flags the tests set read only as WiFi or No Connection.
    monitor->setIsRunningOnDevice(false);
    // The callbacks copy the shared Log pointer, so a report that lands late still has a Log to
    // write to.
    monitor->setWhenReachable([log = log](Reachability& r) {
      log->add({true, DispatchQueue::isMainThread(), r.currentReachabilityString()});
    });
    monitor->setWhenUnreachable([log = log](Reachability& r) {
      log->add({false, DispatchQueue::isMainThread(), r.currentReachabilityString()});
    });
    center->addObserver(ReachabilityChangedNotification(), nullptr, nullptr,
                        [this](const platform::Notification& n) {
                          // The posted object is the monitor itself, which also appears as the
                          // sender.
                          EXPECT_EQ(n.objectAs<Reachability>().get(), n.sender);
                          EXPECT_TRUE(n.userInfo.empty());
                          // Each report calls its callback first, then posts.
                          EXPECT_EQ(log->size(), static_cast<size_t>(notifications + 1));
                          ++notifications;
                        });
  }

  // Guarded by a mutex because reports arrive on the serial queue's thread and on the main thread
  // while the test thread reads.
  struct Log {
    std::mutex mutex;
    std::vector<Report> reports;
    void add(Report report) {
      std::lock_guard lock(mutex);
      reports.push_back(std::move(report));
    }
    std::vector<Report> all() {
      std::lock_guard lock(mutex);
      return reports;
    }
    size_t size() {
      std::lock_guard lock(mutex);
      return reports.size();
    }
  };

  // Waits until every task queued on the monitor's serial queue so far has run.
  void drainSerialQueue() {
    // An empty synchronous task returns only after every earlier task on the serial queue has run.
    monitor->reachabilitySerialQueue().sync([] {});
  }

  // The reference starts reachable, so the first report is whenReachable with WiFi.
  std::shared_ptr<ScriptedReachabilityRef> ref = std::make_shared<ScriptedReachabilityRef>(rf::kReachable);
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::shared_ptr<Log> log = std::make_shared<Log>();
  // Atomic because the observer can run on the serial queue's thread as well as the main thread.
  std::atomic<int> notifications{0};
  std::shared_ptr<Reachability> monitor;
};

TEST_F(ReachabilityNotifierTest, StartingReportsOnceOnTheSerialQueue) {
  EXPECT_FALSE(monitor->startNotifier().has_value());
  EXPECT_TRUE(monitor->notifierRunning());
  drainSerialQueue();
  mainQueue().runUntilIdle();

  const auto reports = log->all();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].reachable);
  // The first report comes from the serial queue itself, not the main thread.
  EXPECT_FALSE(reports[0].onMainThread);
  EXPECT_EQ(reports[0].status, "WiFi");
  EXPECT_EQ(notifications, 1);
  // previousFlags records the flags of the last report.
  EXPECT_EQ(monitor->previousFlags(), rf::kReachable);
}

TEST_F(ReachabilityNotifierTest, EveryChangedBitReportsAgainThroughTheMainQueue) {
  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  ASSERT_EQ(log->size(), 1u);

  // Only the direct bit changes: the same callback kind runs again.
  ref->setFlags(rf::kReachable | rf::kIsDirect);
  drainSerialQueue();
  EXPECT_EQ(log->size(), 1u) << "later reports wait for the main queue";
  // runUntil drives the main queue, which is where the second report is delivered.
  runUntil([&] { return log->size() == 2; });
  EXPECT_TRUE(log->all()[1].reachable);
  EXPECT_TRUE(log->all()[1].onMainThread);
  EXPECT_EQ(notifications, 2);

  // A change callback with the same flags reports nothing.
  ref->setFlags(rf::kReachable | rf::kIsDirect);
  drainSerialQueue();
  mainQueue().runUntilIdle();
  EXPECT_EQ(log->size(), 2u);

  // Connection required together with transient reads as unreachable, so the other callback runs.
  ref->setFlags(rf::kReachable | rf::kConnectionRequired | rf::kTransientConnection);
  drainSerialQueue();
  runUntil([&] { return log->size() == 3; });
  EXPECT_FALSE(log->all()[2].reachable);
  EXPECT_EQ(log->all()[2].status, "No Connection");
  EXPECT_EQ(notifications, 3);
}

TEST_F(ReachabilityNotifierTest, RestartingWithUnchangedFlagsReportsNothingNew) {
  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  monitor->stopNotifier();
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_FALSE(ref->hasCallback());
  EXPECT_FALSE(ref->hasDispatchQueue());
  // Stopping keeps previousFlags, which is why the restart below finds nothing new to report.
  EXPECT_EQ(monitor->previousFlags(), rf::kReachable);

  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  mainQueue().runUntilIdle();
  EXPECT_EQ(log->size(), 1u);

  // Flags that changed while stopped are reported by the next start.
  monitor->stopNotifier();
  ref->setFlags(0);
  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  mainQueue().runUntilIdle();
  ASSERT_EQ(log->size(), 2u);
  EXPECT_FALSE(log->all()[1].reachable);
}

TEST_F(ReachabilityNotifierTest, StartingTwiceRegistersOnce) {
  ASSERT_FALSE(monitor->startNotifier().has_value());
  EXPECT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  mainQueue().runUntilIdle();
  // The second start neither registers again nor reports again.
  EXPECT_EQ(ref->callbackRegistrations(), 1);
  EXPECT_EQ(log->size(), 1u);
  EXPECT_EQ(notifications, 1);
  monitor->stopNotifier();
  monitor->stopNotifier();  // stopping a stopped monitor is harmless
}

TEST_F(ReachabilityNotifierTest, ARefusedRegistrationLeavesTheMonitorStoppedAndRestartable) {
  struct Case {
    bool refuseCallback;
    ReachabilityError::Case expected;
  };
  for (const Case c : {Case{true, ReachabilityError::Case::unableToSetCallback},
                       Case{false, ReachabilityError::Case::unableToSetDispatchQueue}}) {
    SCOPED_TRACE(c.refuseCallback ? "callback refused" : "queue refused");
    ref->setRefusesCallback(c.refuseCallback);
    // Exactly one of the two registrations is refused in each case.
    ref->setRefusesDispatchQueue(!c.refuseCallback);
    const auto error = monitor->startNotifier();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), c.expected);
    EXPECT_FALSE(monitor->notifierRunning());
    // Neither registration is left in place after either refusal.
    EXPECT_FALSE(ref->hasCallback());
    EXPECT_FALSE(ref->hasDispatchQueue());
    drainSerialQueue();
    mainQueue().runUntilIdle();
    EXPECT_EQ(log->size(), 0u);
  }
  ref->setRefusesCallback(false);
  ref->setRefusesDispatchQueue(false);
  // With both refusals cleared, the same monitor starts and makes its first report.
  EXPECT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  EXPECT_EQ(log->size(), 1u);
}

TEST_F(ReachabilityNotifierTest, AMonitorNoSharedPtrOwnsCannotStart) {
  // No shared_ptr owns this monitor, and startNotifier refuses with unableToSetCallback, leaving
  // nothing registered.
  Reachability unowned(ref);
  const auto error = unowned.startNotifier();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), ReachabilityError::Case::unableToSetCallback);
  EXPECT_FALSE(ref->hasCallback());
}

TEST_F(ReachabilityNotifierTest, ADestroyedMonitorGetsNoLaterCallback) {
  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  ASSERT_EQ(log->size(), 1u);

  // A change is on its way to the main queue when the monitor goes.
  ref->setFlags(0);
  drainSerialQueue();
  // Dropping the last owner unregisters from the reference, as the next two checks show.
  monitor.reset();
  EXPECT_FALSE(ref->hasCallback());
  EXPECT_FALSE(ref->hasDispatchQueue());
  // The report that was already on its way is drained and reaches no callback.
  mainQueue().runUntilIdle();
  // A later change goes nowhere, with no callback registered.
  ref->setFlags(rf::kReachable);
  mainQueue().runUntilIdle();
  EXPECT_EQ(log->size(), 1u);
  EXPECT_EQ(notifications, 1);
}

// Passes everything to a scripted reference and sets the promise when the monitor lets it go,
// which is the last thing a monitor does with it.
class ReleaseSignallingRef : public platform::ReachabilityRef {
 public:
  ReleaseSignallingRef(std::shared_ptr<ScriptedReachabilityRef> inner,
                       std::shared_ptr<std::promise<void>> gone)
      : inner_(std::move(inner)), gone_(std::move(gone)) {}
  // Runs once, when the monitor lets go of its last hold on this reference.
  ~ReleaseSignallingRef() override { gone_->set_value(); }
  // Every call is forwarded unchanged to the scripted reference shared with the fixture.
  std::optional<ReachabilityFlags> flags() override { return inner_->flags(); }
  bool setCallback(Callback callback) override { return inner_->setCallback(std::move(callback)); }
  bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue) override {
    return inner_->setDispatchQueue(std::move(queue));
  }

 private:
  std::shared_ptr<ScriptedReachabilityRef> inner_;
  std::shared_ptr<std::promise<void>> gone_;
};

TEST_F(ReachabilityNotifierTest, AMonitorReleasedBeforeItsFirstReportDeliversItThenGoesCleanly) {
  auto gone = std::make_shared<std::promise<void>>();
  auto released = gone->get_future();
  auto doomed = Reachability::makeWithReachabilityRef(std::make_shared<ReleaseSignallingRef>(ref, gone));
  doomed->setWhenReachable([log = log](Reachability&) {
    log->add({true, DispatchQueue::isMainThread(), {}});
  });
  ASSERT_FALSE(doomed->startNotifier().has_value());
  // The last outside owner goes right after starting, before anything drains the serial queue.
  doomed.reset();
  // The queued first report holds the monitor, which then goes on its serial queue's own thread.
  ASSERT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The first report was still delivered before the monitor went.
  EXPECT_EQ(log->size(), 1u);
  EXPECT_FALSE(ref->hasCallback());
  EXPECT_FALSE(ref->hasDispatchQueue());
}

TEST_F(ReachabilityNotifierTest, ACallbackMayStopTheNotifier) {
  monitor->setWhenReachable([log = log](Reachability& r) {
    // Stops from inside its own callback, before logging.
    r.stopNotifier();
    log->add({true, DispatchQueue::isMainThread(), r.currentReachabilityString()});
  });
  ASSERT_FALSE(monitor->startNotifier().has_value());
  drainSerialQueue();
  EXPECT_EQ(log->size(), 1u);
  EXPECT_FALSE(monitor->notifierRunning());
  ref->setFlags(0);
  mainQueue().runUntilIdle();
  // The change after stopping reaches no callback.
  EXPECT_EQ(log->size(), 1u);
}

TEST_F(ReachabilityNotifierTest, AHostNameMonitorOnThisMachineReportsLocalhostOnce) {
  // A monitor over a real host-name reference on this machine, not the scripted one.
  auto local = Reachability::makeWithHostname("localhost");
  ASSERT_NE(local, nullptr);
  local->setIsRunningOnDevice(true);
  local->setNotificationCenter(center);
  local->setWhenReachable([log = log](Reachability& r) {
    log->add({true, DispatchQueue::isMainThread(), r.currentReachabilityString()});
  });
  local->setWhenUnreachable([log = log](Reachability& r) {
    log->add({false, DispatchQueue::isMainThread(), r.currentReachabilityString()});
  });
  ASSERT_FALSE(local->startNotifier().has_value());
  local->reachabilitySerialQueue().sync([] {});
  mainQueue().runUntilIdle();
  const auto reports = log->all();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].reachable);
  EXPECT_EQ(reports[0].status, "WiFi");
  // The description expected for localhost here with the on-device switch set.
  EXPECT_EQ(local->description(), "-R -----ld");
  EXPECT_EQ(notifications, 1);
  local.reset();  // stops the routing-socket watcher and joins it
}

TEST_F(ReachabilityNotifierTest, ChangesFromAnotherThreadSettleOnTheLastFlags) {
  ASSERT_FALSE(monitor->startNotifier().has_value());
  // The changer toggles between two reachable flag sets 200 times and ends on 0, while the asker
  // reads the description at the same time.
  std::thread changer([ref = ref] {
    for (int i = 0; i < 200; ++i) ref->setFlags(i % 2 ? rf::kReachable : rf::kReachable | rf::kIsDirect);
    ref->setFlags(0);
  });
  std::thread asker([monitor = monitor] {
    for (int i = 0; i < 200; ++i) (void)monitor->description();
  });
  changer.join();
  asker.join();
  drainSerialQueue();
  // Waits until the final flags of 0 have been reported; the intermediate toggles need not each
  // produce a report, and only the last, unreachable one is checked.
  runUntil([&] { return monitor->previousFlags() == 0u; });
  mainQueue().runUntilIdle();
  ASSERT_FALSE(log->all().empty());
  EXPECT_FALSE(log->all().back().reachable);
}

}  // namespace
}  // namespace vorla
