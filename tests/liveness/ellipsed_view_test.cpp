/*
 * Checks that EllipsedView masks its layer with a shape layer whose path is the oval of its bounds
 * at the origin, and that new bounds followed by a layout replace that oval.
 */
#include "liveness/ellipsed_view.h"

#include <gtest/gtest.h>

#include "platform/graphics/bezier_path.h"
#include "platform/ui/layer.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {
namespace {

class EllipsedViewTest : public MainLoopTest {};

std::shared_ptr<platform::ShapeLayer> ovalMask(const platform::View& view) {
  return std::dynamic_pointer_cast<platform::ShapeLayer>(view.layer()->mask());
}

TEST_F(EllipsedViewTest, ShowsOnlyTheOvalOfItsBoundsAndFollowsThem) {
  // The frame's origin (10, 20) does not reach the mask: the expected oval starts at 0, 0 with the
  // frame's size.
  auto view = std::make_shared<EllipsedView>(platform::Rect{10, 20, 200, 100});
  view->layoutIfNeeded();
  auto mask = ovalMask(*view);
  ASSERT_TRUE(mask);
  ASSERT_TRUE(mask->path());
  EXPECT_EQ(mask->path()->elements(), platform::BezierPath::oval({0, 0, 200, 100}).elements());

  view->setBounds({0, 0, 80, 120});
  view->setNeedsLayout();
  view->layoutIfNeeded();
  mask = ovalMask(*view);
  ASSERT_TRUE(mask && mask->path());
  EXPECT_EQ(mask->path()->elements(), platform::BezierPath::oval({0, 0, 80, 120}).elements());
}

}  // namespace
}  // namespace vorla::testing
