#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

bool cutAcross(const Outline& whole, const Outline& part) {
  // Least share of the whole that the rest beside the part takes: a part that is nearly all of it is the
  // same outline found twice, for merging.
  constexpr double kRestShare = 0.2;
  const Outline w = clockwise(whole), p = clockwise(part);
  if (area(p) > (1 - kRestShare) * area(w)) return false;
  const auto distanceToLine = [](Vec point, Vec a, Vec b) {
    const double l = length(b - a);
    return l < 1e-9 ? length(point - a) : std::abs(cross(b - a, point - a)) / l;
  };
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = w[i], b = w[(i + 1) % 4];
    const double tolerance = sameCornerTolerance(length(b - a));
    for (size_t j = 0; j < 4; ++j) {
      // Clockwise both, the shared side runs the same way round each.
      if (length(p[j] - a) > tolerance || length(p[(j + 1) % 4] - b) > tolerance) continue;
      // The part's other corners lie on the whole's sides beside the shared one.
      const Vec nextOfPart = p[(j + 2) % 4], lastOfPart = p[(j + 3) % 4];
      const double besideTolerance =
          sameCornerTolerance(0.5 * (length(w[(i + 2) % 4] - b) + length(w[(i + 3) % 4] - a)));
      if (distanceToLine(nextOfPart, b, w[(i + 2) % 4]) <= besideTolerance &&
          distanceToLine(lastOfPart, a, w[(i + 3) % 4]) <= besideTolerance)
        return true;
    }
  }
  return false;
}

double darkerThanTheRest(const cv::Mat& gray, const Outline& whole, const Outline& part) {
  const auto points = [](const Outline& o) {
    std::vector<cv::Point> p;
    for (const Vec& v : o)
      p.emplace_back(static_cast<int>(std::lround(v.x)), static_cast<int>(std::lround(v.y)));
    return p;
  };
  cv::Mat inWhole = cv::Mat::zeros(gray.size(), CV_8UC1), inPart = inWhole.clone();
  cv::fillConvexPoly(inWhole, points(whole), 255);
  cv::fillConvexPoly(inPart, points(part), 255);
  const cv::Mat rest = inWhole & ~inPart;
  if (cv::countNonZero(inPart) == 0 || cv::countNonZero(rest) == 0) return 0;
  return cv::mean(gray, rest)[0] - cv::mean(gray, inPart)[0];
}

}  // namespace vorla::platform::rectangle_detection
