/*
 * Implements the process-wide list of cameras, per-device configuration state and the hand-off of
 * frames from a device's frame source to its sessions. Lookups go through installedRegistry(),
 * which on first use falls back to the environment when nothing was installed. Each setter checks
 * the configuration lock and the fixed capabilities before changing state under one mutex.
 * attach() starts the source for the first session and detach() stops it once no live session
 * remains. deliver() copies the session list under its lock and calls each session outside it.
 */
#include "platform/camera/camera_device.h"

#include <algorithm>
#include <utility>

#include "platform/camera/camera_session.h"
#include "platform/camera/camera_setup.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/notification/notification_center.h"

namespace vorla::platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<CameraDevice>> devices;
  // Whether anyone (host, test) has installed cameras; until then VORLA_CAMERA is the default.
  bool installed = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

// A host that installs no camera gets the one VORLA_CAMERA names, read at the first lookup.
Registry& installedRegistry() {
  // Only the first lookup in the process consults the environment. If setDevices() ran before it,
  // the fallback is skipped, and a later setDevices() still replaces the list.
  static std::once_flag once;
  std::call_once(once, [] {
    {
      std::lock_guard lock(registry().mutex);
      // The registry lock is dropped before calling installFromEnvironment(), so anything it calls
      // can take this non-recursive mutex again.
      if (registry().installed) return;
    }
    CameraSetup::installFromEnvironment();
  });
  return registry();
}

// Inclusive on every edge: (0, 0) and (1, 1) pass, while (1.01, 0.5) fails.
bool inUnitSquare(Point p) {
  return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

// Prefers continuous auto, then auto, else locked. frontCamera() lists only locked, so a front
// camera starts locked.
FocusMode initialFocusMode(const CameraDeviceCapabilities& c) {
  if (c.focusModes.count(FocusMode::continuousAutoFocus)) return FocusMode::continuousAutoFocus;
  if (c.focusModes.count(FocusMode::autoFocus)) return FocusMode::autoFocus;
  return FocusMode::locked;
}

// Falls back to locked even when the set lacks it, for instance when exposureModes is empty.
ExposureMode initialExposureMode(const CameraDeviceCapabilities& c) {
  if (c.exposureModes.count(ExposureMode::continuousAutoExposure))
    return ExposureMode::continuousAutoExposure;
  if (c.exposureModes.count(ExposureMode::autoExpose)) return ExposureMode::autoExpose;
  return ExposureMode::locked;
}

}  // namespace

// Starts from the back-camera defaults, so exposure point support and the exposure and preset sets
// keep their default values.
CameraDeviceCapabilities CameraDeviceCapabilities::frontCamera() {
  CameraDeviceCapabilities c;
  c.hasTorch = false;
  c.hasFlash = false;
  c.focusPointOfInterestSupported = false;
  c.focusModes = {FocusMode::locked};
  return c;
}

// Torch and flash both follow hasTorch. No frame source is passed, so attach() never starts one
// for this device.
CameraDevice::CameraDevice(std::string uniqueID, CameraDevicePosition position, bool hasTorch)
    : CameraDevice(std::move(uniqueID), position, [&] {
        CameraDeviceCapabilities c;
        c.hasTorch = hasTorch;
        c.hasFlash = hasTorch;
        return c;
      }()) {}

// The mode initialisers read the member capabilities_, which is declared before them, rather than
// the moved-from parameter.
CameraDevice::CameraDevice(std::string uniqueID, CameraDevicePosition position,
                           CameraDeviceCapabilities capabilities, std::shared_ptr<FrameSource> source)
    : uniqueID_(std::move(uniqueID)),
      position_(position),
      capabilities_(std::move(capabilities)),
      source_(std::move(source)),
      focusMode_(initialFocusMode(capabilities_)),
      exposureMode_(initialExposureMode(capabilities_)) {}

CameraDevice::~CameraDevice() {
  // Sessions hold their device, so none can be attached any more; only the source may still run.
  std::lock_guard lock(sourceMutex_);
  if (sourceRunning_ && source_) source_->stop();
}

std::vector<std::shared_ptr<CameraDevice>> CameraDevice::devices() {
  // setDevices() uses registry() directly, so installing never triggers the environment fallback;
  // only lookups do.
  Registry& installed = installedRegistry();
  std::lock_guard lock(installed.mutex);
  // Returns a copy, so callers iterate without the lock and a concurrent setDevices() does not
  // disturb them.
  return installed.devices;
}

void CameraDevice::setDevices(std::vector<std::shared_ptr<CameraDevice>> devices) {
  std::vector<std::shared_ptr<CameraDevice>> old;
  {
    std::lock_guard lock(registry().mutex);
    // Null entries are dropped, so each lookup can dereference every device without checking.
    devices.erase(std::remove(devices.begin(), devices.end(), nullptr), devices.end());
    old = std::exchange(registry().devices, std::move(devices));
    registry().installed = true;
  }
  // `old` may hold the last references: released outside the registry's lock.
}

std::shared_ptr<CameraDevice> CameraDevice::defaultVideoDevice() {
  const auto all = devices();
  for (const auto& device : all) {
    if (device->position() == CameraDevicePosition::back) return device;
  }
  // Without a back camera the first installed camera wins: [front] gives front, and an empty list
  // gives null.
  return all.empty() ? nullptr : all.front();
}

void CameraDevice::setDefaultVideoDevice(std::shared_ptr<CameraDevice> device) {
  if (device) {
    // Replaces the whole list, so any other installed cameras are removed as well.
    setDevices({std::move(device)});
  } else {
    setDevices({});
  }
}

std::shared_ptr<CameraDevice> CameraDevice::defaultDevice(CameraDeviceType type,
                                                          CameraDevicePosition position) {
  auto found = discoverDevices({type}, position);
  return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<CameraDevice>> CameraDevice::discoverDevices(
    const std::vector<CameraDeviceType>& types, CameraDevicePosition position) {
  std::vector<std::shared_ptr<CameraDevice>> found;
  for (auto& device : devices()) {
    // Types are matched by membership, so their order in `types` does not matter; results keep
    // installation order.
    const bool typeMatches = std::find(types.begin(), types.end(), device->deviceType()) != types.end();
    const bool positionMatches =
        position == CameraDevicePosition::unspecified || device->position() == position;
    if (typeMatches && positionMatches) found.push_back(std::move(device));
  }
  return found;
}

bool CameraDevice::isFlashAvailable(CameraDevicePosition position) {
  for (const auto& device : devices()) {
    // Only the first camera at that position is asked, even if a later one at the same position
    // has a flash.
    if (device->position() == position) return device->isFlashAvailable();
  }
  return false;
}

std::string CameraDevice::localizedName() const {
  switch (position_) {
    case CameraDevicePosition::back:
      return "Back Camera";
    case CameraDevicePosition::front:
      return "Front Camera";
    case CameraDevicePosition::unspecified:
      break;
  }
  return "Camera";
}

bool CameraDevice::lockForConfiguration(CameraError* error) {
  std::lock_guard lock(mutex_);
  // One holder at a time: a second lock call fails with deviceLocked, even from the same caller.
  // refusesConfiguration_ makes it fail the same way while nobody holds the lock.
  if (locked_ || refusesConfiguration_) {
    if (error)
      *error = {CameraError::Code::deviceLocked, "The camera is being configured by another client."};
    return false;
  }
  locked_ = true;
  return true;
}

void CameraDevice::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  // Clears the lock without checking who holds it; calling it while unlocked changes nothing.
  locked_ = false;
}

bool CameraDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

bool CameraDevice::isTorchAvailable() const {
  std::lock_guard lock(mutex_);
  // Needs both the fixed capability and the run-time flag set by setTorchAvailable().
  return capabilities_.hasTorch && torchAvailable_;
}

bool CameraDevice::isFlashAvailable() const {
  return capabilities_.hasFlash;
}

bool CameraDevice::setTorchMode(TorchMode mode) {
  std::lock_guard lock(mutex_);
  if (!locked_ || !capabilities_.hasTorch || !torchAvailable_ || torchFails_) return false;
  torchMode_ = mode;
  // Any mode but off sets the level to kMaxTorchLevel, automatic included, though isTorchActive()
  // reports only on as lit.
  torchLevel_ = mode == TorchMode::off ? 0.0f : kMaxTorchLevel;
  return true;
}

bool CameraDevice::setTorchModeOn(float level) {
  std::lock_guard lock(mutex_);
  if (!locked_ || !capabilities_.hasTorch || !torchAvailable_ || torchFails_) return false;
  // The negated test also rejects NaN, because every comparison with NaN is false: 0, -1 and 1.5
  // fail, while 0.5 and 1.0 pass.
  if (!(level > 0.0f && level <= kMaxTorchLevel)) return false;
  torchMode_ = TorchMode::on;
  torchLevel_ = level;
  return true;
}

TorchMode CameraDevice::torchMode() const {
  std::lock_guard lock(mutex_);
  return torchMode_;
}

bool CameraDevice::isTorchActive() const {
  std::lock_guard lock(mutex_);
  // The stand-in has no light sensor: automatic never lights the torch.
  return torchMode_ == TorchMode::on;
}

float CameraDevice::torchLevel() const {
  std::lock_guard lock(mutex_);
  return torchLevel_;
}

bool CameraDevice::isFocusModeSupported(FocusMode mode) const {
  return capabilities_.focusModes.count(mode) > 0;
}

bool CameraDevice::isExposureModeSupported(ExposureMode mode) const {
  return capabilities_.exposureModes.count(mode) > 0;
}

FocusMode CameraDevice::focusMode() const {
  std::lock_guard lock(mutex_);
  return focusMode_;
}

bool CameraDevice::setFocusMode(FocusMode mode) {
  std::lock_guard lock(mutex_);
  // Locked is checked against the capabilities too, so a camera whose set lacks locked refuses it.
  if (!locked_ || !isFocusModeSupported(mode)) return false;
  focusMode_ = mode;
  return true;
}

Point CameraDevice::focusPointOfInterest() const {
  std::lock_guard lock(mutex_);
  return focusPoint_;
}

bool CameraDevice::setFocusPointOfInterest(Point point) {
  std::lock_guard lock(mutex_);
  // A point outside the square is rejected, not clamped, and the previous point stays.
  if (!locked_ || !capabilities_.focusPointOfInterestSupported || !inUnitSquare(point)) return false;
  focusPoint_ = point;
  return true;
}

ExposureMode CameraDevice::exposureMode() const {
  std::lock_guard lock(mutex_);
  return exposureMode_;
}

bool CameraDevice::setExposureMode(ExposureMode mode) {
  std::lock_guard lock(mutex_);
  if (!locked_ || !isExposureModeSupported(mode)) return false;
  exposureMode_ = mode;
  return true;
}

Point CameraDevice::exposurePointOfInterest() const {
  std::lock_guard lock(mutex_);
  return exposurePoint_;
}

bool CameraDevice::setExposurePointOfInterest(Point point) {
  std::lock_guard lock(mutex_);
  if (!locked_ || !capabilities_.exposurePointOfInterestSupported || !inUnitSquare(point)) return false;
  exposurePoint_ = point;
  return true;
}

bool CameraDevice::isSubjectAreaChangeMonitoringEnabled() const {
  std::lock_guard lock(mutex_);
  return subjectAreaMonitoring_;
}

bool CameraDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  // Only the configuration lock is required, since no capability covers subject-area monitoring.
  if (!locked_) return false;
  subjectAreaMonitoring_ = enabled;
  return true;
}

bool CameraDevice::subjectAreaDidChange() {
  if (!isSubjectAreaChangeMonitoringEnabled()) return false;
  // The queued block holds the device weakly, so a device released before the main queue runs
  // posts nothing, yet this call has already answered true.
  std::weak_ptr<CameraDevice> weakSelf = weak_from_this();
  DispatchQueue::main().async([weakSelf] {
    if (auto self = weakSelf.lock()) {
      NotificationCenter::defaultCenter()->post(kCameraDeviceSubjectAreaDidChangeNotification, self);
    }
  });
  return true;
}

void CameraDevice::setRefusesConfiguration(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesConfiguration_ = refuses;
}

void CameraDevice::setTorchFails(bool fails) {
  std::lock_guard lock(mutex_);
  torchFails_ = fails;
}

void CameraDevice::setTorchAvailable(bool available) {
  std::lock_guard lock(mutex_);
  torchAvailable_ = available;
}

void CameraDevice::setRefusesInput(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesInput_ = refuses;
}

bool CameraDevice::refusesInput() const {
  std::lock_guard lock(mutex_);
  return refusesInput_;
}

void CameraDevice::attach(const std::shared_ptr<CameraSession>& session) {
  {
    std::lock_guard lock(sessionsMutex_);
    // There is no duplicate check: a session attached twice gets each frame twice until detach()
    // removes both entries.
    sessions_.push_back(session);
  }
  // A device without a frame source only records the session.
  if (!source_) return;
  std::lock_guard lock(sourceMutex_);
  if (sourceRunning_) return;
  // sourceRunning_, guarded by sourceMutex_, makes many attaches start the source once and keeps
  // concurrent attach and detach from starting or stopping it twice.
  sourceRunning_ = true;
  // The source holds the device weakly: a device that goes away stops its source first.
  std::weak_ptr<CameraDevice> weakSelf = weak_from_this();
  source_->start([weakSelf](const SampleBuffer& sample, FrameSource::Delivery delivery) {
    if (auto self = weakSelf.lock()) self->deliver(sample, delivery);
  });
}

void CameraDevice::detach(const CameraSession* session) {
  bool empty;
  {
    std::lock_guard lock(sessionsMutex_);
    // Also sweeps out entries of sessions already destroyed, so they do not keep the source
    // running after the last live session detaches.
    std::erase_if(sessions_, [session](const std::weak_ptr<CameraSession>& s) {
      auto locked = s.lock();
      return !locked || locked.get() == session;
    });
    empty = sessions_.empty();
  }
  // The sessions lock is released before the source lock is taken, so the two mutexes are never
  // held together here.
  if (!empty || !source_) return;
  std::lock_guard lock(sourceMutex_);
  if (!sourceRunning_) return;
  sourceRunning_ = false;
  source_->stop();
}

void CameraDevice::deliver(const SampleBuffer& sample, FrameSource::Delivery delivery) {
  // Promotes the weak references under the lock and calls handleFrame() after releasing it, so a
  // handler that attaches or detaches a session does not block on sessionsMutex_.
  std::vector<std::shared_ptr<CameraSession>> running;
  {
    std::lock_guard lock(sessionsMutex_);
    for (const auto& weak : sessions_) {
      if (auto session = weak.lock()) running.push_back(std::move(session));
    }
  }
  for (const auto& session : running) session->handleFrame(sample, delivery);
}

}  // namespace vorla::platform
