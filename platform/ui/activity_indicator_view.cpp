/*
 * Implements three View subclasses: a spinner, a translucent backdrop and a row-or-column layout.
 * The spinner ties its hidden state to animating_ and hidesWhenStopped_ and draws a ring of fading
 * spokes. The effect view washes its bounds with a colour chosen by blur style and lazily creates
 * one content subview that is kept at its bounds. The stack view sizes and places its visible
 * arranged subviews along one axis, and marks layout dirty whenever axis, spacing or membership
 * changes.
 */
#include "platform/ui/activity_indicator_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/graphics_context.h"

namespace vorla::platform {
namespace {

bool isLarge(ActivityIndicatorView::Style s) {
  return s == ActivityIndicatorView::Style::whiteLarge || s == ActivityIndicatorView::Style::large;
}

Color defaultColor(ActivityIndicatorView::Style s) {
  return s == ActivityIndicatorView::Style::white || s == ActivityIndicatorView::Style::whiteLarge
             ? Color::white()
             : Color::gray();
}

}  // namespace

// The spinner starts hidden at its intrinsic size (20 by 20, or 37 by 37 for the large styles), as
// if it were stopped with hidesWhenStopped set.
ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style), color_(defaultColor(style)) {
  const Size s = intrinsicContentSize();
  setFrame({0, 0, s.width, s.height});
  setHidden(true);
  setOpaque(false);
  setUserInteractionEnabled(false);
}

void ActivityIndicatorView::setStyle(Style style) {
  style_ = style;
  // Resets the colour to the style's default, discarding any earlier setColor().
  color_ = defaultColor(style);
  invalidateIntrinsicContentSize();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating the view stays visible; turning hiding off while stopped shows it at once.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
  const double side = isLarge(style_) ? 37 : 20;
  return {side, side};
}

void ActivityIndicatorView::drawContent(GraphicsContext& context) const {
  // Eight spokes, fading round the circle.
  const Rect b = bounds();
  const double radius = std::min(b.width(), b.height()) / 2;
  for (int i = 0; i < 8; ++i) {
    const double angle = i * std::numbers::pi / 4;
    BezierPath spoke;
    spoke.moveTo({b.midX() + std::cos(angle) * radius * 0.45, b.midY() + std::sin(angle) * radius * 0.45});
    spoke.addLineTo({b.midX() + std::cos(angle) * radius * 0.9, b.midY() + std::sin(angle) * radius * 0.9});
    // Alpha rises linearly from 0.3 to 1.0 times the colour's alpha across i = 0..7. With a
    // 20-point square the radius is 10, so spokes run from 4.5 to 9 points out from the centre and
    // are 1.8 points wide.
    context.stroke(spoke, color_.withAlphaComponent(color_.a * (0.3 + 0.7 * i / 7.0)), radius * 0.18);
  }
}

VisualEffectView::VisualEffectView(std::optional<BlurEffect> effect) : effect_(effect) {
  setOpaque(false);
}

std::shared_ptr<View> VisualEffectView::contentView() {
  if (!contentView_) {
    // The content view is created on the first request at the current bounds and added once; later
    // calls return the same view.
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setOpaque(false);
    addSubview(contentView_);
  }
  return contentView_;
}

void VisualEffectView::layoutSubviews() {
  View::layoutSubviews();
  // Keeps the content view matching the bounds after any resize.
  if (contentView_) contentView_->setFrame(bounds());
}

void VisualEffectView::drawContent(GraphicsContext& context) const {
  if (!effect_) return;
  Color wash = Color::white(0.97, 0.8);
  switch (effect_->style) {
    case BlurEffectStyle::dark:
      wash = Color::white(0.11, 0.73);
      break;
    case BlurEffectStyle::extraLight:
      wash = Color::white(0.97, 0.8);
      break;
    case BlurEffectStyle::light:
      wash = Color::white(0.97, 0.6);
      break;
    case BlurEffectStyle::regular:
    case BlurEffectStyle::prominent:
      wash = Color::white(0.9, 0.7);
      break;
  }
  context.fill(bounds(), wash);
}

void StackView::setAxis(Axis axis) {
  axis_ = axis;
  setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  setNeedsLayout();
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  // Erasing first keeps each view listed once, so re-adding a view moves it to the end of the
  // order.
  std::erase(arranged_, view);
  arranged_.push_back(view);
  if (view->superview().get() != this) addSubview(view);
  setNeedsLayout();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
  // This removes the view only from the arrangement; it stays a subview of the stack.
  std::erase(arranged_, view);
  setNeedsLayout();
}

Size StackView::intrinsicContentSize() const {
  double along = 0, across = 0;
  int shown = 0;
  for (const auto& v : arranged_) {
    if (v->isHidden()) continue;
    const Size s = v->sizeThatFits({});
    along += axis_ == Axis::horizontal ? s.width : s.height;
    across = std::max(across, axis_ == Axis::horizontal ? s.height : s.width);
    ++shown;
  }
  // Spacing falls only between visible views: widths of 30 and 40 with spacing 8 give 78.
  if (shown > 1) along += spacing_ * (shown - 1);
  return axis_ == Axis::horizontal ? Size{along, across} : Size{across, along};
}

void StackView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  double at = axis_ == Axis::horizontal ? b.minX() : b.minY();
  for (auto& v : arranged_) {
    // Hidden views are skipped without consuming spacing; each visible view gets its fitted length
    // and the full cross extent.
    if (v->isHidden()) continue;
    const Size s = v->sizeThatFits({b.width(), b.height()});
    if (axis_ == Axis::horizontal) {
      v->setFrame({at, b.minY(), s.width, b.height()});
      at += s.width + spacing_;
    } else {
      v->setFrame({b.minX(), at, b.width(), s.height});
      at += s.height + spacing_;
    }
  }
}

}  // namespace vorla::platform
