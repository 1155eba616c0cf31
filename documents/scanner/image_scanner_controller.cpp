/*
 * Implements the scanner's navigation container. make builds the root scanner screen and, when
 * given a photo, at once runs rectangle detection and replaces the stack with an edit screen. The
 * optional detector is shared with each scanner screen made here and with startWithImage; without
 * it, the standard detector is used. Screens reach the host through reportFrom, which finds their
 * enclosing controller, or through the ScannerScreenContainer callbacks. The black flash view is
 * laid over the content when the view loads.
 */
#include "documents/scanner/image_scanner_controller.h"

#include "documents/scanner/edit_scan_view_controller.h"
#include "documents/scanner/rectangle_detection.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/layout_constraint.h"

namespace vorla {

std::shared_ptr<ImageScannerController> ImageScannerController::make(
    std::optional<platform::Image> image, std::weak_ptr<ImageScannerControllerDelegate> delegate,
    std::shared_ptr<const platform::RectangleDetector> detector) {
  auto root = std::make_shared<ScannerViewController>();
  // Without a detector the screen keeps its own default one.
  if (detector) root->setRectangleDetector(detector);
  // Token is private, so only make can construct the controller; the controller is therefore owned
  // by a shared_ptr before startWithImage calls shared_from_this.
  auto controller = std::make_shared<ImageScannerController>(Token{}, std::move(root), std::move(detector));
  controller->imageScannerDelegate = std::move(delegate);
  // Runs once the controller is owned, so the detection's completion can hold it weakly.
  if (image) controller->startWithImage(*image, false);
  return controller;
}

ImageScannerController::ImageScannerController(Token, std::shared_ptr<ScannerViewController> root,
                                               std::shared_ptr<const platform::RectangleDetector> detector)
    : NavigationController(std::move(root)),
      blackFlashView_(std::make_shared<platform::View>()),
      detector_(std::move(detector)) {
  blackFlashView_->setBackgroundColor(kBlackFlashColor);
  blackFlashView_->setHidden(true);
  blackFlashView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  navigationBar()->setTintColor(platform::Color::label());
  navigationBar()->setTranslucent(false);
}

ImageScannerController::~ImageScannerController() = default;

std::shared_ptr<ScannerViewController> ImageScannerController::makeScannerScreen() const {
  auto screen = std::make_shared<ScannerViewController>();
  if (detector_) screen->setRectangleDetector(detector_);
  return screen;
}

void ImageScannerController::viewDidLoad() {
  NavigationController::viewDidLoad();
  // Added when the view loads rather than at construction, so that making the controller does not
  // load its screens (and start a camera that a supplied photo would make useless).
  const auto root = view();
  root->addSubview(blackFlashView_);
  platform::LayoutConstraint::activate({
      blackFlashView_->topAnchor().constraintEqualTo(root->topAnchor()),
      blackFlashView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
      root->bottomAnchor().constraintEqualTo(blackFlashView_->bottomAnchor()),
      root->trailingAnchor().constraintEqualTo(blackFlashView_->trailingAnchor()),
  });
}

uint32_t ImageScannerController::supportedInterfaceOrientations() const {
  return platform::kInterfaceOrientationMaskPortrait;
}

void ImageScannerController::startWithImage(const platform::Image& image, bool animated) {
  // An image without pixels cannot be searched: nothing changes and nothing is reported.
  if (image.empty()) return;
  // A weak reference means a pending detection does not keep a dismissed controller alive.
  std::weak_ptr<ImageScannerController> weak =
      std::static_pointer_cast<ImageScannerController>(shared_from_this());
  auto showEditScreen = [weak, image, animated](std::optional<Quadrilateral> quad) {
    auto self = weak.lock();
    if (!self) return;
    // The edit screen becomes the whole stack, replacing the scanner screen.
    self->setViewControllers({std::make_shared<EditScanViewController>(image, quad, false)}, animated);
  };
  const double scale = image.scale();
  // The scale turns points into pixels; for example, a 1000-point-high image at scale 3 is 3000
  // pixels high.
  const double uprightPixelHeight = image.size().height * scale;
  const auto& detector = detector_ ? *detector_ : platform::RectangleDetector::standard();
  const bool performed = detectRectangle(
      image, exifOrientation(image.orientation()),
      [&](const std::optional<Quadrilateral>& found) {
        std::optional<Quadrilateral> quad;
        // For example, pixel (300, 2500) in a 3000-pixel-high picture at scale 3 flips to (300,
        // 500) and scales to (100, about 166.7) points.
        if (found) {
          // Pixels of the upright picture, y up -> points of the image as shown, y down.
          quad = found->flippedVertically(uprightPixelHeight)
                     .transformed(platform::AffineTransform::scale(1 / scale, 1 / scale));
        }
        showEditScreen(quad);
      },
      detector);
  // When detection could not be run at all, the edit screen still opens, with the default outline.
  if (!performed) showEditScreen(std::nullopt);
}

void ImageScannerController::useImage(const platform::Image& image) {
  // Ignored while an edit or review screen is on top, so an image arriving late cannot restart an
  // edit in progress.
  if (!std::dynamic_pointer_cast<ScannerViewController>(topViewController())) return;
  startWithImage(image, true);
}

void ImageScannerController::resetScanner() {
  // The fresh screen gets the same detector as the root screen.
  setViewControllers({makeScannerScreen()}, true);
}

void ImageScannerController::reportToDelegate(
    const std::function<void(ImageScannerControllerDelegate&, ImageScannerController&)>& report) {
  if (auto delegate = imageScannerDelegate.lock()) report(*delegate, *this);
}

void ImageScannerController::reportFrom(
    const platform::ViewController& screen,
    const std::function<void(ImageScannerControllerDelegate&, ImageScannerController&)>& report) {
  // The cast yields null when the screen's navigation controller is not a scanner controller, and
  // then nothing is reported.
  const auto scanner = std::dynamic_pointer_cast<ImageScannerController>(screen.navigationController());
  if (scanner) scanner->reportToDelegate(report);
}

void ImageScannerController::scannerScreenDidCancel() {
  reportToDelegate([](ImageScannerControllerDelegate& delegate, ImageScannerController& scanner) {
    delegate.imageScannerControllerDidCancel(scanner);
  });
}

void ImageScannerController::scannerScreenDidFail(const ScannerError& error) {
  // The callback runs inside reportToDelegate before this method returns, while `error` is still
  // alive.
  reportToDelegate([&error](ImageScannerControllerDelegate& delegate, ImageScannerController& scanner) {
    delegate.imageScannerController(scanner, error);
  });
}

void ImageScannerController::showBlackFlash() {
  const auto root = view();
  // Brought to the front because views added later, such as pushed screens, would otherwise cover
  // it.
  root->bringSubviewToFront(blackFlashView_);
  blackFlashView_->setHidden(false);
  // The strong capture keeps the controller alive until the view is hidden. Overlapping flashes
  // share one view, so the first timer to fire hides it.
  auto self = std::static_pointer_cast<ImageScannerController>(shared_from_this());
  platform::DispatchQueue::main().asyncAfter(kBlackFlashSeconds,
                                             [self] { self->blackFlashView_->setHidden(true); });
}

}  // namespace vorla
