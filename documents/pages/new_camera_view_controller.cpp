/*
 * The document camera page. A full-screen area hosts a CameraScannerViewController, with close and
 * flash buttons at the top, a hint label below them, and a directions label above a capture button
 * at the bottom. viewDidLoad embeds the scanner, then styles the page from the scan-documents
 * record, which also fills the camera, edit and preview records passed on to later pages. The
 * scanner reports through captureImageSuccess and captureImageFailWithError. A photo opens the
 * crop page at once when the page is on screen, waits in pendingPhoto_ while the page appears and
 * is used in viewDidAppear, and is dropped otherwise.
 */
#include "documents/pages/new_camera_view_controller.h"

#include <utility>

#include "documents/pages/camera_page_directions.h"
#include "documents/pages/document_scenes.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/page_styling.h"
#include "platform/console/console.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/bundle.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "service/vorla_utilities.h"

namespace vorla {

using pages::field;
using platform::Button;
using platform::Color;
using platform::LayoutConstraint;
using R = ConfigureDocumentsCameraPage;

namespace {

// The capture button's side, also used to lift the directions label clear of the button.
constexpr double kCaptureButtonSizePoints = 72;
// The close and flash buttons' side, also used to place the top label below them.
constexpr double kSideButtonSizePoints = 48;

std::shared_ptr<Button> makeButton() {
  auto button = std::make_shared<Button>(Button::ButtonType::custom);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  return button;
}

// All labels start white, centred and in the regular system font; the directions label later gets
// a bold font.
std::shared_ptr<platform::Label> makeLabel(double fontSize) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(platform::Font::systemFont(fontSize));
  label->setTextColor(Color::white());
  label->setTextAlignment(platform::TextAlignment::center);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  return label;
}

// A button group of the record takes effect only when it gives the button's image.
bool applyGroup(Button& button, const pages::ButtonAppearance& appearance) {
  // Without an image, the group's title, colours and hidden flag are ignored too. The false result
  // lets the caller fall back on a default image.
  if (!appearance.image) return false;
  pages::applyButtonAppearance(button, appearance, pages::ImageRule::applyAbsent);
  return true;
}

// The host application's own image of that name, drawn in its own colours.
void setDefaultImage(Button& button, const char* name) {
  // When the host has no image of that name, none is passed on to the button.
  std::optional<platform::Image> image = platform::imageNamed(name);
  // Original rendering keeps the image's own colours instead of the button's tint.
  if (image) image = image->withRenderingMode(platform::ImageRenderingMode::alwaysOriginal);
  button.setImage(image, platform::kControlStateNormal);
}

}  // namespace

void NewCameraViewController::loadView() {
  auto view = std::make_shared<platform::View>(platform::Screen::main().bounds());
  view->setBackgroundColor(Color::black());

  // The scanner takes the camera area's bounds when it is embedded, before any layout pass: the area
  // has its full-screen frame from the start.
  auto cameraView = std::make_shared<platform::View>(view->bounds());
  // The constraints below pin the area to all four edges, so it keeps the full-screen frame it
  // starts with.
  cameraView->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto topLabel = makeLabel(15);
  auto directionsLabel = makeLabel(kDirectionsFontSizePoints);
  auto captureButton = makeButton();
  auto closeButton = makeButton();
  auto flashButton = makeButton();
  // The flash button's built-in image. The record replaces it only when it gives a flash image.
  flashButton->setImage(platform::systemImage("bolt.fill"), platform::kControlStateNormal);
  flashButton->setTintColor(Color::white());

  // The order of addition is the stacking order: the camera area goes at the back, under every
  // control.
  for (const auto& subview : std::initializer_list<std::shared_ptr<platform::View>>{
           cameraView, topLabel, directionsLabel, captureButton, closeButton, flashButton}) {
    view->addSubview(subview);
  }
  const auto safeArea = view->safeAreaLayoutGuide();
  // Worked spacing: the top label starts 16 + 48 = 64 points below the safe area's top. The
  // directions label ends 40 + 72 = 112 points above its bottom. The capture button spans 96 to 24
  // points above it, leaving a 16-point gap.
  LayoutConstraint::activate({
      cameraView->topAnchor().constraintEqualTo(view->topAnchor()),
      cameraView->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      cameraView->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      cameraView->bottomAnchor().constraintEqualTo(view->bottomAnchor()),
      closeButton->topAnchor().constraintEqualTo(safeArea.topAnchor(), 8),
      closeButton->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 16),
      closeButton->widthAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      closeButton->heightAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      flashButton->topAnchor().constraintEqualTo(safeArea.topAnchor(), 8),
      flashButton->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -16),
      flashButton->widthAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      flashButton->heightAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      // Every view is placed against the page's view, never against a sibling.
      topLabel->topAnchor().constraintEqualTo(safeArea.topAnchor(), 16 + kSideButtonSizePoints),
      topLabel->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 24),
      topLabel->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -24),
      topLabel->heightAnchor().constraintEqualToConstant(64),
      captureButton->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
      captureButton->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(), -24),
      captureButton->widthAnchor().constraintEqualToConstant(kCaptureButtonSizePoints),
      captureButton->heightAnchor().constraintEqualToConstant(kCaptureButtonSizePoints),
      directionsLabel->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(),
                                                        -40 - kCaptureButtonSizePoints),
      directionsLabel->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 24),
      directionsLabel->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -24),
      directionsLabel->heightAnchor().constraintEqualToConstant(44),
  });

  // shared_from_this needs this page to be owned by a shared_ptr already.
  auto self = std::static_pointer_cast<NewCameraViewController>(shared_from_this());
  captureButton->addTarget(self, &NewCameraViewController::captureTapped,
                           platform::kControlEventTouchUpInside);
  closeButton->addTarget(self, &NewCameraViewController::closeButtonAction,
                         platform::kControlEventTouchUpInside);
  flashButton->addTarget(self, &NewCameraViewController::flashTapped, platform::kControlEventTouchUpInside);

  // Kept for the accessors used by the configuration and the button actions.
  cameraView_ = cameraView;
  captureButton_ = captureButton;
  closeButton_ = closeButton;
  flashButton_ = flashButton;
  directionsLabel_ = directionsLabel;
  topLabel_ = topLabel;
  setView(view);
}

void NewCameraViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The scanner is embedded before styling, and the camera area is set black last. So the area
  // ends up black whatever colour the record gives it, while the root view keeps the record's
  // colour.
  setUpScannerView();
  applyCameraPageConfiguration();
  if (auto cameraView = this->cameraView()) cameraView->setBackgroundColor(Color::black());
}

void NewCameraViewController::setUpScannerView() {
  auto cameraView = this->cameraView();
  if (!cameraView) return;
  // A new scanner is made each time the view loads; any earlier one is replaced.
  controller = std::make_shared<CameraScannerViewController>();
  controller->view()->setFrame(cameraView->bounds());
  cameraView->addSubview(controller->view());
  addChild(controller);  // tells the scanner it will move here
  controller->didMove(this);
  controller->setDelegate(std::static_pointer_cast<NewCameraViewController>(shared_from_this()));
}

void NewCameraViewController::applyCameraPageConfiguration() {
  // All three records come from configureScanDocumetsViews. Without it, they are cleared, so
  // records set directly on this page are lost.
  if (configureScanDocumetsViews) {
    configureCameraPage = configureScanDocumetsViews->ConfigureDocumentsCameraPage;
    configureEditPage = configureScanDocumetsViews->ConfigureDocumentsEditPage;
    configuarePreviewPage = configureScanDocumetsViews->ConfigureDocumentsPreviewPage;
  } else {
    configureCameraPage.reset();
    configureEditPage.reset();
    configuarePreviewPage.reset();
  }
  const auto& record = configureCameraPage;

  view()->setBackgroundColor(field(record, &R::cameraViewBackgroundColor));
  if (auto cameraView = this->cameraView())
    cameraView->setBackgroundColor(field(record, &R::cameraViewBackgroundColor));

  if (auto label = topLabel()) {
    label->setTextColor(field(record, &R::topHintCameraLabelColor));
    label->setText(field(record, &R::topHintCameraLabelTitle));
    // A missing line count gives 0.
    label->setNumberOfLines(static_cast<int>(field(record, &R::topHintCameraLabelNumberOfLines).value_or(0)));
    label->setHidden(field(record, &R::topHintCameraIsHidden).value_or(false));
  }

  if (auto label = directionsLabel()) {
    // When no style applies, the label keeps the title and colour it had before.
    if (std::optional<DirectionStyle> style = directionStyle(record, documentType, documentSide)) {
      directionTitle = style->title;
      label->setTextColor(style->textColor);
      label->setHidden(style->isHidden);
    }
    // With no title, the label shows empty text.
    label->setText(directionTitle.value_or(""));
    label->setNumberOfLines(static_cast<int>(field(record, &R::documentTypeLabelNumberOfLines).value_or(0)));
    label->setFont(platform::Font::boldSystemFont(kDirectionsFontSizePoints));
  }

  if (auto button = captureButton()) {
    if (!applyGroup(*button, {field(record, &R::captureButtonImage), field(record, &R::captureButtonTitle),
                              field(record, &R::captureButtonIsHidden), field(record, &R::captureButtonColor),
                              field(record, &R::captureButtonFontColor),
                              field(record, &R::captureButtonImageTintColor)})) {
      // The host application's image is used when the record gives no capture image.
      setDefaultImage(*button, "cameraCapture");
    }
  }
  if (auto button = closeButton()) {
    if (!applyGroup(*button, {field(record, &R::closeButtonImage), field(record, &R::closeButtonTitle),
                              field(record, &R::closeButtonIsHidden), field(record, &R::closeButtonColor),
                              field(record, &R::closeButtonFontColor),
                              field(record, &R::closeButtonImageTintColor)})) {
      setDefaultImage(*button, "closeButton");
    }
  }
  // The flash button has no fallback and keeps its built-in bolt image.
  if (auto button = flashButton()) {
    applyGroup(*button,
               {field(record, &R::flashButtonImage), field(record, &R::flashButtonTitle),
                field(record, &R::flashButtonIsHidden), field(record, &R::flashButtonColor),
                field(record, &R::flashButtonFontColor), field(record, &R::flashButtonImageTintColor)});
  }
}

void NewCameraViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // A fixed title for this type and side overrides the one chosen from the record, each time the
  // page appears.
  if (std::optional<std::string> fixed = fixedDirectionTitle(documentType, documentSide)) {
    directionTitle = platform::localizedString(*fixed);
  }
  if (auto label = directionsLabel()) label->setText(directionTitle.value_or(""));
  if (pendingPhoto_) {
    // The pending photo is cleared before use, so it opens the crop page once only.
    const PendingPhoto photo = std::move(*std::exchange(pendingPhoto_, std::nullopt));
    openCropPage(photo.image, photo.quad);
  }
}

void NewCameraViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // The page goes before it has fully appeared: the photo goes with it, and the scanner starts
  // afresh when the page comes back.
  pendingPhoto_.reset();
  // Leaving the page sets the device orientation state back to portrait.
  platform::DeviceOrientationState::set(platform::DeviceOrientation::portrait);
}

void NewCameraViewController::flashTapped() {
  if (controller) controller->toggleFlash();
}

void NewCameraViewController::captureTapped() {
  // Disabled against a second capture. The timer below enables it again, whatever the capture's
  // outcome.
  if (auto button = captureButton()) button->setEnabled(false);
  if (controller) controller->capture();
  auto self = std::static_pointer_cast<NewCameraViewController>(shared_from_this());
  // The closure holds the page strongly, so the page lives until the timer fires.
  platform::DispatchQueue::main().asyncAfter(kCaptureButtonPauseSeconds, [self] {
    if (auto button = self->captureButton()) button->setEnabled(true);
  });
}

void NewCameraViewController::closeButtonAction() {
  // The delegate is told before the page is dismissed.
  if (delegate) delegate->didCloseCamera();
  dismiss(true);
}

void NewCameraViewController::captureImageFailWithError(const ScannerError& error) {
  // The page stays as it is; the capture button comes back through its timer.
  platform::Console::print(error.localizedDescription());
}

void NewCameraViewController::captureImageSuccess(const platform::Image& image,
                                                  const std::optional<Quadrilateral>& quad) {
  // Every appearance state is handled, so each photo is opened, kept for later or dropped.
  switch (appearanceState()) {
    case platform::AppearanceState::appeared:
      openCropPage(image, quad);
      return;
    case platform::AppearanceState::appearing:
      // Taken while the page slides in (the scanner has stopped for it): used once the page is on screen.
      pendingPhoto_ = PendingPhoto{image, quad};
      return;
    case platform::AppearanceState::disappearing:
    case platform::AppearanceState::disappeared:
      // After the page was closed, or while another page covers it: opens nothing. The scanner starts
      // again when the page comes back on screen.
      return;
  }
}

void NewCameraViewController::dropPhoto() {
  // The photo will not be used, so the scanner resumes scanning instead of staying stopped.
  if (controller) controller->resumeScanning();
}

void NewCameraViewController::openCropPage(const platform::Image& image,
                                           const std::optional<Quadrilateral>& quad) {
  auto cropPage =
      Storyboard(kVorlaStoryboardName).instantiate<EditImageUIViewController>(kNewEditImageSceneIdentifier);
  auto top = topRootViewController();
  // Without a crop page or a controller to present it, the photo is dropped and the camera keeps
  // scanning.
  if (!cropPage || !top) {
    dropPhoto();
    return;
  }
  cropPage->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  cropPage->captureImage = image;
  // This may be none; the edit screen then uses its default outline.
  cropPage->quad = quad;
  cropPage->documentSide = documentSide;
  cropPage->documentType = documentType;
  cropPage->capturedImages = capturedImages;
  cropPage->baseVC = baseVC;
  cropPage->configureScanDocumetsViews = configureScanDocumetsViews;
  cropPage->configureCameraPage = configureCameraPage;
  cropPage->configureEditPage = configureEditPage;
  cropPage->configuarePreviewPage = configuarePreviewPage;
  // The crop page is presented full screen over the top root controller, which need not be this
  // page.
  top->present(cropPage, true);
}

}  // namespace vorla
