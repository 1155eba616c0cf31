#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/ui/responder.h"

namespace vorla::platform {

class View;

enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Turns touches on its view (or the view's subviews) into a gesture with a state and a location,
// and calls its actions on each state change a continuous gesture makes (began, changed, ended,
// cancelled) or when a discrete one is recognised (ended). Touches come from Window::sendTouch(),
// or a test drives the recognizer directly with simulate(). Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;

  GestureRecognizer() = default;
  virtual ~GestureRecognizer() = default;
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  // The target is held weakly; the method receives the recognizer as its own kind.
  template <class T, class R>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(R&)) {
    std::weak_ptr<T> weak = target;
    actions_.push_back([weak, method](GestureRecognizer& g) {
      auto t = weak.lock();
      auto* recognizer = dynamic_cast<R*>(&g);
      if (t && recognizer) ((*t).*method)(*recognizer);
    });
  }
  void addAction(Action action) { actions_.push_back(std::move(action)); }
  void removeAllActions() { actions_.clear(); }

  GestureRecognizerState state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  // Where the gesture is, in the view's coordinates (the window's when view is null).
  Point location(const View* view) const;

  // Drives the gesture as if touches had made it: sets the state and the location (in the
  // recognizer's view) and calls the actions as a real state change would.
  void simulate(GestureRecognizerState state, Point locationInView);

  // Touch input, in window coordinates; called by the window for touches on the view.
  virtual void touchesBegan(const TouchSet& touches) { (void)touches; }
  virtual void touchesMoved(const TouchSet& touches) { (void)touches; }
  virtual void touchesEnded(const TouchSet& touches) { (void)touches; }
  virtual void touchesCancelled(const TouchSet& touches);

 protected:
  // Moves to the state, calls the actions when the state is one they hear about, and goes back
  // to possible after a final state.
  void setState(GestureRecognizerState state);
  void setLocationInWindow(Point p) { locationInWindow_ = p; }
  Point locationInWindow() const { return locationInWindow_; }
  virtual void reset() {}

 private:
  friend class View;
  View* view_ = nullptr;  // set and cleared by the view
  GestureRecognizerState state_ = GestureRecognizerState::possible;
  std::vector<Action> actions_;
  Point locationInWindow_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
};

// A discrete tap: touch down and up without moving far.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

  static constexpr double kAllowableMovementPoints = 10;

 protected:
  void reset() override { taps_ = 0; }

 private:
  int tapsRequired_ = 1;
  int taps_ = 0;
  Point start_;
};

// A press held for minimumPressDuration (on the main queue's clock) without moving more than
// allowableMovement; then began, changed with every move, ended when the finger lifts.
class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double points) { allowableMovement_ = points; }

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 private:
  double minimumPressDuration_ = 0.5;
  double allowableMovement_ = 10;
  bool pressed_ = false;
  uint64_t pressSerial_ = 0;
  Point start_;
};

// A drag: begins once the finger has moved `kMinimumMovementPoints`, changes with every move.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kMinimumMovementPoints = 10;

  // How far the finger has moved since the gesture began, in the view's coordinates.
  Point translation(const View* view) const;
  void setTranslation(Point translation, const View* view);

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 private:
  Point start_;
  bool tracking_ = false;
};

}  // namespace vorla::platform
