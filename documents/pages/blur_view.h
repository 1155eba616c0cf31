#pragma once

#include <memory>

#include "platform/geometry/geometry.h"
#include "platform/ui/view.h"

namespace vorla {

// The dark overlay of the document camera page: a plain view that the page dims with blur views
// and cuts a window into with a mask.
class BlurView : public platform::View {
 public:
  BlurView() = default;
  explicit BlurView(const platform::Rect& frame) : View(frame) {}

  // Kept for hosts that call it; the page cuts its window itself, so this does nothing.
  void maskToRoi(const std::shared_ptr<platform::View>& roi);
};

}  // namespace vorla
