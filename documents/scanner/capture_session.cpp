/*
 * Holds the scanner's single process-wide camera handle and the logic that acts on it: tap focus
 * and its reset, torch switching, fading the focus rectangle, and one accelerometer reading that
 * picks the photo orientation. device_ is guarded by deviceMutex_ and can be replaced through
 * setDevice; each operation copies the pointer once through device() and works on that copy.
 * Focus, reset and torch each lock the device, change only what it supports, and unlock before
 * returning. The orientation probe is guarded by probeMutex_, and its result is stored atomically
 * because the accelerometer handler runs on an operation queue.
 */
#include "documents/scanner/capture_session.h"

#include "platform/dispatch/operation_queue.h"
#include "platform/ui/feedback_generator.h"

namespace vorla {

using platform::ExposureMode;
using platform::FocusMode;
using platform::TorchMode;

CaptureSession::CaptureSession() {
  // Without a default video camera device_ stays null, and every operation then answers
  // inputDevice or unavailable.
  if (auto camera = platform::CameraDevice::defaultVideoDevice()) {
    device_ = std::make_shared<CameraCaptureDevice>(std::move(camera));
  }
}

CaptureSession& CaptureSession::shared() {
  // A function-local static, so the instance is built once, on the first call, even when several
  // threads ask at the same time.
  static CaptureSession* const instance = new CaptureSession();  // never released
  return *instance;
}

std::shared_ptr<CaptureDevice> CaptureSession::device() const {
  std::lock_guard lock(deviceMutex_);
  return device_;
}

void CaptureSession::setDevice(std::shared_ptr<CaptureDevice> device) {
  std::lock_guard lock(deviceMutex_);
  device_ = std::move(device);
}

std::optional<ScannerError> CaptureSession::focus(platform::Point point) {
  // One copy for the whole call, so a setDevice from another thread cannot swap the camera between
  // the lock and the unlock.
  const auto camera = device();
  if (!camera) return ImageScannerControllerError::inputDevice;
  platform::CameraError error;
  // If the lock fails, the camera's own error is returned and nothing has changed.
  if (!camera->lockForConfiguration(&error)) return error;
  // Focus and exposure are checked separately: a camera that supports only an exposure point gets
  // its exposure moved, its focus is left alone, and the call still returns no error. The point is
  // set before the mode, so the mode change acts on the new point.
  if (camera->isFocusPointOfInterestSupported() && camera->isFocusModeSupported(FocusMode::autoFocus)) {
    camera->setFocusPointOfInterest(point);
    camera->setFocusMode(FocusMode::autoFocus);
  }
  if (camera->isExposurePointOfInterestSupported() &&
      camera->isExposureModeSupported(ExposureMode::continuousAutoExposure)) {
    camera->setExposurePointOfInterest(point);
    camera->setExposureMode(ExposureMode::continuousAutoExposure);
  }
  camera->unlockForConfiguration();
  return std::nullopt;
}

std::optional<ScannerError> CaptureSession::resetFocus() {
  const auto camera = device();
  if (!camera) return ImageScannerControllerError::inputDevice;
  platform::CameraError error;
  if (!camera->lockForConfiguration(&error)) return error;
  // Points are left where the last tap put them; only the modes go back to continuous, and only
  // under the same point-of-interest support checks as focus().
  if (camera->isFocusPointOfInterestSupported() &&
      camera->isFocusModeSupported(FocusMode::continuousAutoFocus)) {
    camera->setFocusMode(FocusMode::continuousAutoFocus);
  }
  if (camera->isExposurePointOfInterestSupported() &&
      camera->isExposureModeSupported(ExposureMode::continuousAutoExposure)) {
    camera->setExposureMode(ExposureMode::continuousAutoExposure);
  }
  camera->unlockForConfiguration();
  return std::nullopt;
}

void CaptureSession::removeFocusRectangle(const std::shared_ptr<FocusRectangleView>& focusRectangle,
                                          bool animated) {
  if (!focusRectangle) return;
  if (!animated) {
    focusRectangle->removeFromSuperview();
    return;
  }
  // The fade runs after its delay; removal waits for the completion. Both blocks hold the
  // shared_ptr, so the view stays alive until it has been removed.
  platform::View::animate(
      kFocusRectangleFadeSeconds, kFocusRectangleFadeDelaySeconds, platform::kAnimationOptionNone,
      [focusRectangle] { focusRectangle->setAlpha(0.0); },
      [focusRectangle](bool) { focusRectangle->removeFromSuperview(); });
}

TorchState CaptureSession::switchTorch() {
  const auto camera = device();
  if (!camera || !camera->isTorchAvailable()) return TorchState::unavailable;
  // A failed lock gives unknown rather than unavailable, and the reason is not reported.
  if (!camera->lockForConfiguration()) return TorchState::unknown;
  TorchState state = TorchState::unknown;
  switch (camera->torchMode()) {
    case TorchMode::on:
      camera->setTorchMode(TorchMode::off);
      state = TorchState::off;
      break;
    case TorchMode::off:
      camera->setTorchMode(TorchMode::on);
      state = TorchState::on;
      break;
    // An automatic torch is left as it is and the result stays unknown.
    case TorchMode::automatic:
      break;
  }
  camera->unlockForConfiguration();
  return state;
}

// Sideways tilt decides: x at or above the threshold gives left, x at or below its negative gives
// right, and anything in between, for example x = 0, gives up.
ImagePropertyOrientation CaptureSession::orientationFromAcceleration(double x) {
  if (x >= kOrientationThreshold) return ImagePropertyOrientation::left;
  if (x <= -kOrientationThreshold) return ImagePropertyOrientation::right;
  return ImagePropertyOrientation::up;
}

void CaptureSession::detectPhotoOrientation() {
  auto manager = std::make_shared<platform::MotionManager>();
  manager->setAccelerometerUpdateInterval(kOrientationUpdateIntervalSeconds);
  // Without an accelerometer nothing is measured, and editImageOrientation_ keeps its previous
  // value.
  if (!manager->isAccelerometerAvailable()) return;
  {
    // The session keeps the probe alive until its answer; the handler only refers to it.
    std::lock_guard lock(probeMutex_);
    // Replacing the probe drops the earlier one, so a pending answer from an earlier capture is
    // ignored.
    orientationProbe_ = manager;
  }
  std::weak_ptr<platform::MotionManager> weakManager = manager;
  manager->startAccelerometerUpdates(
      std::make_shared<platform::OperationQueue>(),
      [this, weakManager](const std::optional<platform::AccelerometerData>& data,
                          const std::optional<platform::MotionError>& error) {
        // An error or an empty reading returns without stopping the updates, so the next reading
        // tries again.
        if (error || !data) return;
        auto probe = weakManager.lock();
        if (!probe) return;
        {
          std::lock_guard lock(probeMutex_);
          // A newer capture took over; its own measurement decides.
          if (orientationProbe_ != probe) return;
          // Cleared under the lock, so only the first valid reading acts; readings already queued
          // then fail this identity check.
          orientationProbe_.reset();
        }
        probe->stopAccelerometerUpdates();
        ImagePropertyOrientation orientation = orientationFromAcceleration(data->acceleration.x);
        // A known landscape device orientation overrides the tilt: landscapeLeft always gives
        // right and landscapeRight always gives left, whatever x was. Every other state keeps the
        // accelerometer's answer.
        switch (platform::DeviceOrientationState::current()) {
          case platform::DeviceOrientation::landscapeLeft:
            orientation = ImagePropertyOrientation::right;
            break;
          case platform::DeviceOrientation::landscapeRight:
            orientation = ImagePropertyOrientation::left;
            break;
          default:
            break;
        }
        editImageOrientation_.store(orientation);
      });
}

}  // namespace vorla
