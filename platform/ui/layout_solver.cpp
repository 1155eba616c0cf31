// The constraint solver behind View::layoutSubviews(): places each subview from its active
// constraints, one axis at a time.
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ui/view.h"

namespace vorla::platform {
namespace {

// Leading and trailing are read as left and right edges.
double valueOf(const Rect& r, LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
      return r.minX();
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
      return r.maxX();
    case LayoutAttribute::top:
      return r.minY();
    case LayoutAttribute::bottom:
      return r.maxY();
    case LayoutAttribute::width:
      return r.width();
    case LayoutAttribute::height:
      return r.height();
    case LayoutAttribute::centerX:
      return r.midX();
    case LayoutAttribute::centerY:
      return r.midY();
  }
  return 0;
}

// The solver picks the axis from the subview's attribute, so a width tied to another view's height
// still lands on the horizontal axis.
bool isHorizontal(LayoutAttribute a) {
  return a == LayoutAttribute::left || a == LayoutAttribute::right || a == LayoutAttribute::leading ||
         a == LayoutAttribute::trailing || a == LayoutAttribute::width || a == LayoutAttribute::centerX;
}

Rect safeRect(const View& v) {
  const EdgeInsets i = v.safeAreaInsets();
  const Rect b = v.bounds();
  // Example: bounds {0,0,320,480} with top inset 20 and bottom inset 34 give {0,20,320,426}.
  return {b.minX() + i.left, b.minY() + i.top, b.width() - i.left - i.right, b.height() - i.top - i.bottom};
}

}  // namespace

void View::solveConstraintsOfSubviews() {
  for (auto& sub : subviews_) {
    // Subviews with no constraints keep their frames.
    if (sub->constraints_.empty()) continue;
    // Known values of the subview's attributes, in this view's coordinates.
    std::optional<double> h[4], v[4];  // start, end, centre, size
    auto slot = [](LayoutAttribute a) {
      switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
        case LayoutAttribute::top:
          return 0;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
        case LayoutAttribute::bottom:
          return 1;
        case LayoutAttribute::centerX:
        case LayoutAttribute::centerY:
          return 2;
        default:
          return 3;
      }
    };
    auto valueOfAnchor = [&](const LayoutAnchor& anchor) -> std::optional<double> {
      View* item = anchor.view();
      if (!item) return std::nullopt;
      // This view's own anchors are read in its bounds, the space its subviews' frames use.
      if (item == this) return valueOf(anchor.isSafeArea() ? safeRect(*this) : bounds(), anchor.attribute());
      if (anchor.attribute() == LayoutAttribute::width || anchor.attribute() == LayoutAttribute::height) {
        // Widths and heights come from the item's own bounds without conversion.
        return valueOf(anchor.isSafeArea() ? safeRect(*item) : item->bounds(), anchor.attribute());
      }
      const Rect inItem = anchor.isSafeArea() ? safeRect(*item) : item->bounds();
      // Edges and centres of other views are converted into this view's coordinates.
      return valueOf(item->convert(inItem, this), anchor.attribute());
    };
    for (const auto& c : sub->constraints_) {
      if (!c->isActive()) continue;
      const LayoutAnchor& first = c->firstAnchor();
      const auto& second = c->secondAnchor();
      std::optional<double> value;
      LayoutAttribute attribute;
      // Constraints between the subview and its own descendants place the descendants, not it.
      View* firstView = first.view();
      View* secondView = second ? second->view() : nullptr;
      // Constraints that name a descendant of the subview are left for the subview's own layout
      // pass.
      if ((firstView && firstView != sub.get() && firstView->isDescendant(sub.get())) ||
          (secondView && secondView != sub.get() && secondView->isDescendant(sub.get()))) {
        continue;
      }
      if (firstView == sub.get()) {
        attribute = first.attribute();
        if (!second) {
          value = c->constant();
        } else if (secondView == sub.get()) {
          // With both anchors on the subview there is nothing to place it against, so the
          // constraint is skipped.
          continue;
        } else if (auto other = valueOfAnchor(*second)) {
          value = *other + c->constant();
        }
      } else if (secondView == sub.get()) {
        attribute = second->attribute();
        // Since first = second + constant, the subview's own value is first minus constant.
        if (auto other = valueOfAnchor(first)) value = *other - c->constant();
      } else {
        continue;
      }
      // An anchor whose view is gone contributes nothing. A later constraint on the same slot
      // overwrites an earlier one.
      if (!value) continue;
      (isHorizontal(attribute) ? h : v)[slot(attribute)] = *value;
    }
    const Rect current = sub->frame();
    const Size intrinsic = sub->intrinsicContentSize();
    auto solveAxis = [](std::optional<double>* axis, double intrinsicSize, double currentStart,
                        double currentSize) -> std::pair<double, double> {
      // Size comes from an explicit size, then from two of start, end and centre, then from a
      // non-negative intrinsic size, and last from the current size. Example: left 10 and right
      // 110 give size 100. A centre of 50 with intrinsic width 40 gives start 30.
      double size = currentSize;
      if (axis[3]) {
        size = *axis[3];
      } else if (axis[0] && axis[1]) {
        size = *axis[1] - *axis[0];
      } else if (axis[0] && axis[2]) {
        size = 2 * (*axis[2] - *axis[0]);
      } else if (axis[1] && axis[2]) {
        size = 2 * (*axis[1] - *axis[2]);
      } else if (intrinsicSize >= 0) {
        size = intrinsicSize;
      }
      double start = currentStart;
      if (axis[0]) {
        start = *axis[0];
      } else if (axis[1]) {
        start = *axis[1] - size;
      } else if (axis[2]) {
        start = *axis[2] - size / 2;
      }
      // Only the returned size is clamped at zero; the start was computed from the unclamped size.
      return {start, std::max(0.0, size)};
    };
    auto [x, width] = solveAxis(h, intrinsic.width, current.minX(), current.width());
    double intrinsicHeight = intrinsic.height;
    // Height is measured again at the solved width, so wrapping content such as a multi-line label
    // gets the height for its final width. That is why the horizontal axis is solved first.
    if (intrinsicHeight >= 0) intrinsicHeight = sub->sizeThatFits({width, 0}).height;
    auto [y, height] = solveAxis(v, intrinsicHeight, current.minY(), current.height());
    // Example: left 10, right 110 and top 20 on a label whose sizeThatFits at width 100 returns
    // height 40 give the frame {10, 20, 100, 40}.
    sub->setFrame({x, y, width, height});
  }
}

}  // namespace vorla::platform
