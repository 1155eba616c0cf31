#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace vorla::platform {

class View;
class LayoutConstraint;

enum class LayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY };

// One edge, centre or dimension of a view or of its safe-area guide.
// Anchors and constraints refer to views through the views' lifetime tokens, so they can be made
// while a view is being constructed and never outlive it unsafely.
using ViewToken = std::shared_ptr<View*>;

class LayoutAnchor {
 public:
  LayoutAnchor(ViewToken view, LayoutAttribute attribute, bool safeArea = false)
      : view_(std::move(view)), attribute_(attribute), safeArea_(safeArea) {}

  // this = other + constant.
  std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // this = constant (widths and heights).
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;

  // The view, or null once it has gone.
  View* view() const { return view_ ? *view_ : nullptr; }
  LayoutAttribute attribute() const { return attribute_; }
  bool isSafeArea() const { return safeArea_; }

 private:
  ViewToken view_;
  LayoutAttribute attribute_;
  bool safeArea_;
};

// The safe-area guide of a view: its bounds less the safe-area insets.
class LayoutGuide {
 public:
  explicit LayoutGuide(ViewToken view) : view_(std::move(view)) {}
  LayoutAnchor topAnchor() const { return {view_, LayoutAttribute::top, true}; }
  LayoutAnchor bottomAnchor() const { return {view_, LayoutAttribute::bottom, true}; }
  LayoutAnchor leadingAnchor() const { return {view_, LayoutAttribute::leading, true}; }
  LayoutAnchor trailingAnchor() const { return {view_, LayoutAttribute::trailing, true}; }
  LayoutAnchor leftAnchor() const { return {view_, LayoutAttribute::left, true}; }
  LayoutAnchor rightAnchor() const { return {view_, LayoutAttribute::right, true}; }
  LayoutAnchor centerXAnchor() const { return {view_, LayoutAttribute::centerX, true}; }
  LayoutAnchor centerYAnchor() const { return {view_, LayoutAttribute::centerY, true}; }
  LayoutAnchor widthAnchor() const { return {view_, LayoutAttribute::width, true}; }
  LayoutAnchor heightAnchor() const { return {view_, LayoutAttribute::height, true}; }

 private:
  ViewToken view_;
};

// An equality between two anchors (or an anchor and a constant), with a constant that may change.
// Constraints place a view inside its superview during the layout pass: each axis takes its
// position and size from the view's active constraints (two of edge, edge, centre, size), falling
// back to the intrinsic content size and then to the current frame. There is no general solver:
// priorities, inequalities and cycles are not supported, and a view related to a sibling sees
// that sibling's current frame.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(LayoutAnchor first, std::optional<LayoutAnchor> second, double constant);

  double constant() const { return constant_; }
  void setConstant(double constant);
  bool isActive() const { return active_; }
  void setActive(bool active);

  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  const LayoutAnchor& firstAnchor() const { return first_; }
  const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }

 private:
  void invalidateLayout() const;

  LayoutAnchor first_;
  std::optional<LayoutAnchor> second_;
  double constant_;
  bool active_ = false;
};

}  // namespace vorla::platform
