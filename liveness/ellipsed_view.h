#pragma once

#include <optional>

#include "platform/ui/image_view.h"

namespace vorla {

// An image view that shows only the oval inscribed in its bounds; the oval follows the bounds at
// every layout pass.
class EllipsedView final : public platform::ImageView {
 public:
  using platform::ImageView::ImageView;

  void layoutSubviews() override;
};

}  // namespace vorla
