// Internal header: not installed; hosts never include it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/reachability_ref.h"

namespace vorla::platform {

class RouteChangeWatcher;

// Reachability of an address or a host name on this Linux machine. Flags come from the kernel's
// routing decision (a connected UDP socket, which sends nothing), the outgoing interface
// (getifaddrs: up and running, on-link or behind a gateway) and sysfs (cellular modems report
// DEVTYPE=wwan). Names are resolved with getaddrinfo: by a query on the caller's thread, and while a
// queue is attached on that queue, where changes reported by the kernel's routing socket are
// evaluated and delivered.
class LinuxReachabilityRef final : public ReachabilityRef {
 public:
  // Null for an address family other than IPv4 or IPv6. The zero address stands for "any network".
  static std::shared_ptr<LinuxReachabilityRef> createWithAddress(const sockaddr* address, socklen_t length);
  static std::shared_ptr<LinuxReachabilityRef> createWithAddress(const sockaddr_in& address);
  // Null when the text cannot be a host name or address literal.
  static std::shared_ptr<LinuxReachabilityRef> createWithName(std::string_view name);

  ~LinuxReachabilityRef() override;

  std::optional<ReachabilityFlags> flags() override;
  bool setCallback(Callback callback) override;
  // Fails when the kernel's routing socket cannot be opened.
  bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue) override;

 private:
  struct State;
  explicit LinuxReachabilityRef(std::shared_ptr<State> state);
  // Queues an evaluation on the attached queue; with deliver, a change is passed to the callback.
  static void scheduleRefresh(const std::shared_ptr<State>& state, bool deliver);

  std::shared_ptr<State> state_;
  std::mutex watcherMutex_;
  std::unique_ptr<RouteChangeWatcher> watcher_;
};

// The flags of one address as the system sees it now; nullopt when the system cannot be asked.
std::optional<ReachabilityFlags> linuxReachabilityFlags(const sockaddr* address, socklen_t length);
// Resolves the name and gives the flags of the first reachable address; 0 when nothing resolves.
std::optional<ReachabilityFlags> linuxReachabilityFlagsForName(const std::string& name);
// Whether the text can be a host name (labels of 1 to 63 bytes, 253 in all) or an address literal.
bool isAcceptableHostName(std::string_view name);

}  // namespace vorla::platform
