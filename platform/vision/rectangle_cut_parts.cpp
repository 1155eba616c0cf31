#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

bool cutAcross(const Outline& whole, const Outline& part, double restShare) {
  const Outline w = clockwise(whole), p = clockwise(part);
  if (area(p) > (1 - restShare) * area(w)) return false;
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

bool restLikeTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Outline& whole,
                     const Outline& part, const cv::Mat& hands) {
  // The desk is read in a ring this many pixels out from the whole, past its sides' blur.
  constexpr int kRingFrom = 4, kRingTo = 10;
  // Every this many pixels each way.
  constexpr int kStep = 2;
  // Two areas of one desk differ by less than this in mean grey, and in chroma; a band or a card's body by
  // more.
  constexpr double kSameGrey = 8;
  constexpr double kSameHue = 4;
  const auto polygon = rectangle_detection::polygon(whole);
  const auto partPolygon = rectangle_detection::polygon(part);
  const cv::Rect box =
      cv::boundingRect(polygon) + cv::Size(2 * kRingTo, 2 * kRingTo) - cv::Point(kRingTo, kRingTo);
  const cv::Rect inPicture = box & cv::Rect(0, 0, gray.cols, gray.rows);
  struct Mean {
    double grey = 0;
    cv::Vec2d chroma{0, 0};
    int count = 0;
  } rest, desk;
  for (int y = inPicture.y; y < inPicture.y + inPicture.height; y += kStep) {
    for (int x = inPicture.x; x < inPicture.x + inPicture.width; x += kStep) {
      const cv::Point2f p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      const double distance = cv::pointPolygonTest(polygon, p, true);
      Mean* into = nullptr;
      if (distance <= -kRingFrom && distance >= -kRingTo) {
        into = &desk;
      } else if (distance >= kRingFrom && cv::pointPolygonTest(partPolygon, p, true) <= -kRingFrom) {
        into = &rest;
      }
      if (!into) continue;
      if (!hands.empty() && hands.at<uint8_t>(y * hands.rows / gray.rows, x * hands.cols / gray.cols))
        continue;
      into->grey += gray.at<uint8_t>(y, x);
      const cv::Vec2f c = chromaAt(colour, Vec(p.x, p.y));
      into->chroma += cv::Vec2d(c[0], c[1]);
      ++into->count;
    }
  }
  if (rest.count == 0 || desk.count == 0) return false;
  return std::abs(rest.grey / rest.count - desk.grey / desk.count) < kSameGrey &&
         cv::norm(rest.chroma * (1.0 / rest.count) - desk.chroma * (1.0 / desk.count)) < kSameHue;
}

}  // namespace vorla::platform::rectangle_detection
