/*
 * Gives the overlay's mask call an empty body; roi goes unused.
 */
#include "documents/pages/blur_view.h"

namespace vorla {

void BlurView::maskToRoi(const std::shared_ptr<platform::View>& roi) {
  (void)roi;
}

}  // namespace vorla
