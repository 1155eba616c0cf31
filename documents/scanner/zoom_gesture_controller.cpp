#include "documents/scanner/zoom_gesture_controller.h"

#include "documents/scanner/scan_image_processing.h"

namespace vorla {

using platform::GestureRecognizerState;
using platform::Point;

ZoomGestureController::ZoomGestureController(platform::Image image,
                                             std::shared_ptr<QuadrilateralView> quadView)
    : image_(std::move(image)), quadView_(std::move(quadView)) {}

void ZoomGestureController::handle(platform::GestureRecognizer& pan) {
  const auto& outline = quadView_->quad();
  if (!outline) return;

  const GestureRecognizerState state = pan.state();
  // A press the system takes away ends the drag like a lifted finger, so the next press starts afresh.
  if (state == GestureRecognizerState::ended || state == GestureRecognizerState::cancelled ||
      state == GestureRecognizerState::failed) {
    previousPanPosition_.reset();
    closestCorner_.reset();
    quadView_->clearCornerHighlights();
    return;
  }

  const Point position = pan.location(quadView_.get());
  const Point previous = previousPanPosition_.value_or(position);
  const CornerPosition corner = closestCorner_.value_or(outline->closestCorner(position));

  const auto& handle = quadView_->cornerView(corner);
  const Point center = handle->center();
  // The handle follows the finger's movement and keeps its offset from it.
  const Point target{center.x + position.x - previous.x, center.y + position.y - previous.y};
  quadView_->dragCorner(*handle, target);
  previousPanPosition_ = position;
  closestCorner_ = corner;

  const platform::Rect bounds = quadView_->bounds();
  if (!(bounds.width() > 0)) return;
  // In pixels of the picture as shown, which the overlay covers whatever the photo's orientation tag; the
  // unclamped target keeps following the finger.
  const bool turned = platform::swapsAxes(image_.orientation());
  const double factor = (turned ? image_.pixelHeight() : image_.pixelWidth()) / bounds.width();
  const Point loupeCenter{target.x * factor, target.y * factor};
  const auto loupe = zoomedImage(image_, loupeCenter, kLoupeZoom, bounds.size);
  if (!loupe) return;
  quadView_->highlightCorner(corner, *loupe);
}

}  // namespace vorla
