#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pages/document_appearance.h"
#include "documents/pages/document_capture_delegates.h"
#include "documents/scanner/camera_scanner_view_controller.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "records/enums.h"
#include "records/reference_data.h"
#include "records/vorla_document.h"

namespace vorla {

// The first page of a document capture (scene "NewCameraViewController"): the live scanner with its
// outline, a hint, a line naming the document and side to show, and capture, close and flash buttons.
// A photo opens the crop page over it. The presenter fills the fields below before presenting it.
// Main thread.
class NewCameraViewController : public platform::ViewController, public CameraScannerViewOutputDelegate {
 public:
  // The capture button stays disabled this long after a press, whatever the photo's outcome.
  static constexpr double kCaptureButtonPauseSeconds = 1.0;
  static constexpr double kDirectionsFontSizePoints = 16;

  std::shared_ptr<CameraScannerViewController> controller;
  std::shared_ptr<CameraStepOneDelegate> delegate;
  std::optional<DocumentTypeEnum> documentType;
  std::optional<NationalityIDType> docTypeID;
  std::optional<std::string> directionTitle;
  std::optional<DocumentSideEnum> documentSide;
  std::optional<std::vector<VorlaDocument>> capturedImages;
  std::shared_ptr<platform::ViewController> baseVC;
  std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
  std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
  std::optional<ConfigureDocumentsEditPage> configureEditPage;
  std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;

  // Outlets, connected when the view loads; none once their view has gone.
  std::shared_ptr<platform::View> cameraView() const { return cameraView_.lock(); }
  std::shared_ptr<platform::Button> captureButton() const { return captureButton_.lock(); }
  std::shared_ptr<platform::Button> closeButton() const { return closeButton_.lock(); }
  std::shared_ptr<platform::Button> flashButton() const { return flashButton_.lock(); }
  std::shared_ptr<platform::Label> directionsLabel() const { return directionsLabel_.lock(); }
  std::shared_ptr<platform::Label> topLabel() const { return topLabel_.lock(); }

  // Button actions.
  void flashTapped();
  void captureTapped();
  void closeButtonAction();

  // From the embedded scanner.
  void captureImageFailWithError(const ScannerError& error) override;
  void captureImageSuccess(const platform::Image& image, const std::optional<Quadrilateral>& quad) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  void setUpScannerView();
  void applyCameraPageConfiguration();
  void openCropPage(const platform::Image& image, const std::optional<Quadrilateral>& quad);
  // Gives the camera back to the user after a photo that opened nothing.
  void dropPhoto();

  // A photo that arrived while the page was still coming on screen, used once it has appeared.
  struct PendingPhoto {
    platform::Image image;
    std::optional<Quadrilateral> quad;
  };
  std::optional<PendingPhoto> pendingPhoto_;
  std::weak_ptr<platform::View> cameraView_;
  std::weak_ptr<platform::Button> captureButton_;
  std::weak_ptr<platform::Button> closeButton_;
  std::weak_ptr<platform::Button> flashButton_;
  std::weak_ptr<platform::Label> directionsLabel_;
  std::weak_ptr<platform::Label> topLabel_;
};

}  // namespace vorla
