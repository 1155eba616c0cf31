/*
 * Draws the scanner's capture button as two white shape layers, a ring and a disc, whose paths are
 * rebuilt from the bounds on every draw, and animates the disc's scale when the pressed state
 * changes. The constructor attaches both layers and prepares the light haptic generator ahead of
 * the first press. setHighlighted compares the state before and after the base call, so setting
 * the same value again neither animates nor taps.
 */
#include "documents/scanner/shutter_button.h"

#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/window.h"

namespace vorla {

using platform::Animation;
using platform::BezierPath;
using platform::Color;
using platform::Rect;
using platform::Transform3D;

namespace {

// Wraps each factor as a uniform scale keyframe, so {0.9, 1} yields two transform values.
std::vector<platform::AnimationValue> scaleValues(std::initializer_list<double> factors) {
  std::vector<platform::AnimationValue> values;
  for (double f : factors) values.emplace_back(Transform3D::scale(f, f, f));
  return values;
}

}  // namespace

ShutterButton::ShutterButton(const Rect& frame) : Control(frame) {
  layer()->addSublayer(outterRingLayer_);
  layer()->addSublayer(innerCircleLayer_);
  setBackgroundColor(Color::clear());
  setIsAccessibilityElement(true);
  setAccessibilityTraits(platform::kAccessibilityTraitButton);
  impactFeedbackGenerator_.prepare();
  setNeedsDisplay();
}

Rect ShutterButton::scaledAboutCenter(const Rect& rect, double ratio) {
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  // The leftover width and height are split evenly on both sides; for example (0, 0, 100, 100) at
  // 0.8 gives (10, 10, 80, 80).
  return {x + w * (1 - ratio) / 2, y + h * (1 - ratio) / 2, ratio * w, ratio * h};
}

BezierPath ShutterButton::ringPath(const Rect& rect) {
  BezierPath path = BezierPath::oval(rect);
  // The inner oval run the other way cuts the hole under the non-zero rule.
  path.append(BezierPath::oval(scaledAboutCenter(rect, outterRingRatio)).reversing());
  return path;
}

BezierPath ShutterButton::discPath(const Rect& rect) {
  return BezierPath::oval(scaledAboutCenter(rect, innerRingRatio));
}

void ShutterButton::draw(const Rect& rect) {
  Control::draw(rect);
  // The layers cache a bitmap, and using the screen's scale keeps that bitmap sharp on
  // high-density displays.
  const double screenScale = platform::Screen::main().scale();
  const std::pair<platform::ShapeLayer*, BezierPath> parts[] = {{outterRingLayer_.get(), ringPath(rect)},
                                                                {innerCircleLayer_.get(), discPath(rect)}};
  for (const auto& [shape, path] : parts) {
    shape->setFrame(rect);
    shape->setPath(path);
    shape->setFillColor(Color::white());
    shape->setShouldRasterize(true);
    shape->setRasterizationScale(screenScale);
  }
}

void ShutterButton::setHighlighted(bool highlighted) {
  const bool before = isHighlighted();
  Control::setHighlighted(highlighted);
  if (isHighlighted() == before) return;

  Animation animation = Animation::keyframe("transform");
  if (isHighlighted()) {
    // Press: the disc dips to 0.9, rebounds to 0.93 and settles at 0.9 over 0.35 s. Release: it
    // grows from 0.9 back to 1 over 0.1 s.
    animation.values = scaleValues({1, 0.9, 0.93, 0.9});
    animation.duration = kPressDurationSeconds;
  } else {
    animation.values = scaleValues({0.9, 1});
    animation.duration = kReleaseDurationSeconds;
  }
  // Kept at its last value, so the disc stays small while the finger is down.
  animation.isRemovedOnCompletion = false;
  animation.fillMode = platform::FillMode::forwards;
  // Adding under the same key replaces a press animation that is still running, so a quick release
  // starts its shrink-back at once.
  innerCircleLayer_->addAnimation(animation, kPressAnimationKey);
  impactFeedbackGenerator_.impactOccurred();
}

}  // namespace vorla
