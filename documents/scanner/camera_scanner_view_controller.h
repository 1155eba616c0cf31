#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/focus_rectangle_view.h"
#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/scanner_camera.h"
#include "documents/scanner/scanner_camera_output.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/image/image.h"
#include "platform/notification/notification_center.h"
#include "platform/ui/view_controller.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

// What an embedded scanner camera hands its host. Calls come on the main thread.
class CameraScannerViewOutputDelegate {
 public:
  virtual ~CameraScannerViewOutputDelegate() = default;
  // The camera, the focus or the photo failed: one of the scanner's errors, or the camera's own.
  virtual void captureImageFailWithError(const ScannerError& error) = 0;
  // A photo was taken and decoded; the outline on show when it was taken, carried into the photo's
  // coordinates, or none.
  virtual void captureImageSuccess(const platform::Image& image,
                                   const std::optional<Quadrilateral>& withQuad) = 0;
};

// The document scanner's camera as a component for a host screen: the live picture over the whole
// view, the detected outline over it, focus where the user taps, a photo on capture() or by itself
// once the outline stands still. No buttons or texts of its own. Embed it as a child controller, set
// the delegate, then call the operations. Main thread only.
class CameraScannerViewController : public platform::ViewController, public ScannerCameraOutput {
 public:
  CameraScannerViewController();
  ~CameraScannerViewController() override;

  // Switches the torch; flashEnabled() is true exactly when this turned it on.
  void toggleFlash();
  // Takes a photo now; nothing before the view has loaded or without a camera.
  void capture();
  // Flips automatic capture, for every scanner screen of the process.
  void toggleAutoScan();
  // Runs the camera and detection again after a photo that the host did not use: every photo stops
  // the camera, which otherwise waits for the view to come on screen again.
  void resumeScanning();
  // The process-wide automatic-capture switch.
  bool isAutoScanEnabled() const;
  void setAutoScanEnabled(bool enabled);

  // Held weakly.
  std::shared_ptr<CameraScannerViewOutputDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CameraScannerViewOutputDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // For tests and hosts with their own document finder; takes effect when the view loads.
  void setRectangleDetector(std::shared_ptr<const platform::RectangleDetector> detector) {
    detector_ = std::move(detector);
  }

  bool flashEnabled() const;
  const std::shared_ptr<platform::CameraPreviewLayer>& videoPreviewLayer() const {
    return videoPreviewLayer_;
  }
  const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }
  const std::shared_ptr<FocusRectangleView>& focusRectangle() const { return focusRectangle_; }
  std::shared_ptr<CaptureSessionManager> captureSessionManager() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void viewWillDisappear(bool animated) override;
  void touchesBegan(const platform::TouchSet& touches) override;
  // The camera saw its scene change.
  void subjectAreaDidChange();

  // ScannerCameraOutput.
  void showQuad(const std::optional<Quadrilateral>& quad, platform::Size imageSize) override;
  void photoCaptured(const platform::Image& image, const std::optional<Quadrilateral>& quad) override;
  void captureFailed(const ScannerError& error) override;

 private:
  ScannerCamera& camera();

  std::weak_ptr<CameraScannerViewOutputDelegate> delegate_;
  std::shared_ptr<ScannerCamera> camera_;
  std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer_ = platform::CameraPreviewLayer::create();
  std::shared_ptr<FocusRectangleView> focusRectangle_;
  std::shared_ptr<QuadrilateralView> quadView_ = std::make_shared<QuadrilateralView>();
  std::shared_ptr<const platform::RectangleDetector> detector_;
  platform::NotificationCenter::ObserverToken subjectAreaObserver_;
};

}  // namespace vorla
