#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/color.h"

namespace vorla::platform {

// A 4x4 layer transform, row-vector convention like the platform's (m41..m43 translate).
struct Transform3D {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Transform3D identity() { return {}; }
  static Transform3D scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m[0][0] = sx, t.m[1][1] = sy, t.m[2][2] = sz;
    return t;
  }
  static Transform3D translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m[3][0] = tx, t.m[3][1] = ty, t.m[3][2] = tz;
    return t;
  }
  static Transform3D fromAffine(const AffineTransform& a) {
    Transform3D t;
    t.m[0][0] = a.a, t.m[0][1] = a.b, t.m[1][0] = a.c, t.m[1][1] = a.d, t.m[3][0] = a.tx, t.m[3][1] = a.ty;
    return t;
  }
  // The 2-D part (exact when the transform is affine in x and y).
  AffineTransform affine() const { return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]}; }

  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

// A value an animation moves through.
using AnimationValue =
    std::variant<double, Point, Size, Rect, Color, AffineTransform, Transform3D, BezierPath>;

// What an animation shows outside its active time.
enum class FillMode { removed, forwards, backwards, both };

enum class TimingFunction { defaultTiming, linear, easeIn, easeOut, easeInEaseOut };

// A layer animation as the platform describes one (basic: from/to; keyframe: values at key times).
// Nothing interpolates here: animations are recorded so that tests can read them, and they leave
// their layer after their duration on the main queue's clock when removed on completion.
struct Animation {
  enum class Kind { basic, keyframe };

  Kind kind = Kind::basic;
  std::string keyPath;
  std::optional<AnimationValue> fromValue;
  std::optional<AnimationValue> toValue;
  std::vector<AnimationValue> values;
  std::vector<double> keyTimes;
  // Seconds; 0 means the platform's default of 0.25.
  double duration = 0;
  // Delay before the animation starts, in seconds from when it is added.
  double beginTime = 0;
  FillMode fillMode = FillMode::removed;
  bool isRemovedOnCompletion = true;
  std::optional<TimingFunction> timingFunction;

  static Animation basic(std::string keyPath) {
    Animation a;
    a.kind = Kind::basic;
    a.keyPath = std::move(keyPath);
    return a;
  }
  static Animation keyframe(std::string keyPath) {
    Animation a;
    a.kind = Kind::keyframe;
    a.keyPath = std::move(keyPath);
    return a;
  }
  double effectiveDuration() const { return duration > 0 ? duration : kDefaultDurationSeconds; }

  static constexpr double kDefaultDurationSeconds = 0.25;
};

}  // namespace vorla::platform
