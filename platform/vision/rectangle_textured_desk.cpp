#include <algorithm>
#include <array>
#include <cmath>

#include "platform/vision/rectangle_detector_stages.h"
#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {

// A desk of fine texture (the weave of a cloth) shows edges everywhere, in every direction, as strong as a
// pale page's faint sides on it: past the page's corners its sides seem to run on as a grid's lines do. A
// line that runs on shows edges on itself and not a few pixels beside it; texture shows them as much beside.

bool runOnNoMoreThanBeside(const cv::Mat& gray, const Candidate& candidate) {
  // Looked along past each corner as RunOnPastCorners looks: over this share of the side and at least this
  // many pixels, from a few pixels past the corner.
  constexpr double kStretch = 0.15;
  constexpr int kShortestStretch = 12;
  constexpr int kCrossing = 4;
  // An edge is at least this share of the outline's own, and no weaker than noise; found within this many
  // pixels across the line.
  constexpr double kEdgeShare = 0.35;
  constexpr float kWeakestEdge = 3.0f;
  constexpr int kNear = 2;
  // Lines beside it this many pixels off, each way: the one seen least stands for the desk beside the line,
  // so that a neighbouring line of a dense grid does not.
  constexpr std::array<int, 4> kBeside = {5, 6, 7, 8};
  // The line runs on only where it shows edges at least this much more often than beside it.
  constexpr double kStandsOut = 1.5;
  const Sampler sampler(gray);
  const Outline c = clockwise(candidate.corners);
  const float enough = std::max(kWeakestEdge, static_cast<float>(kEdgeShare * candidate.edgeStrength));
  const auto edgeAt = [&](Vec p, Vec along) {
    return std::abs(edgeOnLine(sampler, p, along, kNear)) >= enough;
  };
  const double farthest = kBeside.back() + kNear + 1.0;
  int onTheLine = 0;
  std::array<int, 2 * kBeside.size()> beside{};
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) return false;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);
    const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * sideLength));
    for (const auto& [end, along] : {std::pair{b, d}, std::pair{a, -d}}) {
      for (int t = kCrossing; t < stretch + kCrossing; ++t) {
        const Vec p = end + along * static_cast<double>(t);
        if (!sampler.contains(p - normal * farthest) || !sampler.contains(p + normal * farthest)) break;
        onTheLine += edgeAt(p, along);
        for (size_t k = 0; k < kBeside.size(); ++k) {
          const double off = kBeside[k];
          beside[2 * k] += edgeAt(p + normal * off, along);
          beside[2 * k + 1] += edgeAt(p - normal * off, along);
        }
      }
    }
  }
  const int least = *std::min_element(beside.begin(), beside.end());
  return onTheLine < kStandsOut * least;
}

}  // namespace vorla::platform::rectangle_detection
