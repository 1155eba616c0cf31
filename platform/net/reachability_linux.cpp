/*
 * Works out reachability flags for an address or a host name on Linux. Connecting a datagram
 * socket asks the kernel for a route and a source address, and the interface list then tells
 * whether the destination is local, directly attached or behind a cellular modem.
 * LinuxReachabilityRef keeps a fixed Target in a shared State. Attaching a dispatch queue starts a
 * route watcher whose notices schedule evaluations on that queue; each evaluation caches its flags
 * and calls the callback when they change. A generation counter, bumped by attach, detach and
 * destruction, makes evaluations queued earlier do nothing, and queued blocks hold State only
 * weakly.
 */
#include "platform/net/reachability_linux.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/reachability_route_watcher.h"

namespace vorla::platform {
namespace {

namespace rf = reachability_flags;

// DNS limits on the whole name and on each label, checked after one trailing dot is dropped.
constexpr size_t kMaxHostNameBytes = 253;
constexpr size_t kMaxLabelBytes = 63;
// Any port will do for a route lookup; the socket never sends.
constexpr in_port_t kProbePort = 9;

// An address of either family, by value.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  const sockaddr_in& v4() const { return *reinterpret_cast<const sockaddr_in*>(&storage); }
  const sockaddr_in6& v6() const { return *reinterpret_cast<const sockaddr_in6*>(&storage); }
};

std::optional<Address> copyAddress(const sockaddr* address, socklen_t length) {
  if (!address) return std::nullopt;
  Address copy;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    copy.length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    copy.length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  std::memcpy(&copy.storage, address, copy.length);
  // An IPv4 address written in IPv6 form is treated as the IPv4 address.
  if (copy.family() == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&copy.v6().sin6_addr)) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = copy.v6().sin6_port;
    std::memcpy(&v4.sin_addr, copy.v6().sin6_addr.s6_addr + 12, 4);
    // Resetting zeroes the storage, so no IPv6 bytes remain past the sockaddr_in.
    copy = Address{};
    std::memcpy(&copy.storage, &v4, sizeof v4);
    copy.length = sizeof v4;
  }
  return copy;
}

// Raw address bytes of an IPv4 or IPv6 socket address; empty for other families.
std::string_view addressBytes(const sockaddr* address) {
  if (!address) return {};
  if (address->sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    return {reinterpret_cast<const char*>(&in), sizeof in};
  }
  if (address->sa_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return {reinterpret_cast<const char*>(&in6), sizeof in6};
  }
  return {};
}

// Only address bytes are compared, so ports are ignored. Different or unknown families never
// match.
bool sameAddress(const sockaddr* a, const sockaddr* b) {
  if (!a || !b || a->sa_family != b->sa_family) return false;
  const auto bytesA = addressBytes(a);
  return !bytesA.empty() && bytesA == addressBytes(b);
}

bool inSubnet(const sockaddr* destination, const sockaddr* address, const sockaddr* mask) {
  if (!destination || !address || !mask) return false;
  if (destination->sa_family != address->sa_family || mask->sa_family != address->sa_family) return false;
  const auto d = addressBytes(destination);
  const auto a = addressBytes(address);
  const auto m = addressBytes(mask);
  if (d.empty() || d.size() != a.size() || m.size() != a.size()) return false;
  for (size_t i = 0; i < d.size(); ++i) {
    if ((d[i] & m[i]) != (a[i] & m[i])) return false;
  }
  return true;
}

bool isZeroAddress(const Address& address) {
  const auto bytes = addressBytes(address.get());
  for (char byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

// Ranges reserved for documentation are never routed on the public network: reaching one through a
// gateway means the gateway's default route was taken, not a real path.
bool isDocumentationAddress(const Address& address) {
  if (address.family() == AF_INET) {
    const uint32_t ip = ntohl(address.v4().sin_addr.s_addr);
    const uint32_t net24 = ip & 0xFFFFFF00u;
    return net24 == 0xC0000200u /* 192.0.2.0/24 */ || net24 == 0xC6336400u /* 198.51.100.0/24 */ ||
           net24 == 0xCB007100u /* 203.0.113.0/24 */;
  }
  // Address values come only from copyAddress, so anything other than IPv4 here is IPv6.
  const uint8_t* b = address.v6().sin6_addr.s6_addr;
  return b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8;  // 2001:db8::/32
}

// The name becomes a path component, so "/", "." and ".." are refused before the sysfs path is
// built. A file that cannot be read counts as not cellular.
bool isWWANInterface(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  std::ifstream uevent("/sys/class/net/" + name + "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=wwan") return true;
  }
  return false;
}

bool isUsable(const ifaddrs& entry) {
  return (entry.ifa_flags & IFF_UP) != 0 && (entry.ifa_flags & IFF_RUNNING) != 0;
}

// Owns the getifaddrs list and frees it once; copying is deleted so it cannot be freed twice.
// entries() skips records without an address, so callers may read ifa_addr directly. The returned
// pointers live only as long as the list.
class InterfaceList {
 public:
  InterfaceList() {
    if (::getifaddrs(&list_) != 0) list_ = nullptr;
  }
  ~InterfaceList() {
    if (list_) ::freeifaddrs(list_);
  }
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;

  bool valid() const { return list_ != nullptr; }
  std::vector<const ifaddrs*> entries() const {
    std::vector<const ifaddrs*> all;
    for (const ifaddrs* entry = list_; entry; entry = entry->ifa_next) {
      if (entry->ifa_addr) all.push_back(entry);
    }
    return all;
  }

 private:
  ifaddrs* list_ = nullptr;
};

// "Any network": reachable when an interface other than loopback is up with an address of the
// family; counted as cellular only when every such interface is a cellular modem.
std::optional<ReachabilityFlags> flagsForAnyAddress(int family) {
  // Returns nothing when the interface list cannot be read, and 0 when no matching interface is
  // up. With both an Ethernet port and a cellular modem up, the result is reachable but not kWWAN.
  InterfaceList interfaces;
  if (!interfaces.valid()) return std::nullopt;
  bool any = false;
  bool allCellular = true;
  for (const ifaddrs* entry : interfaces.entries()) {
    if (entry->ifa_addr->sa_family != family || !isUsable(*entry) || (entry->ifa_flags & IFF_LOOPBACK))
      continue;
    any = true;
    allCellular = allCellular && isWWANInterface(entry->ifa_name);
  }
  if (!any) return 0;
  return rf::kReachable | (allCellular ? rf::kIsWWAN : 0);
}

std::optional<ReachabilityFlags> flagsFor(const Address& destination) {
  if (isZeroAddress(destination)) return flagsForAnyAddress(destination.family());

  // A zero port is replaced so the probe connect has a port; a port the caller gave is kept.
  Address probe = destination;
  if (probe.family() == AF_INET) {
    auto& in = *reinterpret_cast<sockaddr_in*>(&probe.storage);
    if (in.sin_port == 0) in.sin_port = htons(kProbePort);
  } else {
    auto& in6 = *reinterpret_cast<sockaddr_in6*>(&probe.storage);
    if (in6.sin6_port == 0) in6.sin6_port = htons(kProbePort);
  }

  // Connecting a datagram socket only asks the kernel for a route and a source address.
  const int fd = ::socket(probe.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A failed connect (no route) gives 0, not "unknown". getsockname reports the source address the
  // kernel picked for the route.
  const bool routed = ::connect(fd, probe.get(), probe.length) == 0;
  Address source;
  source.length = sizeof source.storage;
  const bool named =
      routed && ::getsockname(fd, reinterpret_cast<sockaddr*>(&source.storage), &source.length) == 0;
  ::close(fd);
  if (!routed) return 0;

  InterfaceList interfaces;
  // The interface list is read only after a route is known. Failing to read it, or the source,
  // gives "unknown".
  if (!named || !interfaces.valid()) return std::nullopt;

  // outgoing is the first interface holding the source address. local means the destination is one
  // of this host's own addresses.
  const ifaddrs* outgoing = nullptr;
  bool local = false;
  for (const ifaddrs* entry : interfaces.entries()) {
    if (!outgoing && sameAddress(entry->ifa_addr, source.get())) outgoing = entry;
    if (sameAddress(entry->ifa_addr, destination.get())) local = true;
  }
  // The kernel found a route but the source belongs to no listed interface (e.g. a tunnel that
  // getifaddrs does not show): reachable, with nothing more known.
  if (!outgoing) return rf::kReachable | (local ? rf::kIsLocalAddress : 0);
  // A route through an interface that is down or not running counts as unreachable.
  if (!isUsable(*outgoing)) return 0;

  const bool loopback = (outgoing->ifa_flags & IFF_LOOPBACK) != 0;
  bool direct = loopback;
  // Every address of the outgoing interface is tried, since one name can list both an IPv4 and an
  // IPv6 entry. A destination in the subnet of any of them, or the peer of a point-to-point link,
  // is direct. Loopback is always direct.
  for (const ifaddrs* entry : interfaces.entries()) {
    if (direct) break;
    if (std::strcmp(entry->ifa_name, outgoing->ifa_name) != 0) continue;
    if (inSubnet(destination.get(), entry->ifa_addr, entry->ifa_netmask)) direct = true;
    if ((entry->ifa_flags & IFF_POINTOPOINT) && sameAddress(entry->ifa_dstaddr, destination.get()))
      direct = true;
  }
  if (!direct && isDocumentationAddress(destination)) return 0;

  ReachabilityFlags flags = rf::kReachable;
  if (local || loopback) flags |= rf::kIsLocalAddress;
  if (direct) flags |= rf::kIsDirect;
  if (isWWANInterface(outgoing->ifa_name)) flags |= rf::kIsWWAN;
  return flags;
}

// What a reference watches: an address or a host name; fixed at creation.
struct Target {
  std::optional<Address> address;
  std::string name;

  std::optional<ReachabilityFlags> currentFlags() const {
    if (address) return flagsFor(*address);
    // Resolving the name can block for as long as the resolver takes.
    return linuxReachabilityFlagsForName(name);
  }
};

}  // namespace

// Shared between the ref and its queued evaluations. The mutex guards callback, queue, evaluated
// and generation; refreshQueued is atomic so a caller can test it without the mutex.
struct LinuxReachabilityRef::State {
  explicit State(Target t) : target(std::move(t)) {}

  const Target target;
  std::mutex mutex;
  Callback callback;
  std::shared_ptr<DispatchQueue> queue;
  // While a queue is attached: the flags last evaluated there, which queries then read without
  // waiting for a resolver; and the flags last passed to the callback.
  std::optional<std::optional<ReachabilityFlags>> evaluated;
  // Each attach and detach starts a new generation; evaluations queued for an older one do nothing.
  uint64_t generation = 0;
  // True from the moment a delivering evaluation is queued until it starts running.
  std::atomic<bool> refreshQueued{false};
};

std::optional<ReachabilityFlags> linuxReachabilityFlags(const sockaddr* address, socklen_t length) {
  const auto copy = copyAddress(address, length);
  // An address that cannot be copied is reported as unreachable (0), not unknown.
  if (!copy) return 0;
  return flagsFor(*copy);
}

// A name that does not resolve gives 0, and the first reachable address wins. Otherwise the result
// is unknown if any address could not be evaluated. For example, with one address unknown and
// another at 0, the result stays unknown.
std::optional<ReachabilityFlags> linuxReachabilityFlagsForName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0) return 0;
  std::optional<ReachabilityFlags> flags = 0;
  for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
    const auto address = copyAddress(entry->ai_addr, entry->ai_addrlen);
    if (!address) continue;
    const auto entryFlags = flagsFor(*address);
    if (entryFlags && (*entryFlags & rf::kReachable)) {
      flags = entryFlags;
      break;
    }
    if (!entryFlags) flags = std::nullopt;
  }
  ::freeaddrinfo(results);
  return flags;
}

// Control characters, spaces and DEL are refused. An IPv6 literal passes as it is, colons
// included. Otherwise each label must be 1 to 63 bytes, so "a..b" fails on its empty label. The
// loop runs while start <= size so that the last label is checked too.
bool isAcceptableHostName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  in6_addr literal{};
  const std::string text(name);
  if (::inet_pton(AF_INET6, text.c_str(), &literal) == 1) return true;
  if (name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > kMaxHostNameBytes) return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t dot = std::min(name.find('.', start), name.size());
    const size_t label = dot - start;
    if (label == 0 || label > kMaxLabelBytes) return false;
    start = dot + 1;
  }
  return true;
}

std::shared_ptr<LinuxReachabilityRef> LinuxReachabilityRef::createWithAddress(const sockaddr* address,
                                                                              socklen_t length) {
  auto copy = copyAddress(address, length);
  if (!copy) return nullptr;
  return std::shared_ptr<LinuxReachabilityRef>(
      new LinuxReachabilityRef(std::make_shared<State>(Target{std::move(copy), {}})));
}

// The length is that of sockaddr_in, so this overload takes IPv4 addresses only.
std::shared_ptr<LinuxReachabilityRef> LinuxReachabilityRef::createWithAddress(const sockaddr_in& address) {
  return createWithAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::shared_ptr<LinuxReachabilityRef> LinuxReachabilityRef::createWithName(std::string_view name) {
  if (!isAcceptableHostName(name)) return nullptr;
  return std::shared_ptr<LinuxReachabilityRef>(
      new LinuxReachabilityRef(std::make_shared<State>(Target{std::nullopt, std::string(name)})));
}

LinuxReachabilityRef::LinuxReachabilityRef(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The watcher stops first, so no new refresh can be queued. The generation bump makes refreshes
// already queued return without calling back. The callback and queue are moved into locals, so
// they are released only after the mutex is unlocked.
LinuxReachabilityRef::~LinuxReachabilityRef() {
  {
    std::lock_guard lock(watcherMutex_);
    watcher_.reset();
  }
  Callback callback;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(state_->mutex);
    callback = std::exchange(state_->callback, nullptr);
    queue = std::exchange(state_->queue, nullptr);
    ++state_->generation;
  }
}

// While a queue is attached, the cached result is returned without resolving, and it may itself be
// "unknown". With no queue, the flags are evaluated here, which can block on name resolution.
std::optional<ReachabilityFlags> LinuxReachabilityRef::flags() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->evaluated) return *state_->evaluated;
  }
  return state_->target.currentFlags();
}

bool LinuxReachabilityRef::setCallback(Callback callback) {
  std::lock_guard lock(state_->mutex);
  // The old callback ends up in the parameter and is released after the lock. This method always
  // returns true.
  std::swap(state_->callback, callback);
  return true;
}

bool LinuxReachabilityRef::setDispatchQueue(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard watcherLock(watcherMutex_);
  // Detaching drops the cache, so flags() evaluates directly again. previous is declared before
  // the lock, so the old queue is released after the mutex is unlocked.
  if (!queue) {
    watcher_.reset();
    std::shared_ptr<DispatchQueue> previous;
    std::lock_guard lock(state_->mutex);
    previous = std::exchange(state_->queue, nullptr);
    state_->evaluated.reset();
    ++state_->generation;
    state_->refreshQueued = false;
    return true;
  }
  // One watcher is kept across queue changes and holds State only weakly. If it cannot start,
  // false is returned and the queue is left as it was.
  if (!watcher_) {
    watcher_ = RouteChangeWatcher::start([weak = std::weak_ptr<State>(state_)] {
      if (auto state = weak.lock()) scheduleRefresh(state, true);
    });
    if (!watcher_) return false;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->queue = std::move(queue);
    state_->evaluated.reset();
    // The new generation discards any evaluations still queued on the previous queue.
    ++state_->generation;
    state_->refreshQueued = false;
  }
  // The first evaluation on the queue sets the baseline that later changes are measured against.
  scheduleRefresh(state_, false);
  return true;
}

// The queue and generation are copied under the lock and the work is then posted. The baseline
// refresh (deliver false) is never coalesced and never calls back.
void LinuxReachabilityRef::scheduleRefresh(const std::shared_ptr<State>& state, bool deliver) {
  std::shared_ptr<DispatchQueue> queue;
  uint64_t generation;
  {
    std::lock_guard lock(state->mutex);
    queue = state->queue;
    generation = state->generation;
  }
  if (!queue) return;
  // One queued evaluation covers a whole burst of kernel messages.
  if (deliver && state->refreshQueued.exchange(true)) return;
  queue->async([weak = std::weak_ptr<State>(state), generation, deliver] {
    auto state = weak.lock();
    if (!state) return;
    // The flag is cleared before evaluating, so a route change that arrives during this evaluation
    // queues another one.
    if (deliver) state->refreshQueued = false;
    // Evaluated outside the mutex, because resolving a name can block.
    const auto flags = state->target.currentFlags();
    Callback callback;
    {
      std::lock_guard lock(state->mutex);
      // The check comes after the evaluation, so a result from a superseded attach is thrown away.
      if (state->generation != generation) return;
      // "Unknown" counts as a value here, so moving to or from it is a change. The first
      // evaluation always counts as changed.
      const bool changed = !state->evaluated || *state->evaluated != flags;
      state->evaluated = flags;
      if (deliver && changed) callback = state->callback;
    }
    // The callback runs outside the lock, and "unknown" is passed to it as 0.
    if (callback) callback(flags.value_or(0));
  });
}

}  // namespace vorla::platform
