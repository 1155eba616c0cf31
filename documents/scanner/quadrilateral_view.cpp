/*
 * Builds the overlay. A shape layer, hosted in a child view pinned to the overlay's edges, draws
 * the outline, and four corner handle views sit alongside it. display() and dragCorner() change
 * the stored outline, and each path is drawn by drawOutline() from outlinePath(), whose shape
 * depends on editable_. setEditable() switches the fill and the handles. The highlight methods
 * resize one handle and move the outline's host view in front of or behind the handles.
 * layoutSubviews() keeps the layer at the overlay's size and redraws the stored outline when that
 * size changes.
 */
#include "documents/scanner/quadrilateral_view.h"

#include "platform/ui/animation.h"
#include "platform/ui/layout_constraint.h"

namespace vorla {

using platform::BezierPath;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

constexpr CornerPosition kCorners[] = {CornerPosition::topLeft, CornerPosition::topRight,
                                       CornerPosition::bottomRight, CornerPosition::bottomLeft};

// Relies on the enum's order matching cornerViews_: topLeft is 0 and bottomLeft is 3.
size_t indexOf(CornerPosition position) {
  return static_cast<size_t>(position);
}

}  // namespace

QuadrilateralView::QuadrilateralView(const Rect& frame)
    : View(frame), quadLayer_(std::make_shared<platform::ShapeLayer>()), quadView_(std::make_shared<View>()) {
  quadLayer_->setStrokeColor(Color::white());
  quadLayer_->setLineWidth(1.0);
  quadLayer_->setOpacity(1.0);
  // The layer stays hidden until the first drawOutline().
  quadLayer_->setHidden(true);

  quadView_->setBackgroundColor(Color::clear());
  quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Because the layer lives in quadView_, reordering that view moves the whole outline in front of
  // or behind the handles.
  quadView_->layer()->addSublayer(quadLayer_);
  addSubview(quadView_);
  for (CornerPosition position : kCorners) {
    // Each handle starts at the origin at its small size; centerCornerViews() places it later.
    auto handle = std::make_shared<EditScanCornerView>(Rect({0, 0}, cornerViewSize), position);
    cornerViews_[indexOf(position)] = handle;
    addSubview(handle);
  }
  platform::LayoutConstraint::activate({
      quadView_->topAnchor().constraintEqualTo(topAnchor()),
      quadView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
      quadView_->bottomAnchor().constraintEqualTo(bottomAnchor()),
      quadView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
  });
}

const std::shared_ptr<EditScanCornerView>& QuadrilateralView::cornerView(CornerPosition position) const {
  return cornerViews_[indexOf(position)];
}

BezierPath QuadrilateralView::outlinePath(const Quadrilateral& quad) const {
  BezierPath path;
  path.moveTo(quad.topLeft);
  path.addLineTo(quad.topRight);
  path.addLineTo(quad.bottomRight);
  path.addLineTo(quad.bottomLeft);
  // Closing the path joins bottomLeft back to topLeft.
  path.close();
  if (editable_) {
    path = path.reversing();
    path.append(BezierPath::rect(bounds()));
  }
  return path;
}

void QuadrilateralView::drawOutline(const Quadrilateral& quad, bool animated) {
  BezierPath path = outlinePath(quad);
  if (animated) {
    platform::Animation animation = platform::Animation::basic("path");
    animation.duration = kPathAnimationSeconds;
    // The animation is added before the new path is set; only its duration and key are configured
    // here.
    quadLayer_->addAnimation(animation, kPathAnimationKey);
  }
  quadLayer_->setPath(std::move(path));
  // Every draw shows the layer again, undoing hideQuad().
  quadLayer_->setHidden(false);
}

void QuadrilateralView::centerCornerViews(const Quadrilateral& quad) {
  for (CornerPosition position : kCorners) cornerView(position)->setCenter(quad.corner(position));
}

void QuadrilateralView::display(const Quadrilateral& quad, bool animated) {
  quad_ = quad;
  drawOutline(quad, animated);
  // When the overlay is not editable, the handles are left as setEditable() set them.
  if (!editable_) return;
  for (const auto& handle : cornerViews_) handle->setHidden(false);
  centerCornerViews(quad);
}

void QuadrilateralView::hideQuad() {
  // quad_ is kept, so a later display() or resize can draw it again.
  quadLayer_->setPath(std::nullopt);
  quadLayer_->setHidden(true);
}

void QuadrilateralView::setEditable(bool editable) {
  editable_ = editable;
  for (const auto& handle : cornerViews_) handle->setHidden(!editable);
  quadLayer_->setFillColor(editable ? kEditableFill : kDisplayFill);
  // The path depends on editable_, so a stored outline must be redrawn; without one, only the mode
  // and fill change.
  if (!quad_) return;
  drawOutline(*quad_, false);
  centerCornerViews(*quad_);
}

void QuadrilateralView::setStrokeColor(std::optional<Color> color) {
  strokeColor_ = color;
  quadLayer_->setStrokeColor(color);
  for (CornerPosition position : kCorners) cornerView(position)->setStrokeColor(color);
}

void QuadrilateralView::dragCorner(EditScanCornerView& cornerView, Point point) {
  if (!quad_) return;
  const Rect b = bounds();
  Point clamped = point;
  // Each axis is clamped to the overlay's bounds. For example, with bounds 300x500, (-12, 620)
  // becomes (0, 500).
  if (clamped.x > b.width()) {
    clamped.x = b.width();
  } else if (clamped.x < 0) {
    clamped.x = 0;
  }
  if (clamped.y > b.height()) {
    clamped.y = b.height();
  } else if (clamped.y < 0) {
    clamped.y = 0;
  }
  cornerView.setCenter(clamped);
  // The corner changed is the one the handle reports, not one looked up among cornerViews_.
  quad_->corner(cornerView.position()) = clamped;
  drawOutline(*quad_, false);
}

void QuadrilateralView::setHighlighted(bool highlighted) {
  // Repeated calls with the same state leave the view order and fill alone.
  if (highlighted == isHighlighted_) return;
  isHighlighted_ = highlighted;
  if (highlighted) {
    // The outline's lines show in front of the enlarged handle, over an undimmed picture.
    quadLayer_->setFillColor(Color::clear());
    bringSubviewToFront(quadView_);
  } else {
    quadLayer_->setFillColor(kEditableFill);
    sendSubviewToBack(quadView_);
  }
}

void QuadrilateralView::highlightCorner(CornerPosition position, const platform::Image& image) {
  if (!editable_) return;
  setHighlighted(true);
  const auto& handle = cornerView(position);
  // An already enlarged handle is not grown again.
  if (!handle->isHighlighted()) {
    const Rect f = handle->frame();
    const double dx = (highlightedCornerViewSize.width - cornerViewSize.width) / 2;
    const double dy = (highlightedCornerViewSize.height - cornerViewSize.height) / 2;
    // Grows the handle around its centre. For example, going from 20 to 75 moves the origin back
    // by 27.5 on each axis.
    handle->setFrame({f.origin.x - dx, f.origin.y - dy, highlightedCornerViewSize.width,
                      highlightedCornerViewSize.height});
  }
  handle->highlight(image);
}

void QuadrilateralView::clearCornerHighlights() {
  setHighlighted(false);
  for (CornerPosition position : {CornerPosition::topLeft, CornerPosition::topRight,
                                  CornerPosition::bottomLeft, CornerPosition::bottomRight}) {
    const auto& handle = cornerView(position);
    handle->unhighlight();
    const Rect f = handle->frame();
    // Shrinks the handle around its centre by the reverse offset; a handle already at the small
    // size gets an offset of 0.
    handle->setFrame({f.origin.x + (f.size.width - cornerViewSize.width) / 2,
                      f.origin.y + (f.size.height - cornerViewSize.height) / 2, cornerViewSize.width,
                      cornerViewSize.height});
    handle->setNeedsDisplay();
  }
}

void QuadrilateralView::layoutSubviews() {
  View::layoutSubviews();
  // Unchanged bounds skip the redraw on every layout pass.
  if (quadLayer_->frame() == bounds()) return;
  quadLayer_->setFrame(bounds());
  // The stored corners are not rescaled; only the path, which includes the bounds when editable,
  // and the handles are redone.
  if (quad_) display(*quad_, false);
}

}  // namespace vorla
