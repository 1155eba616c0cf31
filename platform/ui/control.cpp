/*
 * Turns touches into target-action events and derives a bitmask state from the enabled, selected
 * and highlighted flags. Actions are stored with event masks and run by mask. Each flag setter
 * calls stateDidChange() only on a real change, which is how Button learns to refresh its parts.
 */
#include "platform/ui/control.h"

namespace vorla::platform {

void Control::addAction(Action action, uint32_t events) {
  // An empty action or a zero mask is dropped, because neither could ever run.
  if (action && events) actions_.push_back({std::move(action), events});
}

size_t Control::actionCount(uint32_t events) const {
  size_t count = 0;
  // An entry is counted once, even when it listens to several of the events.
  for (const auto& e : actions_) count += (e.events & events) ? 1 : 0;
  return count;
}

void Control::sendActions(uint32_t events) {
  // The strong reference keeps the control alive while actions run, even if one of them drops the
  // last outside owner. The lock yields null when no shared_ptr owns the control.
  auto self = weak_from_this().lock();
  auto actions = actions_;  // an action may add or remove actions
  for (auto& e : actions) {
    if (e.events & events) e.action(*this);
  }
}

void Control::simulateTap() {
  // The guard mirrors what a real finger could reach. Otherwise the highlight is turned off before
  // touch-up, so observers of touch-up inside see the control back in its normal state.
  if (!enabled_ || isHidden() || !isUserInteractionEnabled()) return;
  auto self = weak_from_this().lock();
  setHighlighted(true);
  sendActions(kControlEventTouchDown);
  setHighlighted(false);
  sendActions(kControlEventTouchUpInside | kControlEventPrimaryActionTriggered);
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

uint32_t Control::state() const {
  // For example, a highlighted, disabled control reports 1|2 = 3.
  uint32_t s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

std::shared_ptr<View> Control::hitTest(Point point) {
  auto hit = View::hitTest(point);
  // The control takes the touches of its own parts (title, image).
  if (hit && hit.get() != this && hit->isDescendant(this)) return shared_from_this();
  return hit;
}

void Control::touchesBegan(const TouchSet&) {
  // No tracking starts on a disabled control, so the later moved, ended and cancelled calls do
  // nothing.
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActions(kControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches) {
  if (!tracking_ || touches.empty()) return;
  // Only the first touch decides inside or outside.
  const bool inside = pointInside(touches.front().location(this));
  setHighlighted(inside);
  sendActions(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches) {
  if (!tracking_) return;
  tracking_ = false;
  auto self = weak_from_this().lock();
  setHighlighted(false);
  // An end with no touches counts as outside and sends touch-up outside.
  const bool inside = !touches.empty() && pointInside(touches.front().location(this));
  sendActions(inside ? (kControlEventTouchUpInside | kControlEventPrimaryActionTriggered)
                     : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(kControlEventTouchCancel);
}

}  // namespace vorla::platform
