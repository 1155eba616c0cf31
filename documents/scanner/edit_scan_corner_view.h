#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/quadrilateral.h"
#include "platform/graphics/color.h"
#include "platform/image/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace vorla {

// A circular corner handle of the editable overlay. While a corner is dragged it is enlarged and shows
// the loupe image, stretched to the handle, under its ring.
class EditScanCornerView : public platform::View {
 public:
  EditScanCornerView(const platform::Rect& frame, CornerPosition position);

  CornerPosition position() const { return position_; }
  const std::optional<platform::Image>& image() const { return image_; }
  bool isHighlighted() const { return isHighlighted_; }
  const std::shared_ptr<platform::ShapeLayer>& circleLayer() const { return circleLayer_; }
  std::optional<platform::Color> strokeColor() const { return strokeColor_; }
  // Also becomes the ring's stroke colour.
  void setStrokeColor(std::optional<platform::Color> color);

  void highlight(const platform::Image& image);
  void unhighlight();

  // Rounds the square handle into a circle.
  void layoutSubviews() override;
  // The ring inset by its line width, then the loupe image stretched to the rectangle.
  void draw(const platform::Rect& rect) override;

 private:
  CornerPosition position_;
  std::optional<platform::Image> image_;
  bool isHighlighted_ = false;
  std::shared_ptr<platform::ShapeLayer> circleLayer_;
  std::optional<platform::Color> strokeColor_;
};

}  // namespace vorla
