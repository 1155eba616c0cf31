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

std::vector<cv::Point2f> polygon(const Outline& outline) {
  std::vector<cv::Point2f> points;
  for (const auto& p : outline) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return points;
}

}  // namespace

void merge(std::vector<Candidate>& found, const Candidate& candidate) {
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
    bool better;
    if (nested && candidateArea > existingArea && common >= kEnclosedShare * existingArea) {
      better = candidate.confidence >= existing.confidence - kOuterEdgeLoss;
    } else if (nested && existingArea > candidateArea && common >= kEnclosedShare * candidateArea) {
      better = existing.confidence < candidate.confidence - kOuterEdgeLoss;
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
