#include <opencv2/core.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

// Things lying on a desk (a mug's ring, a laptop's edge, a note, the grain of wood or a tile's grout) may
// close off a stretch of the desk with edges that make a four-sided outline. A document lies on the desk and
// its inside is paper or card, unlike the desk around it even where print is about as dark as the desk; such
// a stretch is the desk itself.

bool onlyDeskInside(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // At most this share of the inside unlike the desk around it: a page white on a white desk, or under a
  // shadow, still keeps several times as much.
  constexpr double kDeskOnly = 0.05;
  return unlikeTheDeskAround(gray, colour, candidate.corners) < kDeskOnly;
}

}  // namespace vorla::platform::rectangle_detection
