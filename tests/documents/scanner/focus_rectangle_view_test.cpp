/*
 * Tests FocusRectangleView::centeredAt, the square shown where the user taps. The view is given
 * its final 80-point frame at once, while the shrink from a larger square is held in position and
 * bounds animations on its layer. The test checks the look of the square, then advances the test
 * main queue by the animation's length and checks that the bounds animation is gone and the frame
 * is unchanged.
 */
#include "documents/scanner/focus_rectangle_view.h"

#include <gtest/gtest.h>

#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Rect;

using FocusRectangleViewTest = testing::UIWindowTest;

TEST_F(FocusRectangleViewTest, ASquareAroundTheTapShrinksOntoItInAFifthOfASecond) {
  auto square = FocusRectangleView::centeredAt({50, 50});
  window->addSubview(square);
  // The end state is set at once; the start (-50, -50, 200, 200) lives in the recorded animation.
  EXPECT_EQ(square->frame(), Rect(10, 10, 80, 80));
  EXPECT_EQ(square->center(), (platform::Point{50, 50}));
  // Both keys share one duration, start and curve, so the centre and the size arrive together.
  for (const char* key : {"position", "bounds"}) {
    SCOPED_TRACE(key);
    const auto* animation = square->layer()->animation(key);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration, 0.2);
    EXPECT_EQ(animation->beginTime, 0);
    EXPECT_EQ(animation->timingFunction, platform::TimingFunction::easeOut);
  }
  EXPECT_EQ(square->backgroundColor(), Color::clear());
  EXPECT_EQ(square->layer()->borderWidth(), 2);
  EXPECT_EQ(square->layer()->cornerRadius(), 6);
  EXPECT_EQ(square->layer()->borderColor(), Color::yellow());

  // This moves the test main queue's clock forward by the animation's 0.2 s, after which the
  // recorded animation must be removed.
  mainQueue().advance(0.2);
  EXPECT_EQ(square->layer()->animation("bounds"), nullptr);
  EXPECT_EQ(square->frame(), Rect(10, 10, 80, 80));
}

}  // namespace
}  // namespace vorla
