#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "documents/scanner/focus_rectangle_view.h"
#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/scanner_camera.h"
#include "documents/scanner/scanner_camera_output.h"
#include "documents/scanner/shutter_button.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/notification/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

// What the scanner screen asks of the navigation container that holds it: the document scanner's own
// flow controller passes the outcome to its delegate and flashes black when a photo is taken. In any
// other container the screen's cancel and failures reach nobody.
class ScannerScreenContainer {
 public:
  virtual ~ScannerScreenContainer() = default;
  virtual void scannerScreenDidCancel() = 0;
  virtual void scannerScreenDidFail(const ScannerError& error) = 0;
  virtual void showBlackFlash() = 0;
};

// The first screen of the document scanner's own flow: the live camera with the detected outline, a
// round shutter, cancel, and in the navigation bar the torch and the automatic-capture switch. A
// taken photo goes, with its outline, to the corner-editing screen pushed over it. Main thread only.
class ScannerViewController : public platform::ViewController, public ScannerCameraOutput {
 public:
  static constexpr double kShutterSizePoints = 65;
  static constexpr double kShutterBottomMarginPoints = 8;
  static constexpr double kCancelLeftMarginPoints = 24;
  static constexpr double kCancelBottomMarginPoints = 22.5;

  // Makes the corner-editing screen for a taken photo (the rotate flag is set).
  using EditScanScreenFactory = std::function<std::shared_ptr<platform::ViewController>(
      const platform::Image& image, const std::optional<Quadrilateral>& quad, bool rotateImage)>;
  // Replaces the corner-editing screen that a taken photo opens (an empty factory restores it).
  static void setEditScanScreenFactory(EditScanScreenFactory factory);

  ScannerViewController();
  ~ScannerViewController() override;

  // For tests and hosts with their own document finder; takes effect when the view loads.
  void setRectangleDetector(std::shared_ptr<const platform::RectangleDetector> detector) {
    detector_ = std::move(detector);
  }

  // Controls, made on first use.
  const std::shared_ptr<ShutterButton>& shutterButton();
  const std::shared_ptr<platform::Button>& cancelButton();
  const std::shared_ptr<platform::BarButtonItem>& autoScanButton();
  const std::shared_ptr<platform::BarButtonItem>& flashButton();
  const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator();

  bool flashEnabled() const;
  const std::optional<platform::BarStyle>& originalBarStyle() const { return originalBarStyle_; }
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

  // Actions of the controls, and the camera's scene-change notice.
  void captureImage();
  void toggleAutoScan();
  void toggleFlash();
  void cancelImageScannerController();
  void subjectAreaDidChange();

  // ScannerCameraOutput.
  void showQuad(const std::optional<Quadrilateral>& quad, platform::Size imageSize) override;
  void photoProcessingStarted() override;
  void photoCaptured(const platform::Image& image, const std::optional<Quadrilateral>& quad) override;
  void captureFailed(const ScannerError& error) override;
  void torchChanged(TorchState state) override;

 private:
  ScannerCamera& camera();
  ScannerScreenContainer* container() const;
  void updateAutoScanTitle();

  std::shared_ptr<ScannerCamera> camera_;
  std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer_ = platform::CameraPreviewLayer::create();
  std::shared_ptr<FocusRectangleView> focusRectangle_;
  std::shared_ptr<QuadrilateralView> quadView_ = std::make_shared<QuadrilateralView>();
  std::optional<platform::BarStyle> originalBarStyle_;
  std::shared_ptr<ShutterButton> shutterButton_;
  std::shared_ptr<platform::Button> cancelButton_;
  std::shared_ptr<platform::BarButtonItem> autoScanButton_;
  std::shared_ptr<platform::BarButtonItem> flashButton_;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  std::shared_ptr<const platform::RectangleDetector> detector_;
  platform::NotificationCenter::ObserverToken subjectAreaObserver_;
};

}  // namespace vorla
