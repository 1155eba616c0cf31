/*
 * Puts the camera operations used by the scanner's focus and torch logic behind an abstract
 * interface, with two implementations. CameraCaptureDevice forwards each call to a platform
 * camera. MockCaptureDevice keeps plain values under its own mutex, so tests can script a camera.
 * Callers are expected to take lockForConfiguration before a change and release it with
 * unlockForConfiguration afterwards, as CaptureSession does.
 */
#pragma once

#include <memory>
#include <mutex>

#include "platform/camera/camera_device.h"
#include "platform/camera/camera_types.h"
#include "platform/geometry/geometry.h"

namespace vorla {

// The camera as the scanner's focus and torch logic sees it, so that the logic does not depend on the
// platform's camera class. Changes need the configuration lock.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  virtual platform::TorchMode torchMode() const = 0;
  virtual void setTorchMode(platform::TorchMode mode) = 0;
  // CaptureSession::switchTorch checks this first and answers unavailable when it is false,
  // without locking.
  virtual bool isTorchAvailable() const = 0;
  virtual platform::FocusMode focusMode() const = 0;
  virtual void setFocusMode(platform::FocusMode mode) = 0;
  // Points of interest are in the device's own coordinate space, such as the ones the preview
  // layer's conversion produces, not in view coordinates.
  virtual platform::Point focusPointOfInterest() const = 0;
  virtual void setFocusPointOfInterest(platform::Point point) = 0;
  // CaptureSession only sets a focus point when both this and the wanted focus mode are supported;
  // the exposure pair below is checked the same way.
  virtual bool isFocusPointOfInterestSupported() const = 0;
  virtual platform::ExposureMode exposureMode() const = 0;
  virtual void setExposureMode(platform::ExposureMode mode) = 0;
  virtual platform::Point exposurePointOfInterest() const = 0;
  virtual void setExposurePointOfInterest(platform::Point point) = 0;
  virtual bool isExposurePointOfInterestSupported() const = 0;
  virtual bool isSubjectAreaChangeMonitoringEnabled() const = 0;
  virtual void setSubjectAreaChangeMonitoringEnabled(bool enabled) = 0;
  virtual bool isFocusModeSupported(platform::FocusMode mode) const = 0;
  virtual bool isExposureModeSupported(platform::ExposureMode mode) const = 0;
  // Every successful lock must be matched by one unlock; each CaptureSession operation pairs them
  // inside the same call.
  virtual void unlockForConfiguration() = 0;
  // False, with the camera's reason in `error` when given, when the device cannot be configured now.
  virtual bool lockForConfiguration(platform::CameraError* error = nullptr) = 0;
};

// A platform camera behind the interface. Safe from any thread, as the camera is.
class CameraCaptureDevice : public CaptureDevice {
 public:
  // The camera must not be null: every method dereferences it without a check.
  explicit CameraCaptureDevice(std::shared_ptr<platform::CameraDevice> camera) : camera_(std::move(camera)) {}

  const std::shared_ptr<platform::CameraDevice>& camera() const { return camera_; }

  platform::TorchMode torchMode() const override { return camera_->torchMode(); }
  void setTorchMode(platform::TorchMode mode) override { camera_->setTorchMode(mode); }
  // Both checks must pass, so a camera without a torch reports false without asking whether the
  // torch is available.
  bool isTorchAvailable() const override { return camera_->hasTorch() && camera_->isTorchAvailable(); }
  platform::FocusMode focusMode() const override { return camera_->focusMode(); }
  void setFocusMode(platform::FocusMode mode) override { camera_->setFocusMode(mode); }
  platform::Point focusPointOfInterest() const override { return camera_->focusPointOfInterest(); }
  void setFocusPointOfInterest(platform::Point point) override { camera_->setFocusPointOfInterest(point); }
  bool isFocusPointOfInterestSupported() const override { return camera_->isFocusPointOfInterestSupported(); }
  platform::ExposureMode exposureMode() const override { return camera_->exposureMode(); }
  void setExposureMode(platform::ExposureMode mode) override { camera_->setExposureMode(mode); }
  platform::Point exposurePointOfInterest() const override { return camera_->exposurePointOfInterest(); }
  void setExposurePointOfInterest(platform::Point point) override {
    camera_->setExposurePointOfInterest(point);
  }
  bool isExposurePointOfInterestSupported() const override {
    return camera_->isExposurePointOfInterestSupported();
  }
  bool isSubjectAreaChangeMonitoringEnabled() const override {
    return camera_->isSubjectAreaChangeMonitoringEnabled();
  }
  void setSubjectAreaChangeMonitoringEnabled(bool enabled) override {
    camera_->setSubjectAreaChangeMonitoringEnabled(enabled);
  }
  bool isFocusModeSupported(platform::FocusMode mode) const override {
    return camera_->isFocusModeSupported(mode);
  }
  bool isExposureModeSupported(platform::ExposureMode mode) const override {
    return camera_->isExposureModeSupported(mode);
  }
  void unlockForConfiguration() override { camera_->unlockForConfiguration(); }
  bool lockForConfiguration(platform::CameraError* error = nullptr) override {
    return camera_->lockForConfiguration(error);
  }

 private:
  std::shared_ptr<platform::CameraDevice> camera_;
};

// A device of plain stored values: every mode supported, locking always succeeds and does nothing.
// For tests and hosts without a camera; the library never makes one.
class MockCaptureDevice : public CaptureDevice {
 public:
  // Every getter and setter goes through get or set, which take the mutex, so a test may change
  // values on one thread while the logic reads them on another.
  platform::TorchMode torchMode() const override { return get(&Values::torchMode); }
  void setTorchMode(platform::TorchMode mode) override { set(&Values::torchMode, mode); }
  bool isTorchAvailable() const override { return get(&Values::isTorchAvailable); }
  // This and the other setIs... setters are outside the interface; only a test holding the
  // concrete type can change availability and support.
  void setIsTorchAvailable(bool available) { set(&Values::isTorchAvailable, available); }
  platform::FocusMode focusMode() const override { return get(&Values::focusMode); }
  void setFocusMode(platform::FocusMode mode) override { set(&Values::focusMode, mode); }
  platform::Point focusPointOfInterest() const override { return get(&Values::focusPointOfInterest); }
  void setFocusPointOfInterest(platform::Point point) override { set(&Values::focusPointOfInterest, point); }
  bool isFocusPointOfInterestSupported() const override {
    return get(&Values::isFocusPointOfInterestSupported);
  }
  void setIsFocusPointOfInterestSupported(bool supported) {
    set(&Values::isFocusPointOfInterestSupported, supported);
  }
  platform::ExposureMode exposureMode() const override { return get(&Values::exposureMode); }
  void setExposureMode(platform::ExposureMode mode) override { set(&Values::exposureMode, mode); }
  platform::Point exposurePointOfInterest() const override { return get(&Values::exposurePointOfInterest); }
  void setExposurePointOfInterest(platform::Point point) override {
    set(&Values::exposurePointOfInterest, point);
  }
  bool isExposurePointOfInterestSupported() const override {
    return get(&Values::isExposurePointOfInterestSupported);
  }
  void setIsExposurePointOfInterestSupported(bool supported) {
    set(&Values::isExposurePointOfInterestSupported, supported);
  }
  bool isSubjectAreaChangeMonitoringEnabled() const override {
    return get(&Values::isSubjectAreaChangeMonitoringEnabled);
  }
  void setSubjectAreaChangeMonitoringEnabled(bool enabled) override {
    set(&Values::isSubjectAreaChangeMonitoringEnabled, enabled);
  }
  // Every mode counts as supported, so in CaptureSession only the point-of-interest flags decide
  // whether focus or exposure are changed.
  bool isFocusModeSupported(platform::FocusMode) const override { return true; }
  bool isExposureModeSupported(platform::ExposureMode) const override { return true; }
  void unlockForConfiguration() override {}
  // Always succeeds and never writes the error, so no configuration step fails on a mock.
  bool lockForConfiguration(platform::CameraError* = nullptr) override { return true; }

 private:
  // With these defaults a fresh mock reports unavailable from switchTorch, and focus() changes
  // nothing until a point-of-interest flag is set true.
  struct Values {
    platform::TorchMode torchMode = platform::TorchMode::off;
    bool isTorchAvailable = false;
    platform::FocusMode focusMode = platform::FocusMode::locked;
    platform::Point focusPointOfInterest;
    bool isFocusPointOfInterestSupported = false;
    platform::ExposureMode exposureMode = platform::ExposureMode::locked;
    platform::Point exposurePointOfInterest;
    bool isExposurePointOfInterestSupported = false;
    bool isSubjectAreaChangeMonitoringEnabled = false;
  };
  // Reads one field through a pointer to member under the lock; get(&Values::torchMode) returns a
  // copy of values_.torchMode.
  template <class T>
  T get(T Values::*field) const {
    std::lock_guard lock(mutex_);
    return values_.*field;
  }
  // T is deduced from both arguments, so the value must have exactly the field's type, as in
  // set(&Values::isTorchAvailable, available) with a bool.
  template <class T>
  void set(T Values::*field, T value) {
    std::lock_guard lock(mutex_);
    values_.*field = value;
  }

  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  Values values_;
};

}  // namespace vorla
