/*
 * Recognizers keep the finger's location in window coordinates and convert it per view on request.
 * setState() is the single path for changes: it runs a copy of the actions for began, changed,
 * ended and cancelled while enabled, then returns to possible and calls reset() after ended,
 * cancelled or failed. Tap and pan decide their states from the distance to the start point. Long
 * press also arms a delayed main-queue task, which a serial number ties to one press.
 */
#include "platform/ui/gesture_recognizer.h"

#include <cmath>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/view.h"

namespace vorla::platform {
namespace {

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

void GestureRecognizer::setEnabled(bool enabled) {
  enabled_ = enabled;
  // enabled_ is already false when setState() runs, so this cancellation calls no actions and only
  // resets the recognizer.
  if (!enabled && (state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed)) {
    setState(GestureRecognizerState::cancelled);
  }
}

Point GestureRecognizer::location(const View* v) const {
  // With a null view the location stays in window coordinates.
  return v ? v->convertFromWindow(locationInWindow_) : locationInWindow_;
}

void GestureRecognizer::simulate(GestureRecognizerState state, Point locationInView) {
  locationInWindow_ = view_ ? view_->convertToWindow(locationInView) : locationInView;
  setState(state);
}

void GestureRecognizer::touchesCancelled(const TouchSet&) {
  // A gesture that never began fails rather than cancels, so its actions are not called.
  if (state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed) {
    setState(GestureRecognizerState::cancelled);
  } else {
    setState(GestureRecognizerState::failed);
  }
}

void GestureRecognizer::setState(GestureRecognizerState state) {
  auto self = weak_from_this().lock();  // actions may drop the last outside reference
  state_ = state;
  // Possible and failed never reach the actions. A disabled recognizer changes state without
  // notifying them.
  if (state != GestureRecognizerState::possible && state != GestureRecognizerState::failed && enabled_) {
    auto actions = actions_;
    for (auto& action : actions) action(*this);
  }
  if (state == GestureRecognizerState::ended || state == GestureRecognizerState::cancelled ||
      state == GestureRecognizerState::failed) {
    // The state reads ended or cancelled only while the actions run; state() is back to possible
    // once setState() returns.
    state_ = GestureRecognizerState::possible;
    reset();
  }
}

// ---- tap ----

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
  if (touches.empty()) return;
  start_ = touches.front().locationInWindow;
  setLocationInWindow(start_);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches) {
  if (touches.empty()) return;
  // A move of exactly 10 points still counts as a tap; anything farther fails.
  if (distance(touches.front().locationInWindow, start_) > kAllowableMovementPoints) {
    setState(GestureRecognizerState::failed);
  }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches) {
  if (touches.empty()) return;
  // A lift too far from the start adds no tap and leaves the state unchanged.
  if (distance(touches.front().locationInWindow, start_) > kAllowableMovementPoints) return;
  setLocationInWindow(touches.front().locationInWindow);
  // Taps add up across touch sequences until a reset. With two required, the first lift gives 1
  // and the second gives 2, which ends the gesture and sets taps_ back to 0. Nothing here limits
  // the time between taps.
  if (++taps_ >= tapsRequired_) setState(GestureRecognizerState::ended);
}

// ---- long press ----

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches) {
  if (touches.empty()) return;
  pressed_ = true;
  start_ = touches.front().locationInWindow;
  setLocationInWindow(start_);
  // Each press gets a new serial, so a timer left over from an earlier press finds a different
  // serial and does nothing.
  const uint64_t serial = ++pressSerial_;
  // A zero or negative duration begins at once, with no timer.
  if (minimumPressDuration_ <= 0) {
    setState(GestureRecognizerState::began);
    return;
  }
  DispatchQueue::main().asyncAfter(minimumPressDuration_, [weak = weak_from_this(), serial] {
    auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
    if (!self || !self->pressed_ || self->pressSerial_ != serial) return;
    // The gesture begins only if it is still possible when the timer fires.
    if (self->state() == GestureRecognizerState::possible) self->setState(GestureRecognizerState::began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches) {
  if (touches.empty() || !pressed_) return;
  setLocationInWindow(touches.front().locationInWindow);
  // Once the gesture has begun, movement never fails it, however far the finger goes.
  if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
    setState(GestureRecognizerState::changed);
  } else if (distance(touches.front().locationInWindow, start_) > allowableMovement_) {
    // Clearing pressed_ makes the pending timer and the later touchesEnded() do nothing.
    pressed_ = false;
    setState(GestureRecognizerState::failed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches) {
  if (!pressed_) return;
  pressed_ = false;
  if (!touches.empty()) setLocationInWindow(touches.front().locationInWindow);
  if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
    setState(GestureRecognizerState::ended);
  } else {
    // A lift before the duration elapsed fails the gesture.
    setState(GestureRecognizerState::failed);
  }
}

// ---- pan ----

Point PanGestureRecognizer::translation(const View* v) const {
  const Point now = location(v);
  const Point start = v ? v->convertFromWindow(start_) : start_;
  // For example, a start at window (100,100) and a location of (130,90) with a null view give
  // (30,-10).
  return {now.x - start.x, now.y - start.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* v) {
  const Point now = location(v);
  // The start is moved so the translation reads the given value from now on. A translation of
  // (0,0) makes later readings count from the current point.
  const Point startInView{now.x - translation.x, now.y - translation.y};
  start_ = v ? v->convertToWindow(startInView) : startInView;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
  if (touches.empty()) return;
  tracking_ = true;
  start_ = touches.front().locationInWindow;
  setLocationInWindow(start_);
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches) {
  if (touches.empty() || !tracking_) return;
  setLocationInWindow(touches.front().locationInWindow);
  if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
    setState(GestureRecognizerState::changed);
  } else if (distance(touches.front().locationInWindow, start_) >= kMinimumMovementPoints) {
    setState(GestureRecognizerState::began);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches) {
  if (!tracking_) return;
  tracking_ = false;
  if (!touches.empty()) setLocationInWindow(touches.front().locationInWindow);
  if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
    setState(GestureRecognizerState::ended);
  } else {
    // A drag that never reached the threshold fails on lift.
    setState(GestureRecognizerState::failed);
  }
}

}  // namespace vorla::platform
