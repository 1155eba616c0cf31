/*
 * Anchors create constraints, which start inactive. Activating one registers it in the
 * constraints_ list of every still-living view it names, and the layout pass reads those lists.
 * Any change that can move a view marks both the views and their superviews as needing layout.
 */
#include "platform/ui/layout_constraint.h"

#include <algorithm>

#include "platform/ui/view.h"

namespace vorla::platform {

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other,
                                                                  double constant) const {
  return std::make_shared<LayoutConstraint>(*this, other, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
  return std::make_shared<LayoutConstraint>(*this, std::nullopt, constant);
}

LayoutConstraint::LayoutConstraint(LayoutAnchor first, std::optional<LayoutAnchor> second, double constant)
    : first_(std::move(first)), second_(std::move(second)), constant_(constant) {}

void LayoutConstraint::setConstant(double constant) {
  if (constant_ == constant) return;
  constant_ = constant;
  // An inactive constraint affects no layout, so changing its constant schedules no pass.
  if (active_) invalidateLayout();
}

void LayoutConstraint::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  // The views' lists hold shared pointers, so the constraint adds itself through weak_from_this.
  auto self = weak_from_this().lock();
  for (const auto* anchor : {&first_, second_ ? &*second_ : nullptr}) {
    if (!anchor) continue;
    View* view = anchor->view();
    if (!view) continue;
    auto& list = view->constraints_;
    if (active) {
      // The duplicate check keeps a constraint whose two anchors are on the same view in that
      // view's list only once.
      if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
    } else {
      std::erase(list, self);
    }
  }
  // This runs on deactivation too, so views freed from the constraint are laid out again.
  invalidateLayout();
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(true);
  }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(false);
  }
}

void LayoutConstraint::invalidateLayout() const {
  // Subviews are placed by their superview's layout pass.
  for (const auto* anchor : {&first_, second_ ? &*second_ : nullptr}) {
    if (!anchor) continue;
    if (View* view = anchor->view()) {
      // The superview is marked too, because its own layout pass places this view.
      if (view->superview_) view->superview_->setNeedsLayout();
      view->setNeedsLayout();
    }
  }
}

}  // namespace vorla::platform
