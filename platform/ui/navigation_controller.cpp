/*
 * Draws the navigation bar and toolbar, turns taps on them into item actions, and keeps the stack
 * of child controllers behind a NavigationController. The bar finds what to show through a weak
 * link to its controller, set by adoptPendingChildren, and reads the top controller's navigation
 * item on every draw and hit test. Every public stack call first runs adoptPendingChildren,
 * because the constructor cannot link children before the controller is owned by a shared pointer.
 * Push, pop and replace all edit the stack right away and then call transition, which runs the
 * appearance cycle and finishes either at once or after kTransitionDurationSeconds on the main
 * queue. Requests that arrive while a transition is running are put off.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/window.h"

namespace vorla::platform {
namespace {

// Also sets the line box used to centre icons vertically in drawItem (17 × 1.2 = 20.4 points).
constexpr double kBarFontSizePoints = 17;
// Gap between the row's edge and the left item's slot, and between the right item's slot and the
// other edge.
constexpr double kBarItemMarginPoints = 16;
// A longer title below gives way to "Back", as on the platform.
constexpr size_t kBackTitleMaxBytes = 12;

// The default style gives a near-white fill and every other style, blackTranslucent included, a
// black one. Only the `translucent` flag lowers the alpha, to 0.94 or 0.75.
Color barBackground(BarStyle style, bool translucent) {
  if (style == BarStyle::defaultStyle) return Color::white(0.97, translucent ? 0.94 : 1);
  return Color::white(0.0, translucent ? 0.75 : 1);
}

Color barText(BarStyle style) {
  return style == BarStyle::defaultStyle ? Color::black() : Color::white();
}

constexpr double kBarIconSizePoints = 24;

// An item's title, or its image tinted like the platform's bar items, placed in `slot`.
void drawItem(GraphicsContext& context, const BarButtonItem& item, const Color& tint, const Rect& slot,
              TextAlignment alignment, const Font& font) {
  // A disabled item keeps the tint's hue at 35% of its alpha: a tint with alpha 1 becomes 0.35.
  const Color colour = item.isEnabled() ? tint : tint.withAlphaComponent(0.35 * tint.a);
  // A title always wins over an image, even when both are set.
  if (item.title()) {
    context.drawText(*item.title(), font, colour, slot, alignment);
    return;
  }
  if (!item.image() || item.image()->empty()) return;
  const Size size = item.image()->size();
  // Shrinks the image so its longer side is at most 24 points and never enlarges it. A 48×32 image
  // gets s = 0.5 and is drawn 24×16; a 12×12 image gets s = min(1, 2) = 1 and stays 12×12.
  const double s = std::min(1.0, kBarIconSizePoints / std::max(size.width, size.height));
  const double w = size.width * s, h = size.height * s;
  const double x = alignment == TextAlignment::right    ? slot.maxX() - w
                   : alignment == TextAlignment::center ? slot.midX() - w / 2
                                                        : slot.minX();
  // Centres the icon in a 20.4-point line at the slot's top. A 16-point-high icon starts 2.2
  // points down.
  const Rect r{x, slot.minY() + (kBarFontSizePoints * 1.2 - h) / 2, w, h};
  // alwaysOriginal images keep their own colours. Any other mode draws the image as a template
  // filled with `colour`, so the disabled dimming applies to it as well.
  if (item.image()->renderingMode() == ImageRenderingMode::alwaysOriginal) {
    context.draw(*item.image(), r);
  } else {
    context.drawTinted(*item.image(), r, colour);
  }
}

}  // namespace

// ---- bars ----

void ItemBar::touchesBegan(const TouchSet& touches) {
  // Only the first touch counts. The item is held weakly, so a press does not keep alive an item
  // that was removed meanwhile.
  pressedItem_ = touches.empty() ? nullptr : itemAt(touches.front().location(this));
}

void ItemBar::touchesEnded(const TouchSet& touches) {
  // Cleared before the action runs, so the next gesture starts fresh even if the action starts a
  // new touch sequence.
  auto pressed = pressedItem_.lock();
  pressedItem_.reset();
  // Items are compared by pointer, so a finger dragged off the item before lifting does nothing.
  // This needs itemAt to hand back the same object for the same item on both calls.
  if (pressed && !touches.empty() && itemAt(touches.front().location(this)) == pressed) {
    pressed->performAction();
  }
}

void ItemBar::touchesCancelled(const TouchSet&) {
  pressedItem_.reset();
}

void NavigationBar::setTintAdjustmentMode(TintAdjustmentMode mode) {
  tintAdjustmentMode_ = mode;
  // Every call is appended, repeats of the current mode included.
  tintAdjustmentModeHistory_.push_back(mode);
}

NavigationItem* NavigationBar::topItem() const {
  // Null until adoptPendingChildren has linked the bar, and again after the controller is gone.
  auto controller = controller_.lock();
  if (!controller) return nullptr;
  auto top = controller->topViewController();
  return top ? &top->navigationItem() : nullptr;
}

std::shared_ptr<BarButtonItem> NavigationBar::leftItem() const {
  NavigationItem* item = topItem();
  if (!item) return nullptr;
  // An explicit left item replaces the back button even when hidesBackButton is false.
  if (item->leftBarButtonItem()) return item->leftBarButtonItem();
  auto controller = controller_.lock();
  if (item->hidesBackButton() || !controller) return nullptr;
  const auto stack = controller->viewControllers();
  // The root alone on the stack gets no back button.
  if (stack.size() < 2) return nullptr;
  // Titled as the platform titles it: the screen below's back item, else its title, else "Back".
  const NavigationItem& below = stack[stack.size() - 2]->navigationItem();
  // The length is counted in bytes, not characters. A title below of "Settings" (8 bytes) is used
  // as it is; an empty title, or one longer than 12 bytes, falls back to "Back". A back item's
  // title is used whatever its length.
  std::string title = "Back";
  if (below.backBarButtonItem() && below.backBarButtonItem()->title()) {
    title = *below.backBarButtonItem()->title();
  } else if (below.title() && !below.title()->empty() && below.title()->size() <= kBackTitleMaxBytes) {
    title = *below.title();
  }
  // Made once and reused, so touchesBegan and touchesEnded see the same pointer for the back
  // button. The action holds the controller weakly because the controller owns this bar, and the
  // bar owns the item.
  if (!backItem_) {
    backItem_ = BarButtonItem::withTitle(std::nullopt);
    backItem_->setAction([weak = controller_](BarButtonItem&) {
      if (auto navigation = weak.lock()) navigation->popViewController(true);
    });
  }
  // Renamed on every call with a leading angle quote, so it follows whichever controller is now
  // below the top.
  backItem_->setTitle("\u2039 " + title);
  return backItem_;
}

void NavigationBar::drawContent(GraphicsContext& context) const {
  const Rect b = bounds();
  // Only a bar with no view background colour is filled. An explicit bar tint replaces the style's
  // colour.
  if (!backgroundColor()) context.fill(b, barTintColor_.value_or(barBackground(barStyle_, translucent_)));
  NavigationItem* item = topItem();
  if (!item) return;
  const Font font = Font::systemFont(kBarFontSizePoints, Font::Weight::semibold);
  // The row is the bottom 44 points of the bounds, so the extra top inset that layoutContent adds
  // to the frame stays empty. With a top inset of 20 the bounds are 64 high and the row runs from
  // y 20 to 64.
  const Rect row{b.minX(), b.maxY() - kHeight, b.width(), kHeight};
  // Puts the text's top 10.2 points above the row's centre. For a row from 20 to 64 the centre is
  // 42 and the text starts at 31.8.
  const double textTop = row.midY() - kBarFontSizePoints * 0.6;
  if (item->title()) {
    context.drawText(*item->title(), font, barText(barStyle_), {row.minX(), textTop, row.width(), kHeight},
                     TextAlignment::center);
  }
  const Font itemFont = Font::systemFont(kBarFontSizePoints);
  // Each side item gets a third of the row's width. The left slot starts one margin in from the
  // left edge, and the right slot ends one margin in from the right edge.
  if (auto left = leftItem()) {
    drawItem(context, *left, left->tintColor().value_or(tintColor()),
             {row.minX() + kBarItemMarginPoints, textTop, row.width() / 3, kHeight}, TextAlignment::left,
             itemFont);
  }
  if (auto right = item->rightBarButtonItem()) {
    drawItem(context, *right, right->tintColor().value_or(tintColor()),
             {row.maxX() - kBarItemMarginPoints - row.width() / 3, textTop, row.width() / 3, kHeight},
             TextAlignment::right, itemFont);
  }
}

std::shared_ptr<BarButtonItem> NavigationBar::itemAt(Point point) const {
  NavigationItem* item = topItem();
  const Rect b = bounds();
  // On a 375-point-wide bar, x below 125 hits the left item, x above 250 hits the right one, and
  // the centre third, where the title sits, hits nothing.
  if (!item || !b.contains(point)) return nullptr;
  // The thirds of the bar's row where the left and right items are drawn, over the row's height.
  const Rect row{b.minX(), b.maxY() - kHeight, b.width(), kHeight};
  // Taps in the top inset above the row miss every item.
  if (point.y < row.minY()) return nullptr;
  // leftItem returns the cached back item, so repeated hit tests give one pointer.
  if (point.x < row.minX() + row.width() / 3) return leftItem();
  if (point.x > row.maxX() - row.width() / 3) return item->rightBarButtonItem();
  return nullptr;
}

std::vector<std::shared_ptr<BarButtonItem>> Toolbar::shownItems() const {
  std::vector<std::shared_ptr<BarButtonItem>> shown;
  // Items with no system item are kept. Flexible and fixed spaces are dropped and take no slot.
  for (const auto& item : items_) {
    if (!item->systemItem() || (*item->systemItem() != BarButtonItem::SystemItem::flexibleSpace &&
                                *item->systemItem() != BarButtonItem::SystemItem::fixedSpace)) {
      shown.push_back(item);
    }
  }
  return shown;
}

void Toolbar::drawContent(GraphicsContext& context) const {
  const Rect b = bounds();
  // Unlike the navigation bar, the toolbar has no bar tint, so its fill comes from the style
  // alone.
  if (!backgroundColor()) context.fill(b, barBackground(barStyle_, translucent_));
  const auto shown = shownItems();
  if (shown.empty()) return;
  // The width is split evenly among the shown items: three items on 375 points get 125 each.
  const double slot = b.width() / static_cast<double>(shown.size());
  const Font font = Font::systemFont(kBarFontSizePoints);
  for (size_t i = 0; i < shown.size(); ++i) {
    drawItem(context, *shown[i], shown[i]->tintColor().value_or(tintColor()),
             {b.minX() + slot * static_cast<double>(i), b.minY() + 12, slot, kHeight}, TextAlignment::center,
             font);
  }
}

std::shared_ptr<BarButtonItem> Toolbar::itemAt(Point point) const {
  const Rect b = bounds();
  const auto shown = shownItems();
  if (shown.empty() || !b.contains(point)) return nullptr;
  // Each item owns its slot of the bar's width, as drawn.
  const auto index =
      static_cast<size_t>((point.x - b.minX()) / (b.width() / static_cast<double>(shown.size())));
  // The clamp keeps a point on the far right edge, whose index equals the item count, on the last
  // item.
  return shown[std::min(index, shown.size() - 1)];
}

// ---- controller ----

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
    : navigationBar_(std::make_shared<NavigationBar>()), toolbar_(std::make_shared<Toolbar>()) {
  // Children are linked on first use: the parent link needs this controller's shared pointer.
  if (rootViewController) stack_.push_back(std::move(rootViewController));
  // The toolbar starts hidden, whatever items it later gets.
  toolbar_->setHidden(true);
}

void NavigationController::adoptPendingChildren() {
  // weak_from_this gives the base type's pointer, hence the cast. It locks to null while the
  // constructor runs or when no shared pointer owns this controller.
  auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
  if (!self) return;  // still being made: linked on the first use after
  // Links the bar so topItem and leftItem can reach this controller.
  navigationBar_->controller_ = self;
  for (auto& controller : stack_) {
    // Controllers already adopted are skipped, so repeated calls add each child only once,
    // followed by didMove.
    if (controller->parent().get() == this) continue;
    addChild(controller);
    controller->didMove(this);
  }
}

std::vector<std::shared_ptr<ViewController>> NavigationController::viewControllers() {
  adoptPendingChildren();
  return stack_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() {
  adoptPendingChildren();
  return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() {
  // A controller presented over this one wins over the stack's top.
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

void NavigationController::loadView() {
  adoptPendingChildren();
  auto container = std::make_shared<View>(Screen::main().bounds());
  setView(container);
  // The bars are added before the top controller's view, which then goes below the navigation bar,
  // so both bars are drawn above the content.
  container->addSubview(navigationBar_);
  container->addSubview(toolbar_);
  if (auto top = topViewController()) {
    container->insertSubviewBelow(top->view(), navigationBar_);
    toolbar_->setItems(top->toolbarItems());
  }
  layoutContent();
}

void NavigationController::viewDidLayoutSubviews() {
  layoutContent();
}

void NavigationController::layoutContent() {
  auto container = viewIfLoaded();
  if (!container) return;
  const Rect b = container->bounds();
  const EdgeInsets safe = container->safeAreaInsets();
  // The bar's frame takes in the top inset, and the toolbar grows by the bottom inset while
  // staying pinned to the bottom. In 812-point-high bounds with a bottom inset of 34, the toolbar
  // sits at y 734 and is 78 high.
  navigationBar_->setFrame({b.minX(), b.minY(), b.width(), safe.top + NavigationBar::kHeight});
  toolbar_->setFrame(
      {b.minX(), b.maxY() - Toolbar::kHeight - safe.bottom, b.width(), Toolbar::kHeight + safe.bottom});
  // The top view fills the whole container, under both bars. Views that are not loaded are left
  // alone, so layout never forces one to load.
  if (!stack_.empty() && stack_.back()->isViewLoaded()) stack_.back()->view()->setFrame(b);
}

uint32_t NavigationController::supportedInterfaceOrientations() const {
  if (stack_.empty()) return ViewController::supportedInterfaceOrientations();
  // Orientations follow whichever controller is on top.
  return stack_.back()->supportedInterfaceOrientations();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  navigationBar_->setHidden(hidden);
  // Hiding takes effect at once. The flag only records what the caller asked for.
  lastBarChangeAnimated_ = animated;
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  toolbar_->setHidden(hidden);
  lastBarChangeAnimated_ = animated;
}

void NavigationController::toolbarItemsChanged(const ViewController* controller) {
  // Changes from any controller but the top are ignored. The top's new items show at once.
  if (!stack_.empty() && stack_.back().get() == controller) toolbar_->setItems(controller->toolbarItems());
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> leaving,
                                      std::vector<std::shared_ptr<ViewController>> arriving) {
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  auto container = viewIfLoaded();
  // Appearance callbacks run only when the shown controller really changes and this controller has
  // appeared. Replacing the stack but keeping the same top sends none.
  const bool changes = from != to;
  const bool visible = changes && appearanceState() == AppearanceState::appeared;
  if (visible) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  // The incoming view is framed, placed below the bar if not already in the container, and laid
  // out now. The outgoing view stays until `finish`, so both are present while an animation runs.
  if (container && to) {
    auto toView = to->view();
    toView->setFrame(container->bounds());
    if (toView->superview() != container) container->insertSubviewBelow(toView, navigationBar_);
    toView->layoutIfNeeded();
  }
  // The toolbar switches straight away, and is emptied when nothing will be shown.
  toolbar_->setItems(to ? to->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{});
  // `self` is captured strongly, so the controller lives until the delayed block has run.
  auto finish = [self, from, to, changes, visible, leaving = std::move(leaving),
                 arriving = std::move(arriving)] {
    auto container = self->viewIfLoaded();
    // The outgoing view is removed only if it still sits in this container, so a view moved
    // elsewhere meanwhile is left where it is.
    if (changes && from && container && from->isViewLoaded() && from->view()->superview() == container) {
      from->view()->removeFromSuperview();
    }
    if (visible) {
      // End calls go to the arriving controller first, the reverse of the begin calls.
      if (to) to->endAppearanceTransition();
      if (from) from->endAppearanceTransition();
    }
    // Parent links change only after the appearance cycle has ended: leaving children are detached
    // and arriving ones told of their move.
    for (auto& c : leaving) c->removeFromParent();
    for (auto& c : arriving) c->didMove(self.get());
    self->setInTransition(false);
  };
  // Without animation, or without a change, everything finishes before this call returns and the
  // in-transition flag is never set.
  if (!animated || !changes) return finish();
  setInTransition(true);
  DispatchQueue::main().asyncAfter(kTransitionDurationSeconds, std::move(finish));
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
  VORLA_DCHECK_MAIN_THREAD();
  adoptPendingChildren();
  if (isInTransition()) {
    // The request is tried again later. Only a weak pointer to this controller is kept, so the
    // request is dropped if the controller is gone by then.
    deferUntilTransitionEnds([weak = weak_from_this(), controller, animated] {
      if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
        self->pushViewController(controller, animated);
      }
    });
    return;
  }
  // Ignored without notice: a null controller, one that already has any parent (this one
  // included), or one already on the stack.
  if (!controller || controller->parent() ||
      std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
    return;
  }
  auto from = stack_.empty() ? nullptr : stack_.back();
  // addChild comes first; didMove follows in `finish`, through the arriving list.
  addChild(controller);
  stack_.push_back(controller);
  TransitionLog::add({TransitionRecord::Kind::push, shared_from_this(), controller, animated});
  transition(from, controller, animated, {}, {controller});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  VORLA_DCHECK_MAIN_THREAD();
  adoptPendingChildren();
  if (isInTransition()) {
    deferUntilTransitionEnds([weak = weak_from_this(), animated] {
      if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
        self->popViewController(animated);
    });
    return nullptr;
  }
  // The root cannot be popped, so nothing is returned.
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  stack_.pop_back();
  // willMove goes out now, while removeFromParent waits for `finish`, through the leaving list.
  popped->willMove(nullptr);
  TransitionLog::add({TransitionRecord::Kind::pop, shared_from_this(), popped, animated});
  transition(popped, stack_.back(), animated, {popped}, {});
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  VORLA_DCHECK_MAIN_THREAD();
  adoptPendingChildren();
  // A call made during a transition returns an empty list at once, even though the pop it puts off
  // may later remove controllers.
  if (stack_.size() < 2 || isInTransition()) {
    if (isInTransition()) {
      deferUntilTransitionEnds([weak = weak_from_this(), animated] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
          self->popToRootViewController(animated);
        }
      });
    }
    return {};
  }
  // With stack [A, B, C] this returns [B, C], animates from C to A, and leaves [A].
  std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
  auto from = stack_.back();
  stack_.resize(1);
  for (auto& c : popped) c->willMove(nullptr);
  // Only the top that left is logged, not every popped controller.
  TransitionLog::add({TransitionRecord::Kind::pop, shared_from_this(), from, animated});
  transition(from, stack_.front(), animated, popped, {});
  return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  VORLA_DCHECK_MAIN_THREAD();
  adoptPendingChildren();
  if (isInTransition()) {
    deferUntilTransitionEnds([weak = weak_from_this(), controllers, animated] {
      if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
        self->setViewControllers(controllers, animated);
      }
    });
    return;
  }
  std::vector<std::shared_ptr<ViewController>> next;
  for (auto& c : controllers) {
    // Nulls and later copies are dropped, as are controllers owned by another parent. [A, null, B,
    // A, X], with X owned elsewhere, becomes [A, B].
    if (!c || std::find(next.begin(), next.end(), c) != next.end()) continue;
    if (c->parent() && c->parent().get() != this) continue;
    next.push_back(c);
  }
  auto from = stack_.empty() ? nullptr : stack_.back();
  // An empty list is allowed: nothing is shown afterwards and the toolbar is emptied.
  auto to = next.empty() ? nullptr : next.back();
  std::vector<std::shared_ptr<ViewController>> leaving, arriving;
  for (auto& c : stack_) {
    // Controllers in both the old and the new list get no parent calls. Only those that leave get
    // willMove now and removal in `finish`.
    if (std::find(next.begin(), next.end(), c) == next.end()) {
      c->willMove(nullptr);
      leaving.push_back(c);
    }
  }
  for (auto& c : next) {
    // Newcomers are added as children now and get didMove in `finish`.
    if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) {
      addChild(c);
      arriving.push_back(c);
    }
  }
  stack_ = std::move(next);
  TransitionLog::add({TransitionRecord::Kind::setViewControllers, shared_from_this(), to, animated});
  transition(from, to, animated, std::move(leaving), std::move(arriving));
}

}  // namespace vorla::platform
