#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

namespace vorla::platform {

class ViewController;

// The main screen: its size in points and its pixel scale. Hosts and tests may change both.
class Screen {
 public:
  static Screen& main();
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }

  // A phone-sized portrait screen at scale 3.
  static constexpr double kDefaultWidth = 390;
  static constexpr double kDefaultHeight = 844;
  static constexpr double kDefaultScale = 3;

 private:
  Rect bounds_{0, 0, kDefaultWidth, kDefaultHeight};
  double scale_ = kDefaultScale;
};

// A top-level view that shows a root view controller. Made visible (and key) with
// makeKeyAndVisible(); the application keeps visible windows until they are closed.
class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);

  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  // The root's view fills the window; on a visible window the old root disappears and the new one appears.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  void makeKeyAndVisible();
  void makeKey();
  bool isKeyWindow() const;
  bool isVisible() const { return visible_; }
  // Takes the window off the screen and out of the application's list.
  void close();

  // The insets of the window's safe area (the status bar and home indicator areas by default).
  EdgeInsets windowSafeAreaInsets() const { return safeAreaInsets_; }
  void setSafeAreaInsets(const EdgeInsets& insets);

  void layoutSubviews() override;

  // True while a controller on show in the window moves between screens (an animated present,
  // dismiss, push or pop). No touch begins then; a host that turns other input into actions on the
  // screen on show (the close button of a desktop window) may hold it back too.
  bool isMovingBetweenScreens() const;

  // Simulated single-finger input in window coordinates: a touch begins on the view hit at the
  // point, then moves and ends. It reaches the gesture recognizers of that view and its ancestors,
  // then the view's responder chain. A touch that would begin while a controller on show is in an
  // animated transition is ignored, all of it; one that goes on then, or after its view left the
  // window, is cancelled.
  void sendTouch(TouchPhase phase, Point locationInWindow);
  // A touch that begins and ends at the point.
  void tap(Point locationInWindow);

  // Insets of a phone with a notch, as windows get them by default.
  static constexpr EdgeInsets kDefaultSafeAreaInsets{47, 0, 34, 0};

 private:
  static bool movesBetweenScreens(const ViewController& controller);

  std::shared_ptr<ViewController> rootViewController_;
  EdgeInsets safeAreaInsets_ = kDefaultSafeAreaInsets;
  bool visible_ = false;
  std::optional<Touch> touch_;
  std::vector<std::weak_ptr<GestureRecognizer>> touchRecognizers_;
};

}  // namespace vorla::platform
