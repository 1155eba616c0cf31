/*
 * Watches network reachability and reports each change. startNotifier registers a callback on the
 * platform reachability ref that hops to the main queue, and queues a first evaluation on the
 * monitor's own serial queue. Each evaluation reads the current flags, compares them with the last
 * ones recorded, and on a change calls whenReachable or whenUnreachable and posts
 * ReachabilityChangedNotification. mutex_ guards the fields, notifierMutex_ serialises starting
 * and stopping, and evaluationMutex_ makes reading and recording the flags one step. Deliveries
 * find the monitor only through a weak reference, so it must be owned by a shared_ptr for
 * startNotifier to succeed.
 */
#include "service/reachability.h"

#include <arpa/inet.h>

#include <utility>

#include "platform/device/device.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/reachability_linux.h"
#include "platform/notification/notification_center.h"

namespace vorla {
namespace {

namespace rf = platform::reachability_flags;

// Label shared by every monitor's queue; each monitor still builds a queue of its own in its
// constructor.
constexpr const char* kSerialQueueLabel = "uk.co.vorla.reachability";

// The serial queue whose task is running on this thread, if it is a monitor's.
thread_local const platform::DispatchQueue* tRunningSerialQueue = nullptr;

// Marks, for the life of a task, which serial queue runs it on this thread, restoring the previous
// mark afterwards so nested scopes unwind correctly; the destructor reads the mark to learn it is
// running on its own queue.
class SerialQueueScope {
 public:
  explicit SerialQueueScope(const platform::DispatchQueue* queue) : previous_(tRunningSerialQueue) {
    tRunningSerialQueue = queue;
  }
  ~SerialQueueScope() { tRunningSerialQueue = previous_; }
  SerialQueueScope(const SerialQueueScope&) = delete;
  SerialQueueScope& operator=(const SerialQueueScope&) = delete;

 private:
  const platform::DispatchQueue* previous_;
};

bool has(platform::ReachabilityFlags flags, platform::ReachabilityFlags bit) {
  return (flags & bit) != 0;
}

}  // namespace

// The function-local static builds the name once on first use, so every caller gets the same
// string.
const std::string& ReachabilityChangedNotification() {
  static const std::string name = "ReachabilityChangedNotification";
  return name;
}

std::string_view toString(Reachability::NetworkStatus status) {
  switch (status) {
    case Reachability::NetworkStatus::notReachable:
      return "No Connection";
    case Reachability::NetworkStatus::reachableViaWiFi:
      return "WiFi";
    case Reachability::NetworkStatus::reachableViaWWAN:
      return "Cellular";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "No Connection";
}

// ---------------------------------------------------------------------------------------------

ReachabilityError ReachabilityError::failedToCreateWithAddress(const sockaddr_in& address) {
  ReachabilityError error(Case::failedToCreateWithAddress);
  error.address_ = address;
  return error;
}

ReachabilityError ReachabilityError::failedToCreateWithHostname(std::string hostname) {
  ReachabilityError error(Case::failedToCreateWithHostname);
  error.hostname_ = std::move(hostname);
  return error;
}

ReachabilityError ReachabilityError::unableToSetCallback() {
  return ReachabilityError(Case::unableToSetCallback);
}

ReachabilityError ReachabilityError::unableToSetDispatchQueue() {
  return ReachabilityError(Case::unableToSetDispatchQueue);
}

std::string ReachabilityError::description() const {
  switch (kind_) {
    case Case::failedToCreateWithAddress: {
      char text[INET_ADDRSTRLEN] = {};
      // The text stays zero-filled when no address was stored, printing empty parentheses.
      if (address_) ::inet_ntop(AF_INET, &address_->sin_addr, text, sizeof text);
      return std::string("failedToCreateWithAddress(") + text + ")";
    }
    case Case::failedToCreateWithHostname:
      return "failedToCreateWithHostname(" + hostname_.value_or("") + ")";
    case Case::unableToSetCallback:
      return "unableToSetCallback";
    case Case::unableToSetDispatchQueue:
      return "unableToSetDispatchQueue";
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

Reachability::Reachability(std::shared_ptr<platform::ReachabilityRef> reachabilityRef)
    : notificationCenter_(platform::NotificationCenter::defaultCenter()),
      isRunningOnDevice_(!platform::Device::simulatorModelIdentifier().has_value()),
      reachabilityRef_(std::move(reachabilityRef)),
      reachabilitySerialQueue_(std::make_shared<platform::DispatchQueue>(kSerialQueueLabel)) {}

// Stops deliveries first, then takes the ref and both callbacks out under the lock and lets them
// go after it is released, so nothing their destruction runs happens while mutex_ is held.
Reachability::~Reachability() {
  stopNotifier();
  std::shared_ptr<platform::ReachabilityRef> ref;
  NetworkReachable reachable;
  NetworkUnreachable unreachable;
  {
    std::lock_guard lock(mutex_);
    ref = std::exchange(reachabilityRef_, nullptr);
    reachable = std::exchange(whenReachable_, nullptr);
    unreachable = std::exchange(whenUnreachable_, nullptr);
  }
  ref.reset();
  // The last reference can go inside a task on our own queue; a queue cannot join its own worker,
  // so another thread takes it down once that task has returned.
  if (tRunningSerialQueue == reachabilitySerialQueue_.get()) {
    // The queue is moved into an empty task on a background queue, so its last reference drops
    // there once that task has run, not on the queue's own worker.
    platform::DispatchQueue::global(platform::QoS::background)
        .async([queue = std::move(reachabilitySerialQueue_)] {});
  }
}

std::shared_ptr<platform::ReachabilityRef> Reachability::zeroAddressRef() {
  sockaddr_in zero{};
  // Only the family is set; port and address stay zeroed.
  zero.sin_family = AF_INET;
  return platform::LinuxReachabilityRef::createWithAddress(zero);
}

std::shared_ptr<platform::ReachabilityRef> Reachability::hostnameRef(std::string_view hostname) {
  return platform::LinuxReachabilityRef::createWithName(hostname);
}

// --- Fields ------------------------------------------------------------------------------------

Reachability::NetworkReachable Reachability::whenReachable() const {
  std::lock_guard lock(mutex_);
  return whenReachable_;
}

void Reachability::setWhenReachable(NetworkReachable callback) {
  std::lock_guard lock(mutex_);
  // Swapping leaves the old callback in the parameter, so it is destroyed after the lock has been
  // released.
  std::swap(whenReachable_, callback);
}

Reachability::NetworkUnreachable Reachability::whenUnreachable() const {
  std::lock_guard lock(mutex_);
  return whenUnreachable_;
}

void Reachability::setWhenUnreachable(NetworkUnreachable callback) {
  std::lock_guard lock(mutex_);
  std::swap(whenUnreachable_, callback);
}

bool Reachability::reachableOnWWAN() const {
  std::lock_guard lock(mutex_);
  return reachableOnWWAN_;
}

void Reachability::setReachableOnWWAN(bool reachable) {
  std::lock_guard lock(mutex_);
  reachableOnWWAN_ = reachable;
}

std::shared_ptr<platform::NotificationCenter> Reachability::notificationCenter() const {
  std::lock_guard lock(mutex_);
  return notificationCenter_;
}

void Reachability::setNotificationCenter(std::shared_ptr<platform::NotificationCenter> center) {
  // A null argument restores the default centre rather than leaving none.
  if (!center) center = platform::NotificationCenter::defaultCenter();
  std::lock_guard lock(mutex_);
  std::swap(notificationCenter_, center);
}

std::optional<platform::ReachabilityFlags> Reachability::previousFlags() const {
  std::lock_guard lock(mutex_);
  return previousFlags_;
}

void Reachability::setPreviousFlags(std::optional<platform::ReachabilityFlags> flags) {
  std::lock_guard lock(mutex_);
  previousFlags_ = flags;
}

bool Reachability::isRunningOnDevice() const {
  std::lock_guard lock(mutex_);
  return isRunningOnDevice_;
}

void Reachability::setIsRunningOnDevice(bool onDevice) {
  std::lock_guard lock(mutex_);
  isRunningOnDevice_ = onDevice;
}

bool Reachability::notifierRunning() const {
  std::lock_guard lock(mutex_);
  return notifierRunning_;
}

void Reachability::setNotifierRunning(bool running) {
  std::lock_guard lock(mutex_);
  notifierRunning_ = running;
}

std::shared_ptr<platform::ReachabilityRef> Reachability::reachabilityRef() const {
  return currentRef();
}

void Reachability::setReachabilityRef(std::shared_ptr<platform::ReachabilityRef> reachabilityRef) {
  std::lock_guard lock(mutex_);
  std::swap(reachabilityRef_, reachabilityRef);
}

// --- Queries -----------------------------------------------------------------------------------

std::shared_ptr<platform::ReachabilityRef> Reachability::currentRef() const {
  std::lock_guard lock(mutex_);
  return reachabilityRef_;
}

platform::ReachabilityFlags Reachability::currentFlags() const {
  const auto ref = currentRef();
  // No ref, or a ref that reports no flags, reads as no bits set, which every query below treats
  // as not reachable.
  if (!ref) return 0;
  return ref->flags().value_or(0);
}

bool Reachability::reachableWith(platform::ReachabilityFlags flags) const {
  if (!has(flags, rf::kReachable)) return false;
  // A route that needs a connection made first and would only be transient counts as unreachable.
  if (has(flags, rf::kConnectionRequired) && has(flags, rf::kTransientConnection)) return false;
  bool onDevice;
  {
    std::lock_guard lock(mutex_);
    onDevice = isRunningOnDevice_;
  }
  // Off a device any reachable route counts; on a device a cellular route counts only when
  // reachableOnWWAN allows it.
  if (!onDevice) return true;
  return !(has(flags, rf::kIsWWAN) && !reachableOnWWAN());
}

bool Reachability::isReachable() const {
  return reachableWith(currentFlags());
}

bool Reachability::isReachableViaWiFi() const {
  if (!has(currentFlags(), rf::kReachable)) return false;
  std::unique_lock lock(mutex_);
  // Off a device any reachable route is reported as Wi-Fi.
  if (!isRunningOnDevice_) return true;
  lock.unlock();
  return !has(currentFlags(), rf::kIsWWAN);
}

bool Reachability::isReachableViaWWAN() const {
  {
    std::lock_guard lock(mutex_);
    // Off a device nothing is reported as cellular, whatever the flags.
    if (!isRunningOnDevice_) return false;
  }
  if (!has(currentFlags(), rf::kReachable)) return false;
  return has(currentFlags(), rf::kIsWWAN);
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() const {
  if (!isReachable()) return NetworkStatus::notReachable;
  if (isReachableViaWiFi()) return NetworkStatus::reachableViaWiFi;
  // Reachable but not over Wi-Fi means cellular on a device.
  std::lock_guard lock(mutex_);
  return isRunningOnDevice_ ? NetworkStatus::reachableViaWWAN : NetworkStatus::notReachable;
}

std::string Reachability::currentReachabilityString() const {
  return std::string(toString(currentReachabilityStatus()));
}

std::string Reachability::description() const {
  bool onDevice;
  {
    std::lock_guard lock(mutex_);
    onDevice = isRunningOnDevice_;
  }
  const auto flags = currentFlags();
  const auto letter = [flags](platform::ReachabilityFlags bit, char c) { return has(flags, bit) ? c : '-'; };
  std::string text;
  // Ten characters: W for cellular (X off a device), R for reachable, a space, then one letter per
  // remaining flag, with - wherever a bit is clear. Example: on a device with only the reachable
  // bit set, the text is -R -------.
  text += onDevice ? letter(rf::kIsWWAN, 'W') : 'X';
  text += letter(rf::kReachable, 'R');
  text += ' ';
  text += letter(rf::kConnectionRequired, 'c');
  text += letter(rf::kTransientConnection, 't');
  text += letter(rf::kInterventionRequired, 'i');
  text += letter(rf::kConnectionOnTraffic, 'C');
  text += letter(rf::kConnectionOnDemand, 'D');
  text += letter(rf::kIsLocalAddress, 'l');
  text += letter(rf::kIsDirect, 'd');
  return text;
}

// --- Notifier ----------------------------------------------------------------------------------

std::optional<ReachabilityError> Reachability::startNotifier() {
  // Held for the whole start so a stop cannot interleave with registering; mutex_ is taken only
  // briefly inside.
  std::lock_guard notifierLock(notifierMutex_);
  std::shared_ptr<platform::ReachabilityRef> ref;
  {
    std::lock_guard lock(mutex_);
    // With no ref, or when already running, start does nothing and reports no error.
    if (!reachabilityRef_ || notifierRunning_) return std::nullopt;
    ref = reachabilityRef_;
  }
  // Deliveries find the monitor through a weak reference, so none reaches a released one; a
  // monitor that no shared_ptr owns cannot be found that way and so cannot take a callback.
  std::weak_ptr<Reachability> weak = weak_from_this();
  if (weak.expired()) return ReachabilityError::unableToSetCallback();

  const bool registered = ref->setCallback([weak](platform::ReachabilityFlags) {
    // Runs on the serial queue; the flags are read again when the evaluation runs.
    platform::DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) self->notifyIfFlagsChanged();
    });
  });
  if (!registered) {
    // Undoes whatever part of the registration took before returning the error.
    stopNotifierLocked();
    return ReachabilityError::unableToSetCallback();
  }
  if (!ref->setDispatchQueue(reachabilitySerialQueue_)) {
    stopNotifierLocked();
    return ReachabilityError::unableToSetDispatchQueue();
  }

  // The first report is made on the serial queue, holding the monitor until it has run.
  const platform::DispatchQueue* queue = reachabilitySerialQueue_.get();
  // The task owns a strong reference so the monitor survives until it runs. Moving it into a local
  // declared after the scope means a final release, and with it the destructor, happens while the
  // scope still marks this queue as running.
  reachabilitySerialQueue_->async([self = shared_from_this(), queue]() mutable {
    SerialQueueScope scope(queue);
    const auto monitor = std::move(self);
    monitor->notifyIfFlagsChanged();
  });
  std::lock_guard lock(mutex_);
  // Marked running only once both registrations have succeeded and the first report is queued.
  notifierRunning_ = true;
  return std::nullopt;
}

void Reachability::stopNotifier() {
  std::lock_guard notifierLock(notifierMutex_);
  stopNotifierLocked();
}

void Reachability::stopNotifierLocked() {
  if (const auto ref = currentRef()) {
    // Clearing the callback and the queue unregisters the ref; without a ref only the running mark
    // is reset.
    ref->setCallback(nullptr);
    ref->setDispatchQueue(nullptr);
  }
  std::lock_guard lock(mutex_);
  notifierRunning_ = false;
}

void Reachability::notifyIfFlagsChanged() {
  platform::ReachabilityFlags flags;
  {
    // Reading and recording as one step keeps two evaluations (the first one on the serial queue,
    // a later one on the main queue) from reporting the same flags twice or out of order.
    std::lock_guard evaluationLock(evaluationMutex_);
    flags = currentFlags();
    std::lock_guard lock(mutex_);
    // An empty previousFlags_ never equals the flags just read, so the first evaluation after it
    // is cleared always reports.
    if (previousFlags_ == flags) return;
    previousFlags_ = flags;
  }
  // Callbacks and observers run outside every lock: they may query, stop or release the monitor,
  // which stays alive until they are done.
  const std::shared_ptr<Reachability> self = weak_from_this().lock();
  if (reachableWith(flags)) {
    // Reachability is judged from the flags just recorded, not read again, so the callback matches
    // the change being reported.
    if (const auto callback = whenReachable()) callback(*this);
  } else {
    if (const auto callback = whenUnreachable()) callback(*this);
  }
  // Posted after the callback, with the monitor both as the strong reference and as the raw
  // pointer.
  if (const auto center = notificationCenter()) {
    center->post(platform::Notification{ReachabilityChangedNotification(), self, this, {}});
  }
}

}  // namespace vorla
