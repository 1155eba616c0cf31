/*
 * Keeps a corner handle's ring layer and loupe image in step with its highlight state. The
 * constructor installs a clear-filled white 1-point ring as a sublayer. highlight and unhighlight
 * swap the stored image and request a redraw. draw refits the ring to the drawn rectangle and then
 * paints any image into the current graphics context.
 */
#include "documents/scanner/edit_scan_corner_view.h"

#include "platform/graphics/bezier_path.h"
#include "platform/graphics/graphics_context.h"

namespace vorla {

using platform::Color;
using platform::Rect;

EditScanCornerView::EditScanCornerView(const Rect& frame, CornerPosition position)
    : View(frame), position_(position), circleLayer_(std::make_shared<platform::ShapeLayer>()) {
  circleLayer_->setFillColor(Color::clear());
  circleLayer_->setStrokeColor(Color::white());
  circleLayer_->setLineWidth(1.0);
  setBackgroundColor(Color::clear());
  // Together with the corner radius set in layoutSubviews, clipping keeps the loupe image inside
  // the circle.
  setClipsToBounds(true);
  layer()->addSublayer(circleLayer_);
  setNeedsDisplay();
}

void EditScanCornerView::setStrokeColor(std::optional<Color> color) {
  strokeColor_ = color;
  circleLayer_->setStrokeColor(color);
}

void EditScanCornerView::highlight(const platform::Image& image) {
  isHighlighted_ = true;
  image_ = image;
  setNeedsDisplay();
}

void EditScanCornerView::unhighlight() {
  isHighlighted_ = false;
  image_.reset();
  setNeedsDisplay();
}

void EditScanCornerView::layoutSubviews() {
  View::layoutSubviews();
  // Half the width gives a circle only for a square handle; a 50-point handle gets radius 25.
  layer()->setCornerRadius(bounds().width() / 2);
}

void EditScanCornerView::draw(const Rect& rect) {
  // The stroke straddles its path, so insetting by the whole line width keeps the ring inside the
  // clipped bounds.
  const double inset = circleLayer_->lineWidth();
  circleLayer_->setFrame(rect);
  circleLayer_->setPath(platform::BezierPath::oval(rect.insetBy(inset, inset)));
  if (image_) {
    // Without a current context the image is skipped, and only the ring shows.
    if (auto* context = platform::GraphicsContext::current()) context->draw(*image_, rect);
  }
}

}  // namespace vorla
