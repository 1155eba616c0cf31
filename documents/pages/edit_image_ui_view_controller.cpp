/*
 * The crop page. It builds a black full-screen view with an edit area above a 96-point bar holding
 * Back and Crop. When a photo is given, it embeds an EditImageViewController in that area and
 * styles the page from the edit-page record. Crop asks the embedded controller to crop. The page,
 * registered as its delegate, then receives cropped() and presents the review page with the
 * cropped image and the fields passed on from the camera page. The fields must be set before the
 * view loads, because viewDidLoad reads captureImage, quad and configureEditPage.
 */
#include "documents/pages/edit_image_ui_view_controller.h"

#include "documents/pages/document_scenes.h"
#include "documents/pages/page_styling.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/vorla_documents.h"
#include "platform/ui/bundle.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "service/vorla.h"
#include "service/vorla_utilities.h"

namespace vorla {

using pages::field;
using platform::Button;
using platform::Color;
using platform::LayoutConstraint;
using R = ConfigureDocumentsEditPage;

namespace {

// The bar's fixed height. It is also taken off the edit area's height, so the two do not overlap.
constexpr double kBarHeightPoints = 96;

std::shared_ptr<Button> makeBarButton() {
  auto button = std::make_shared<Button>(Button::ButtonType::system);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  return button;
}

}  // namespace

void EditImageUIViewController::loadView() {
  auto view = std::make_shared<platform::View>(platform::Screen::main().bounds());
  view->setBackgroundColor(Color::black());

  auto bar = std::make_shared<platform::View>();
  bar->setBackgroundColor(Color::black());
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto backButton = makeBarButton();
  backButton->setImage(platform::systemImage("xmark"), platform::kControlStateNormal);
  // Without an edit-page record, applyEditPageConfiguration replaces this title with " Back".
  backButton->setTitle("Back", platform::kControlStateNormal);
  auto cropButton = makeBarButton();
  cropButton->setImage(platform::systemImage("checkmark"), platform::kControlStateNormal);
  // The leading space separates the title from the checkmark image.
  cropButton->setTitle(" Crop", platform::kControlStateNormal);
  cropButton->setTintColor(Color::white());
  cropButton->setTitleColor(Color::white(), platform::kControlStateNormal);

  // The embedded edit screen takes this container's bounds when it is added, so the container has its
  // frame from the start rather than from a later layout pass.
  const platform::Rect bounds = view->bounds();
  // Example: on a 390 x 844 screen, the edit area is 390 x 748 at the top left, ending where the
  // bar begins.
  auto editImageView = std::make_shared<platform::View>(
      platform::Rect{0, 0, bounds.width(), bounds.height() - kBarHeightPoints});
  editImageView->setBackgroundColor(Color::black());

  view->addSubview(editImageView);
  view->addSubview(bar);
  bar->addSubview(backButton);
  bar->addSubview(cropButton);
  // The bar is pinned to the bottom. Both buttons are 120 x 48 and sit 12 points below the bar's
  // top, 16 points in from their side.
  LayoutConstraint::activate({
      bar->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      bar->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      bar->bottomAnchor().constraintEqualTo(view->bottomAnchor()),
      bar->heightAnchor().constraintEqualToConstant(kBarHeightPoints),
      backButton->leadingAnchor().constraintEqualTo(bar->leadingAnchor(), 16),
      backButton->topAnchor().constraintEqualTo(bar->topAnchor(), 12),
      backButton->widthAnchor().constraintEqualToConstant(120),
      backButton->heightAnchor().constraintEqualToConstant(48),
      cropButton->trailingAnchor().constraintEqualTo(bar->trailingAnchor(), -16),
      cropButton->topAnchor().constraintEqualTo(bar->topAnchor(), 12),
      cropButton->widthAnchor().constraintEqualToConstant(120),
      cropButton->heightAnchor().constraintEqualToConstant(48),
  });

  // shared_from_this needs this controller to be owned by a shared_ptr already, and the cast
  // assumes its dynamic type is this class.
  auto self = std::static_pointer_cast<EditImageUIViewController>(shared_from_this());
  backButton->addTarget(self, &EditImageUIViewController::backAction, platform::kControlEventTouchUpInside);
  cropButton->addTarget(self, &EditImageUIViewController::cropTapped, platform::kControlEventTouchUpInside);

  // Only weak references are kept. The view hierarchy holds the views, so the accessors return
  // none once the views have gone.
  editImageView_ = editImageView;
  backButton_ = backButton;
  cropButton_ = cropButton;
  setView(view);
}

void EditImageUIViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto container = editImageView();
  // Without a photo there is nothing to edit; the page shows its buttons only.
  if (captureImage && container) {
    // The class default colour, replaced only when the record gives an outline colour.
    std::optional<Color> outlineColor = kOutlineColor;
    if (configureEditPage && configureEditPage->outlinesCroppingColor) {
      outlineColor = configureEditPage->outlinesCroppingColor;
    }
    // Passing true sets the photo upright inside the edit screen. `quad` is passed as the camera
    // gave it, or none, which gives the default outline.
    controller = std::make_shared<EditImageViewController>(*captureImage, quad, true, outlineColor);
    // The container already has its final frame from loadView, so the edit screen starts at the
    // right size.
    controller->view()->setFrame(container->bounds());
    container->addSubview(controller->view());
    addChild(controller);  // tells the edit screen it will move here
    controller->didMove(this);
    // The edit screen keeps only a weak reference, so cropped() reaches this page only while
    // something else still owns it.
    controller->delegate = std::static_pointer_cast<EditImageUIViewController>(shared_from_this());
  }
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
  // Runs last, after the edit screen is embedded, and whether or not a photo was given.
  applyEditPageConfiguration();
}

void EditImageUIViewController::applyEditPageConfiguration() {
  auto back = backButton();
  auto crop = cropButton();
  // With no record, only Back is restyled; Crop keeps the white tint and title set in loadView.
  if (!configureEditPage) {
    if (back) {
      back->setTitle(" Back", platform::kControlStateNormal);
      back->setTintColor(Color::white());
    }
    return;
  }
  const auto& record = configureEditPage;
  // Only the root view takes the record's colour. The bar and the edit area stay black from
  // loadView.
  view()->setBackgroundColor(record->editPageBackgroundColor);
  if (back) {
    // Back and Crop get the same six appearance fields and differ only in the image rule passed.
    pages::applyButtonAppearance(
        *back,
        {record->backButtonImage, record->backButtonTitle, record->backButtonIsHidden,
         record->backButtonColor, record->backButtonFontColor, record->backButtonImageTintColor},
        pages::ImageRule::applyAbsent);
  }
  if (crop) {
    pages::applyButtonAppearance(
        *crop,
        {record->cropButtonImage, record->cropButtonTitle, record->cropButtonIsHidden,
         record->cropButtonColor, record->cropButtonFontColor, record->cropButtonImageTintColor},
        pages::ImageRule::onlyWhenGiven);
  }
}

void EditImageUIViewController::backAction() {
  // Closes this page. The photo and any outline edits are not kept.
  dismiss(true);
}

void EditImageUIViewController::cropTapped() {
  // Without a photo, no edit screen was made, so Crop does nothing.
  if (controller) controller->cropImage();
}

void EditImageUIViewController::cropped(const platform::Image& image) {
  // If the scene cannot be made, the cropped image is dropped silently.
  auto reviewPage =
      Storyboard(kVorlaStoryboardName).instantiate<ReviewImageViewController>(kReviewImageSceneIdentifier);
  if (!reviewPage) return;
  reviewPage->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  reviewPage->croppedImage = image;
  reviewPage->documentType = documentType;
  reviewPage->documentSide = documentSide;
  // The photo as captured, before the edit screen set it upright.
  reviewPage->originalImage = captureImage;
  // The camera's outline, not the one edited here.
  reviewPage->quad = quad;
  reviewPage->capturedImages = capturedImages;
  reviewPage->baseVC = baseVC;
  // The review page reports to the service's documents-check object, not to this page.
  reviewPage->delegate = Vorla::documentsCheck();
  reviewPage->configureScanDocumetsViews = configureScanDocumetsViews;
  reviewPage->configureCameraPage = configureCameraPage;
  reviewPage->configureEditPage = configureEditPage;
  reviewPage->configuarePreviewPage = configuarePreviewPage;
  // The review page is presented over the top root controller. If there is none, nothing is shown.
  if (auto top = topRootViewController()) top->present(reviewPage, true);
}

}  // namespace vorla
