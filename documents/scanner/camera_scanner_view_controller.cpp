/*
 * Forwards the host's operations and the view's lifecycle to a ScannerCamera made on first use,
 * draws the camera preview and the outline view over the root view, and hands the camera's results
 * to the weakly held delegate. camera() creates the camera through shared_from_this, so the
 * controller must be held by a shared_ptr before any method that calls it runs. capture(),
 * resumeScanning(), flashEnabled() and captureSessionManager() check camera_ instead, so before
 * the camera exists they do nothing or answer false or null. Automatic capture and removal of the
 * focus rectangle go through the process-wide CaptureSession.
 */
#include "documents/scanner/camera_scanner_view_controller.h"

#include "documents/scanner/capture_session.h"
#include "platform/camera/camera_device.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view.h"

namespace vorla {

using platform::Color;

CameraScannerViewController::CameraScannerViewController() = default;

CameraScannerViewController::~CameraScannerViewController() {
  // The token only becomes valid once viewDidLoad has registered the observer, so a controller
  // whose view never loaded has nothing to remove.
  if (subjectAreaObserver_.valid())
    platform::NotificationCenter::defaultCenter()->removeObserver(subjectAreaObserver_);
}

ScannerCamera& CameraScannerViewController::camera() {
  // Made once, on the first call, with this controller cast back to its own type so the camera can
  // report to it; later calls reuse the same camera.
  if (!camera_) {
    camera_ = ScannerCamera::make(std::static_pointer_cast<CameraScannerViewController>(shared_from_this()));
  }
  return *camera_;
}

std::shared_ptr<CaptureSessionManager> CameraScannerViewController::captureSessionManager() const {
  return camera_ ? camera_->captureSessionManager() : nullptr;
}

bool CameraScannerViewController::flashEnabled() const {
  return camera_ && camera_->flashEnabled();
}

// Goes through camera(), so unlike capture() it creates the camera even before the view has
// loaded.
void CameraScannerViewController::toggleFlash() {
  camera().toggleFlash();
}

void CameraScannerViewController::capture() {
  if (camera_) camera_->capture();
}

void CameraScannerViewController::toggleAutoScan() {
  setAutoScanEnabled(!isAutoScanEnabled());
}

void CameraScannerViewController::resumeScanning() {
  if (camera_) camera_->resume();
}

bool CameraScannerViewController::isAutoScanEnabled() const {
  return CaptureSession::shared().isAutoScanEnabled();
}

void CameraScannerViewController::setAutoScanEnabled(bool enabled) {
  CaptureSession::shared().setAutoScanEnabled(enabled);
}

void CameraScannerViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  const auto root = view();
  root->setBackgroundColor(Color::darkGray());
  // The preview layer is added before the outline view, so the outline is drawn above the live
  // picture.
  root->layer()->addSublayer(videoPreviewLayer_);
  quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  quadView_->setEditable(false);
  root->addSubview(quadView_);
  // The outline view is pinned to all four edges so it covers the same area as the preview; the
  // preview layer takes no constraints and gets its frame in viewDidLayoutSubviews.
  platform::LayoutConstraint::activate({
      quadView_->topAnchor().constraintEqualTo(root->topAnchor()),
      quadView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
      quadView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
      quadView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
  });
  // The camera receives detector_ as it stands at this moment; setRectangleDetector calls after
  // load do not reach it.
  camera().loadCamera(videoPreviewLayer_, /*delegateAtCreation=*/false, detector_);

  // A weak pointer, so the notification centre's block does not keep the controller alive and the
  // destructor can still run and remove the observer.
  std::weak_ptr<CameraScannerViewController> weak =
      std::static_pointer_cast<CameraScannerViewController>(shared_from_this());
  subjectAreaObserver_ = platform::NotificationCenter::defaultCenter()->addObserver(
      platform::kCameraDeviceSubjectAreaDidChangeNotification, nullptr, nullptr,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->subjectAreaDidChange();
      });
}

void CameraScannerViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  camera().willAppear();
}

void CameraScannerViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // Layers are not laid out by constraints, so the preview's frame is copied from the root bounds
  // on every layout pass, for example after a rotation.
  videoPreviewLayer_->setFrame(view()->layer()->bounds());
}

void CameraScannerViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  camera().willDisappear();
}

void CameraScannerViewController::touchesBegan(const platform::TouchSet& touches) {
  ViewController::touchesBegan(touches);
  // Only the first touch is used; an empty set is ignored.
  if (touches.empty()) return;
  const auto root = view();
  const platform::Point point = touches.front().location(root.get());
  // The camera focuses in its own point-of-interest coordinates, while the rectangle is drawn at
  // the view point.
  const platform::Point devicePoint = videoPreviewLayer_->captureDevicePointOfInterestForPoint(point);
  // The previous rectangle is removed at once, without a fade, so only one rectangle is on screen.
  CaptureSession::shared().removeFocusRectangle(focusRectangle_, false);
  focusRectangle_ = FocusRectangleView::centeredAt(point);
  focusRectangle_->layer()->setBorderColor(Color::white());
  root->addSubview(focusRectangle_);
  camera().focus(devicePoint);
}

void CameraScannerViewController::subjectAreaDidChange() {
  // The rectangle fades out only when the camera reports true for the scene change.
  if (camera().subjectAreaDidChange()) CaptureSession::shared().removeFocusRectangle(focusRectangle_, true);
}

void CameraScannerViewController::showQuad(const std::optional<Quadrilateral>& quad,
                                           platform::Size imageSize) {
  if (!quad) {
    quadView_->hideQuad();
    return;
  }
  // The outline comes in image coordinates and is converted into the outline view's bounds before
  // it is shown.
  quadView_->display(quadrilateralInView(*quad, imageSize, quadView_->bounds()), true);
}

void CameraScannerViewController::photoCaptured(const platform::Image& image,
                                                const std::optional<Quadrilateral>& quad) {
  // The delegate is held weakly; if it is gone, the photo is dropped.
  if (auto target = delegate()) target->captureImageSuccess(image, quad);
}

void CameraScannerViewController::captureFailed(const ScannerError& error) {
  if (auto target = delegate()) target->captureImageFailWithError(error);
}

}  // namespace vorla
