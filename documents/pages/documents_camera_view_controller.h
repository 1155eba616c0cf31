#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pages/blur_view.h"
#include "documents/pages/documents_camera_sides.h"
#include "documents/pages/vorla_camera_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "records/enums.h"
#include "records/vorla_document.h"

namespace vorla {

// Hears from the document camera page. Both calls come on the main thread.
class CameraDocumentsDelegate {
 public:
  virtual ~CameraDocumentsDelegate() = default;
  // The user pressed the close button; dismissing the page is up to whoever presented it.
  virtual void didCloseDocumentsCamera() = 0;
  // The last side was taken; `documents` are the pages, front first.
  virtual void didCaptureDocuments(const std::vector<VorlaDocument>& documents) = 0;
};

// A camera page for identity documents without outline detection: the camera (the rear one when
// there is one) behind a dark blurred overlay with a clear window, one plain photo per press of the
// capture button, the back asked for on the same page after the front of an identity card or a
// driving licence, the camera stopped and the pages handed to the delegate after the last side.
// The device is held in landscape right while the page is shown and given back in portrait; the
// page lays itself out right to left.
//
//   auto page = std::make_shared<DocumentsCameraViewController>();
//   page->setDocumentType(DocumentTypeEnum::id);
//   page->delegate = myDelegate;
//   page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
//   presenter->present(page, true);
//
// Main thread.
class DocumentsCameraViewController : public platform::ViewController, public DocumentsCameraOutput {
 public:
  static constexpr double kBlurAlpha = 0.9;
  static constexpr double kWindowCornerRadiusPoints = 6;
  static constexpr double kWindowBorderWidthPoints = 1;

  DocumentsCameraViewController();

  // The photo camera, made with the page.
  const std::shared_ptr<VorlaCameraController> cameraController;
  // Receives the close and the finished pages; held strongly.
  std::shared_ptr<CameraDocumentsDelegate> delegate;

  // Set by whoever shows the page; the side starts at the front.
  std::optional<DocumentTypeEnum> documentType() const { return sides_->documentType; }
  void setDocumentType(std::optional<DocumentTypeEnum> type) { sides_->documentType = type; }
  std::optional<DocumentSideEnum> documentSide() const { return sides_->documentSide; }
  void setDocumentSide(std::optional<DocumentSideEnum> side) { sides_->documentSide = side; }
  const std::optional<std::vector<VorlaDocument>>& capturedImages() const { return sides_->capturedImages; }
  void setCapturedImages(std::optional<std::vector<VorlaDocument>> images) {
    sides_->capturedImages = std::move(images);
  }

  // Outlets, connected when the view loads; none once their view has gone.
  std::shared_ptr<platform::View> cameraView() const { return cameraView_.lock(); }
  std::shared_ptr<platform::Button> captureButton() const { return captureButton_.lock(); }
  std::shared_ptr<platform::ImageView> layerView() const { return layerView_.lock(); }
  std::shared_ptr<platform::Button> closeButton() const { return closeButton_.lock(); }
  std::shared_ptr<platform::Label> directionsLabel() const { return directionsLabel_.lock(); }
  std::shared_ptr<platform::Button> torchButton() const { return torchButton_.lock(); }
  std::shared_ptr<BlurView> blurView() const { return blurView_.lock(); }
  std::shared_ptr<platform::Label> topLabel() const { return topLabel_.lock(); }

  // Button actions.
  void captureButtonAction();
  void closeButtonAction();
  void torchButtonAction(platform::Control& sender);
  // Kept for hosts that ask whether the page may turn; it does nothing.
  void canRotate() {}

  bool prefersStatusBarHidden() const override { return true; }
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // From the side sequence.
  void setDirectionsText(const std::string& text) override;
  void playSuccessHaptic() override;
  void stopCamera() override;
  void didCaptureDocuments(const std::vector<VorlaDocument>& documents) override;

 private:
  std::shared_ptr<DocumentsCameraSides> sides_ = std::make_shared<DocumentsCameraSides>();

  std::weak_ptr<platform::View> cameraView_;
  std::weak_ptr<platform::Button> captureButton_;
  std::weak_ptr<platform::ImageView> layerView_;
  std::weak_ptr<platform::Button> closeButton_;
  std::weak_ptr<platform::Label> directionsLabel_;
  std::weak_ptr<platform::Button> torchButton_;
  std::weak_ptr<BlurView> blurView_;
  std::weak_ptr<platform::Label> topLabel_;
};

}  // namespace vorla
