/*
 * Checks layout and state rules of small views: the spinner's hide-when-stopped behaviour, the
 * blur view's content view, and a vertical stack that gives hidden views no room.
 */
#include <gtest/gtest.h>

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/label.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

using SmallViewsTest = testing::MainLoopTest;

TEST_F(SmallViewsTest, SpinnerIsHiddenWhileStoppedWhenAskedTo) {
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::gray);
  // Each step performs an action and then states the expected animating and hidden flags;
  // SCOPED_TRACE names the step on failure.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool animating, hidden;
  };
  // A new spinner hides while stopped. Once setHidesWhenStopped(false) is called, stopping leaves
  // it visible.
  const Step steps[] = {
      {"made", [] {}, false, true},
      {"started", [&] { spinner->startAnimating(); }, true, false},
      {"stopped", [&] { spinner->stopAnimating(); }, false, true},
      {"kept visible", [&] { spinner->setHidesWhenStopped(false); }, false, false},
      {"stopped again", [&] { spinner->stopAnimating(); }, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(spinner->isAnimating(), step.animating);
    EXPECT_EQ(spinner->isHidden(), step.hidden);
  }
  // The gray spinner reports a fixed 20×20 intrinsic size.
  EXPECT_EQ(spinner->intrinsicContentSize(), (Size{20, 20}));
}

TEST_F(SmallViewsTest, BlurViewKeepsItsEffectAndContent) {
  auto blur = std::make_shared<VisualEffectView>(BlurEffect{BlurEffectStyle::dark});
  blur->setFrame({0, 0, 50, 40});
  auto content = blur->contentView();
  // Repeated calls return the same content view object.
  EXPECT_EQ(blur->contentView(), content);
  blur->layoutIfNeeded();
  // After layout, the content view fills the blur view's bounds.
  EXPECT_EQ(content->frame(), Rect(0, 0, 50, 40));
  EXPECT_EQ(blur->effect()->style, BlurEffectStyle::dark);
}

TEST_F(SmallViewsTest, StackLeavesNoRoomForHiddenViews) {
  auto stack = std::make_shared<StackView>();
  stack->setAxis(StackView::Axis::vertical);
  stack->setSpacing(4);
  stack->setFrame({0, 0, 200, 300});
  auto a = std::make_shared<View>(Rect{0, 0, 10, 30});
  auto b = std::make_shared<View>(Rect{0, 0, 10, 50});
  auto c = std::make_shared<View>(Rect{0, 0, 10, 20});
  for (auto& v : {a, b, c}) stack->addArrangedSubview(v);
  // Hidden b gets neither height nor spacing. a sits at y 0 with height 30, c at 30+4=34 with
  // height 20, and the stack's intrinsic height is 30+4+20=54. Each view is stretched to the
  // stack's width of 200.
  b->setHidden(true);
  stack->layoutIfNeeded();
  EXPECT_EQ(a->frame(), Rect(0, 0, 200, 30));
  EXPECT_EQ(c->frame(), Rect(0, 34, 200, 20));
  EXPECT_EQ(stack->intrinsicContentSize().height, 54);
}

}  // namespace
}  // namespace vorla::platform
