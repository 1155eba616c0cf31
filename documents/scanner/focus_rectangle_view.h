#pragma once

#include <memory>

#include "platform/geometry/geometry.h"
#include "platform/ui/view.h"

namespace vorla {

// The square that marks where the user tapped to focus: drawn large around the point, it shrinks
// onto it. Taking it away belongs to CaptureSession::removeFocusRectangle.
class FocusRectangleView : public platform::View {
 public:
  static constexpr double kStartSizePoints = 200;
  static constexpr double kEndSizePoints = 80;
  static constexpr double kShrinkDurationSeconds = 0.2;
  static constexpr double kBorderWidth = 2;
  static constexpr double kCornerRadius = 6;

  // The square centred on `center` (coordinates of the view that will hold it), already shrinking.
  static std::shared_ptr<FocusRectangleView> centeredAt(platform::Point center);

  using View::View;
};

}  // namespace vorla
