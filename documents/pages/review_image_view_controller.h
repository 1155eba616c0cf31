#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "documents/pages/document_appearance.h"
#include "documents/pages/document_capture_delegates.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view_controller.h"
#include "records/enums.h"
#include "records/vorla_document.h"

namespace vorla {

// The last page of a document capture (scene "ReviewImageView"): the cropped page, a quarter-turn button,
// back to the crop page, and confirm. Confirming the front of a two-sided document replaces the capture's
// three pages by a camera page for the back; confirming the last side hands the pages to the delegate.
// The crop page makes it from its scene and fills the fields below before presenting it. Main thread.
class ReviewImageViewController : public platform::ViewController {
 public:
  // Between the removal of one capture page and the next during the back-side chain.
  static constexpr double kBackSideStepSeconds = 0.2;
  // A quarter turn clockwise, as the single-precision value the rotation takes.
  static constexpr float kQuarterTurnRadians = 1.5707963f;

  std::optional<platform::Image> croppedImage;
  std::shared_ptr<CameraReviewDelegate> delegate;
  std::optional<platform::Image> originalImage;
  std::optional<Quadrilateral> quad;
  std::optional<std::vector<VorlaDocument>> capturedImages;
  std::optional<DocumentTypeEnum> documentType;
  std::optional<DocumentSideEnum> documentSide;
  std::shared_ptr<platform::ViewController> baseVC;
  std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
  std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
  std::optional<ConfigureDocumentsEditPage> configureEditPage;
  std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;

  // Outlets, connected when the view loads; none once their view has gone.
  std::shared_ptr<platform::ImageView> imageView() const { return imageView_.lock(); }
  std::shared_ptr<platform::Button> backEdit() const { return backEdit_.lock(); }
  std::shared_ptr<platform::Button> confirmButton() const { return confirmButton_.lock(); }
  std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_.lock(); }
  std::shared_ptr<platform::Button> enhnceButton() const { return enhnceButton_.lock(); }
  std::shared_ptr<platform::Button> rotateButton() const { return rotateButton_.lock(); }
  // Connecting the rotate button hides it: it shows only when the appearance asks for it.
  void setRotateButton(const std::shared_ptr<platform::Button>& button);

  // Button actions.
  void backAction();
  void confirmImageAction();
  void ennhanceButtonAction() {}
  void rotateButtonAction();

  void loadView() override;
  void viewDidLoad() override;

 private:
  void applyPreviewPageConfiguration();
  void startBackSide(std::shared_ptr<class NewCameraViewController> cameraPage);
  void fitBarButtons();

  static constexpr size_t kBarButtonCount = 4;
  // Back, enhance, rotate, confirm: sized to their contents once the appearance is applied.
  std::array<std::shared_ptr<platform::LayoutConstraint>, kBarButtonCount> barButtonWidths_;
  std::array<std::shared_ptr<platform::LayoutConstraint>, kBarButtonCount> barButtonCentres_;

  std::weak_ptr<platform::ImageView> imageView_;
  std::weak_ptr<platform::Button> backEdit_;
  std::weak_ptr<platform::Button> confirmButton_;
  std::weak_ptr<platform::Label> titleLabel_;
  std::weak_ptr<platform::Button> enhnceButton_;
  std::weak_ptr<platform::Button> rotateButton_;
};

}  // namespace vorla
