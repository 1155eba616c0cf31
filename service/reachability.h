#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/reachability_ref.h"

namespace vorla {

namespace platform {
class DispatchQueue;
class NotificationCenter;
}  // namespace platform

// The name of the notification a running monitor posts on each reported change, with the monitor
// (a std::shared_ptr<Reachability>) as its object.
const std::string& ReachabilityChangedNotification();

// Why a monitor could not be created or started.
class ReachabilityError {
 public:
  enum class Case {
    failedToCreateWithAddress,
    failedToCreateWithHostname,
    unableToSetCallback,
    unableToSetDispatchQueue
  };

  static ReachabilityError failedToCreateWithAddress(const sockaddr_in& address);
  static ReachabilityError failedToCreateWithHostname(std::string hostname);
  static ReachabilityError unableToSetCallback();
  static ReachabilityError unableToSetDispatchQueue();

  Case kind() const { return kind_; }
  // The payload of failedToCreateWithAddress / failedToCreateWithHostname.
  const std::optional<sockaddr_in>& address() const { return address_; }
  const std::optional<std::string>& hostname() const { return hostname_; }
  std::string description() const;

  friend bool operator==(const ReachabilityError& a, const ReachabilityError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  explicit ReachabilityError(Case kind) : kind_(kind) {}
  Case kind_;
  std::optional<sockaddr_in> address_;
  std::optional<std::string> hostname_;
};

// Tells whether the network can be reached, and over which kind of path, from the reachability
// flags of an address or host name. Ask it once, or start its notifier to hear of every change.
//
// Monitors are shared objects: create them with the make functions (or std::make_shared), and keep
// one alive while its notifier runs; releasing the last reference stops the notifier, and no
// callback or notification reaches a released monitor.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  // Called with the monitor. The first report after startNotifier() arrives on the monitor's serial
  // queue, later ones on the main queue.
  using NetworkReachable = std::function<void(Reachability&)>;
  using NetworkUnreachable = std::function<void(Reachability&)>;

  enum class NetworkStatus { notReachable, reachableViaWiFi, reachableViaWWAN };

  // Keeps the reference; never fails. A null reference gives a monitor that is never reachable.
  explicit Reachability(std::shared_ptr<platform::ReachabilityRef> reachabilityRef);
  virtual ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // A monitor of the zero IPv4 address, i.e. of any network; null when the system gives no reference.
  template <class T = Reachability>
  static std::shared_ptr<T> make() {
    return makeWithReachabilityRef<T>(zeroAddressRef());
  }
  // A monitor of a host name; null when the name is rejected (empty, not a possible host name).
  template <class T = Reachability>
  static std::shared_ptr<T> makeWithHostname(std::string_view hostname) {
    return makeWithReachabilityRef<T>(hostnameRef(hostname));
  }
  // A monitor of the given reference (for instance a scripted one); null for a null reference.
  template <class T = Reachability>
  static std::shared_ptr<T> makeWithReachabilityRef(
      std::shared_ptr<platform::ReachabilityRef> reachabilityRef) {
    if (!reachabilityRef) return nullptr;
    return std::make_shared<T>(std::move(reachabilityRef));
  }

  virtual NetworkReachable whenReachable() const;
  virtual void setWhenReachable(NetworkReachable callback);
  virtual NetworkUnreachable whenUnreachable() const;
  virtual void setWhenUnreachable(NetworkUnreachable callback);
  // Whether a cellular path counts as reachable (on a device only). True by default.
  virtual bool reachableOnWWAN() const;
  virtual void setReachableOnWWAN(bool reachable);
  // Where changes are posted; the default center unless set. Never null.
  virtual std::shared_ptr<platform::NotificationCenter> notificationCenter() const;
  virtual void setNotificationCenter(std::shared_ptr<platform::NotificationCenter> center);

  // Each query reads the flags anew.
  bool isReachable() const;
  bool isReachableViaWiFi() const;
  bool isReachableViaWWAN() const;
  virtual NetworkStatus currentReachabilityStatus() const;
  virtual std::string currentReachabilityString() const;
  // Ten characters: the path kind ("X" off-device, "W"/"-" on a device), then the flag letters.
  std::string description() const;

  // Registers for changes and queues one first report on the serial queue. Returns the error when
  // the reference refuses the callback or the queue (the monitor is then stopped and can be started
  // again). Starting a running monitor does nothing.
  [[nodiscard]] std::optional<ReachabilityError> startNotifier();
  void stopNotifier();

  // Internal state, open to the library and its tests. The monitor reads and writes the fields
  // directly, never through these accessors.
  virtual std::optional<platform::ReachabilityFlags> previousFlags() const;
  virtual void setPreviousFlags(std::optional<platform::ReachabilityFlags> flags);
  virtual bool isRunningOnDevice() const;
  virtual void setIsRunningOnDevice(bool onDevice);
  virtual bool notifierRunning() const;
  virtual void setNotifierRunning(bool running);
  virtual std::shared_ptr<platform::ReachabilityRef> reachabilityRef() const;
  virtual void setReachabilityRef(std::shared_ptr<platform::ReachabilityRef> reachabilityRef);
  platform::DispatchQueue& reachabilitySerialQueue() const { return *reachabilitySerialQueue_; }

  // Reads the flags; when they differ from the last reported ones, calls the matching callback and
  // posts the notification.
  void notifyIfFlagsChanged();

 private:
  static std::shared_ptr<platform::ReachabilityRef> zeroAddressRef();
  static std::shared_ptr<platform::ReachabilityRef> hostnameRef(std::string_view hostname);

  std::shared_ptr<platform::ReachabilityRef> currentRef() const;
  platform::ReachabilityFlags currentFlags() const;
  bool reachableWith(platform::ReachabilityFlags flags) const;
  void stopNotifierLocked();

  mutable std::mutex mutex_;
  NetworkReachable whenReachable_;
  NetworkUnreachable whenUnreachable_;
  bool reachableOnWWAN_ = true;
  std::shared_ptr<platform::NotificationCenter> notificationCenter_;
  std::optional<platform::ReachabilityFlags> previousFlags_;
  bool isRunningOnDevice_;
  bool notifierRunning_ = false;
  std::shared_ptr<platform::ReachabilityRef> reachabilityRef_;
  // Serialises start and stop, and the read-and-compare of an evaluation; neither is held while a
  // callback runs.
  std::mutex notifierMutex_;
  std::mutex evaluationMutex_;
  std::shared_ptr<platform::DispatchQueue> reachabilitySerialQueue_;
};

std::string_view toString(Reachability::NetworkStatus status);

}  // namespace vorla
