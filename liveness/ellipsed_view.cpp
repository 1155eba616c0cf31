/*
 * Masks the image view's layer with an oval shape layer, rebuilt from the current bounds on every
 * layout pass.
 */
#include "liveness/ellipsed_view.h"

#include <memory>

#include "platform/graphics/bezier_path.h"
#include "platform/ui/layer.h"

namespace vorla {

void EllipsedView::layoutSubviews() {
  ImageView::layoutSubviews();
  auto mask = std::make_shared<platform::ShapeLayer>();
  mask->setPath(platform::BezierPath::oval(bounds()));
  layer()->setMask(std::move(mask));
}

}  // namespace vorla
