/*
 * Builds the document camera page in code and connects it to its side sequence. loadView makes the
 * view tree, constrains it and keeps weak outlets. The tree holds a preview area, a full-size blur
 * overlay, a 400 by 252 point window frame, two labels and three buttons. Each layout pass refits
 * one blur effect and cuts the window out of it with an even-odd mask. viewDidLoad forces
 * landscape right, makes the page the sequence's output and prepares the camera. Each photo hops
 * to the main queue and into DocumentsCameraSides, which calls back the output methods at the end
 * of this file.
 */
#include "documents/pages/documents_camera_view_controller.h"

#include <initializer_list>

#include "platform/console/console.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/bezier_path.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bundle.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/window.h"
#include "service/vorla_utilities.h"

namespace vorla {

using platform::Button;
using platform::Color;
using platform::LayoutConstraint;

namespace {

// The clear window has the shape of an identity card (ISO/IEC 7810 ID-1).
constexpr double kWindowWidthPoints = 400;
// 400 / 252 is about 1.587, close to the 85.60 by 53.98 mm of an ID-1 card (about 1.586).
constexpr double kWindowHeightPoints = 252;
constexpr double kCaptureButtonSizePoints = 68;
constexpr double kSideButtonSizePoints = 44;
constexpr double kTopHintFontSizePoints = 15;
constexpr double kDirectionsFontSizePoints = 17;

std::string localized(const std::string& text) {
  return platform::localizedString(text);
}

std::shared_ptr<platform::Label> makeLabel(platform::Font font) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(font);
  label->setTextColor(Color::white());
  label->setTextAlignment(platform::TextAlignment::center);
  label->setNumberOfLines(0);
  // Auto-resizing masks are turned off so that only the constraints activated in loadView place
  // the label.
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  return label;
}

std::shared_ptr<Button> makeSymbolButton(const char* symbol) {
  auto button = std::make_shared<Button>(Button::ButtonType::custom);
  button->setImage(platform::systemImage(symbol), platform::kControlStateNormal);
  // The white tint colours the symbol image. The capture button later switches to a black tint on
  // a white background.
  button->setTintColor(Color::white());
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  return button;
}

}  // namespace

DocumentsCameraViewController::DocumentsCameraViewController()
    : cameraController(VorlaCameraController::make()) {}

void DocumentsCameraViewController::loadView() {
  auto view = std::make_shared<platform::View>(platform::Screen::main().bounds());
  view->setBackgroundColor(Color::black());

  auto cameraView = std::make_shared<platform::View>(view->bounds());
  cameraView->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto blurView = std::make_shared<BlurView>(view->bounds());
  blurView->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto layerView = std::make_shared<platform::ImageView>();
  layerView->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto topLabel = makeLabel(platform::Font::systemFont(kTopHintFontSizePoints));
  auto directionsLabel = makeLabel(platform::Font::boldSystemFont(kDirectionsFontSizePoints));
  auto closeButton = makeSymbolButton("xmark");
  auto torchButton = makeSymbolButton("bolt.fill");
  // The selected state shows the slashed bolt. torchButtonAction flips that state on each press,
  // so the first press shows the slash.
  torchButton->setImage(platform::systemImage("bolt.slash.fill"), platform::kControlStateSelected);
  auto captureButton = makeSymbolButton("camera.fill");
  captureButton->setBackgroundColor(Color::white());
  captureButton->setTintColor(Color::black());
  // Half of the 68-point side is 34 points, which rounds the square button into a circle.
  captureButton->layer()->setCornerRadius(kCaptureButtonSizePoints / 2);

  // The overlay and the window share the page's coordinates, so the window's frame cuts the mask.
  for (const auto& subview : std::initializer_list<std::shared_ptr<platform::View>>{
           cameraView, blurView, layerView, topLabel, directionsLabel, closeButton, torchButton,
           captureButton}) {
    // Later subviews draw above earlier ones, giving this stacking from the bottom: preview, blur,
    // window frame, then labels and buttons on top.
    view->addSubview(subview);
  }
  const auto safeArea = view->safeAreaLayoutGuide();
  // The preview and the blur fill the page, and the window is centred at a fixed 400 by 252
  // points. The labels sit 100 points in from each side, so on a 900-point-wide view they are 700
  // points wide. Side placement uses leading and trailing anchors, which follow the layout
  // direction rather than fixed left and right.
  LayoutConstraint::activate({
      cameraView->topAnchor().constraintEqualTo(view->topAnchor()),
      cameraView->bottomAnchor().constraintEqualTo(view->bottomAnchor()),
      cameraView->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      cameraView->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      blurView->topAnchor().constraintEqualTo(view->topAnchor()),
      blurView->bottomAnchor().constraintEqualTo(view->bottomAnchor()),
      blurView->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
      blurView->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
      layerView->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
      layerView->centerYAnchor().constraintEqualTo(view->centerYAnchor()),
      layerView->widthAnchor().constraintEqualToConstant(kWindowWidthPoints),
      layerView->heightAnchor().constraintEqualToConstant(kWindowHeightPoints),
      topLabel->topAnchor().constraintEqualTo(safeArea.topAnchor(), 8),
      topLabel->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 100),
      topLabel->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -100),
      topLabel->heightAnchor().constraintEqualToConstant(40),
      directionsLabel->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(), -6),
      directionsLabel->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 100),
      directionsLabel->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -100),
      directionsLabel->heightAnchor().constraintEqualToConstant(28),
      closeButton->topAnchor().constraintEqualTo(safeArea.topAnchor(), 8),
      closeButton->leadingAnchor().constraintEqualTo(safeArea.leadingAnchor(), 16),
      closeButton->widthAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      closeButton->heightAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      torchButton->bottomAnchor().constraintEqualTo(safeArea.bottomAnchor(), -8),
      torchButton->leadingAnchor().constraintEqualTo(safeArea.leadingAnchor(), 16),
      torchButton->widthAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      torchButton->heightAnchor().constraintEqualToConstant(kSideButtonSizePoints),
      captureButton->centerYAnchor().constraintEqualTo(view->centerYAnchor()),
      captureButton->trailingAnchor().constraintEqualTo(safeArea.trailingAnchor(), -20),
      captureButton->widthAnchor().constraintEqualToConstant(kCaptureButtonSizePoints),
      captureButton->heightAnchor().constraintEqualToConstant(kCaptureButtonSizePoints),
  });

  // This needs the page to be owned by a shared_ptr by the time its view loads, as in the header's
  // example.
  auto self = std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this());
  captureButton->addTarget(self, &DocumentsCameraViewController::captureButtonAction,
                           platform::kControlEventTouchUpInside);
  closeButton->addTarget(self, &DocumentsCameraViewController::closeButtonAction,
                         platform::kControlEventTouchUpInside);
  torchButton->addTarget(self, &DocumentsCameraViewController::torchButtonAction,
                         platform::kControlEventTouchUpInside);

  // The outlets are weak, so these views stay alive only through the view tree set below. Each
  // getter returns null once its view has left that tree.
  cameraView_ = cameraView;
  captureButton_ = captureButton;
  layerView_ = layerView;
  closeButton_ = closeButton;
  directionsLabel_ = directionsLabel;
  torchButton_ = torchButton;
  blurView_ = blurView;
  topLabel_ = topLabel;
  topLabel->setText(localized(kDocumentsCameraTopHint));
  setView(view);
}

void DocumentsCameraViewController::viewDidLoad() {
  // Forced before anything else so the page lays itself out in landscape from the start.
  platform::DeviceOrientationState::set(platform::DeviceOrientation::landscapeRight);
  ViewController::viewDidLoad();
  // Until this runs the sequence has no output. A photo would still be stored, and could move the
  // side to back, but nothing would be shown or reported.
  sides_->setOutput(std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this()));
  if (auto view = cameraView()) view->setBackgroundColor(Color::black());

  std::weak_ptr<DocumentsCameraViewController> weak =
      std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this());
  // The completion holds the page weakly. A page released before the camera is ready is not kept
  // alive by it, and the callback then returns at once.
  cameraController->prepare([weak](std::optional<VorlaCameraController::Error> error) {
    auto page = weak.lock();
    if (!page) return;
    // A preparation error is only printed; the delegate hears nothing of it.
    if (error) platform::Console::print(toString(*error));
    // Without a running session the camera area simply stays black.
    (void)page->cameraController->displayPreview(page->cameraView());
  });
}

void DocumentsCameraViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  view()->setSemanticContentAttribute(platform::SemanticContentAttribute::forceRightToLeft);
  auto blurView = this->blurView();
  auto layerView = this->layerView();
  // Before the view loads, or once either view has left the tree, there is nothing to blur or
  // mask.
  if (!blurView || !layerView) return;

  // One blur, kept over the overlay's bounds: adding one per layout pass would darken the overlay
  // and grow the view tree on every pass.
  std::shared_ptr<platform::VisualEffectView> effect;
  // If several effect views were present, the last one found is the one refitted.
  for (const auto& subview : blurView->subviews()) {
    if (auto candidate = std::dynamic_pointer_cast<platform::VisualEffectView>(subview)) effect = candidate;
  }
  if (effect) {
    effect->setFrame(blurView->bounds());
  } else {
    addBlurEffect(*blurView, platform::BlurEffectStyle::dark);
  }
  // An alpha of 0.9 leaves the whole overlay 10 percent transparent.
  blurView->setAlpha(kBlurAlpha);
  layerView->layer()->setCornerRadius(kWindowCornerRadiusPoints);
  layerView->layer()->setBorderColor(Color::white());
  layerView->layer()->setBorderWidth(kWindowBorderWidthPoints);

  // Even-odd over the overlay's bounds and the window's frame: the blur covers all but the window.
  auto mask = std::make_shared<platform::ShapeLayer>();
  mask->setFrame(blurView->bounds());
  mask->setFillColor(Color::black());
  mask->setFillRule(platform::FillRule::evenOdd);
  platform::BezierPath path = platform::BezierPath::rect(blurView->bounds());
  // Worked through even-odd: a point inside the window lies in both rectangles (count 2, even),
  // stays unfilled, and the mask hides the blur there. A point outside the window lies only in the
  // outer rectangle (count 1, odd), so the blur shows there.
  path.append(platform::BezierPath::rect(layerView->frame()));
  path.usesEvenOddFillRule = true;
  mask->setPath(path);
  blurView->layer()->setMask(mask);
}

void DocumentsCameraViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  sides_->appeared();
}

void DocumentsCameraViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // Gives portrait back on leaving, undoing the landscape forced in viewDidLoad.
  platform::DeviceOrientationState::set(platform::DeviceOrientation::portrait);
}

void DocumentsCameraViewController::captureButtonAction() {
  std::weak_ptr<DocumentsCameraViewController> weak =
      std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this());
  // The photo comes on the camera's callback queue; the page handles it where its views live.
  cameraController->captureImage(
      [weak](std::optional<platform::Image> image, std::optional<VorlaCameraController::Error>) {
        // The image is moved into the block, and the page is held weakly, so a photo arriving
        // after the page is gone is dropped. A capture error is ignored: a missing image reaches
        // photoTaken, which then changes nothing.
        platform::DispatchQueue::main().async([weak, image = std::move(image)] {
          if (auto page = weak.lock()) page->sides_->photoTaken(image);
        });
      });
}

void DocumentsCameraViewController::closeButtonAction() {
  // Without a delegate the press does nothing and the page stays shown.
  if (delegate) delegate->didCloseDocumentsCamera();
}

void DocumentsCameraViewController::torchButtonAction(platform::Control& sender) {
  // The selected flag only picks the icon. It flips on every press, before the torch call.
  sender.setSelected(!sender.isSelected());
  toggleTorch();
}

void DocumentsCameraViewController::setDirectionsText(const std::string& text) {
  if (auto label = directionsLabel()) label->setText(localized(text));
}

void DocumentsCameraViewController::playSuccessHaptic() {
  platform::NotificationFeedbackGenerator().notificationOccurred(
      platform::NotificationFeedbackGenerator::FeedbackType::success);
}

void DocumentsCameraViewController::stopCamera() {
  // With no session there is nothing to stop, and the call does nothing.
  if (auto session = cameraController->captureSession()) session->stopRunning();
}

void DocumentsCameraViewController::didCaptureDocuments(const std::vector<VorlaDocument>& documents) {
  // Forwards the pages unchanged; without a delegate they are dropped.
  if (delegate) delegate->didCaptureDocuments(documents);
}

}  // namespace vorla
