#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/scanner/quadrilateral.h"

namespace vorla {

enum class FunnelResult { displayAndCapture, display };

// Turns the noisy per-frame detections into a steady outline and decides when it has stood still long
// enough to capture by itself. All rectangles are in the camera frame's pixels, y up. Every add runs on
// the frame queue; only the pass count is reset from elsewhere, so it alone is atomic.
class RectangleFeaturesFunnel {
 public:
  class RectangleMatch {
   public:
    explicit RectangleMatch(const Quadrilateral& rectangle) : rectangleFeature(rectangle) {}
    // "Matching score: 3 - Rectangle: Quadrilateral(topLeft: (x, y), ...)"; for debugging.
    std::string description() const;

    Quadrilateral rectangleFeature;
    int matchingScore = 0;
  };

  using Completion = std::function<void(FunnelResult, const Quadrilateral&)>;

  // Calls the completion at most once, before returning, and not at all when no decision is reached.
  void add(const Quadrilateral& rectangle, const std::optional<Quadrilateral>& displayedRectangle,
           const Completion& completion);

  const std::vector<RectangleMatch>& rectangles() const { return rectangles_; }

  static constexpr int64_t maxNumberOfRectangles = 8;
  static constexpr int64_t minNumberOfRectangles = 3;
  static constexpr double matchingThreshold = 40.0;
  static constexpr int64_t minNumberOfMatches = 3;
  static constexpr int64_t autoScanThreshold = 35;
  static constexpr double autoScanMatchingThreshold = 6.0;

  std::atomic<int64_t> currentAutoScanPassCount{0};

 private:
  void updateMatchingScores();
  const RectangleMatch& bestRectangle(const std::optional<Quadrilateral>& displayedRectangle) const;

  std::vector<RectangleMatch> rectangles_;
};

}  // namespace vorla
