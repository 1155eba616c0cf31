#pragma once

// A camera as a configurable device, and the process's list of cameras.
//
// Which cameras exist: a host installs devices (usually through CameraSetup::install() in
// camera_setup.h, which reads a setting); a host that installs none gets what the environment
// variable VORLA_CAMERA names, read at the first lookup; with neither the machine has no camera
// and defaultVideoDevice() answers null. A test installs its own:
//
//   auto source = std::make_shared<ScriptedFrameSource>();
//   auto back = std::make_shared<CameraDevice>("back", CameraDevicePosition::back,
//                                              CameraDeviceCapabilities{}, source);
//   CameraDevice::setDevices({back});   // ... and CameraDevice::setDevices({}) in TearDown
//
// Capabilities (torch, flash, focus and exposure support) are fixed at construction so a test can
// describe a camera that says no. Changing a setting needs the configuration lock, as on the
// platform; a setter called without it, or for something unsupported, changes nothing and answers
// false. Every member is safe from any thread. The subject-area change notification is posted on
// the main queue to NotificationCenter::defaultCenter(), with the device as its object.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/camera/camera_types.h"
#include "platform/camera/frame_source.h"
#include "platform/geometry/geometry.h"

namespace vorla::platform {

class CameraSession;

// Name of the notification a device posts when the scene in front of it changed a lot.
inline constexpr const char* kCameraDeviceSubjectAreaDidChangeNotification =
    "CameraDeviceSubjectAreaDidChange";

// What a camera can do. The defaults describe a typical back camera.
struct CameraDeviceCapabilities {
  CameraDeviceType deviceType = CameraDeviceType::builtInWideAngleCamera;
  bool hasTorch = true;
  bool hasFlash = true;
  bool focusPointOfInterestSupported = true;
  bool exposurePointOfInterestSupported = true;
  std::set<FocusMode> focusModes{FocusMode::locked, FocusMode::autoFocus, FocusMode::continuousAutoFocus};
  std::set<ExposureMode> exposureModes{ExposureMode::locked, ExposureMode::autoExpose,
                                       ExposureMode::continuousAutoExposure, ExposureMode::custom};
  std::set<CameraSessionPreset> presets{CameraSessionPreset::high, CameraSessionPreset::photo,
                                        CameraSessionPreset::vga640x480, CameraSessionPreset::hd1920x1080};

  // A front camera: no torch, no flash, fixed focus, exposure point supported.
  static CameraDeviceCapabilities frontCamera();
};

class CameraDevice : public std::enable_shared_from_this<CameraDevice> {
 public:
  static constexpr float kMaxTorchLevel = 1.0f;

  // A camera without frames (its picture stays dark): enough for torch and focus logic.
  CameraDevice(std::string uniqueID, CameraDevicePosition position, bool hasTorch);
  CameraDevice(std::string uniqueID, CameraDevicePosition position, CameraDeviceCapabilities capabilities,
               std::shared_ptr<FrameSource> source = nullptr);
  ~CameraDevice();
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  // --- Discovery -------------------------------------------------------------------------------
  // The installed cameras, in order; empty on a machine without a camera.
  static std::vector<std::shared_ptr<CameraDevice>> devices();
  static void setDevices(std::vector<std::shared_ptr<CameraDevice>> devices);
  // The default video camera: the first back camera, else the first camera; null without one.
  static std::shared_ptr<CameraDevice> defaultVideoDevice();
  // Installs just this device (null: no camera at all).
  static void setDefaultVideoDevice(std::shared_ptr<CameraDevice> device);
  // The first camera of the type at the position (unspecified: any position); null when none.
  static std::shared_ptr<CameraDevice> defaultDevice(CameraDeviceType type, CameraDevicePosition position);
  // Every camera of one of the types at the position (unspecified: any), in installation order.
  static std::vector<std::shared_ptr<CameraDevice>> discoverDevices(
      const std::vector<CameraDeviceType>& types, CameraDevicePosition position);
  // Whether the camera at the position has a flash; false when there is no such camera.
  static bool isFlashAvailable(CameraDevicePosition position);

  // --- Identity --------------------------------------------------------------------------------
  const std::string& uniqueID() const { return uniqueID_; }
  std::string localizedName() const;
  CameraDevicePosition position() const { return position_; }
  CameraDeviceType deviceType() const { return capabilities_.deviceType; }
  const CameraDeviceCapabilities& capabilities() const { return capabilities_; }
  // Where the frames come from; null for a camera without frames.
  const std::shared_ptr<FrameSource>& frameSource() const { return source_; }

  // --- Configuration lock ----------------------------------------------------------------------
  // False (with the reason in `error` when given) when another client holds the lock or the device
  // refuses configuration.
  bool lockForConfiguration(CameraError* error = nullptr);
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;

  // --- Torch and flash ---------------------------------------------------------------------------
  bool hasTorch() const { return capabilities_.hasTorch; }
  bool hasFlash() const { return capabilities_.hasFlash; }
  // A torch that exists but cannot be used now (for instance too hot) is not available.
  bool isTorchAvailable() const;
  bool isFlashAvailable() const;
  // Needs the lock and a usable torch.
  bool setTorchMode(TorchMode mode);
  // Switches the torch on at a level in (0, 1]; false for a level outside it.
  bool setTorchModeOn(float level);
  TorchMode torchMode() const;
  bool isTorchActive() const;
  float torchLevel() const;

  // --- Focus and exposure ----------------------------------------------------------------------
  // Points of interest are in the unit square of the sensor's picture (see CameraPreviewLayer).
  bool isFocusModeSupported(FocusMode mode) const;
  bool isExposureModeSupported(ExposureMode mode) const;
  bool isFocusPointOfInterestSupported() const { return capabilities_.focusPointOfInterestSupported; }
  bool isExposurePointOfInterestSupported() const { return capabilities_.exposurePointOfInterestSupported; }
  FocusMode focusMode() const;
  bool setFocusMode(FocusMode mode);
  Point focusPointOfInterest() const;
  bool setFocusPointOfInterest(Point point);
  ExposureMode exposureMode() const;
  bool setExposureMode(ExposureMode mode);
  Point exposurePointOfInterest() const;
  bool setExposurePointOfInterest(Point point);

  // --- Subject area ----------------------------------------------------------------------------
  bool isSubjectAreaChangeMonitoringEnabled() const;
  bool setSubjectAreaChangeMonitoringEnabled(bool enabled);
  // The scene changed: with monitoring on, the change notification is posted on the main queue.
  // Answers whether it was posted.
  bool subjectAreaDidChange();

  // --- For tests and hosts that drive a stand-in camera ------------------------------------------
  void setRefusesConfiguration(bool refuses);  // the lock fails with deviceLocked
  void setTorchFails(bool fails);              // torch changes fail even when locked
  void setTorchAvailable(bool available);
  void setRefusesInput(bool refuses);  // a device input cannot be made for it
  bool refusesInput() const;

 private:
  friend class CameraSession;
  bool canChangeLocked() const { return locked_; }
  // Sessions that run this device receive its frames; the source runs while one is attached.
  void attach(const std::shared_ptr<CameraSession>& session);
  void detach(const CameraSession* session);
  void deliver(const SampleBuffer& sample, FrameSource::Delivery delivery);

  const std::string uniqueID_;
  const CameraDevicePosition position_;
  const CameraDeviceCapabilities capabilities_;
  const std::shared_ptr<FrameSource> source_;

  mutable std::mutex mutex_;
  bool locked_ = false;
  bool refusesConfiguration_ = false;
  bool refusesInput_ = false;
  bool torchFails_ = false;
  bool torchAvailable_ = true;
  TorchMode torchMode_ = TorchMode::off;
  float torchLevel_ = 0.0f;
  FocusMode focusMode_ = FocusMode::continuousAutoFocus;
  ExposureMode exposureMode_ = ExposureMode::continuousAutoExposure;
  Point focusPoint_{0.5, 0.5};
  Point exposurePoint_{0.5, 0.5};
  bool subjectAreaMonitoring_ = false;

  // Sessions and the source's running state; the source lock only serialises start and stop.
  mutable std::mutex sessionsMutex_;
  std::vector<std::weak_ptr<CameraSession>> sessions_;
  std::mutex sourceMutex_;
  bool sourceRunning_ = false;
};

}  // namespace vorla::platform
