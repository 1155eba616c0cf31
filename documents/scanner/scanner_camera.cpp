/*
 * Bridges the capture session manager and a camera screen: it owns the manager, receives its
 * callbacks as the detection delegate, and forwards outlines, photos, failures and torch changes
 * to a weakly held ScannerCameraOutput. The screen calls loadCamera once, then willAppear and
 * willDisappear around its visibility. onScreen_ and photoArrived_ together let a failed photo
 * restart the camera, and only while the screen is up. Focus and torch requests go to the shared
 * CaptureSession.
 */
#include "documents/scanner/scanner_camera.h"

#include <algorithm>
#include <numbers>
#include <utility>

#include "platform/camera/camera_device.h"
#include "platform/ui/application.h"

namespace vorla {

using platform::AffineTransform;
using platform::Rect;
using platform::Size;

Quadrilateral quadrilateralInView(const Quadrilateral& quad, Size imageSize, const Rect& bounds) {
  // The frame turned a quarter turn is H wide and W high; it fills the view.
  const double fill = std::max(bounds.width() / imageSize.height, bounds.height() / imageSize.width);
  // For a 1920×1080 frame in a 390×844 view: fill = max(390/1080, 844/1920) ≈ max(0.361, 0.440) =
  // 0.440, so the frame scales to about 844×475.
  const AffineTransform scale = AffineTransform::scale(fill, fill);
  const Size scaledSize{imageSize.width * fill, imageSize.height * fill};
  const AffineTransform rotation = AffineTransform::rotation(std::numbers::pi / 2);
  const Rect imageBounds = Rect({0, 0}, scaledSize).applying(rotation);
  // Moves the centre of the turned bounding box onto the view's centre; in the example the turned
  // frame is about 475 wide in a 390-wide view, so about 42 points spill past each side.
  const AffineTransform translation =
      AffineTransform::translation(bounds.midX() - imageBounds.midX(), bounds.midY() - imageBounds.midY());
  return quad.transformedByAll({scale, rotation, translation});
}

std::shared_ptr<ScannerCamera> ScannerCamera::make(std::weak_ptr<ScannerCameraOutput> output) {
  // A plain new because the constructor is private, which std::make_shared cannot reach; the
  // result must be a shared_ptr for weak_from_this in loadCamera.
  return std::shared_ptr<ScannerCamera>(new ScannerCamera(std::move(output)));
}

void ScannerCamera::loadCamera(std::shared_ptr<platform::CameraPreviewLayer> previewLayer,
                               bool delegateAtCreation,
                               std::shared_ptr<const platform::RectangleDetector> detector) {
  // Passed as a weak pointer, so the manager holds no ownership of this camera.
  std::weak_ptr<RectangleDetectionDelegateProtocol> self = weak_from_this();
  captureSessionManager_ = CaptureSessionManager::make(
      std::move(previewLayer),
      delegateAtCreation ? self : std::weak_ptr<RectangleDetectionDelegateProtocol>{}, std::move(detector));
  // Set in both cases, so once created the manager reports here whichever way it was made.
  if (captureSessionManager_) captureSessionManager_->setDelegate(self);
}

void ScannerCamera::willAppear() {
  onScreen_ = true;
  CaptureSession::shared().setEditing(false);
  // Clears any outline left from the last visit before new frames arrive.
  if (auto output = output_.lock()) output->showQuad(std::nullopt, {});
  if (captureSessionManager_) captureSessionManager_->start();
  platform::Application::shared().setIdleTimerDisabled(true);
}

void ScannerCamera::willDisappear() {
  onScreen_ = false;
  platform::Application::shared().setIdleTimerDisabled(false);
  if (captureSessionManager_) captureSessionManager_->stop();
  const auto camera = platform::CameraDevice::defaultVideoDevice();
  // Switching through toggleFlash also updates flashEnabled_ and tells the output, so the flash
  // button shows the torch as off.
  if (camera && camera->torchMode() == platform::TorchMode::on) toggleFlash();
}

void ScannerCamera::resume() {
  // A failure arriving after the screen went away must not restart the camera.
  if (!onScreen_) return;
  CaptureSession::shared().setEditing(false);
  if (auto output = output_.lock()) output->showQuad(std::nullopt, {});
  if (captureSessionManager_) captureSessionManager_->start();
}

TorchState ScannerCamera::toggleFlash() {
  const TorchState state = CaptureSession::shared().switchTorch();
  // Unavailable and unknown both count as not enabled.
  flashEnabled_ = state == TorchState::on;
  if (auto output = output_.lock()) output->torchChanged(state);
  return state;
}

void ScannerCamera::capture() {
  if (captureSessionManager_) captureSessionManager_->capturePhoto();
}

void ScannerCamera::reportFocusFailure() {
  // The report goes where the manager's reports go, so without a camera nobody hears it.
  if (!captureSessionManager_) return;
  if (auto output = output_.lock()) output->captureFailed(ImageScannerControllerError::inputDevice);
}

void ScannerCamera::focus(platform::Point devicePoint) {
  // A result that tests true is a failure from the shared session.
  if (CaptureSession::shared().focus(devicePoint)) reportFocusFailure();
}

bool ScannerCamera::subjectAreaDidChange() {
  // On failure the focus square stays, so the caller removes it only when this returns true.
  if (CaptureSession::shared().resetFocus()) {
    reportFocusFailure();
    return false;
  }
  return true;
}

void ScannerCamera::captureSessionManagerDidStartProcessingPhoto(CaptureSessionManager& manager) {
  // Stopped while the photo is decoded; photoArrived_ marks that a restart is owed if no picture
  // comes.
  manager.stop();
  photoArrived_ = true;
  if (auto output = output_.lock()) output->photoProcessingStarted();
}

void ScannerCamera::captureSessionManagerDidDetectQuad(CaptureSessionManager&,
                                                       const std::optional<Quadrilateral>& quad,
                                                       Size imageSize) {
  if (auto output = output_.lock()) output->showQuad(quad, imageSize);
}

void ScannerCamera::captureSessionManagerDidCapturePicture(CaptureSessionManager&,
                                                           const platform::Image& picture,
                                                           const std::optional<Quadrilateral>& quad) {
  // The picture came, so a later failure owes no restart; the camera stays stopped while the edit
  // screen takes over.
  photoArrived_ = false;
  if (auto output = output_.lock()) output->photoCaptured(picture, quad);
}

void ScannerCamera::captureSessionManagerDidFail(CaptureSessionManager&, const ScannerError& error) {
  // A photo that arrived without a usable picture stopped the camera and leaves nothing to edit: the
  // camera runs and detects again, so that the next press can succeed.
  if (std::exchange(photoArrived_, false)) resume();
  if (auto output = output_.lock()) output->captureFailed(error);
}

}  // namespace vorla
