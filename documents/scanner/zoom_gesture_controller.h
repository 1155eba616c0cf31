#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/quadrilateral_view.h"
#include "platform/image/image.h"
#include "platform/ui/gesture_recognizer.h"

namespace vorla {

// Turns a press-and-drag anywhere on a corner-editing screen into moves of the overlay corner nearest
// to where the press began, and shows the loupe (the photo around the dragged point) in that corner's
// enlarged handle. The screen adds handle() as the action of a press recognizer with no minimum
// duration. Main thread.
class ZoomGestureController {
 public:
  static constexpr double kLoupeZoom = 2.5;

  ZoomGestureController(platform::Image image, std::shared_ptr<QuadrilateralView> quadView);

  // One step of a drag. Began and changed move the corner; ended, cancelled and failed end the drag.
  void handle(platform::GestureRecognizer& pan);

  const platform::Image& image() const { return image_; }
  const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }
  const std::optional<platform::Point>& previousPanPosition() const { return previousPanPosition_; }
  const std::optional<CornerPosition>& closestCorner() const { return closestCorner_; }

 private:
  platform::Image image_;
  std::shared_ptr<QuadrilateralView> quadView_;
  std::optional<platform::Point> previousPanPosition_;
  std::optional<CornerPosition> closestCorner_;
};

}  // namespace vorla
