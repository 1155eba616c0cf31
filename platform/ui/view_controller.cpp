/*
 * Gives a controller its root view, tracks its appearance state (appearing, appeared,
 * disappearing, disappeared) and forwards each transition to children whose views lie inside its
 * own. Containment links parent and children. Modal presentation and dismissal always start from
 * the presentation host, the top of the parent chain. They move views in and out of the window and
 * pair begin/end appearance calls. Animated transitions finish after kTransitionDurationSeconds on
 * the main queue. While a controller is in transition, further present or dismiss requests on it
 * are queued and replayed when the transition ends. Each transition is appended to a bounded log.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace vorla::platform {
namespace {

std::vector<TransitionRecord>& transitionRecords() {
  static std::vector<TransitionRecord> records;
  return records;
}

// Only these styles make the presenter disappear, and only with them is its view taken out of the
// window.
bool coversPresenter(ModalPresentationStyle style) {
  return style == ModalPresentationStyle::fullScreen || style == ModalPresentationStyle::currentContext;
}

}  // namespace

const std::vector<TransitionRecord>& TransitionLog::records() {
  return transitionRecords();
}
void TransitionLog::clear() {
  transitionRecords().clear();
}
void TransitionLog::add(TransitionRecord record) {
  auto& records = transitionRecords();
  // A long-running host keeps only the recent history.
  if (records.size() >= TransitionLog::kMaxRecords) records.erase(records.begin());
  records.push_back(std::move(record));
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
  // The back-pointer is cleared only if the view still points here; setView() on another
  // controller may have claimed it.
  if (view_ && view_->owningViewController_ == this) view_->owningViewController_ = nullptr;
}

// ---- view ----

std::shared_ptr<View> ViewController::view() {
  loadViewIfNeeded();
  return view_;
}

void ViewController::loadViewIfNeeded() {
  VORLA_DCHECK_MAIN_THREAD();
  if (view_) return;
  // Keeps a shared-owned controller alive through loadView() and viewDidLoad(). The result is null
  // for a controller that no shared pointer owns.
  auto self = weak_from_this().lock();
  loadView();
  // An override of loadView() that sets no view still gets a screen-sized plain view.
  if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
  viewDidLoad();
}

void ViewController::setView(std::shared_ptr<View> view) {
  VORLA_DCHECK_MAIN_THREAD();
  if (view_ && view_->owningViewController_ == this) view_->owningViewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->owningViewController_ = this;
}

void ViewController::loadView() {
  setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setTitle(std::optional<std::string> title) {
  title_ = title;
  navigationItem_.setTitle(std::move(title));
}

// ---- appearance ----

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  VORLA_DCHECK_MAIN_THREAD();
  auto self = weak_from_this().lock();
  if (isAppearing) {
    // A repeated begin in the same direction is ignored, so the will-appear callbacks run once.
    if (appearanceState_ == AppearanceState::appeared || appearanceState_ == AppearanceState::appearing)
      return;
    appearanceState_ = AppearanceState::appearing;
    appearanceAnimated_ = animated;
    // The view is loaded before viewWillAppear, so the callback always sees it.
    loadViewIfNeeded();
    viewWillAppear(animated);
  } else {
    if (appearanceState_ == AppearanceState::disappeared ||
        appearanceState_ == AppearanceState::disappearing) {
      return;
    }
    appearanceState_ = AppearanceState::disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  forwardAppearanceToChildren(true, isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
  auto self = weak_from_this().lock();
  // Does nothing unless a begin is pending. The animated flag comes from that begin.
  if (appearanceState_ == AppearanceState::appearing) {
    appearanceState_ = AppearanceState::appeared;
    viewDidAppear(appearanceAnimated_);
    forwardAppearanceToChildren(false, true, appearanceAnimated_);
  } else if (appearanceState_ == AppearanceState::disappearing) {
    appearanceState_ = AppearanceState::disappeared;
    viewDidDisappear(appearanceAnimated_);
    forwardAppearanceToChildren(false, false, appearanceAnimated_);
  }
}

void ViewController::forwardAppearanceToChildren(bool begin, bool isAppearing, bool animated) {
  // Iterates over a copy because appearance callbacks may add or remove children.
  auto children = children_;
  for (auto& child : children) {
    // Children whose views are outside this controller's view tree keep their own appearance
    // state.
    if (!child->view_ || !view_ || !child->view_->isDescendant(view_.get())) continue;
    if (begin) {
      child->beginAppearanceTransition(isAppearing, animated);
    } else {
      child->endAppearanceTransition();
    }
  }
}

bool ViewController::isVisibleInWindow() const {
  if (!view_) return false;
  auto window = view_->window();
  return window && window->isVisible();
}

void ViewController::viewEnteredWindow() {
  // A child's view added to a parent that is on screen appears at once.
  auto parent = parent_.lock();
  if (!parent || parent->appearanceState_ != AppearanceState::appeared) return;
  // Only a disappeared child whose view is now in a visible window appears, with a non-animated
  // begin/end pair.
  if (appearanceState_ != AppearanceState::disappeared || !isVisibleInWindow()) return;
  beginAppearanceTransition(true, false);
  endAppearanceTransition();
}

void ViewController::viewLeftWindow() {
  auto parent = parent_.lock();
  // Only children follow their views; a top-level controller's disappearance is driven by
  // present/dismiss.
  if (!parent || appearanceState_ != AppearanceState::appeared) return;
  beginAppearanceTransition(false, false);
  endAppearanceTransition();
}

// ---- containment ----

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
  VORLA_DCHECK_MAIN_THREAD();
  // Ignores a null child, this controller itself, and a child already added here. A child of
  // another parent is detached first.
  if (!child || child.get() == this) return;
  if (child->parent().get() == this) return;
  if (child->parent()) child->removeFromParent();
  child->willMove(this);
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
  VORLA_DCHECK_MAIN_THREAD();
  auto parent = parent_.lock();
  if (!parent) return;
  auto self = weak_from_this().lock();
  // Removes every entry equal to this controller from the parent's list.
  std::erase(parent->children_, self);
  parent_.reset();
  didMove(nullptr);
}

// ---- presentation ----

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  return presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  return presenting_.lock();
}

std::shared_ptr<ViewController> ViewController::presentationHost() {
  // Climbs parents to the root, so a child presenting anything presents from its outermost
  // container.
  auto host = shared_from_this();
  while (auto parent = host->parent()) host = parent;
  return host;
}

void ViewController::setInTransition(bool inTransition) {
  inTransition_ = inTransition;
  if (inTransition) return;
  // Moved out first because a replayed request may defer again into deferred_.
  auto waiting = std::move(deferred_);
  deferred_.clear();
  for (auto& request : waiting) {
    // Rechecked per request: an animated request replayed here sets inTransition_ again and
    // re-queues the rest in order.
    if (inTransition_) {
      // An earlier request started another animated transition: the rest wait for it.
      deferred_.push_back(std::move(request));
    } else {
      request();
    }
  }
}

void ViewController::deferUntilTransitionEnds(std::function<void()> request) {
  deferred_.push_back(std::move(request));
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
  VORLA_DCHECK_MAIN_THREAD();
  auto host = presentationHost();
  // If the host or the presented controller is mid-transition, the whole call is replayed later
  // with the same arguments, unless this controller is gone by then.
  for (auto* busy : {host.get(), controller.get()}) {
    if (busy && busy->inTransition_) {
      busy->deferUntilTransitionEnds([weak = weak_from_this(), controller, animated, completion] {
        if (auto self = weak.lock()) self->present(controller, animated, completion);
      });
      return;
    }
  }
  // Rejects a null controller, the host itself, a host already presenting, and a controller
  // already presented or held as a child.
  if (!controller || controller == host || host->presented_ || controller->presenting_.lock() ||
      controller->parent()) {
    return;
  }
  host->presented_ = controller;
  controller->presenting_ = host;
  TransitionLog::add({TransitionRecord::Kind::present, host, controller, animated});
  controller->loadViewIfNeeded();

  const bool covers = coversPresenter(controller->modalPresentationStyle_);
  auto window = host->view_ ? host->view_->window() : nullptr;
  const bool visible = window && window->isVisible();
  controller->beingPresented_ = true;
  // Appearance callbacks run only if the host's window is visible. The host disappears before the
  // presented controller appears.
  if (visible) {
    if (covers) host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
  }
  // The presented view is added on top at the window's size and laid out at once, before any
  // animation.
  if (window) {
    controller->view_->setFrame(window->bounds());
    window->addSubview(controller->view_);
    controller->view_->layoutIfNeeded();
  }
  auto finish = [host, controller, covers, visible, window, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    // The covered host view is removed only at the end, and only if it still sits directly in the
    // window.
    if (covers && window && host->view_ && host->view_->superview() == window)
      host->view_->removeFromSuperview();
    if (visible) {
      controller->endAppearanceTransition();
      if (covers) host->endAppearanceTransition();
    }
    host->setInTransition(false);
    controller->setInTransition(false);
    if (completion) completion();
  };
  // Without animation everything finishes before present() returns, and the host is never marked
  // in transition.
  if (!animated) return finish();
  host->setInTransition(true);
  controller->setInTransition(true);
  DispatchQueue::main().asyncAfter(kTransitionDurationSeconds, std::move(finish));
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  VORLA_DCHECK_MAIN_THREAD();
  // If the root presents something, its whole chain above it is dismissed. Otherwise the root
  // itself is dismissed from its presenter.
  auto self = presentationHost();
  std::shared_ptr<ViewController> host;
  if (self->presented_) {
    host = self;
  } else if (auto presenter = self->presenting_.lock()) {
    host = presenter;
  } else {
    return;
  }
  std::vector<std::shared_ptr<ViewController>> chain;
  // Every controller above the host, nearest first. Dismissing therefore also dismisses anything
  // they presented.
  for (auto c = host->presented_; c; c = c->presented_) chain.push_back(c);
  for (auto* busy : {host.get(), chain.front().get()}) {
    if (busy->inTransition_) {
      busy->deferUntilTransitionEnds([weak = weak_from_this(), animated, completion] {
        if (auto me = weak.lock()) me->dismiss(animated, completion);
      });
      return;
    }
  }
  TransitionLog::add({TransitionRecord::Kind::dismiss, host, chain.front(), animated});

  // Covered controllers are out of the window: find it through the top of the chain.
  std::shared_ptr<Window> window;
  // Searches from the top of the chain down, because covered views below were removed from the
  // window.
  for (auto it = chain.rbegin(); it != chain.rend() && !window; ++it) {
    if ((*it)->view_) window = (*it)->view_->window();
  }
  if (!window && host->view_) window = host->view_->window();
  const bool visible = window && window->isVisible();
  for (auto& c : chain) c->beingDismissed_ = true;
  if (visible) {
    // The top controller begins disappearing first, then each lower one, and finally the host
    // begins appearing.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      (*it)->beginAppearanceTransition(false, animated);
    host->beginAppearanceTransition(true, animated);
  }
  // A host view removed when it was covered is put back at the window's size before the animation.
  if (window && host->view_ && !host->view_->superview()) {
    // Back under the lowest dismissed view that is still in the window.
    std::shared_ptr<View> above;
    for (auto& c : chain) {
      if (c->view_ && c->view_->superview() == window) {
        above = c->view_;
        break;
      }
    }
    host->view_->setFrame(window->bounds());
    if (above) {
      // Placed below the lowest dismissed view still in the window, so it stays hidden until that
      // view is removed.
      window->insertSubviewBelow(host->view_, above);
    } else {
      window->addSubview(host->view_);
    }
  }
  auto finish = [host, chain, visible, window, completion = std::move(completion)] {
    for (auto& c : chain) {
      if (window && c->view_ && c->view_->superview() == window) c->view_->removeFromSuperview();
    }
    host->presented_.reset();
    for (auto& c : chain) {
      c->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
    }
    if (visible) {
      // The host finishes appearing before the chain's disappearances end, from the top down.
      host->endAppearanceTransition();
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
    }
    host->setInTransition(false);
    for (auto& c : chain) c->setInTransition(false);
    if (completion) completion();
  };
  if (!animated) return finish();
  host->setInTransition(true);
  for (auto& c : chain) c->setInTransition(true);
  DispatchQueue::main().asyncAfter(kTransitionDurationSeconds, std::move(finish));
}

// ---- navigation ----

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // Holds the current parent alive while its own parent is read.
  std::shared_ptr<ViewController> holder;
  for (const ViewController* c = this; c; c = holder.get()) {
    // Skips this controller itself and returns the nearest ancestor that is a
    // NavigationController.
    if (auto* nav = dynamic_cast<const NavigationController*>(c); nav && nav != this) {
      return std::static_pointer_cast<NavigationController>(
          const_cast<NavigationController*>(nav)->weak_from_this().lock());
    }
    holder = c->parent_.lock();
  }
  return nullptr;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
  toolbarItems_ = std::move(items);
  (void)animated;
  if (auto nav = navigationController()) nav->toolbarItemsChanged(this);
}

Responder* ViewController::nextResponder() const {
  if (view_) {
    // The view's superview comes first; the parent controller is the next responder only when the
    // view has no superview.
    if (auto super = view_->superview()) return super.get();
  }
  if (auto parent = parent_.lock()) return parent.get();
  return nullptr;
}

}  // namespace vorla::platform
