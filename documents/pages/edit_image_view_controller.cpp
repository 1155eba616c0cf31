/*
 * The corner-editing screen. An aspect-fit image view fills the root view, and an outline overlay
 * centred over it is sized to the visible picture. A long-press recognizer passes every touch to a
 * zoom gesture controller. quad_ stays in photo points: showQuad maps it into overlay points on
 * each layout. cropImage reads the edited outline back, maps it to photo points, widens it,
 * corrects the perspective and hands the page to the weak delegate. rotateImage swaps the photo,
 * resets the outline and rebuilds the gesture. The image view and the overlay are made on first
 * access.
 */
#include "documents/pages/edit_image_view_controller.h"

#include "documents/pages/edit_image_geometry.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/scan_image_processing.h"
#include "documents/scanner/zoom_gesture_controller.h"
#include "platform/ui/gesture_recognizer.h"

namespace vorla {

using platform::LayoutConstraint;

EditImageViewController::EditImageViewController(platform::Image image, std::optional<Quadrilateral> quad,
                                                 bool rotateImage, std::optional<platform::Color> strokeColor)
    : image_(rotateImage ? uprightImage(image) : image),
      // The outline is in points of the photo as supplied, before any turn.
      quad_(quad ? *quad : defaultOutline(image.size())),
      strokeColor_(strokeColor) {}

EditImageViewController::~EditImageViewController() = default;

// Aspect-fit keeps the photo's proportions centred in the view. fitOverlayToImage relies on this
// to size the overlay over exactly the visible picture.
const std::shared_ptr<platform::ImageView>& EditImageViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    imageView_->setImage(image_);
    imageView_->setBackgroundColor(platform::Color::black());
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return imageView_;
}

const std::shared_ptr<QuadrilateralView>& EditImageViewController::quadView() {
  if (!quadView_) {
    quadView_ = std::make_shared<QuadrilateralView>();
    quadView_->setEditable(true);
    quadView_->setStrokeColor(strokeColor_);
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return quadView_;
}

void EditImageViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto root = view();
  auto imageView = this->imageView();
  auto quadView = this->quadView();
  root->addSubview(imageView);
  root->addSubview(quadView);
  // These start at zero and are kept so that fitOverlayToImage can set them after each layout.
  quadViewWidthConstraint_ = quadView->widthAnchor().constraintEqualToConstant(0);
  quadViewHeightConstraint_ = quadView->heightAnchor().constraintEqualToConstant(0);
  // The image view fills the root view, and the overlay is centred on it. That matches the centred
  // aspect-fit picture, so overlay points line up with the picture.
  LayoutConstraint::activate({
      imageView->topAnchor().constraintEqualTo(root->topAnchor()),
      imageView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
      imageView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
      imageView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
      quadViewWidthConstraint_,
      quadViewHeightConstraint_,
      quadView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      quadView->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
  });
  attachZoomGesture();
}

void EditImageViewController::attachZoomGesture() {
  auto root = view();
  // The replaced controller's press must not drive the overlay any more.
  if (auto previous = zoomRecognizer_.lock()) root->removeGestureRecognizer(previous.get());
  // A new zoom controller is built from the current photo, so it must be rebuilt whenever image_
  // changes.
  zoomGestureController_ = std::make_shared<ZoomGestureController>(image_, quadView());
  auto recognizer = std::make_shared<platform::LongPressGestureRecognizer>();
  // A zero minimum duration makes any touch start the gesture at once, so a plain drag moves a
  // corner.
  recognizer->setMinimumPressDuration(0);
  recognizer->addTarget(zoomGestureController_, &ZoomGestureController::handle);
  root->addGestureRecognizer(recognizer);
  // Held weakly, since the root view keeps the recognizer; the weak reference is only used to
  // remove it later.
  zoomRecognizer_ = recognizer;
}

void EditImageViewController::fitOverlayToImage() {
  // Example: a 1000 x 2000 photo in a 390 x 748 view scales by min(0.39, 0.374) = 0.374, giving a
  // 374 x 748 overlay.
  const platform::Rect visible = platform::aspectFitRect(image_.size(), imageView()->bounds());
  if (quadViewWidthConstraint_) quadViewWidthConstraint_->setConstant(visible.width());
  if (quadViewHeightConstraint_) quadViewHeightConstraint_->setConstant(visible.height());
}

void EditImageViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // The overlay is fitted before the outline is shown, so showQuad scales to the new size.
  fitOverlayToImage();
  showQuad();
}

void EditImageViewController::showQuad() {
  // Reads the constants just set, rather than the overlay's bounds, which follow only after the
  // next layout.
  const platform::Size overlay{quadViewWidthConstraint_ ? quadViewWidthConstraint_->constant() : 0,
                               quadViewHeightConstraint_ ? quadViewHeightConstraint_->constant() : 0};
  quadView()->display(outlineOnOverlay(quad_, overlay, image_.size()), false);
}

void EditImageViewController::cropImage() {
  // The outline as the user left it, in overlay points.
  const std::optional<Quadrilateral> shown = quadView()->quad();
  // Nothing to crop from: the stored outline stays as it was.
  if (!shown || image_.empty()) return;
  // Maps the outline back from the overlay's size to the photo's size.
  const Quadrilateral inPhoto = shown->scaled(quadView()->bounds().size, image_.size(), 0);
  // quad_ is replaced even if the perspective correction below fails.
  quad_ = widenedOutline(inPhoto, image_.size());
  std::optional<platform::Image> page = correctedPerspective(image_, quad_);
  // On failure, the delegate hears nothing.
  if (!page) return;
  if (auto receiver = delegate.lock()) receiver->cropped(*page);
}

void EditImageViewController::rotateImage() {
  std::optional<platform::Image> turned = rotatedImage(image_, AngleMeasurement::degrees(90));
  if (!turned) return;
  image_ = *turned;
  imageView()->setImage(image_);
  // The old outline fitted the photo before the turn, so it is replaced by the default outline for
  // the new size.
  quad_ = defaultOutline(image_.size());
  fitOverlayToImage();
  showQuad();
  // Before the view loads, viewDidLoad attaches the gesture. After it, the gesture is rebuilt so
  // that the loupe uses the turned photo.
  if (isViewLoaded()) attachZoomGesture();
}

}  // namespace vorla
