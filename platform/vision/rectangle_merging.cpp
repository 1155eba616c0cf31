#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Intersection over union above which two outlines are taken for the same object.
constexpr double kSameObjectOverlap = 0.6;
// Intersection over union above which two outlines are one outline found twice, not nested.
constexpr double kSameOutlineOverlap = 0.9;
// Share of the smaller outline inside the larger above which the larger encloses it.
constexpr double kEnclosedShare = 0.97;
// Confidences this close count as equal when choosing between two outlines of one object.
constexpr double kConfidenceTie = 0.05;
// An outline enclosing another of the same object is its outer edge unless it is seen this much less well:
// then its extra part is more likely desk texture or something lying beside the object.
constexpr double kOuterEdgeLoss = 0.1;

}  // namespace

std::vector<cv::Point2f> polygon(const Outline& outline) {
  std::vector<cv::Point2f> points;
  for (const auto& p : outline) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return points;
}

double sameCornerTolerance(double sideLength) {
  // A share of the side, and at least a few pixels.
  constexpr double kShare = 0.06;
  constexpr double kLeast = 3;
  return std::max(kLeast, kShare * sideLength);
}

std::optional<Outline> joined(const Outline& first, const Outline& second) {
  // How far, in radians, a side may turn where it runs on from one outline into the other.
  constexpr double kStraight = 0.1;
  const Outline a = clockwise(first), b = clockwise(second);
  const auto unit = [](Vec v) { return v * (1.0 / std::max(length(v), 1e-9)); };
  const auto straight = [&](Vec u, Vec v) {
    u = unit(u), v = unit(v);
    return u.dot(v) > 0 && std::abs(cross(u, v)) <= kStraight;
  };
  for (size_t i = 0; i < 4; ++i) {
    const double tolerance = sameCornerTolerance(length(a[(i + 1) % 4] - a[i]));
    for (size_t j = 0; j < 4; ++j) {
      // Clockwise both, the shared side goes one way round the first and the other way round the second.
      if (length(a[i] - b[(j + 1) % 4]) > tolerance || length(a[(i + 1) % 4] - b[j]) > tolerance) continue;
      const Outline whole = {a[(i + 2) % 4], a[(i + 3) % 4], b[(j + 2) % 4], b[(j + 3) % 4]};
      if (straight(a[i] - a[(i + 3) % 4], b[(j + 2) % 4] - b[(j + 1) % 4]) &&
          straight(b[j] - b[(j + 3) % 4], a[(i + 2) % 4] - a[(i + 1) % 4]))
        return whole;
    }
  }
  return std::nullopt;
}

void merge(std::vector<Candidate>& found, const Candidate& candidate, const cv::Mat* gray,
           const ColourPicture* colour) {
  const double candidateArea = area(candidate.corners);
  for (auto& existing : found) {
    const double existingArea = area(existing.corners);
    std::vector<cv::Point2f> shared;
    const double common =
        cv::intersectConvexConvex(polygon(existing.corners), polygon(candidate.corners), shared, true);
    const double joined = existingArea + candidateArea - common;
    if (joined <= 0 || common / joined < kSameObjectOverlap) continue;
    // One object found twice: a page and the printed band, frame or margin inside it, or a page with
    // something beside it taken in. The object is the whole of it, its outer edge.
    const bool nested = common / joined < kSameOutlineOverlap;
    // A shadow beside the object is no part of it, however well its soft outer edge is seen.
    if (gray && colour && candidateArea > existingArea && common >= kEnclosedShare * existingArea &&
        takesInShadow(*gray, *colour, candidate.corners, existing.corners))
      return;
    bool better;
    if (gray && colour && existingArea > candidateArea && common >= kEnclosedShare * candidateArea &&
        takesInShadow(*gray, *colour, existing.corners, candidate.corners)) {
      better = true;
    } else if (nested && candidateArea > existingArea && common >= kEnclosedShare * existingArea) {
      better = candidate.confidence >= existing.confidence - kOuterEdgeLoss &&
               !(gray && takesInDeskStripe(*gray, candidate.corners, existing.corners));
    } else if (nested && existingArea > candidateArea && common >= kEnclosedShare * candidateArea) {
      better = existing.confidence < candidate.confidence - kOuterEdgeLoss ||
               (gray && takesInDeskStripe(*gray, existing.corners, candidate.corners));
    } else {
      // Of two fits of one outline, the one lying on the edges; of two overlapping outlines, the outer.
      const double difference = candidate.confidence - existing.confidence;
      if (std::abs(difference) > kConfidenceTie) {
        better = difference > 0;
      } else if (!nested) {
        better = candidate.edgeStrength > existing.edgeStrength;
      } else {
        better = candidateArea > existingArea;
      }
    }
    if (better) existing = candidate;
    return;
  }
  found.push_back(candidate);
}

}  // namespace vorla::platform::rectangle_detection
