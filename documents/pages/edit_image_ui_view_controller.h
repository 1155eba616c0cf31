#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "documents/pages/document_appearance.h"
#include "documents/pages/edit_image_view_controller.h"
#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"
#include "records/enums.h"
#include "records/vorla_document.h"

namespace vorla {

// The crop page of a document capture (scene "NewEditImageView"): the photo with its outline to adjust,
// Back and Crop. Crop opens the review page with the cropped page. The camera page fills the fields below
// before presenting it; it needs `captureImage`. Main thread.
class EditImageUIViewController : public platform::ViewController, public EditImageViewDelegate {
 public:
  // The outline's colour when the appearance gives none.
  static constexpr platform::Color kOutlineColor =
      platform::Color::rgba(69.0 / 255, 194.0 / 255, 177.0 / 255, 1);

  std::optional<platform::Image> captureImage;
  std::optional<Quadrilateral> quad;
  std::shared_ptr<EditImageViewController> controller;
  std::optional<DocumentTypeEnum> documentType;
  std::optional<DocumentSideEnum> documentSide;
  std::optional<std::vector<VorlaDocument>> capturedImages;
  std::shared_ptr<platform::ViewController> baseVC;
  std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
  std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
  std::optional<ConfigureDocumentsEditPage> configureEditPage;
  std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;

  // Outlets, connected when the view loads; none once their view has gone.
  std::shared_ptr<platform::View> editImageView() const { return editImageView_.lock(); }
  std::shared_ptr<platform::Button> backButton() const { return backButton_.lock(); }
  std::shared_ptr<platform::Button> cropButton() const { return cropButton_.lock(); }

  // Button actions.
  void backAction();
  void cropTapped();

  void cropped(const platform::Image& image) override;

  void loadView() override;
  void viewDidLoad() override;

 private:
  void applyEditPageConfiguration();

  std::weak_ptr<platform::View> editImageView_;
  std::weak_ptr<platform::Button> backButton_;
  std::weak_ptr<platform::Button> cropButton_;
};

}  // namespace vorla
