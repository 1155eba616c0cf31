#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vorla::platform {
namespace {

// The view animation being described, while its animations block runs.
struct AnimationContext {
  double duration = 0;
  double delay = 0;
  uint64_t options = 0;
  struct Entry {
    std::weak_ptr<Layer> layer;
    std::string key;
  };
  std::vector<Entry> entries;
};

std::vector<AnimationContext*>& animationContexts() {
  static std::vector<AnimationContext*> contexts;
  return contexts;
}

bool gAnimationsDisabled = false;

TimingFunction timingOf(uint64_t options) {
  switch (options & (3u << 16)) {
    case kAnimationOptionCurveEaseIn:
      return TimingFunction::easeIn;
    case kAnimationOptionCurveEaseOut:
      return TimingFunction::easeOut;
    case kAnimationOptionCurveLinear:
      return TimingFunction::linear;
    default:
      return TimingFunction::easeInEaseOut;
  }
}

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

bool isHorizontal(LayoutAttribute a) {
  return a == LayoutAttribute::left || a == LayoutAttribute::right || a == LayoutAttribute::leading ||
         a == LayoutAttribute::trailing || a == LayoutAttribute::width || a == LayoutAttribute::centerX;
}

Rect safeRect(const View& v) {
  const EdgeInsets i = v.safeAreaInsets();
  const Rect b = v.bounds();
  return {b.minX() + i.left, b.minY() + i.top, b.width() - i.left - i.right, b.height() - i.top - i.bottom};
}

}  // namespace

View::View() : View(std::make_shared<Layer>(), Rect{}) {}
View::View(const Rect& frame) : View(std::make_shared<Layer>(), frame) {}

View::View(std::shared_ptr<Layer> layer, const Rect& frame) : layer_(std::move(layer)) {
  layer_->view_ = this;
  layer_->setFrame(frame);
}

View::~View() {
  *lifetime_ = nullptr;
  // Active constraints leave the other views' lists with this view.
  auto constraints = constraints_;
  for (auto& c : constraints) c->setActive(false);
  layer_->view_ = nullptr;
  for (auto& sub : subviews_) sub->superview_ = nullptr;
  for (auto& recognizer : gestureRecognizers_) recognizer->view_ = nullptr;
}

void View::setFrame(const Rect& frame) {
  const Rect old = this->frame();
  if (old == frame) return;
  const Size oldSize = bounds().size;
  layer_->setFrame(frame);
  if (!(old.origin == frame.origin)) recordAnimation("position");
  if (!(oldSize == bounds().size)) {
    recordAnimation("bounds");
    setNeedsLayout();
    if (contentMode_ == ContentMode::redraw) setNeedsDisplay();
  }
}

void View::setBounds(const Rect& bounds) {
  const Rect old = layer_->bounds();
  if (old == bounds) return;
  layer_->setBounds(bounds);
  recordAnimation("bounds");
  setNeedsLayout();
  if (!(old.size == bounds.size) && contentMode_ == ContentMode::redraw) setNeedsDisplay();
}

void View::setCenter(Point center) {
  if (layer_->position() == center) return;
  layer_->setPosition(center);
  recordAnimation("position");
}

void View::setTransform(const AffineTransform& transform) {
  if (layer_->affineTransform() == transform) return;
  layer_->setAffineTransform(transform);
  recordAnimation("transform");
}

void View::setAlpha(double alpha) {
  if (layer_->opacity() == alpha) return;
  layer_->setOpacity(alpha);
  recordAnimation("opacity");
}

void View::setBackgroundColor(std::optional<Color> color) {
  if (layer_->backgroundColor() == color) return;
  layer_->setBackgroundColor(color);
  recordAnimation("backgroundColor");
}

Color View::tintColor() const {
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
  if (tag_ == tag) return shared_from_this();
  for (auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

void View::attach(const std::shared_ptr<View>& view, size_t index) {
  if (!view || view.get() == this || isDescendant(view.get())) return;
  const bool wasInWindow = view->window() != nullptr;
  auto keepAlive = weak_from_this().lock();
  if (view->superview_ != this) view->willMoveToSuperview(this);
  if (View* old = view->superview_) {
    old->willRemoveSubview(view.get());
    std::erase(old->subviews_, view);
  }
  index = std::min(index, subviews_.size());
  // The layer goes just below the layer of the view it is placed under, so plain sublayers
  // added earlier keep their place.
  if (index < subviews_.size()) {
    layer_->insertSublayer(view->layer_, subviews_[index]->layer_, false);
  } else if (!subviews_.empty()) {
    layer_->insertSublayer(view->layer_, subviews_.back()->layer_, true);
  } else {
    layer_->addSublayer(view->layer_);
  }
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  view->didMoveToSuperview();
  didAddSubview(view.get());
  if (!view->tintColor_) view->tintChanged();
  setNeedsLayout();
  view->notifyMovedToWindow(wasInWindow);
}

void View::addSubview(const std::shared_ptr<View>& view) {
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
  if (current != subviews_.end() && current < it) --at;
  attach(view, at);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  auto at = static_cast<size_t>(it - subviews_.begin()) + 1;
  auto current = std::find(subviews_.begin(), subviews_.end(), view);
  if (current != subviews_.end() && current < it) --at;
  attach(view, at);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
  layer_->removeSublayer(view->layer_.get());
  layer_->sublayers_.push_back(view->layer_);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
  layer_->removeSublayer(view->layer_.get());
  layer_->sublayers_.insert(layer_->sublayers_.begin(), view->layer_);
}

void View::detachFromSuperview() {
  View* super = superview_;
  if (!super) return;
  auto keepSuperAlive = super->weak_from_this().lock();
  super->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
  // Last: this may drop the superview's reference to this view.
  auto self = weak_from_this().lock();
  std::erase_if(super->subviews_, [this](const auto& v) { return v.get() == this; });
  didMoveToSuperview();
  super->setNeedsLayout();
}

void View::removeFromSuperview() {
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
  if (inWindow && owningViewController_) owningViewController_->viewEnteredWindow();
  if (inWindow && needsLayout_) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
  for (auto& sub : subviews_) sub->notifyMovedToWindow(wasInWindow);
}

// ---- layout ----

void View::setNeedsLayout() {
  if (needsLayout_) return;
  needsLayout_ = true;
  if (window()) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
}

void View::layoutIfNeeded() {
  auto self = weak_from_this().lock();
  if (needsLayout_) {
    needsLayout_ = false;
    ViewController* controller = owningViewController_;
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (owningViewController_) owningViewController_->viewDidLayoutSubviews();
  }
  // Subviews may change the list while laying out; walk a copy.
  auto subviews = subviews_;
  for (auto& sub : subviews) sub->layoutIfNeeded();
}

void View::layoutSubviews() {
  solveConstraintsOfSubviews();
}

void View::invalidateIntrinsicContentSize() {
  if (superview_) superview_->setNeedsLayout();
}

Size View::sizeThatFits(Size) const {
  const Size intrinsic = intrinsicContentSize();
  const Size current = bounds().size;
  return {intrinsic.width >= 0 ? intrinsic.width : current.width,
          intrinsic.height >= 0 ? intrinsic.height : current.height};
}

void View::sizeToFit() {
  const Size fit = sizeThatFits(bounds().size);
  const Rect f = frame();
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
  return {std::max(0.0, wb.minY() + windowInsets.top - topLeft.y),
          std::max(0.0, wb.minX() + windowInsets.left - topLeft.x),
          std::max(0.0, bottomRight.y - (wb.maxY() - windowInsets.bottom)),
          std::max(0.0, bottomRight.x - (wb.maxX() - windowInsets.right))};
}

void View::solveConstraintsOfSubviews() {
  for (auto& sub : subviews_) {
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
      if (item == this) return valueOf(anchor.isSafeArea() ? safeRect(*this) : bounds(), anchor.attribute());
      if (anchor.attribute() == LayoutAttribute::width || anchor.attribute() == LayoutAttribute::height) {
        return valueOf(anchor.isSafeArea() ? safeRect(*item) : item->bounds(), anchor.attribute());
      }
      const Rect inItem = anchor.isSafeArea() ? safeRect(*item) : item->bounds();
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
      if ((firstView && firstView != sub.get() && firstView->isDescendant(sub.get())) ||
          (secondView && secondView != sub.get() && secondView->isDescendant(sub.get()))) {
        continue;
      }
      if (firstView == sub.get()) {
        attribute = first.attribute();
        if (!second) {
          value = c->constant();
        } else if (secondView == sub.get()) {
          continue;
        } else if (auto other = valueOfAnchor(*second)) {
          value = *other + c->constant();
        }
      } else if (secondView == sub.get()) {
        attribute = second->attribute();
        if (auto other = valueOfAnchor(first)) value = *other - c->constant();
      } else {
        continue;
      }
      if (!value) continue;
      (isHorizontal(attribute) ? h : v)[slot(attribute)] = *value;
    }
    const Rect current = sub->frame();
    const Size intrinsic = sub->intrinsicContentSize();
    auto solveAxis = [](std::optional<double>* axis, double intrinsicSize, double currentStart,
                        double currentSize) -> std::pair<double, double> {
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
      return {start, std::max(0.0, size)};
    };
    auto [x, width] = solveAxis(h, intrinsic.width, current.minX(), current.width());
    double intrinsicHeight = intrinsic.height;
    if (intrinsicHeight >= 0) intrinsicHeight = sub->sizeThatFits({width, 0}).height;
    auto [y, height] = solveAxis(v, intrinsicHeight, current.minY(), current.height());
    sub->setFrame({x, y, width, height});
  }
}

// ---- drawing ----

void View::draw(const Rect&) {}

void View::setNeedsDisplay() {
  if (needsDisplay_) return;
  needsDisplay_ = true;
  if (window()) DispatchQueue::main().async([] { Application::shared().layoutWindows(); });
}

void View::displayIfNeeded() {
  auto self = weak_from_this().lock();
  if (needsDisplay_) {
    needsDisplay_ = false;
    const Rect b = bounds();
    if (b.width() > 0 && b.height() > 0) {
      GraphicsContext context(b.size, Screen::main().scale());
      GraphicsContext::CurrentScope scope(context);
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
  return toWindow.inverted().apply(p);
}

Point View::convert(Point point, const View* to) const {
  const Point inWindow = convertToWindow(point);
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
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || !pointInside(point)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Point inSub = (*it)->layer_->transformToSuperlayer().inverted().apply(point);
    if (auto hit = (*it)->hitTest(inSub)) return hit;
  }
  return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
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
  if (owningViewController_) return owningViewController_;
  return superview_;
}

// ---- animations ----

void View::recordAnimation(const char* keyPath) {
  auto& contexts = animationContexts();
  if (contexts.empty() || gAnimationsDisabled) return;
  AnimationContext* context = contexts.back();
  Animation animation = Animation::basic(keyPath);
  animation.duration = context->duration;
  animation.beginTime = context->delay;
  animation.timingFunction = timingOf(context->options);
  animation.isRemovedOnCompletion = false;  // the completion takes it away
  layer_->addAnimation(animation, keyPath);
  context->entries.push_back({layer_, keyPath});
}

void View::animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  AnimationContext context{duration, delay, options, {}};
  animationContexts().push_back(&context);
  if (animations) animations();
  animationContexts().pop_back();
  // Serials identify this animation's entries, so a later one under the same key is not taken away.
  struct Pending {
    std::weak_ptr<Layer> layer;
    std::string key;
    uint64_t serial;
  };
  std::vector<Pending> pending;
  for (auto& e : context.entries) {
    if (auto layer = e.layer.lock()) {
      auto it = layer->animations_.find(e.key);
      if (it != layer->animations_.end()) pending.push_back({layer, e.key, it->second.serial});
    }
  }
  DispatchQueue::main().asyncAfter(std::max(0.0, delay) + std::max(0.0, duration),
                                   [pending = std::move(pending), completion = std::move(completion)] {
                                     bool finished = true;
                                     for (const auto& p : pending) {
                                       auto layer = p.layer.lock();
                                       if (!layer) continue;
                                       auto it = layer->animations_.find(p.key);
                                       if (it == layer->animations_.end()) {
                                         finished = false;
                                       } else if (it->second.serial == p.serial) {
                                         layer->animations_.erase(it);
                                       }
                                     }
                                     if (completion) completion(finished);
                                   });
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  animate(duration, 0, kAnimationOptionNone, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  const bool previous = gAnimationsDisabled;
  gAnimationsDisabled = true;
  if (actions) actions();
  gAnimationsDisabled = previous;
}

}  // namespace vorla::platform
