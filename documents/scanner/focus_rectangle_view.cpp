/*
 * Builds the focus marker as a 200-point square with a yellow border, centred on the tap point. It
 * then starts a 0.2-second ease-out animation that shrinks the square about its centre to 80
 * points.
 */
#include "documents/scanner/focus_rectangle_view.h"

namespace vorla {

using platform::Color;
using platform::Rect;

std::shared_ptr<FocusRectangleView> FocusRectangleView::centeredAt(platform::Point center) {
  constexpr double kHalfStart = kStartSizePoints / 2;
  // Each side moves in by (200 − 80) / 2 = 60 points, so the 200-point frame becomes 80 points and
  // its centre stays put.
  constexpr double kInset = (kStartSizePoints - kEndSizePoints) / 2;
  auto view = std::make_shared<FocusRectangleView>(
      Rect(center.x - kHalfStart, center.y - kHalfStart, kStartSizePoints, kStartSizePoints));
  view->setBackgroundColor(Color::clear());
  view->layer()->setBorderWidth(kBorderWidth);
  view->layer()->setCornerRadius(kCornerRadius);
  view->layer()->setBorderColor(Color::yellow());
  FocusRectangleView* square = view.get();
  platform::View::animate(kShrinkDurationSeconds, 0, platform::kAnimationOptionCurveEaseOut, [square] {
    const Rect f = square->frame();
    square->setFrame(
        {f.origin.x + kInset, f.origin.y + kInset, f.size.width - 2 * kInset, f.size.height - 2 * kInset});
  });
  return view;
}

}  // namespace vorla
