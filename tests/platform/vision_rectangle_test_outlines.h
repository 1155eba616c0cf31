#pragma once
// Drawing and comparing outlines in the detector's stage tests.

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection::test_outlines {

// Fills the outline in `grey`, its edge anti-aliased as a photo's would be.
inline void fill(cv::Mat& picture, const Outline& outline, int grey) {
  std::vector<cv::Point> points;
  for (const Vec p : outline)
    points.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  cv::fillConvexPoly(picture, points, cv::Scalar(grey), cv::LINE_AA);
}

// The farthest any corner of `found` lies from the nearest corner of `truth`.
inline double farthestCorner(const Outline& found, const Outline& truth) {
  double farthest = 0;
  for (const Vec p : found) {
    double nearest = INFINITY;
    for (const Vec q : truth) nearest = std::min(nearest, length(p - q));
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

// The nearest, corner by corner, of the outlines to `truth`.
inline double nearestOutline(const std::vector<Outline>& outlines, const Outline& truth) {
  double nearest = INFINITY;
  for (const auto& outline : outlines) nearest = std::min(nearest, farthestCorner(outline, truth));
  return nearest;
}

}  // namespace vorla::platform::rectangle_detection::test_outlines
