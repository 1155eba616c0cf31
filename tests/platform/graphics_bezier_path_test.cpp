/*
 * Checks BezierPath geometry: how the fill rule and the direction of each subpath decide what
 * contains() reports, how reversing() reorders elements and control points, and how bounds follow
 * a transform.
 */
#include <gtest/gtest.h>

#include "platform/graphics/bezier_path.h"

namespace vorla::platform {
namespace {

TEST(BezierPathTest, ReversedInnerOvalCutsAHoleUnderNonZeroWinding) {
  const Rect r{0, 0, 65, 65};
  BezierPath ring = BezierPath::oval(r);
  // Reversed, the inner oval winds the other way. Inside it, the two ovals count +1 and -1, a
  // winding of 0, so nonzero leaves a hole. The disc's two same-way ovals count 2 and stay filled.
  ring.append(BezierPath::oval(r.insetBy(6.5, 6.5)).reversing());
  BezierPath disc = BezierPath::oval(r);
  disc.append(BezierPath::oval(r.insetBy(6.5, 6.5)));
  struct Case {
    Point p;
    bool inRing, inDisc;
  };
  // The centre lies in the inner oval, and (3, 32.5) lies between the outer edge at x 0 and the
  // inner edge at x 6.5. (1, 1) is inside the bounding square but outside the outer oval.
  const Case cases[] = {{{32.5, 32.5}, false, true}, {{3, 32.5}, true, true}, {{1, 1}, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(ring.contains(c.p, FillRule::nonZero), c.inRing);
    EXPECT_EQ(disc.contains(c.p, FillRule::nonZero), c.inDisc);
    // Even-odd ignores direction: both are rings.
    EXPECT_EQ(disc.contains(c.p, FillRule::evenOdd), c.inRing);
  }
}

TEST(BezierPathTest, DimmingPathFillsOutsideAClockwiseOutlineOnly) {
  const Rect bounds{0, 0, 100, 100};
  BezierPath outline;
  outline.moveTo({20, 20});
  outline.addLineTo({80, 20});
  outline.addLineTo({80, 80});
  outline.addLineTo({20, 80});
  outline.close();
  // The reversed outline winds against the rect, so inside it they cancel to 0. Outside the
  // outline, only the rect counts.
  BezierPath dimming = outline.reversing();
  dimming.append(BezierPath::rect(bounds));
  EXPECT_FALSE(dimming.contains({50, 50}, FillRule::nonZero));
  EXPECT_TRUE(dimming.contains({5, 5}, FillRule::nonZero));
  // Corners crossed over by a drag: the inside is dimmed too.
  BezierPath crossed;
  crossed.moveTo({20, 20});
  crossed.addLineTo({20, 80});
  crossed.addLineTo({80, 80});
  crossed.addLineTo({80, 20});
  crossed.close();
  // This outline runs the other way, so once reversed it winds with the rect and the inside counts
  // 2.
  BezierPath crossedDimming = crossed.reversing();
  crossedDimming.append(BezierPath::rect(bounds));
  EXPECT_TRUE(crossedDimming.contains({50, 50}, FillRule::nonZero));
}

TEST(BezierPathTest, ReversingKeepsThePointsAndFlipsTheDirection) {
  BezierPath open;
  open.moveTo({0, 0});
  open.addLineTo({10, 0});
  open.addCurveTo({10, 10}, {12, 2}, {12, 8});
  const BezierPath back = open.reversing();
  ASSERT_EQ(back.elements().size(), 3u);
  // The curve's first argument is its end, (10, 10), so the reversed path starts there. The
  // reversed curve takes its control points in swapped order and ends at (10, 0), where the line
  // ended.
  EXPECT_EQ(back.elements()[0].points[0], (Point{10, 10}));
  EXPECT_EQ(back.elements()[1].points[0], (Point{12, 8}));
  EXPECT_EQ(back.elements()[1].points[1], (Point{12, 2}));
  EXPECT_EQ(back.elements()[1].points[2], (Point{10, 0}));
  EXPECT_EQ(back.elements()[2].points[0], (Point{0, 0}));
  EXPECT_EQ(back.reversing(), open);
}

TEST(BezierPathTest, BoundsAndTransform) {
  BezierPath oval = BezierPath::oval({10, 20, 40, 20});
  const Rect b = oval.bounds();
  EXPECT_NEAR(b.minX(), 10, 1e-6);
  // The oval spans x 10 to 50 and y 20 to 40.
  EXPECT_NEAR(b.maxY(), 40, 1e-6);
  oval.apply(AffineTransform::translation(5, -20));
  EXPECT_NEAR(oval.bounds().minX(), 15, 1e-6);
  EXPECT_NEAR(oval.bounds().minY(), 0, 1e-6);
  EXPECT_EQ(BezierPath().bounds(), Rect());
}

TEST(BezierPathTest, RoundedRectKeepsItsCornersRound) {
  const BezierPath rr = BezierPath::roundedRect({0, 0, 100, 50}, 10);
  // With a corner radius of 10, (0.5, 0.5) falls outside the corner arc, while (10, 0.5) is where
  // the straight top edge begins.
  EXPECT_FALSE(rr.contains({0.5, 0.5}));
  EXPECT_TRUE(rr.contains({10, 0.5}));
  EXPECT_TRUE(rr.contains({50, 25}));
}

}  // namespace
}  // namespace vorla::platform
