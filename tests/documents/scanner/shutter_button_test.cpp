/*
 * Checks the round capture button's drawing, press animation and haptic taps. The static ring and
 * disc path helpers are first probed point by point. A button is then put in the test window and
 * its two sublayers are inspected after a display pass. Finally, setHighlighted and a simulated
 * tap are driven while HapticLog and the disc layer's "transform" animation record the effect, and
 * scaleFactors turns each keyframe animation back into plain scale numbers for comparison.
 */
#include "documents/scanner/shutter_button.h"

#include <gtest/gtest.h>

#include <variant>

#include "platform/ui/feedback_generator.h"
#include "platform/ui/window.h"
#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using platform::FillRule;
using platform::HapticEvent;
using platform::HapticLog;
using platform::Rect;
using platform::Transform3D;

using ShutterButtonTest = testing::UIWindowTest;

// Reads each keyframe as a Transform3D; std::get throws if a value holds another alternative,
// which gtest reports as a failure. The factor is m[0][0], so a press animation comes back as {1,
// 0.9, 0.93, 0.9}.
std::vector<double> scaleFactors(const platform::Animation& animation) {
  std::vector<double> factors;
  for (const auto& value : animation.values) {
    const auto& t = std::get<Transform3D>(value);
    // The three diagonal entries must match, so every keyframe is a uniform scale and one number
    // stands for it.
    EXPECT_EQ(t.m[0][0], t.m[1][1]);
    EXPECT_EQ(t.m[0][0], t.m[2][2]);
    factors.push_back(t.m[0][0]);
  }
  return factors;
}

TEST_F(ShutterButtonTest, RingAndDiscOfTheScreenSizedButtonLeaveAGapBetweenThem) {
  const Rect r(0, 0, 65, 65);
  const auto ring = ShutterButton::ringPath(r);
  const auto disc = ShutterButton::discPath(r);
  // Each boundary is probed just inside and just outside: 6.2 and 6.8 around 6.5, which is a tenth
  // of 65, and 7.9 and 8.4 around 8.125, an eighth. 65.5 lies outside the button rect altogether.
  struct Case {
    double x;
    bool inRing, inDisc;
  };
  // Along the horizontal middle: ring from 0 to 6.5, gap to 8.125, disc to 56.875, gap to 58.5, ring to 65.
  const Case cases[] = {{1, true, false},    {6.2, true, false},  {6.8, false, false}, {7.9, false, false},
                        {8.4, false, true},  {32.5, false, true}, {56.6, false, true}, {57.2, false, false},
                        {58.8, true, false}, {64, true, false},   {65.5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    // Under the non-zero rule, the ring reports false at 32.5 only if its inner edge cancels the
    // winding of its outer edge, so the hole is part of the path itself.
    EXPECT_EQ(ring.contains({c.x, 32.5}, FillRule::nonZero), c.inRing);
    EXPECT_EQ(disc.contains({c.x, 32.5}, FillRule::nonZero), c.inDisc);
  }
  // The centre of (10, 20, 40, 80) is (30, 60); 0.75 makes the size 30 x 60, so the origin is 30 -
  // 15 = 15 and 60 - 30 = 30.
  const Rect scaled = ShutterButton::scaledAboutCenter(Rect(10, 20, 40, 80), 0.75);
  EXPECT_EQ(scaled, Rect(15, 30, 30, 60));
}

TEST_F(ShutterButtonTest, DrawingFillsBothLayersWhiteOverTheWholeButton) {
  // A screen scale of 2 lets rasterizationScale be told apart from the default. Only EXPECTs come
  // before the reset at the end, so the scale is restored even when a check fails.
  platform::Screen::main().setScale(2);
  auto button = std::make_shared<ShutterButton>(Rect(0, 0, 65, 65));
  window->addSubview(button);
  // The order matters: the ring is added first and the disc second, so the disc is drawn over the
  // ring.
  EXPECT_EQ(button->layer()->sublayers().size(), 2u);
  EXPECT_EQ(button->layer()->sublayers()[0], button->outterRingLayer());
  EXPECT_EQ(button->layer()->sublayers()[1], button->innerCircleLayer());
  EXPECT_EQ(button->backgroundColor(), Color::clear());
  EXPECT_TRUE(button->isAccessibilityElement());
  EXPECT_TRUE(button->accessibilityTraits() & platform::kAccessibilityTraitButton);
  // The generator is already prepared at construction, before any press.
  EXPECT_TRUE(button->impactFeedbackGenerator().isPrepared());
  EXPECT_EQ(button->impactFeedbackGenerator().style(), platform::ImpactFeedbackGenerator::Style::light);

  // Frames, fills and paths are checked only after this display pass has run.
  button->displayIfNeeded();
  for (const auto& layer : {button->outterRingLayer(), button->innerCircleLayer()}) {
    EXPECT_EQ(layer->frame(), Rect(0, 0, 65, 65));
    EXPECT_EQ(layer->fillColor(), Color::white());
    EXPECT_TRUE(layer->shouldRasterize());
    EXPECT_EQ(layer->rasterizationScale(), 2);
  }
  EXPECT_EQ(button->outterRingLayer()->path(), ShutterButton::ringPath(Rect(0, 0, 65, 65)));
  EXPECT_EQ(button->innerCircleLayer()->path(), ShutterButton::discPath(Rect(0, 0, 65, 65)));
  platform::Screen::main().setScale(platform::Screen::kDefaultScale);
}

TEST_F(ShutterButtonTest, EveryChangeOfThePressedStateAnimatesTheDiscAndTapsOnce) {
  auto button = std::make_shared<ShutterButton>(Rect(0, 0, 65, 65));
  struct Step {
    bool highlighted;
    size_t haptics;               // taps felt so far
    std::vector<double> factors;  // the disc's keyframes after the step
    double duration;
  };
  // Re-sending a state leaves both the tap count and the animation as they were. Pressing gives a
  // 0.35 keyframe dip with a small rebound; releasing gives a 0.1 return from 0.9 to 1.
  const Step steps[] = {
      {true, 1, {1, 0.9, 0.93, 0.9}, 0.35},
      {true, 1, {1, 0.9, 0.93, 0.9}, 0.35},  // the same state again: nothing
      {false, 2, {0.9, 1}, 0.1},
      {false, 2, {0.9, 1}, 0.1},
      {true, 3, {1, 0.9, 0.93, 0.9}, 0.35},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    button->setHighlighted(steps[i].highlighted);
    // HapticLog accumulates over all steps, so the count rises only when the state actually
    // changes.
    EXPECT_EQ(HapticLog::events().size(), steps[i].haptics);
    const auto* animation = button->innerCircleLayer()->animation("transform");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->kind, platform::Animation::Kind::keyframe);
    EXPECT_EQ(animation->keyPath, "transform");
    EXPECT_EQ(scaleFactors(*animation), steps[i].factors);
    EXPECT_EQ(animation->duration, steps[i].duration);
    EXPECT_TRUE(animation->keyTimes.empty());
    EXPECT_FALSE(animation->timingFunction.has_value());
    // Keeping the animation and filling forwards holds the disc at its last keyframe's scale after
    // it ends.
    EXPECT_FALSE(animation->isRemovedOnCompletion);
    EXPECT_EQ(animation->fillMode, platform::FillMode::forwards);
    EXPECT_EQ(button->outterRingLayer()->animationKeys().size(), 0u);  // the ring never moves
  }
  // Every tap, press and release alike, is logged as the same impact event with value 0.
  for (const auto& event : HapticLog::events()) {
    EXPECT_EQ(event, (HapticEvent{HapticEvent::Kind::impact, 0}));
  }
}

TEST_F(ShutterButtonTest, AFingerTapIsFeltOnPressAndOnRelease) {
  auto button = std::make_shared<ShutterButton>(Rect(0, 0, 65, 65));
  window->addSubview(button);
  int captures = 0;
  button->addAction([&](platform::Control&) { ++captures; }, platform::kControlEventTouchUpInside);
  // A tap is a press followed by a release, so one touch-up-inside action is fired and two taps
  // are felt.
  button->simulateTap();
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(HapticLog::events().size(), 2u);
  // The disc keeps the release animation, back at full size.
  EXPECT_EQ(scaleFactors(*button->innerCircleLayer()->animation("transform")), (std::vector<double>{0.9, 1}));
  // Advancing the main queue does not drop the animation, because it is not removed on completion.
  mainQueue().advance(1);
  EXPECT_NE(button->innerCircleLayer()->animation("transform"), nullptr);
}

}  // namespace
}  // namespace vorla
