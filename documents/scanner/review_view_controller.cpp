/*
 * Shows the flattened scan for review and leaves every decision about which page to show, how far
 * it is turned and how the enhance button is tinted to a ReviewScan. Each button action goes
 * through review(), which attaches this controller as the output first, so ReviewScan calls back
 * into showImage and setEnhanceTint here. The toolbar is built and shown only when a
 * black-and-white variant exists. Done reads finalResults and hands them to the enclosing
 * ImageScannerController's delegate.
 */
#include "documents/scanner/review_view_controller.h"

#include "documents/scanner/image_scanner_controller.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/ui/bundle.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace vorla {

using platform::BarButtonItem;
using platform::Color;

namespace {

// Names handed to systemOrBundleImage: the symbol is used where the platform has system symbols,
// the bundle image otherwise.
constexpr const char* kEnhanceSymbol = "wand.and.rays.inverse";
constexpr const char* kEnhanceImage = "enhance";
constexpr const char* kRotateSymbol = "rotate.right";
constexpr const char* kRotateImage = "rotate";

}  // namespace

// The output is attached later by review(), because shared_from_this cannot be used while the
// object is still being constructed.
ReviewViewController::ReviewViewController(ImageScannerResults results) : review_(std::move(results)) {}

ReviewViewController::~ReviewViewController() = default;

ReviewScan& ReviewViewController::review() {
  // Attached again before each use so ReviewScan's callbacks reach this controller;
  // shared_from_this requires the controller to be owned by a shared_ptr.
  review_.setOutput(std::static_pointer_cast<ReviewViewController>(shared_from_this()));
  return review_;
}

const std::shared_ptr<platform::ImageView>& ReviewViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    // Starts on the unturned colour crop, which matches ReviewScan's initial state of angle 0 with
    // the colour variant on show.
    imageView_->setImage(review_.results().croppedScan.image);
    imageView_->setBackgroundColor(Color::black());
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return imageView_;
}

const std::shared_ptr<BarButtonItem>& ReviewViewController::enhanceButton() {
  if (!enhanceButton_) {
    enhanceButton_ = BarButtonItem::withImage(
        systemOrBundleImage(kEnhanceSymbol, kEnhanceImage, &platform::Bundle::library()),
        BarButtonItem::Style::plain);
    // The target is this controller, so a tap runs toggleEnhancedImage through review() and the
    // new page comes back through showImage.
    enhanceButton_->setTarget(std::static_pointer_cast<ReviewViewController>(shared_from_this()),
                              &ReviewViewController::toggleEnhancedImage);
    // White is the tint while the colour page shows; setEnhanceTint changes it when the variant
    // switches.
    enhanceButton_->setTintColor(Color::white());
  }
  return enhanceButton_;
}

const std::shared_ptr<BarButtonItem>& ReviewViewController::rotateButton() {
  if (!rotateButton_) {
    rotateButton_ = BarButtonItem::withImage(
        systemOrBundleImage(kRotateSymbol, kRotateImage, &platform::Bundle::library()),
        BarButtonItem::Style::plain);
    rotateButton_->setTarget(std::static_pointer_cast<ReviewViewController>(shared_from_this()),
                             &ReviewViewController::rotateImage);
    rotateButton_->setTintColor(Color::white());
  }
  return rotateButton_;
}

const std::shared_ptr<BarButtonItem>& ReviewViewController::doneButton() {
  if (!doneButton_) {
    doneButton_ = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::done);
    doneButton_->setTarget(std::static_pointer_cast<ReviewViewController>(shared_from_this()),
                           &ReviewViewController::finishScan);
    const auto navigation = navigationController();
    // Matches the navigation bar's tint; with no navigation controller no tint is set.
    doneButton_->setTintColor(navigation ? std::optional<Color>(navigation->navigationBar()->tintColor())
                                         : std::nullopt);
  }
  return doneButton_;
}

void ReviewViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Read once here; the getter and viewWillAppear use this cached value.
  enhancedImageIsAvailable_ = review_.enhancedImageIsAvailable();
  const auto root = view();
  root->addSubview(imageView());
  if (enhancedImageIsAvailable_) {
    if (const auto navigation = navigationController())
      navigation->toolbar()->setBarStyle(platform::BarStyle::blackTranslucent);
    const auto fixedSpace = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::fixedSpace);
    const auto flexibleSpace = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::flexibleSpace);
    // Fixed spaces at both ends and a flexible one between put enhance near the left edge and
    // rotate near the right.
    setToolbarItems({fixedSpace, enhanceButton(), flexibleSpace, rotateButton(), fixedSpace});
  }
  // The image view's safe area is pinned to the root's safe area, so the page stays clear of the
  // bars.
  const auto imageArea = imageView_->safeAreaLayoutGuide();
  const auto rootArea = root->safeAreaLayoutGuide();
  platform::LayoutConstraint::activate({
      imageArea.topAnchor().constraintEqualTo(rootArea.topAnchor()),
      imageArea.trailingAnchor().constraintEqualTo(rootArea.trailingAnchor()),
      imageArea.bottomAnchor().constraintEqualTo(rootArea.bottomAnchor()),
      imageArea.leadingAnchor().constraintEqualTo(rootArea.leadingAnchor()),
  });
  setTitle(platform::localizedString("korvid.review.title", {}, platform::Bundle::library(), "Review",
                                     "The review title of the ReviewController"));
  navigationItem().setRightBarButtonItem(doneButton());
}

void ReviewViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Without the black-and-white variant no toolbar items exist, so the toolbar stays hidden.
  if (!enhancedImageIsAvailable_) return;
  if (const auto navigation = navigationController()) navigation->setToolbarHidden(false, true);
}

void ReviewViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // Hidden on every exit, so the screen shown next does not inherit this toolbar.
  if (const auto navigation = navigationController()) navigation->setToolbarHidden(true, true);
}

void ReviewViewController::reloadImage() {
  review().reloadImage();
}

void ReviewViewController::toggleEnhancedImage() {
  review().toggleEnhancedImage();
}

void ReviewViewController::rotateImage() {
  review().rotateImage();
}

void ReviewViewController::finishScan() {
  // Outside an ImageScannerController there is no delegate to hand the results to, so Done does
  // nothing.
  if (!std::dynamic_pointer_cast<ImageScannerController>(navigationController())) return;
  // Computed once before reporting; review_ is used directly because finalResults needs no output
  // attached.
  const ImageScannerResults final = review_.finalResults();
  ImageScannerController::reportFrom(
      *this, [&final](ImageScannerControllerDelegate& delegate, ImageScannerController& scanner) {
        delegate.imageScannerController(scanner, final);
      });
}

void ReviewViewController::showImage(const platform::Image& image) {
  imageView()->setImage(image);
}

void ReviewViewController::setEnhanceTint(Color color) {
  enhanceButton()->setTintColor(color);
}

}  // namespace vorla
