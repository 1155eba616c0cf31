#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorla::platform {

class DispatchQueue;

// Reachability flags of a network target, bit for bit the values a mobile platform reports, so
// that code reading them keeps its meaning.
using ReachabilityFlags = uint32_t;

namespace reachability_flags {
constexpr ReachabilityFlags kTransientConnection = 0x1;
constexpr ReachabilityFlags kReachable = 0x2;
constexpr ReachabilityFlags kConnectionRequired = 0x4;
constexpr ReachabilityFlags kConnectionOnTraffic = 0x8;
constexpr ReachabilityFlags kInterventionRequired = 0x10;
constexpr ReachabilityFlags kConnectionOnDemand = 0x20;
constexpr ReachabilityFlags kIsLocalAddress = 0x10000;
constexpr ReachabilityFlags kIsDirect = 0x20000;
constexpr ReachabilityFlags kIsWWAN = 0x40000;
}  // namespace reachability_flags

// One address or host name whose reachability can be read at any time and watched for changes.
// Implementations are thread-safe.
class ReachabilityRef {
 public:
  // Called on the attached queue when the flags may have changed, with the flags seen then.
  using Callback = std::function<void(ReachabilityFlags flags)>;

  virtual ~ReachabilityRef() = default;

  // The current flags; nullopt when they cannot be read.
  virtual std::optional<ReachabilityFlags> flags() = 0;
  // Installs (or, with an empty callback, removes) the change callback. False when refused.
  virtual bool setCallback(Callback callback) = 0;
  // Attaches the queue that change callbacks are delivered on and starts watching; a null queue
  // stops watching. Once this returns after detaching, no new delivery is queued. False when
  // refused.
  virtual bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue) = 0;
};

}  // namespace vorla::platform
