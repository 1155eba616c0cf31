#pragma once

#include <memory>

#include "platform/geometry/geometry.h"
#include "platform/graphics/bezier_path.h"
#include "platform/ui/control.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/layer.h"

namespace vorla {

// The scanner's circular capture button: a white ring around a white disc. The disc shrinks while the
// finger is down and swells back on release; each change of the pressed state is felt once.
class ShutterButton : public platform::Control {
 public:
  static constexpr double outterRingRatio = 0.8;
  static constexpr double innerRingRatio = 0.75;
  static constexpr double kPressDurationSeconds = 0.35;
  static constexpr double kReleaseDurationSeconds = 0.1;
  static constexpr const char* kPressAnimationKey = "transform";

  explicit ShutterButton(const platform::Rect& frame = {});

  // Starts the press or release animation and the haptic tap when the state really changes.
  void setHighlighted(bool highlighted) override;
  // Lays out and fills the two layers for the rectangle (the button's bounds).
  void draw(const platform::Rect& rect) override;

  const std::shared_ptr<platform::ShapeLayer>& outterRingLayer() const { return outterRingLayer_; }
  const std::shared_ptr<platform::ShapeLayer>& innerCircleLayer() const { return innerCircleLayer_; }
  const platform::ImpactFeedbackGenerator& impactFeedbackGenerator() const {
    return impactFeedbackGenerator_;
  }

  // The ring: the oval of the rectangle with the oval of its 0.8 copy cut out.
  static platform::BezierPath ringPath(const platform::Rect& rect);
  // The disc: the oval of the rectangle scaled to 0.75 about its centre.
  static platform::BezierPath discPath(const platform::Rect& rect);
  // The rectangle scaled by `ratio` about its own centre.
  static platform::Rect scaledAboutCenter(const platform::Rect& rect, double ratio);

 private:
  std::shared_ptr<platform::ShapeLayer> outterRingLayer_ = std::make_shared<platform::ShapeLayer>();
  std::shared_ptr<platform::ShapeLayer> innerCircleLayer_ = std::make_shared<platform::ShapeLayer>();
  platform::ImpactFeedbackGenerator impactFeedbackGenerator_{platform::ImpactFeedbackGenerator::Style::light};
};

}  // namespace vorla
