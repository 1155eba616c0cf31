/*
 * Tests the Linux reachability layer. linuxReachabilityFlags reports flags for a socket address,
 * and linuxReachabilityFlagsForName for a host name. LinuxReachabilityRef accepts names and
 * addresses and can watch on a DispatchQueue. RouteChangeWatcher reports kernel route changes.
 * ScriptedReachabilityRef delivers set flags only through an attached queue. The link test runs in
 * a private network namespace and skips when it cannot create one.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/reachability_linux.h"
#include "platform/net/reachability_route_watcher.h"
#include "platform/net/reachability_scripted.h"

namespace vorla::platform {
namespace {

namespace rf = reachability_flags;

// Parses IPv4 text first, then IPv6, leaving the port zero. Text that is neither adds a failure
// and returns nullopt, so the caller's ASSERT stops.
std::optional<ReachabilityFlags> flagsOf(const char* text) {
  sockaddr_in v4{};
  // inet_pton returns 1 only when the text is a valid address of that family.
  if (::inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return linuxReachabilityFlags(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return linuxReachabilityFlags(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  ADD_FAILURE() << "not an address: " << text;
  return std::nullopt;
}

// Reports whether any interface has the IPv6 loopback address, so the ::1 case can be skipped on
// hosts without it.
bool loopbackHasIPv6() {
  ifaddrs* list = nullptr;
  // If the interface list cannot be read, IPv6 loopback is treated as absent.
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    found = found || IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  ::freeifaddrs(list);
  return found;
}

// These ask the kernel for routes only: a connected datagram socket sends nothing.
TEST(LinuxReachability, LoopbackIsReachableLocalAndDirect) {
  for (const char* address : {"127.0.0.1", "127.0.0.53", "::ffff:127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    if (std::string_view(address) == "::1" && !loopbackHasIPv6()) continue;
    const auto flags = flagsOf(address);
    ASSERT_TRUE(flags.has_value());
    EXPECT_TRUE(*flags & rf::kReachable);
    EXPECT_TRUE(*flags & rf::kIsDirect);
    EXPECT_TRUE(*flags & rf::kIsLocalAddress);
    EXPECT_FALSE(*flags & rf::kIsWWAN);
    EXPECT_FALSE(*flags & (rf::kConnectionRequired | rf::kTransientConnection));
  }
}

TEST(LinuxReachability, DocumentationAddressesBehindAGatewayAreNotReachable) {
  // These documentation ranges are expected to have, at most, a gateway route on a test host, so
  // they must not be reported reachable.
  for (const char* address : {"198.51.100.7", "203.0.113.7", "2001:db8::7"}) {
    SCOPED_TRACE(address);
    const auto flags = flagsOf(address);
    ASSERT_TRUE(flags.has_value());
    EXPECT_FALSE(*flags & rf::kReachable);
  }
}

TEST(LinuxReachability, LocalhostResolvesToAReachableAddress) {
  const auto flags = linuxReachabilityFlagsForName("localhost");
  ASSERT_TRUE(flags.has_value());
  EXPECT_TRUE(*flags & rf::kReachable);
  EXPECT_TRUE(*flags & rf::kIsDirect);

  // A reference made from the name reports the same flags as the direct lookup.
  const auto ref = LinuxReachabilityRef::createWithName("localhost");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->flags(), flags);
}

TEST(LinuxReachability, OnlyPossibleHostNamesMakeAReference) {
  const std::string longLabel(64, 'a');
  // 63 + 63 + 63 + 62 label bytes plus three dots make 254 bytes.
  const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                               std::string(63, 'c') + "." + std::string(62, 'd');  // 254 bytes
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"localhost", true},
      {"api.example.com", true},
      {"api.example.com.", true},
      {"_service.example", true},
      {"127.0.0.1", true},
      {"::1", true},
      {std::string(63, 'a'), true},
      {"", false},
      {".", false},
      {"a..b", false},
      {".leading", false},
      {"two words", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {longLabel, false},
      {longName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isAcceptableHostName(c.name), c.accepted);
    EXPECT_EQ(LinuxReachabilityRef::createWithName(c.name) != nullptr, c.accepted);
  }
}

TEST(LinuxReachability, OnlyInternetAddressesMakeAReference) {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  // The all-zero IPv4 address is accepted and still yields flags.
  const auto any = LinuxReachabilityRef::createWithAddress(zero);
  ASSERT_NE(any, nullptr);
  EXPECT_TRUE(any->flags().has_value());

  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_EQ(LinuxReachabilityRef::createWithAddress(&unix, sizeof unix), nullptr);
  EXPECT_EQ(LinuxReachabilityRef::createWithAddress(nullptr, 0), nullptr);
  // A length too short for its family is refused, not read past.
  EXPECT_EQ(LinuxReachabilityRef::createWithAddress(reinterpret_cast<const sockaddr*>(&zero), 4), nullptr);
}

TEST(LinuxReachability, WatchingOnAQueueKeepsTheFlagsAndStopsCleanly) {
  auto queue = std::make_shared<DispatchQueue>("test.reachability.watch");
  // Three rounds share one queue: round 0 detaches explicitly, and later rounds destroy the
  // reference while it is still attached.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto ref = LinuxReachabilityRef::createWithAddress(loopback);
    ASSERT_NE(ref, nullptr);
    const auto unwatched = ref->flags();
    EXPECT_TRUE(ref->setCallback([](ReachabilityFlags) {}));
    ASSERT_TRUE(ref->setDispatchQueue(queue)) << "the routing socket could not be opened";
    // An empty sync waits until work already on the queue has run.
    queue->sync([] {});
    // Starting to watch leaves the loopback flags unchanged.
    EXPECT_EQ(ref->flags(), unwatched);
    if (round == 0) {
      EXPECT_TRUE(ref->setDispatchQueue(nullptr));
      EXPECT_TRUE(ref->setCallback(nullptr));
    }
    // Later rounds drop the reference while it still watches: its destructor stops the watcher.
  }
  // Drains work queued by the destroyed references before the queue itself goes away.
  queue->sync([] {});
}

TEST(RouteChangeWatcher, StopsPromptlyWhenDestroyed) {
  for (int i = 0; i < 5; ++i) {
    // A null result means the watcher could not start; resetting it five times checks that
    // destruction does not hang.
    auto watcher = RouteChangeWatcher::start([] {});
    ASSERT_NE(watcher, nullptr);
    watcher.reset();
  }
}

// In a network namespace of its own, a thread can change a link without touching the machine's.
TEST(RouteChangeWatcher, ReportsALinkComingUpAndTheFlagsFollow) {
  struct Outcome {
    bool isolated = false;
    std::optional<ReachabilityFlags> before;
    std::optional<ReachabilityFlags> after;
    bool reported = false;
  };
  Outcome outcome;
  std::thread isolatedThread([&outcome] {
    // unshare affects only this thread, so the link change below leaves the host's network alone.
    // Without permission the thread returns, and isolated stays false.
    if (::unshare(CLONE_NEWNET) != 0) return;
    outcome.isolated = true;
    // A new namespace has only a loopback link, and it is down.
    outcome.before = flagsOf("127.0.0.1");

    auto changed = std::make_shared<std::promise<void>>();
    auto seen = changed->get_future();
    // Several route messages may arrive, and a second set_value on the promise would throw, so
    // call_once guards it.
    auto once = std::make_shared<std::once_flag>();
    auto watcher =
        RouteChangeWatcher::start([changed, once] { std::call_once(*once, [&] { changed->set_value(); }); });
    if (!watcher) return;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads lo's flags, ORs in IFF_UP and writes them back; the comma operator sets the bit before
    // the second ioctl, and the zeroed request keeps ifr_name terminated.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    if (!up) return;
    // Waits up to 10 seconds for the watcher's first report after the link comes up.
    outcome.reported = seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    outcome.after = flagsOf("127.0.0.1");
  });
  isolatedThread.join();
  // The skip is decided after the join, because GTEST_SKIP inside the thread's lambda would only
  // return from the lambda.
  if (!outcome.isolated) GTEST_SKIP() << "no permission to make a network namespace";
  ASSERT_TRUE(outcome.before.has_value());
  EXPECT_FALSE(*outcome.before & rf::kReachable);
  EXPECT_TRUE(outcome.reported);
  ASSERT_TRUE(outcome.after.has_value());
  EXPECT_TRUE(*outcome.after & rf::kReachable);
  EXPECT_TRUE(*outcome.after & rf::kIsDirect);
}

TEST(ScriptedReachability, DeliversChangesOnTheAttachedQueueOnly) {
  auto queue = std::make_shared<DispatchQueue>("test.reachability.scripted");
  ScriptedReachabilityRef ref(rf::kReachable);
  EXPECT_EQ(ref.flags(), rf::kReachable);

  auto delivered = std::make_shared<std::promise<ReachabilityFlags>>();
  auto seen = delivered->get_future();
  ASSERT_TRUE(ref.setCallback([delivered](ReachabilityFlags flags) { delivered->set_value(flags); }));
  // With no queue attached, this change is dropped rather than held for later, so the promise is
  // set only by the change below.
  ref.setFlags(0);  // no queue yet: nothing is delivered
  ASSERT_TRUE(ref.setDispatchQueue(queue));
  ref.setFlags(rf::kReachable | rf::kIsDirect);
  // sync makes sure the delivery has run, so a zero-length wait only checks readiness.
  queue->sync([] {});
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(seen.get(), rf::kReachable | rf::kIsDirect);

  ref.setDispatchQueue(nullptr);
  ref.setFlags(0);  // would set the promise twice and throw if delivered
  queue->sync([] {});
  // nullopt makes the flags unknown, so flags() returns an empty optional.
  ref.setFlags(std::nullopt);
  EXPECT_FALSE(ref.flags().has_value());
}

}  // namespace
}  // namespace vorla::platform
