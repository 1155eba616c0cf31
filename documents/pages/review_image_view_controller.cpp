#include "documents/pages/review_image_view_controller.h"

#include <algorithm>

#include "documents/pages/capture_page_removal.h"
#include "documents/pages/document_scenes.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/page_styling.h"
#include "documents/pages/review_confirmation.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/bundle.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "service/vorla_utilities.h"

namespace vorla {

using platform::Button;
using platform::Color;
using platform::LayoutConstraint;

namespace {

constexpr double kBarHeightPoints = 96;
constexpr double kButtonWidthPoints = 88;
constexpr double kButtonHeightPoints = 56;
constexpr double kTitleHeightPoints = 56;
constexpr double kButtonTopPoints = 12;
// Room around a host's title and image, and between the outer buttons and the screen's edges.
constexpr double kButtonPaddingPoints = 12;
constexpr double kBarMarginPoints = 8;
constexpr double kBarSlots[] = {0.125, 0.375, 0.625, 0.875};
// The review page, the crop page under it and the camera page under that.
constexpr int kCapturePageCount = 3;

std::shared_ptr<Button> makeBarButton(const char* symbol) {
  auto button = std::make_shared<Button>(Button::ButtonType::system);
  button->setImage(platform::systemImage(symbol), platform::kControlStateNormal);
  button->setTintColor(Color::white());
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  return button;
}

}  // namespace

void ReviewImageViewController::setRotateButton(const std::shared_ptr<Button>& button) {
  rotateButton_ = button;
  if (button) button->setHidden(true);
}

void ReviewImageViewController::loadView() {
  auto view = std::make_shared<platform::View>(platform::Screen::main().bounds());
  view->setBackgroundColor(Color::black());

  auto imageView = std::make_shared<platform::ImageView>();
  imageView->setContentMode(platform::ContentMode::scaleAspectFit);
  imageView->setBackgroundColor(Color::black());
  imageView->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto titleLabel = std::make_shared<platform::Label>();
  titleLabel->setTextColor(Color::white());
  titleLabel->setTextAlignment(platform::TextAlignment::center);
  titleLabel->setText("Review");
  titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto bar = std::make_shared<platform::View>();
  bar->setBackgroundColor(Color::black().withAlphaComponent(0.8));
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto backEdit = makeBarButton("xmark");
  auto rotateButton = makeBarButton("rotate.right");
  auto enhnceButton = makeBarButton("wand.and.rays.inverse");
  auto confirmButton = makeBarButton("checkmark");

  view->addSubview(imageView);
  view->addSubview(titleLabel);
  view->addSubview(bar);
  for (const auto& button : {backEdit, enhnceButton, rotateButton, confirmButton}) bar->addSubview(button);

  std::vector<std::shared_ptr<LayoutConstraint>> constraints = {
      titleLabel->topAnchor().constraintEqualTo(view->safeAreaLayoutGuide().topAnchor()),
      titleLabel->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 16),
      titleLabel->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -16),
      titleLabel->heightAnchor().constraintEqualToConstant(kTitleHeightPoints),
      // Every view is placed against the page's view, never against a sibling.
      imageView->topAnchor().constraintEqualTo(view->safeAreaLayoutGuide().topAnchor(), kTitleHeightPoints),
      imageView->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      imageView->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      imageView->bottomAnchor().constraintEqualTo(view->bottomAnchor(), -kBarHeightPoints),
      bar->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      bar->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      bar->bottomAnchor().constraintEqualTo(view->bottomAnchor()),
      bar->heightAnchor().constraintEqualToConstant(kBarHeightPoints),
  };
  // Back on the left, confirm on the right, rotate and enhance between them.
  const std::shared_ptr<Button> order[] = {backEdit, enhnceButton, rotateButton, confirmButton};
  const double width = view->bounds().width();
  for (size_t i = 0; i < kBarButtonCount; ++i) {
    barButtonCentres_[i] =
        order[i]->centerXAnchor().constraintEqualTo(bar->leadingAnchor(), width * kBarSlots[i]);
    barButtonWidths_[i] = order[i]->widthAnchor().constraintEqualToConstant(kButtonWidthPoints);
    constraints.push_back(barButtonCentres_[i]);
    constraints.push_back(barButtonWidths_[i]);
    constraints.push_back(order[i]->topAnchor().constraintEqualTo(bar->topAnchor(), kButtonTopPoints));
    constraints.push_back(order[i]->heightAnchor().constraintEqualToConstant(kButtonHeightPoints));
  }
  LayoutConstraint::activate(constraints);

  auto self = std::static_pointer_cast<ReviewImageViewController>(shared_from_this());
  backEdit->addTarget(self, &ReviewImageViewController::backAction, platform::kControlEventTouchUpInside);
  confirmButton->addTarget(self, &ReviewImageViewController::confirmImageAction,
                           platform::kControlEventTouchUpInside);
  enhnceButton->addTarget(self, &ReviewImageViewController::ennhanceButtonAction,
                          platform::kControlEventTouchUpInside);
  rotateButton->addTarget(self, &ReviewImageViewController::rotateButtonAction,
                          platform::kControlEventTouchUpInside);

  imageView_ = imageView;
  backEdit_ = backEdit;
  confirmButton_ = confirmButton;
  titleLabel_ = titleLabel;
  enhnceButton_ = enhnceButton;
  setRotateButton(rotateButton);
  setView(view);
}

void ReviewImageViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  if (!originalImage || !croppedImage) return;
  if (auto imageView = this->imageView()) imageView->setImage(croppedImage);
  if (auto enhance = enhnceButton()) enhance->setHidden(true);
  applyPreviewPageConfiguration();
}

void ReviewImageViewController::applyPreviewPageConfiguration() {
  const auto& record = configuarePreviewPage;
  using R = ConfigureDocumentsPreviewPage;
  using pages::field;
  view()->setBackgroundColor(field(record, &R::previewPageBackgroundColor));
  if (auto label = titleLabel()) {
    label->setText(field(record, &R::reviewLabelTitle));
    label->setTextColor(record ? std::optional<Color>(record->reviewLabelColor) : std::nullopt);
    label->setNumberOfLines(static_cast<int>(field(record, &R::reviewLabelNumberOfLine).value_or(0)));
    label->setHidden(field(record, &R::reviewLabelIsHidden).value_or(false));
  }
  if (auto button = backEdit()) {
    pages::applyButtonAppearance(
        *button,
        {field(record, &R::editScanButtonImage), field(record, &R::editScanButtonTitle),
         field(record, &R::editScanButtonIsHidden), field(record, &R::editScanButtonColor),
         field(record, &R::editButtonFontColor), field(record, &R::editScanButtonImageTintColor)},
        pages::ImageRule::onlyWhenGiven);
  }
  if (auto button = confirmButton()) {
    pages::applyButtonAppearance(
        *button,
        {field(record, &R::confirmButtonImage), field(record, &R::confirmButtonTitle),
         field(record, &R::confirmButtonIsHidden), field(record, &R::confirmScanButtonColor),
         field(record, &R::confirmButtonFontColor), field(record, &R::confirmScanButtonImageTintColor)},
        pages::ImageRule::onlyWhenGiven);
  }
  if (auto button = rotateButton()) {
    pages::applyButtonAppearance(
        *button,
        {field(record, &R::rotateButtonImage), field(record, &R::rotateButtonTitle),
         // The rotate button is the one control that stays hidden unless asked for.
         field(record, &R::rotateButtonIsHidden).value_or(true), field(record, &R::rotateScanButtonColor),
         field(record, &R::rotateButtonFontColor), field(record, &R::rotateScanButtonImageTintColor)},
        pages::ImageRule::onlyWhenGiven);
  }
  fitBarButtons();
}

void ReviewImageViewController::fitBarButtons() {
  const std::shared_ptr<Button> order[] = {backEdit(), enhnceButton(), rotateButton(), confirmButton()};
  const double barWidth = view()->bounds().width();
  for (size_t i = 0; i < kBarButtonCount; ++i) {
    if (!order[i] || !barButtonWidths_[i] || !barButtonCentres_[i]) continue;
    // A host's title is shown whole: the button grows around it, and an outer button moves in rather
    // than past the screen's edge.
    const double fitted = order[i]->intrinsicContentSize().width + 2 * kButtonPaddingPoints;
    const double width = std::min(std::max(kButtonWidthPoints, fitted), barWidth - 2 * kBarMarginPoints);
    const double centre = std::clamp(barWidth * kBarSlots[i], kBarMarginPoints + width / 2,
                                     barWidth - kBarMarginPoints - width / 2);
    barButtonWidths_[i]->setConstant(width);
    barButtonCentres_[i]->setConstant(centre);
  }
  view()->setNeedsLayout();
}

void ReviewImageViewController::rotateButtonAction() {
  auto imageView = this->imageView();
  if (!croppedImage) {
    if (imageView) imageView->setImage(std::nullopt);
    return;
  }
  // A turn that fails leaves the page as it was rather than losing it.
  std::optional<platform::Image> turned = rotate(*croppedImage, kQuarterTurnRadians);
  if (!turned) return;
  croppedImage = turned;
  if (imageView) imageView->setImage(croppedImage);
}

void ReviewImageViewController::backAction() {
  dismiss(true);
}

void ReviewImageViewController::confirmImageAction() {
  std::optional<ReviewConfirmation> confirmation =
      confirmReviewedPage(croppedImage, capturedImages, documentType, documentSide);
  if (!confirmation) return;
  platform::NotificationFeedbackGenerator().notificationOccurred(
      platform::NotificationFeedbackGenerator::FeedbackType::success);

  if (confirmation->path == ReviewPath::backSide) {
    auto cameraPage =
        Storyboard(kVorlaStoryboardName).instantiate<NewCameraViewController>(kNewCameraSceneIdentifier);
    // The front joins the list only once the back's page exists, so a Confirm tried again does not add
    // it twice.
    if (!cameraPage) return;
    capturedImages = confirmation->capturedImages;
    startBackSide(std::move(cameraPage));
    return;
  }
  capturedImages = confirmation->capturedImages;
  if (!capturedImages) return;
  if (delegate) delegate->didFinishCapturing(*capturedImages);
}

void ReviewImageViewController::startBackSide(std::shared_ptr<NewCameraViewController> cameraPage) {
  // The side turns to back only now that the back's page exists, so a failed scene leaves the front
  // to be confirmed again rather than stored as a back.
  documentSide = DocumentSideEnum::back;
  cameraPage->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  cameraPage->documentType = documentType;
  cameraPage->documentSide = DocumentSideEnum::back;
  cameraPage->capturedImages = capturedImages;
  cameraPage->configureScanDocumetsViews = configureScanDocumetsViews;
  cameraPage->configureCameraPage = configureCameraPage;
  cameraPage->configureEditPage = configureEditPage;
  cameraPage->configuarePreviewPage = configuarePreviewPage;
  // The documents feature that finishes the capture also hears of a close on the back side; without it
  // the host would wait for a result that never comes.
  cameraPage->delegate = std::dynamic_pointer_cast<CameraStepOneDelegate>(delegate);

  // Review, crop and camera pages go one by one, then the back's camera page comes in. The pending steps
  // hold the new page until it is shown.
  removeCapturePages(capturePagesFrom(shared_from_this(), kCapturePageCount), kBackSideStepSeconds,
                     [cameraPage] {
                       if (auto host = topRootViewController()) host->present(cameraPage, true);
                     });
}

}  // namespace vorla
