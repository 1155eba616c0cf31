/*
 * Implements the main screen, the window that shows a root view controller and takes simulated
 * touches, and the application's list of windows. A window runs its controllers' appearance cycle
 * only while it is visible: makeKeyAndVisible adds it to the application, makes it key and shows
 * the root, and close takes down every controller on show and removes it again. sendTouch tracks
 * one touch at a time. It collects gesture recognizers when the touch begins, refuses or cancels
 * touches while a shown controller is in transition, and sends each phase to the recognizers
 * before the hit view. The application keeps strong references to its windows and a weak one to
 * the key window.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/programming_error.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace vorla::platform {

Screen& Screen::main() {
  static Screen screen;
  return screen;
}

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  VORLA_DCHECK_MAIN_THREAD();
  // Passing the current root does nothing, so it does not disappear and reappear.
  if (controller == rootViewController_) return;
  auto old = std::move(rootViewController_);
  if (old) {
    // The old root finishes disappearing before the new one begins appearing.
    if (visible_) old->beginAppearanceTransition(false, false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    if (visible_) old->endAppearanceTransition();
  }
  rootViewController_ = std::move(controller);
  if (!rootViewController_) return;
  auto root = rootViewController_;
  auto view = root->view();
  view->setFrame(bounds());
  if (visible_) root->beginAppearanceTransition(true, false);
  // Index 0 keeps the root's view below any other subview, such as presented controllers' views.
  insertSubview(view, 0);
  if (visible_) root->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  VORLA_DCHECK_MAIN_THREAD();
  // Appearance runs only on the first show, so calling this again on a visible window does not
  // repeat it.
  const bool wasVisible = visible_;
  Application::shared().addWindow(std::static_pointer_cast<Window>(shared_from_this()));
  visible_ = true;
  setHidden(false);
  makeKey();
  if (!wasVisible && rootViewController_) {
    rootViewController_->beginAppearanceTransition(true, false);
    rootViewController_->endAppearanceTransition();
  }
  layoutIfNeeded();
}

void Window::makeKey() {
  Application::shared().addWindow(std::static_pointer_cast<Window>(shared_from_this()));
  Application::shared().keyWindow_ = std::static_pointer_cast<Window>(shared_from_this());
}

bool Window::isKeyWindow() const {
  return Application::shared().keyWindow().get() == this;
}

void Window::close() {
  VORLA_DCHECK_MAIN_THREAD();
  // Holding self keeps the window alive after removeWindow drops the application's reference,
  // which may be the last one.
  auto self = weak_from_this().lock();
  if (visible_ && rootViewController_) {
    // Every controller on show goes, presented ones too: a camera page left "on screen" would keep
    // its camera running after its window closed.
    std::vector<std::shared_ptr<ViewController>> shown{rootViewController_};
    while (auto presented = shown.back()->presentedViewController()) shown.push_back(presented);
    // Reverse order, so the most deeply presented controller goes first and the root last. Every
    // begin comes before any end.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->beginAppearanceTransition(false, false);
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->endAppearanceTransition();
  }
  visible_ = false;
  Application::shared().removeWindow(this);
}

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
  safeAreaInsets_ = insets;
  setNeedsLayout();
  for (auto& sub : subviews()) sub->setNeedsLayout();
}

void Window::layoutSubviews() {
  View::layoutSubviews();
  // Root and presented controllers' views fill the window.
  for (auto& sub : subviews()) {
    // Only views owned by a controller are stretched; other subviews keep their frames.
    if (sub->owningViewController()) sub->setFrame(bounds());
  }
}

// True while the controller, or one shown with it (its children, what it presents), moves between
// screens: presented, dismissed, pushed or popped.
bool Window::movesBetweenScreens(const ViewController& controller) {
  // The check recurses through children and the presented chain. One transition anywhere below the
  // root is enough.
  if (controller.isInTransition()) return true;
  for (const auto& child : controller.children()) {
    if (movesBetweenScreens(*child)) return true;
  }
  const auto presented = controller.presentedViewController();
  return presented && movesBetweenScreens(*presented);
}

bool Window::isMovingBetweenScreens() const {
  return rootViewController_ && movesBetweenScreens(*rootViewController_);
}

void Window::sendTouch(TouchPhase phase, Point locationInWindow) {
  VORLA_DCHECK_MAIN_THREAD();
  // Recognizer and view handlers may close the window; this reference keeps it alive to the end of
  // the call.
  auto self = weak_from_this().lock();
  if (phase == TouchPhase::began) {
    // As the platform does, no touch begins while screens move: the second press of a double click
    // would land on a page the user has not seen yet (a Crop pressed twice confirming the review).
    if (isMovingBetweenScreens()) return;
    Touch touch;
    touch.locationInWindow = touch.previousLocationInWindow = locationInWindow;
    touch.view = hitTest(locationInWindow);
    touch.window = std::static_pointer_cast<Window>(shared_from_this());
    touch_ = touch;
    // Recognizers are gathered once, from the hit view up to the root. Later phases reuse this
    // list even if the hierarchy changes.
    touchRecognizers_.clear();
    for (auto v = touch.view.lock(); v; v = v->superview()) {
      for (auto& r : v->gestureRecognizers()) touchRecognizers_.push_back(r);
    }
  } else if (!touch_) {
    // A move or release with no touch begun, or after one ended, is dropped.
    return;
  } else {
    touch_->previousLocationInWindow = touch_->locationInWindow;
    touch_->locationInWindow = locationInWindow;
    // The page it began on is no longer the one on show (another covers it, or is coming): the
    // touch is cancelled rather than let a release act on a page the person no longer sees.
    if (auto view = touch_->view.lock(); view && (view->window().get() != this || isMovingBetweenScreens()))
      phase = TouchPhase::cancelled;
  }
  touch_->phase = phase;
  touch_->timestamp = DispatchQueue::main().now();
  const TouchSet touches{*touch_};
  for (auto& weak : touchRecognizers_) {
    auto recognizer = weak.lock();
    if (!recognizer || !recognizer->isEnabled()) continue;
    switch (phase) {
      case TouchPhase::began:
        recognizer->touchesBegan(touches);
        break;
      case TouchPhase::moved:
      case TouchPhase::stationary:
        recognizer->touchesMoved(touches);
        break;
      case TouchPhase::ended:
        recognizer->touchesEnded(touches);
        break;
      case TouchPhase::cancelled:
        recognizer->touchesCancelled(touches);
        break;
    }
  }
  // Recognizers always see a phase before the view that was hit.
  if (auto view = touch_->view.lock()) {
    switch (phase) {
      case TouchPhase::began:
        view->touchesBegan(touches);
        break;
      case TouchPhase::moved:
      case TouchPhase::stationary:
        view->touchesMoved(touches);
        break;
      case TouchPhase::ended:
        view->touchesEnded(touches);
        break;
      case TouchPhase::cancelled:
        view->touchesCancelled(touches);
        break;
    }
  }
  // After an end or a cancel the state is cleared, so only a new began restarts delivery.
  if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) {
    touch_.reset();
    touchRecognizers_.clear();
  }
}

void Window::tap(Point locationInWindow) {
  sendTouch(TouchPhase::began, locationInWindow);
  sendTouch(TouchPhase::ended, locationInWindow);
}

Application& Application::shared() {
  static Application application;
  return application;
}

std::shared_ptr<Window> Application::keyWindow() const {
  return keyWindow_.lock();
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
  // Adding a window already in the list does nothing.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Application::removeWindow(const Window* window) {
  std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
  // Removing the key window leaves no key window until another calls makeKey.
  if (keyWindow_.lock().get() == window) keyWindow_.reset();
}

void Application::layoutWindows() {
  // The loop walks a copy, so windows added or removed during layout or display do not break it.
  auto windows = windows_;
  for (auto& w : windows) {
    w->layoutIfNeeded();
    w->displayIfNeeded();
  }
}

void Application::reset() {
  // A copy is needed because each close() erases its window from windows_.
  auto windows = windows_;
  for (auto& w : windows) w->close();
  windows_.clear();
  keyWindow_.reset();
  idleTimerDisabled_.store(false);
}

}  // namespace vorla::platform
