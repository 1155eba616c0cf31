/*
 * Runs the view tree: each view owns a layer and keeps its subviews' layers in the same order
 * among that layer's sublayers. Geometry, alpha and colour setters write through to the layer and
 * record an animation only when the value really changes. Layout and display are requested by
 * setting a flag and, while the view is in a window, queueing a main-queue call to the
 * application's layoutWindows, which later runs layoutIfNeeded and displayIfNeeded down the tree.
 * Coordinate conversion composes each layer's transform up to the window, and hit testing and the
 * responder chain build on it.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vorla::platform {

View::View() : View(std::make_shared<Layer>(), Rect{}) {}
View::View(const Rect& frame) : View(std::make_shared<Layer>(), frame) {}

View::View(std::shared_ptr<Layer> layer, const Rect& frame) : layer_(std::move(layer)) {
  // The layer keeps a raw back-pointer to its view, which the destructor clears.
  layer_->view_ = this;
  layer_->setFrame(frame);
}

View::~View() {
  *lifetime_ = nullptr;
  // Active constraints leave the other views' lists with this view.
  auto constraints = constraints_;
  // Iterates over a copy because deactivating a constraint removes it from constraints_.
  for (auto& c : constraints) c->setActive(false);
  // Clears every raw back-pointer to this view, so the layer, subviews and gesture recognizers
  // that outlive it point at nothing.
  layer_->view_ = nullptr;
  for (auto& sub : subviews_) sub->superview_ = nullptr;
  for (auto& recognizer : gestureRecognizers_) recognizer->view_ = nullptr;
}

void View::setFrame(const Rect& frame) {
  VORLA_DCHECK_MAIN_THREAD();
  const Rect old = this->frame();
  // An equal frame is a no-op, with nothing recorded.
  if (old == frame) return;
  const Point oldCenter = center();
  const Rect oldBounds = bounds();
  layer_->setFrame(frame);
  // A moved origin is recorded as a change of centre: {0,0,100,50} to {10,0,100,50} records
  // position (50,25) → (60,25) and no bounds change.
  if (!(old.origin == frame.origin)) recordAnimation("position", oldCenter, center());
  if (!(oldBounds.size == bounds().size)) {
    recordAnimation("bounds", oldBounds, bounds());
    // Only a size change asks for layout, and it asks for redraw only in redraw content mode.
    setNeedsLayout();
    if (contentMode_ == ContentMode::redraw) setNeedsDisplay();
  }
}

void View::setBounds(const Rect& bounds) {
  VORLA_DCHECK_MAIN_THREAD();
  const Rect old = layer_->bounds();
  if (old == bounds) return;
  layer_->setBounds(bounds);
  recordAnimation("bounds", old, bounds);
  // Any bounds change asks for layout, even one to the origin alone, because the origin shifts
  // where subviews appear. Only a size change can ask for redraw.
  setNeedsLayout();
  if (!(old.size == bounds.size) && contentMode_ == ContentMode::redraw) setNeedsDisplay();
}

void View::setCenter(Point center) {
  VORLA_DCHECK_MAIN_THREAD();
  const Point old = layer_->position();
  if (old == center) return;
  layer_->setPosition(center);
  recordAnimation("position", old, center);
}

void View::setTransform(const AffineTransform& transform) {
  VORLA_DCHECK_MAIN_THREAD();
  const AffineTransform old = layer_->affineTransform();
  if (old == transform) return;
  layer_->setAffineTransform(transform);
  recordAnimation("transform", old, transform);
}

void View::setAlpha(double alpha) {
  VORLA_DCHECK_MAIN_THREAD();
  const double old = layer_->opacity();
  if (old == alpha) return;
  layer_->setOpacity(alpha);
  recordAnimation("opacity", old, alpha);
}

void View::setBackgroundColor(std::optional<Color> color) {
  VORLA_DCHECK_MAIN_THREAD();
  const std::optional<Color> old = layer_->backgroundColor();
  if (old == color) return;
  layer_->setBackgroundColor(color);
  // A missing colour is recorded as clear, so the animation always has two colours.
  recordAnimation("backgroundColor", old.value_or(Color::clear()), color.value_or(Color::clear()));
}

Color View::tintColor() const {
  // Uses the nearest tint set on this view or an ancestor, else systemBlue.
  for (const View* v = this; v; v = v->superview_) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  tintChanged();
}

void View::tintChanged() {
  tintColorDidChange();
  for (auto& sub : subviews_) {
    // Subviews with their own tint are skipped along with their subtrees, since the change cannot
    // reach them.
    if (!sub->tintColor_) sub->tintChanged();
  }
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
}

// ---- tree ----

std::shared_ptr<Window> View::window() const {
  // Raw walk: this also runs inside constructors, before the view is shared.
  for (const View* v = this; v; v = v->superview_) {
    // Returns the first Window found walking up, or null when that window is not owned by a shared
    // pointer.
    if (auto* w = dynamic_cast<const Window*>(v)) {
      return std::static_pointer_cast<Window>(const_cast<Window*>(w)->weak_from_this().lock());
    }
  }
  return nullptr;
}

bool View::isDescendant(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == ancestor) return true;
  }
  return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Depth first, this view before its subviews, and subviews in order, so the first match in that
  // order wins.
  if (tag_ == tag) return shared_from_this();
  for (auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

void View::attach(const std::shared_ptr<View>& view, size_t index) {
  VORLA_DCHECK_MAIN_THREAD();
  // Adding a view to itself or to one of its own descendants would form a cycle, so those calls,
  // like a null view, do nothing.
  if (!view || view.get() == this || isDescendant(view.get())) return;
  // Read before the move, so notifyMovedToWindow can tell whether window membership changed.
  const bool wasInWindow = view->window() != nullptr;
  auto keepAlive = weak_from_this().lock();
  // Moving a view within the same superview skips willMoveToSuperview.
  if (view->superview_ != this) view->willMoveToSuperview(this);
  if (View* old = view->superview_) {
    old->willRemoveSubview(view.get());
    // The view leaves its old list before `index` is clamped, so within the same superview the
    // index counts the list without it.
    std::erase(old->subviews_, view);
  }
  index = std::min(index, subviews_.size());
  // The layer goes just below the layer of the view it is placed under, so plain sublayers
  // added earlier keep their place.
  if (index < subviews_.size()) {
    layer_->insertSublayer(view->layer_, subviews_[index]->layer_, false);
  } else if (!subviews_.empty()) {
    // With no subview at the index, the layer goes just above the last subview's layer, not at the
    // top of every sublayer.
    layer_->insertSublayer(view->layer_, subviews_.back()->layer_, true);
  } else {
    layer_->addSublayer(view->layer_);
  }
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  view->didMoveToSuperview();
  didAddSubview(view.get());
  // A view with no tint of its own now inherits from its new ancestors.
  if (!view->tintColor_) view->tintChanged();
  setNeedsLayout();
  view->notifyMovedToWindow(wasInWindow);
}

void View::addSubview(const std::shared_ptr<View>& view) {
  // size + 1 is clamped to size in attach, so the view is appended.
  attach(view, subviews_.size() + 1);
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  attach(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  // Indices shift when the view is already among the subviews before the sibling.
  auto at = static_cast<size_t>(it - subviews_.begin());
  auto current = std::find(subviews_.begin(), subviews_.end(), view);
  // Moving A below C in [A, B, C]: C is at 2, A comes before it, so the index becomes 1. Once A
  // leaves the list is [B, C], and inserting at 1 gives [B, A, C].
  if (current != subviews_.end() && current < it) --at;
  attach(view, at);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  auto at = static_cast<size_t>(it - subviews_.begin()) + 1;
  auto current = std::find(subviews_.begin(), subviews_.end(), view);
  // Moving A above B in [A, B, C]: the index is 2, reduced to 1, giving [B, A, C].
  if (current != subviews_.end() && current < it) --at;
  attach(view, at);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  VORLA_DCHECK_MAIN_THREAD();
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
  layer_->removeSublayer(view->layer_.get());
  // Unlike attach, this puts the layer last among all sublayers, above plain sublayers too, and
  // calls no hooks and asks for no layout.
  layer_->sublayers_.push_back(view->layer_);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  VORLA_DCHECK_MAIN_THREAD();
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
  layer_->removeSublayer(view->layer_.get());
  // Likewise goes below every plain sublayer, with no hooks.
  layer_->sublayers_.insert(layer_->sublayers_.begin(), view->layer_);
}

void View::detachFromSuperview() {
  View* super = superview_;
  if (!super) return;
  // Keeps the superview alive through its own hooks.
  auto keepSuperAlive = super->weak_from_this().lock();
  super->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
  // Last: this may drop the superview's reference to this view.
  auto self = weak_from_this().lock();
  // Erasing may drop the last reference to this view; `self` keeps it alive until the method ends.
  std::erase_if(super->subviews_, [this](const auto& v) { return v.get() == this; });
  didMoveToSuperview();
  super->setNeedsLayout();
}

void View::removeFromSuperview() {
  VORLA_DCHECK_MAIN_THREAD();
  if (!superview_) return;
  auto self = weak_from_this().lock();  // keeps the view alive through the hooks
  const bool wasInWindow = window() != nullptr;
  ViewController* controller = owningViewController_;
  // A child controller's view leaving a visible parent disappears with it.
  if (wasInWindow && controller) controller->viewLeftWindow();
  detachFromSuperview();
  notifyMovedToWindow(wasInWindow);
}

void View::notifyMovedToWindow(bool wasInWindow) {
  const bool inWindow = window() != nullptr;
  if (inWindow == wasInWindow) return;
  didMoveToWindow();
  // Controllers hear only about entering a window here; leaving is reported by
  // removeFromSuperview.
  if (inWindow && owningViewController_) owningViewController_->viewEnteredWindow();
  // setNeedsLayout schedules nothing while the view is outside a window, so a pending layout is
  // scheduled here once it enters one.
  if (inWindow && needsLayout_) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
  // Subviews get the same previous state, since they moved with this view.
  for (auto& sub : subviews_) sub->notifyMovedToWindow(wasInWindow);
}

// ---- layout ----

void View::setNeedsLayout() {
  VORLA_DCHECK_MAIN_THREAD();
  // Once flagged, later calls schedule nothing until layoutSubtree clears the flag.
  if (needsLayout_) return;
  needsLayout_ = true;
  if (window()) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
}

void View::layoutIfNeeded() {
  VORLA_DCHECK_MAIN_THREAD();
  auto self = weak_from_this().lock();
  // Layout code may change constraints (a constant set in viewDidLayoutSubviews); their views are
  // laid out again before the pass ends. The bound stops layout code that never settles.
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    layoutSubtree();
    // Stops after the first pass that leaves nothing flagged. If layout never settles, the last
    // pass's flags simply stay set.
    if (!subtreeNeedsLayout()) return;
  }
}

void View::layoutSubtree() {
  if (needsLayout_) {
    // Cleared before layoutSubviews, so a request made during layout sets it again and triggers
    // another pass.
    needsLayout_ = false;
    ViewController* controller = owningViewController_;
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    // Read again because the hooks above may change which controller owns the view.
    if (owningViewController_) owningViewController_->viewDidLayoutSubviews();
  }
  // Subviews may change the list while laying out; walk a copy.
  auto subviews = subviews_;
  for (auto& sub : subviews) sub->layoutSubtree();
}

bool View::subtreeNeedsLayout() const {
  if (needsLayout_) return true;
  return std::any_of(subviews_.begin(), subviews_.end(),
                     [](const auto& sub) { return sub->subtreeNeedsLayout(); });
}

void View::layoutSubviews() {
  solveConstraintsOfSubviews();
}

void View::invalidateIntrinsicContentSize() {
  // The superview's layout places this view, so it is the superview that must lay out again.
  if (superview_) superview_->setNeedsLayout();
}

Size View::sizeThatFits(Size) const {
  const Size intrinsic = intrinsicContentSize();
  const Size current = bounds().size;
  // A negative dimension means no intrinsic size, so the current one is kept: intrinsic {-1, 30}
  // in a 100×50 view gives {100, 30}.
  return {intrinsic.width >= 0 ? intrinsic.width : current.width,
          intrinsic.height >= 0 ? intrinsic.height : current.height};
}

void View::sizeToFit() {
  const Size fit = sizeThatFits(bounds().size);
  const Rect f = frame();
  // The origin is kept and only the size changes.
  setFrame({f.origin, fit});
}

EdgeInsets View::safeAreaInsets() const {
  auto w = window();
  if (!w) return {};
  const EdgeInsets windowInsets = w->windowSafeAreaInsets();
  if (w.get() == this) return windowInsets;
  const Rect b = bounds();
  const Point topLeft = convertToWindow({b.minX(), b.minY()});
  const Point bottomRight = convertToWindow({b.maxX(), b.maxY()});
  const Rect wb = w->bounds();
  // Each inset is the part of the window's inset that this view overlaps, never below zero. With a
  // 44-point top inset, a view at window y 0 gets 44 and one at y 100 gets max(0, 44 − 100) = 0.
  return {std::max(0.0, wb.minY() + windowInsets.top - topLeft.y),
          std::max(0.0, wb.minX() + windowInsets.left - topLeft.x),
          std::max(0.0, bottomRight.y - (wb.maxY() - windowInsets.bottom)),
          std::max(0.0, bottomRight.x - (wb.maxX() - windowInsets.right))};
}

// ---- drawing ----

void View::draw(const Rect&) {}

void View::setNeedsDisplay() {
  VORLA_DCHECK_MAIN_THREAD();
  if (needsDisplay_) return;
  needsDisplay_ = true;
  // Display requests reuse the layout pass, which also displays.
  if (window()) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
}

void View::displayIfNeeded() {
  auto self = weak_from_this().lock();
  if (needsDisplay_) {
    needsDisplay_ = false;
    const Rect b = bounds();
    // A view with no area is not drawn, but its flag is still cleared.
    if (b.width() > 0 && b.height() > 0) {
      GraphicsContext context(b.size, Screen::main().scale());
      GraphicsContext::CurrentScope scope(context);
      // The context is translated so the bounds origin maps to the image's corner. The drawn image
      // then becomes the layer's contents.
      context.translateBy(-b.minX(), -b.minY());
      draw(b);
      layer_->setContents(context.makeImage());
    }
  }
  auto subviews = subviews_;
  for (auto& sub : subviews) sub->displayIfNeeded();
}

void View::drawContent(GraphicsContext&) const {}

// ---- coordinates ----

Point View::convertToWindow(Point p) const {
  // The walk stops at the window or at a view with no superview. The window's own transform is
  // never applied.
  for (const View* v = this; v && v->superview_ && !dynamic_cast<const Window*>(v); v = v->superview_) {
    p = v->layer_->transformToSuperlayer().apply(p);
  }
  return p;
}

Point View::convertFromWindow(Point p) const {
  // Compose the chain up to the window, then invert it.
  AffineTransform toWindow;
  for (const View* v = this; v && v->superview_ && !dynamic_cast<const Window*>(v); v = v->superview_) {
    toWindow = toWindow.concatenating(v->layer_->transformToSuperlayer());
  }
  // Composes the whole chain to the window, then inverts it once.
  return toWindow.inverted().apply(p);
}

Point View::convert(Point point, const View* to) const {
  const Point inWindow = convertToWindow(point);
  // A null `to` leaves the point in window coordinates.
  return to ? to->convertFromWindow(inWindow) : inWindow;
}

Point View::convertFrom(Point point, const View* from) const {
  const Point inWindow = from ? from->convertToWindow(point) : point;
  return convertFromWindow(inWindow);
}

Rect View::convert(const Rect& rect, const View* to) const {
  const Point corners[4] = {
      convert(Point{rect.minX(), rect.minY()}, to), convert(Point{rect.maxX(), rect.minY()}, to),
      convert(Point{rect.maxX(), rect.maxY()}, to), convert(Point{rect.minX(), rect.maxY()}, to)};
  // Returns the box around the four converted corners, so a rotation gives the enclosing rect: a
  // 100×50 rect turned 90° becomes 50×100.
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const auto& c : corners) {
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// ---- touches ----

bool View::pointInside(Point point) const {
  return bounds().contains(point);
}

std::shared_ptr<View> View::hitTest(Point point) {
  // A miss on any of these tests skips the whole subtree, so subviews poking outside the bounds
  // cannot be hit.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || !pointInside(point)) return nullptr;
  // The frontmost subview is tried first, with the point mapped into its space through the inverse
  // of its transform to the superlayer.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Point inSub = (*it)->layer_->transformToSuperlayer().inverted().apply(point);
    if (auto hit = (*it)->hitTest(inSub)) return hit;
  }
  return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer moves here from its previous view and is listed at most once.
  if (recognizer->view_ && recognizer->view_ != this)
    recognizer->view_->removeGestureRecognizer(recognizer.get());
  if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) ==
      gestureRecognizers_.end()) {
    gestureRecognizers_.push_back(recognizer);
  }
  recognizer->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  std::erase_if(gestureRecognizers_, [&](const auto& r) {
    if (r.get() != recognizer) return false;
    r->view_ = nullptr;
    return true;
  });
}

Responder* View::nextResponder() const {
  // The owning controller comes before the superview; it hands touches on from there.
  if (owningViewController_) return owningViewController_;
  return superview_;
}

}  // namespace vorla::platform
