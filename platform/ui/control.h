#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace vorla::platform {

// Control states, combinable; the platform's raw values.
enum ControlState : uint32_t {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1 << 0,
  kControlStateDisabled = 1 << 1,
  kControlStateSelected = 1 << 2,
};

// Control events, combinable; the platform's raw values.
enum ControlEvent : uint32_t {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventPrimaryActionTriggered = 1 << 13,
};

// A view that turns touches into target-action events, with enabled, selected and highlighted states.
class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  using View::View;

  // Targets are held weakly; the method may take the sender as its own kind.
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), uint32_t events) {
    std::weak_ptr<T> weak = target;
    addAction(
        [weak, method](Control&) {
          if (auto t = weak.lock()) ((*t).*method)();
        },
        events);
  }
  template <class T, class S>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(S&), uint32_t events) {
    std::weak_ptr<T> weak = target;
    addAction(
        [weak, method](Control& sender) {
          auto t = weak.lock();
          auto* s = dynamic_cast<S*>(&sender);
          if (t && s) ((*t).*method)(*s);
        },
        events);
  }
  void addAction(Action action, uint32_t events);
  void removeAllActions() { actions_.clear(); }
  // How many actions listen to any of the events.
  size_t actionCount(uint32_t events) const;
  // Runs the actions of the events, whatever the control's state (as the platform's sendActions does).
  void sendActions(uint32_t events);
  // A finger tap as the user makes one: nothing on a disabled, hidden or non-interactive control;
  // otherwise touch down (highlighted), touch up inside (not highlighted) and the actions.
  void simulateTap();

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  uint32_t state() const;

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  std::shared_ptr<View> hitTest(Point point) override;

 protected:
  // Called after any of the three states changed.
  virtual void stateDidChange() {}

 private:
  struct Entry {
    Action action;
    uint32_t events;
  };
  std::vector<Entry> actions_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
};

}  // namespace vorla::platform
