/*
 * Tests the scanner overlay that draws a four-cornered outline over a view and puts one circular
 * handle on each corner. The fixture builds a 300 x 400 overlay in a test window and lays it out
 * once. Each test then drives it through setEditable, display, dragCorner, highlightCorner,
 * clearCornerHighlights, hideQuad and later layout passes. The checks look at the outline layer's
 * path, fill, visibility and animations, and at the handles' frames, images and stroke colours.
 * The filled helper hit-tests the layer's current path with the layer's own fill rule, so fill
 * expectations follow the real geometry rather than a flag.
 */
#include "documents/scanner/quadrilateral_view.h"

#include <gtest/gtest.h>

#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using platform::FillRule;
using platform::Image;
using platform::Point;
using platform::Rect;

// The overlay's bounds; the probe points used below, such as (10, 10) and (290, 390), lie inside
// these bounds but outside the outline.
constexpr double kWidth = 300;
constexpr double kHeight = 400;
// Clockwise order, which is also the order the handles follow the outline view in the subview
// list; the first test indexes subviews by this order.
constexpr CornerPosition kCorners[] = {CornerPosition::topLeft, CornerPosition::topRight,
                                       CornerPosition::bottomRight, CornerPosition::bottomLeft};

// An overlay in a window, sized and laid out, with a clockwise outline in the middle.
class QuadrilateralViewTest : public testing::UIWindowTest {
 protected:
  // The layout pass gives the outline view and layer their frames and records the starting bounds;
  // a later layout with the same bounds must leave a hidden outline hidden.
  void SetUp() override {
    UIWindowTest::SetUp();
    overlay = std::make_shared<QuadrilateralView>(Rect(0, 0, kWidth, kHeight));
    window->addSubview(overlay);
    overlay->layoutIfNeeded();
  }

  // False whenever the layer has no path, as before any display or after hideQuad; otherwise it
  // asks whether the point is painted under the layer's fill rule.
  bool filled(Point p) const {
    const auto& path = overlay->quadLayer()->path();
    return path && path->contains(p, overlay->quadLayer()->fillRule());
  }

  std::shared_ptr<QuadrilateralView> overlay;
  // Clockwise on screen with y down: (50, 60), (250, 70), (240, 340), (60, 330), with the point
  // (150, 200) well inside.
  const Quadrilateral outline{{50, 60}, {250, 70}, {240, 340}, {60, 330}};
  // A solid 30 x 40 image that the tests hand to highlighted handles as loupe content.
  const Image loupe = Image::filled(30, 40, {255, 0, 0, 255});
};

// The outline view is the first subview, so it sits behind the four handles, and no outline is
// stored until display is called.
TEST_F(QuadrilateralViewTest, StartsWithAHiddenOutlineAndFourSmallHandlesBehindTheLayerView) {
  const auto& subviews = overlay->subviews();
  ASSERT_EQ(subviews.size(), 5u);
  EXPECT_EQ(subviews[0], overlay->quadView());
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(subviews[i + 1], overlay->cornerView(kCorners[i]));
    EXPECT_EQ(overlay->cornerView(kCorners[i])->position(), kCorners[i]);
    EXPECT_EQ(overlay->cornerView(kCorners[i])->frame().size, QuadrilateralView::cornerViewSize);
  }
  EXPECT_TRUE(overlay->quadLayer()->isHidden());
  EXPECT_EQ(overlay->quadLayer()->strokeColor(), Color::white());
  EXPECT_EQ(overlay->quadLayer()->lineWidth(), 1.0);
  EXPECT_EQ(overlay->quadView()->frame(), Rect(0, 0, kWidth, kHeight));
  EXPECT_EQ(overlay->quadLayer()->frame(), Rect(0, 0, kWidth, kHeight));
  EXPECT_FALSE(overlay->quad().has_value());
}

// The mode sets the fill. Non-editable shades the inside at half alpha and hides the handles.
// Editable leaves the inside clear, dims everything around it and shows handles centred on the
// corners. The non-zero rule stays the same in both modes.
TEST_F(QuadrilateralViewTest, FillAndHandlesFollowTheMode) {
  struct Case {
    bool editable;
    Color fill;
    bool insideFilled, outsideFilled, handlesHidden;
  };
  // The third row repeats the first, so switching from editable back to non-editable must restore
  // the inside fill and hide the handles again.
  const Case cases[] = {{false, Color::white(1.0, 0.5), true, false, true},
                        {true, Color::white(0.0, 0.6), false, true, false},
                        {false, Color::white(1.0, 0.5), true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editable);
    overlay->setEditable(c.editable);
    overlay->display(outline, false);
    EXPECT_EQ(overlay->quadLayer()->fillColor(), c.fill);
    EXPECT_EQ(overlay->quadLayer()->fillRule(), FillRule::nonZero);
    EXPECT_FALSE(overlay->quadLayer()->isHidden());
    EXPECT_EQ(filled({150, 200}), c.insideFilled);
    // Two probes near opposite corners of the bounds, both outside the outline.
    EXPECT_EQ(filled({10, 10}), c.outsideFilled);
    EXPECT_EQ(filled({290, 390}), c.outsideFilled);
    for (CornerPosition corner : kCorners) {
      EXPECT_EQ(overlay->cornerView(corner)->isHidden(), c.handlesHidden);
      if (c.editable) {
        // Handle positions are only checked in editable mode, where the handles are visible.
        EXPECT_EQ(overlay->cornerView(corner)->center(), outline.corner(corner));
      }
    }
  }
}

// Under the non-zero rule, a counter-clockwise outline no longer cancels against the area around
// it. The whole overlay, inside included, is then filled.
TEST_F(QuadrilateralViewTest, AnOutlineRunningTheOtherWayIsDimmedInsideToo) {
  overlay->setEditable(true);
  // Top right dragged past top left: the corners now run counter-clockwise on screen.
  overlay->display({{250, 70}, {50, 60}, {60, 330}, {240, 340}}, false);
  EXPECT_TRUE(filled({150, 200}));
  EXPECT_TRUE(filled({10, 10}));
}

// A display without animation adds no path animation. An animated one adds a 0.2 second path
// animation with both endpoints unset, and that animation is gone once the main queue has advanced
// by its duration.
TEST_F(QuadrilateralViewTest, OnlyAnimatedDisplaysSlideThePathIn) {
  overlay->setEditable(false);
  overlay->display(outline, false);
  EXPECT_EQ(overlay->quadLayer()->animation("path"), nullptr);
  overlay->display(outline, true);
  const auto* animation = overlay->quadLayer()->animation("path");
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->keyPath, "path");
  EXPECT_EQ(animation->duration, 0.2);
  EXPECT_FALSE(animation->fromValue.has_value());
  EXPECT_FALSE(animation->toValue.has_value());
  mainQueue().advance(0.2);
  EXPECT_EQ(overlay->quadLayer()->animation("path"), nullptr);
}

// hideQuad hides the layer and drops its path but keeps the stored quad. Only a layout pass that
// sees different bounds shows the outline again, with the layer resized to the new bounds.
TEST_F(QuadrilateralViewTest, ALayoutPassWithNewBoundsShowsAHiddenOutlineAgain) {
  overlay->setEditable(false);
  overlay->display(outline, true);
  overlay->hideQuad();
  EXPECT_TRUE(overlay->quadLayer()->isHidden());
  EXPECT_FALSE(overlay->quadLayer()->path().has_value());
  EXPECT_EQ(overlay->quad(), outline);

  overlay->layoutIfNeeded();  // same bounds: stays hidden
  EXPECT_TRUE(overlay->quadLayer()->isHidden());
  overlay->setFrame(Rect(0, 0, kWidth, kHeight + 20));
  overlay->layoutIfNeeded();
  EXPECT_FALSE(overlay->quadLayer()->isHidden());
  EXPECT_EQ(overlay->quadLayer()->frame(), Rect(0, 0, kWidth, kHeight + 20));
  // The stored outline is redrawn as it was; 400 to 420 in height does not move its corners.
  EXPECT_TRUE(filled({150, 200}));  // the stored outline, not rescaled
}

// A dragged corner is clamped to the bounds on each axis. For example, (-5, 403) becomes (0, 400)
// and (310, -1) becomes (300, 0), while inside points and points exactly on the edge pass
// unchanged.
TEST_F(QuadrilateralViewTest, DragsAreHeldInsideTheOverlay) {
  overlay->setEditable(true);
  struct Case {
    CornerPosition corner;
    Point to, expected;
  };
  const Case cases[] = {
      {CornerPosition::bottomLeft, {-5, kHeight + 3}, {0, kHeight}},
      {CornerPosition::topRight, {kWidth + 10, -1}, {kWidth, 0}},
      {CornerPosition::topLeft, {120, 130}, {120, 130}},
      {CornerPosition::bottomRight, {kWidth, kHeight}, {kWidth, kHeight}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.corner));
    // Redisplaying at the start of each case puts back the corner that the previous case moved.
    overlay->display(outline, false);
    auto& handle = *overlay->cornerView(c.corner);
    overlay->dragCorner(handle, c.to);
    EXPECT_EQ(handle.center(), c.expected);
    Quadrilateral expected = outline;
    expected.corner(c.corner) = c.expected;
    // The stored quad changes only at the dragged corner, the other handles stay put, and the path
    // is rebuilt from the new quad.
    EXPECT_EQ(overlay->quad(), expected);
    for (CornerPosition other : kCorners) {
      if (other != c.corner) {
        EXPECT_EQ(overlay->cornerView(other)->center(), outline.corner(other));
      }
    }
    EXPECT_EQ(overlay->quadLayer()->path(), overlay->outlinePath(expected));
  }
}

// With no outline displayed, a drag leaves both the handle and the stored quad untouched.
TEST_F(QuadrilateralViewTest, ADragBeforeAnyOutlineMovesNothing) {
  overlay->setEditable(true);
  auto& handle = *overlay->cornerView(CornerPosition::topLeft);
  const Point before = handle.center();
  overlay->dragCorner(handle, {100, 100});
  EXPECT_EQ(handle.center(), before);
  EXPECT_FALSE(overlay->quad().has_value());
}

// Highlighting clears the fill and brings the outline view to the front. It also grows the handle
// to 75 x 75 around its corner, so the top-left frame starts at 50 - 37.5 = 12.5 and 60 - 37.5 =
// 22.5.
TEST_F(QuadrilateralViewTest, HighlightsEnlargeHandlesAndLiftTheDimmingUntilCleared) {
  overlay->setEditable(true);
  overlay->display(outline, false);
  const auto& topLeft = overlay->cornerView(CornerPosition::topLeft);
  const auto& bottomRight = overlay->cornerView(CornerPosition::bottomRight);

  overlay->highlightCorner(CornerPosition::topLeft, loupe);
  EXPECT_TRUE(overlay->isHighlighted());
  EXPECT_EQ(overlay->quadLayer()->fillColor(), Color::clear());
  EXPECT_EQ(overlay->subviews().back(), overlay->quadView());
  EXPECT_EQ(topLeft->frame(), Rect(50 - 37.5, 60 - 37.5, 75, 75));
  EXPECT_TRUE(topLeft->isHighlighted());
  ASSERT_TRUE(topLeft->image().has_value());

  const Image second = Image::filled(10, 10, {0, 255, 0, 255});
  overlay->highlightCorner(CornerPosition::topLeft, second);  // keeps its frame, takes the new image
  EXPECT_EQ(topLeft->frame(), Rect(50 - 37.5, 60 - 37.5, 75, 75));
  EXPECT_TRUE(topLeft->image()->isSameImage(second));
  // Several corners can be highlighted at once, and each keeps the enlarged size.
  overlay->highlightCorner(CornerPosition::bottomRight, loupe);
  EXPECT_EQ(bottomRight->frame().size, QuadrilateralView::highlightedCornerViewSize);
  EXPECT_EQ(topLeft->frame().size, QuadrilateralView::highlightedCornerViewSize);

  // Clearing restores the editable dimming, puts the outline view back behind the handles, and
  // returns every handle to its small size, its corner and no image.
  overlay->clearCornerHighlights();
  EXPECT_FALSE(overlay->isHighlighted());
  EXPECT_EQ(overlay->quadLayer()->fillColor(), Color::white(0.0, 0.6));
  EXPECT_EQ(overlay->subviews().front(), overlay->quadView());
  for (CornerPosition corner : kCorners) {
    const auto& handle = overlay->cornerView(corner);
    EXPECT_EQ(handle->frame().size, QuadrilateralView::cornerViewSize);
    EXPECT_EQ(handle->center(), outline.corner(corner));
    EXPECT_FALSE(handle->isHighlighted());
    EXPECT_FALSE(handle->image().has_value());
  }
}

// With nothing highlighted, clearing must leave the fill colour and the subview order exactly as
// they were.
TEST_F(QuadrilateralViewTest, ClearingWithNothingHighlightedChangesNothing) {
  overlay->setEditable(true);
  overlay->display(outline, false);
  overlay->quadLayer()->setFillColor(Color::red());  // a marker the clear must not touch
  const auto order = overlay->subviews();
  overlay->clearCornerHighlights();
  EXPECT_EQ(overlay->quadLayer()->fillColor(), Color::red());
  EXPECT_EQ(overlay->subviews(), order);
  for (CornerPosition corner : kCorners)
    EXPECT_EQ(overlay->cornerView(corner)->frame().size, QuadrilateralView::cornerViewSize);
}

// Outside editable mode a highlight request changes neither the fill nor the handle.
TEST_F(QuadrilateralViewTest, ANonEditableOverlayIgnoresHighlights) {
  overlay->setEditable(false);
  overlay->display(outline, false);
  overlay->highlightCorner(CornerPosition::topRight, loupe);
  EXPECT_FALSE(overlay->isHighlighted());
  EXPECT_EQ(overlay->quadLayer()->fillColor(), Color::white(1.0, 0.5));
  EXPECT_FALSE(overlay->cornerView(CornerPosition::topRight)->isHighlighted());
  EXPECT_EQ(overlay->cornerView(CornerPosition::topRight)->frame().size, QuadrilateralView::cornerViewSize);
}

// One call sets the stroke on the outline layer, on every handle and on each handle's ring layer.
TEST_F(QuadrilateralViewTest, StrokeColourReachesTheOutlineAndEveryRing) {
  overlay->setStrokeColor(Color::blue());
  EXPECT_EQ(overlay->quadLayer()->strokeColor(), Color::blue());
  for (CornerPosition corner : kCorners) {
    EXPECT_EQ(overlay->cornerView(corner)->strokeColor(), Color::blue());
    EXPECT_EQ(overlay->cornerView(corner)->circleLayer()->strokeColor(), Color::blue());
  }
}

// Setting the mode it already has still recentres the handles and rebuilds the path. That undoes
// the manual moves made here.
TEST_F(QuadrilateralViewTest, AssigningTheSameModeRecentresTheHandles) {
  overlay->setEditable(true);
  overlay->display(outline, false);
  overlay->cornerView(CornerPosition::topLeft)->setCenter({0, 0});
  overlay->quadLayer()->setPath(std::nullopt);
  overlay->setEditable(true);
  EXPECT_EQ(overlay->cornerView(CornerPosition::topLeft)->center(), outline.topLeft);
  EXPECT_EQ(overlay->quadLayer()->path(), overlay->outlinePath(outline));
}

// After a layout and display pass, the enlarged handle is a clipped circle: the corner radius is
// half of 75. Its ring sits 1 point inside its bounds, giving an oval of 73 = 75 - 2.
TEST_F(QuadrilateralViewTest, AHandleDrawsItsRingInsideItselfAndStretchesTheLoupe) {
  overlay->setEditable(true);
  overlay->display(outline, false);
  overlay->highlightCorner(CornerPosition::topLeft, loupe);
  const auto& handle = overlay->cornerView(CornerPosition::topLeft);
  window->layoutIfNeeded();
  window->displayIfNeeded();
  EXPECT_EQ(handle->layer()->cornerRadius(), 37.5);
  EXPECT_TRUE(handle->clipsToBounds());
  EXPECT_EQ(handle->circleLayer()->frame(), Rect(0, 0, 75, 75));
  EXPECT_EQ(handle->circleLayer()->path(), platform::BezierPath::oval(Rect(1, 1, 73, 73)));
  // The blue loupe (30 x 40) fills the whole square handle, stretched.
  const auto& contents = handle->layer()->contents();
  ASSERT_TRUE(contents.has_value());
  // The layer contents are in pixels, so point positions are multiplied by the screen scale before
  // sampling.
  const auto scale = platform::Screen::main().scale();
  // Points 5 points in from each edge; 70 exceeds both sides of the 30 x 40 image, so matching
  // pixels there show that it was stretched to fill the handle.
  for (Point p : {Point{5, 37}, Point{37, 5}, Point{70, 37}, Point{37, 70}}) {
    const auto pixel = contents->pixelAt(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
    EXPECT_EQ(pixel.b, 255);
    EXPECT_EQ(pixel.a, 255);
  }
}

}  // namespace
}  // namespace vorla
