/*
 * Runs the corner-editing screen with a lazily built image view and an editable overlay, which
 * constraints centre on the root view and size to the photo's aspect-fit rectangle. The EditScan
 * logic holds the image and outline of record. After each layout pass the overlay is resized and
 * the logic is asked to show the outline at that size, and the logic answers through displayQuad,
 * showReview or failed. Next hands the overlay's current outline and size to the logic. Cancel and
 * failures reach the host through the enclosing scanner controller's delegate.
 */
#include "documents/scanner/edit_scan_view_controller.h"

#include "documents/scanner/image_scanner_controller.h"
#include "documents/scanner/review_view_controller.h"
#include "platform/ui/bundle.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"

namespace vorla {

using platform::BarButtonItem;
using platform::LayoutConstraint;

namespace {

// Looks the key up in the library bundle with an empty table argument, passing the English text as
// the fallback value.
std::string scannerText(const char* key, const char* english, const char* comment) {
  return platform::localizedString(key, {}, platform::Bundle::library(), english, comment);
}

// Gives no colour outside a navigation controller, which leaves the button with its own tint.
std::optional<platform::Color> navigationBarTint(const platform::ViewController& screen) {
  if (const auto navigation = screen.navigationController()) return navigation->navigationBar()->tintColor();
  return std::nullopt;
}

}  // namespace

EditScanViewController::EditScanViewController(platform::Image image, std::optional<Quadrilateral> quad,
                                               bool rotateImage)
    : scan_(std::move(image), quad, rotateImage) {}

EditScanViewController::~EditScanViewController() = default;

EditScan& EditScanViewController::scan() {
  // The output is set on each access because shared_from_this works only once a shared_ptr owns
  // the controller, so this cannot be done in the constructor.
  scan_.setOutput(std::static_pointer_cast<EditScanViewController>(shared_from_this()));
  return scan_;
}

const std::shared_ptr<platform::ImageView>& EditScanViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    imageView_->setImage(scan_.image());
    imageView_->setBackgroundColor(platform::Color::black());
    // Aspect-fit places the picture in the same rectangle that fitQuadViewToImage computes, so the
    // overlay lies exactly on the shown photo.
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return imageView_;
}

const std::shared_ptr<QuadrilateralView>& EditScanViewController::quadView() {
  if (!quadView_) {
    quadView_ = std::make_shared<QuadrilateralView>();
    quadView_->setEditable(true);
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return quadView_;
}

const std::shared_ptr<BarButtonItem>& EditScanViewController::nextButton() {
  if (!nextButton_) {
    nextButton_ = BarButtonItem::withTitle(
        scannerText("korvid.edit.button.next", "Next", "A generic next button"), BarButtonItem::Style::plain);
    nextButton_->setTarget(std::static_pointer_cast<EditScanViewController>(shared_from_this()),
                           &EditScanViewController::pushReviewController);
    // The tint is copied once, when the button is first made.
    nextButton_->setTintColor(navigationBarTint(*this));
  }
  return nextButton_;
}

const std::shared_ptr<BarButtonItem>& EditScanViewController::cancelButton() {
  if (!cancelButton_) {
    cancelButton_ =
        BarButtonItem::withTitle(scannerText("korvid.scanning.cancel", "Cancel", "A generic cancel button"),
                                 BarButtonItem::Style::plain);
    cancelButton_->setTarget(std::static_pointer_cast<EditScanViewController>(shared_from_this()),
                             &EditScanViewController::cancelButtonTapped);
    cancelButton_->setTintColor(navigationBarTint(*this));
  }
  return cancelButton_;
}

void EditScanViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  const auto root = view();
  root->addSubview(imageView());
  root->addSubview(quadView());
  // Zero is a placeholder until the first layout pass; while these constraints are unset,
  // fitQuadViewToImage does nothing and overlaySize returns an empty size.
  quadViewWidthConstraint_ = quadView_->widthAnchor().constraintEqualToConstant(0);
  quadViewHeightConstraint_ = quadView_->heightAnchor().constraintEqualToConstant(0);
  LayoutConstraint::activate({
      imageView_->topAnchor().constraintEqualTo(root->topAnchor()),
      imageView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
      imageView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
      imageView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
      quadView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      quadView_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
      quadViewWidthConstraint_,
      quadViewHeightConstraint_,
  });

  setTitle(scannerText("korvid.edit.title", "Edit Scan", "The title of the EditScanViewController"));
  navigationItem().setRightBarButtonItem(nextButton());
  const auto navigation = navigationController();
  // Cancel is added only when this screen is the root of the stack; when it was pushed, the
  // navigation bar's back item stands in its place.
  if (navigation && navigation->viewControllers().front().get() == this) {
    navigationItem().setLeftBarButtonItem(cancelButton());
  }

  // This must come after quadView() so the zoom controller gets the overlay itself. A minimum
  // press duration of 0 makes the press begin on touch-down, so dragging a corner starts at once.
  zoomGestureController_ = std::make_shared<ZoomGestureController>(scan_.image(), quadView_);
  auto press = std::make_shared<platform::LongPressGestureRecognizer>();
  press->setMinimumPressDuration(0);
  press->addTarget(zoomGestureController_, &ZoomGestureController::handle);
  root->addGestureRecognizer(press);
}

void EditScanViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // The size passed to showQuad comes from the constraint constants just set, not from the
  // overlay's bounds, which take that size only on a later layout pass.
  fitQuadViewToImage();
  scan().showQuad(overlaySize());
}

void EditScanViewController::fitQuadViewToImage() {
  if (!quadViewWidthConstraint_) return;
  // For example, a 1000×2000 image in 300×500 bounds scales by min(0.3, 0.25) = 0.25, giving an
  // overlay of 250×500.
  const platform::Rect fitted = platform::aspectFitRect(scan_.image().size(), imageView()->bounds());
  quadViewWidthConstraint_->setConstant(fitted.width());
  quadViewHeightConstraint_->setConstant(fitted.height());
}

platform::Size EditScanViewController::overlaySize() const {
  if (!quadViewWidthConstraint_) return {};
  return {quadViewWidthConstraint_->constant(), quadViewHeightConstraint_->constant()};
}

void EditScanViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (const auto navigation = navigationController()) {
    navigation->navigationBar()->setTintAdjustmentMode(platform::TintAdjustmentMode::normal);
    navigation->navigationBar()->setTintAdjustmentMode(platform::TintAdjustmentMode::automatic);
  }
}

void EditScanViewController::cancelButtonTapped() {
  // Nothing is reported when this screen is not inside a scanner controller or the delegate is
  // gone.
  ImageScannerController::reportFrom(
      *this, [](ImageScannerControllerDelegate& delegate, ImageScannerController& scanner) {
        delegate.imageScannerControllerDidCancel(scanner);
      });
}

void EditScanViewController::pushReviewController() {
  // The overlay's bounds are where its outline was drawn; a pending layout pass brings them to the
  // size the picture is shown at first.
  if (isViewLoaded()) view()->layoutIfNeeded();
  // The outline is in overlay coordinates and is passed with the overlay's size, which is what the
  // logic needs to map it back to image points.
  scan().next(quadView()->quad(), quadView()->bounds().size);
}

void EditScanViewController::displayQuad(const Quadrilateral& quad) {
  quadView()->display(quad, false);
}

void EditScanViewController::showReview(const ImageScannerResults& results) {
  // Outside a navigation controller the results are dropped without any notice.
  if (const auto navigation = navigationController())
    navigation->pushViewController(std::make_shared<ReviewViewController>(results), true);
}

void EditScanViewController::failed(ImageScannerControllerError error) {
  ImageScannerController::reportFrom(
      *this, [error](ImageScannerControllerDelegate& delegate, ImageScannerController& scanner) {
        // The scanner's own error is wrapped in ScannerError, the type the delegate takes.
        delegate.imageScannerController(scanner, ScannerError(error));
      });
}

}  // namespace vorla
