#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace vorla::platform {

enum class CaptureDevicePosition { unspecified, back, front };
enum class TorchMode { off, on, automatic };

// A camera as far as configuration goes: its torch and the exclusive configuration lock that
// every change needs. Frames come from capture sessions, not from here. Safe from any thread.
class CaptureDevice {
 public:
  static constexpr float kMaxTorchLevel = 1.0f;

  CaptureDevice(std::string uniqueID, CaptureDevicePosition position, bool hasTorch);

  // The system's default video device; none until a host or a test sets one.
  static std::shared_ptr<CaptureDevice> defaultVideoDevice();
  static void setDefaultVideoDevice(std::shared_ptr<CaptureDevice> device);

  const std::string& uniqueID() const { return uniqueID_; }
  CaptureDevicePosition position() const { return position_; }
  bool hasTorch() const { return hasTorch_; }

  // False when another client holds the lock or the device refuses configuration.
  bool lockForConfiguration();
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;

  // Torch changes need the configuration lock and a torch; they report failure otherwise.
  bool setTorchMode(TorchMode mode);
  // Switches the torch on at a level in (0, 1]; false for a level outside it.
  bool setTorchModeOn(float level);
  TorchMode torchMode() const;
  bool isTorchActive() const;
  float torchLevel() const;

  // For tests and hosts that drive a stand-in camera: refuse the lock, or fail torch changes.
  void setRefusesConfiguration(bool refuses);
  void setTorchFails(bool fails);

 private:
  bool canConfigureTorchLocked() const;

  const std::string uniqueID_;
  const CaptureDevicePosition position_;
  const bool hasTorch_;

  mutable std::mutex mutex_;
  bool locked_ = false;
  bool refusesConfiguration_ = false;
  bool torchFails_ = false;
  TorchMode torchMode_ = TorchMode::off;
  float torchLevel_ = 0.0f;
};

}  // namespace vorla::platform
