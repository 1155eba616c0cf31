/*
 * Keeps a camera's configuration state behind one mutex per device: an exclusive configuration
 * lock, and a torch mode and level that change only while that lock is held. A process-wide
 * default device sits in a function-local static with its own mutex, so lookups and replacements
 * never race. Two switches make the lock refuse or torch changes fail, so callers can exercise
 * their failure paths.
 */
#include "platform/camera/capture_device.h"

namespace vorla::platform {
namespace {

std::mutex& defaultDeviceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<CaptureDevice>& defaultDeviceStorage() {
  static std::shared_ptr<CaptureDevice> device;
  return device;
}

}  // namespace

CaptureDevice::CaptureDevice(std::string uniqueID, CaptureDevicePosition position, bool hasTorch)
    : uniqueID_(std::move(uniqueID)), position_(position), hasTorch_(hasTorch) {}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideoDevice() {
  std::lock_guard lock(defaultDeviceMutex());
  return defaultDeviceStorage();
}

void CaptureDevice::setDefaultVideoDevice(std::shared_ptr<CaptureDevice> device) {
  std::lock_guard lock(defaultDeviceMutex());
  defaultDeviceStorage() = std::move(device);
}

// Not re-entrant: a second call answers false until unlockForConfiguration(), even from the same
// client.
bool CaptureDevice::lockForConfiguration() {
  std::lock_guard lock(mutex_);
  if (locked_ || refusesConfiguration_) return false;
  locked_ = true;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

// Reads the flags without locking, so the caller must already hold mutex_; both torch setters do.
bool CaptureDevice::canConfigureTorchLocked() const {
  return hasTorch_ && locked_ && !torchFails_;
}

bool CaptureDevice::setTorchMode(TorchMode mode) {
  std::lock_guard lock(mutex_);
  if (!canConfigureTorchLocked()) return false;
  torchMode_ = mode;
  // Switching on through this method always means full level; setTorchModeOn() sets a dimmer one.
  torchLevel_ = mode == TorchMode::off ? 0.0f : kMaxTorchLevel;
  return true;
}

bool CaptureDevice::setTorchModeOn(float level) {
  std::lock_guard lock(mutex_);
  // The negated range test also rejects NaN, where both comparisons are false: 0.5 passes, while 0
  // and 1.5 fail.
  if (!canConfigureTorchLocked() || !(level > 0.0f && level <= kMaxTorchLevel)) return false;
  torchMode_ = TorchMode::on;
  torchLevel_ = level;
  return true;
}

TorchMode CaptureDevice::torchMode() const {
  std::lock_guard lock(mutex_);
  return torchMode_;
}

bool CaptureDevice::isTorchActive() const {
  std::lock_guard lock(mutex_);
  // The stand-in has no light sensor: automatic never lights the torch.
  return torchMode_ == TorchMode::on;
}

float CaptureDevice::torchLevel() const {
  std::lock_guard lock(mutex_);
  return torchLevel_;
}

void CaptureDevice::setRefusesConfiguration(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesConfiguration_ = refuses;
}

void CaptureDevice::setTorchFails(bool fails) {
  std::lock_guard lock(mutex_);
  torchFails_ = fails;
}

}  // namespace vorla::platform
