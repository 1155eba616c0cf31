#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "documents/scanner/capture_device.h"
#include "documents/scanner/focus_rectangle_view.h"
#include "documents/scanner/image_scanner_controller_error.h"
#include "platform/geometry/geometry.h"
#include "platform/motion/motion_manager.h"

namespace vorla {

// What switching the torch did.
enum class TorchState { on, off, unavailable, unknown };

// An image orientation as image files tag it; the platform's raw values.
enum class ImagePropertyOrientation : uint32_t {
  up = 1,
  upMirrored = 2,
  down = 3,
  downMirrored = 4,
  leftMirrored = 5,
  right = 6,
  rightMirrored = 7,
  left = 8,
};

// The scanner's state that outlives any one camera screen: the camera, whether a captured photo is
// being edited (automatic capture waits meanwhile), whether automatic capture is on, and the
// orientation measured at the last capture; plus the device operations the screens need. The flags
// are read on the camera's frame queue and written on the main thread and the photo queues, so each
// is atomic; the device is guarded by a lock. Device operations run on their caller's thread.
class CaptureSession {
 public:
  static constexpr double kOrientationUpdateIntervalSeconds = 0.01;
  static constexpr double kOrientationThreshold = 0.35;
  static constexpr double kFocusRectangleFadeDelaySeconds = 1.0;
  static constexpr double kFocusRectangleFadeSeconds = 0.3;

  // The one instance, made on first use with the default video camera (none without a camera).
  static CaptureSession& shared();

  std::shared_ptr<CaptureDevice> device() const;
  // For hosts that install their camera late, and for tests.
  void setDevice(std::shared_ptr<CaptureDevice> device);

  bool isEditing() const { return isEditing_.load(); }
  void setEditing(bool editing) { isEditing_.store(editing); }
  bool isAutoScanEnabled() const { return isAutoScanEnabled_.load(); }
  void setAutoScanEnabled(bool enabled) { isAutoScanEnabled_.store(enabled); }
  ImagePropertyOrientation editImageOrientation() const { return editImageOrientation_.load(); }
  void setEditImageOrientation(ImagePropertyOrientation orientation) {
    editImageOrientation_.store(orientation);
  }

  // Focus and exposure at a point of the unit square of the camera's picture, where the camera
  // supports them. Fails with inputDevice without a camera and with the camera's error when it
  // cannot be locked; nothing is unlocked then.
  [[nodiscard]] std::optional<ScannerError> focus(platform::Point point);
  // Back to continuous focus and exposure; the points of interest stay. Fails like focus().
  [[nodiscard]] std::optional<ScannerError> resetFocus();
  // Takes the square away: at once, or fading out after a second and then removed.
  void removeFocusRectangle(const std::shared_ptr<FocusRectangleView>& focusRectangle, bool animated);
  // Off when on, on when off; an automatic torch stays automatic.
  TorchState switchTorch();
  // Measures how the phone is held, from the first usable accelerometer sample, into
  // editImageOrientation (a landscape device orientation overrides it). Returns at once; without an
  // accelerometer the last value stays. A newer capture's measurement replaces one still waiting.
  void detectPhotoOrientation();

  // The orientation a sideways acceleration (in units of gravity) gives: tilted right, left or upright.
  static ImagePropertyOrientation orientationFromAcceleration(double x);

 private:
  CaptureSession();

  mutable std::mutex deviceMutex_;
  std::shared_ptr<CaptureDevice> device_;
  std::atomic<bool> isEditing_{false};
  std::atomic<bool> isAutoScanEnabled_{true};
  std::atomic<ImagePropertyOrientation> editImageOrientation_{ImagePropertyOrientation::up};

  std::mutex probeMutex_;
  std::shared_ptr<platform::MotionManager> orientationProbe_;
};

}  // namespace vorla
