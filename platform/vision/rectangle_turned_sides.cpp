#include <algorithm>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// How far a corner is moved along a side meeting there, as a share of that side's length.
constexpr double kLargestTurnShare = 0.2;
// A side turned onto the object's own edge moves its far corner at least this far (pixels): nearer, a fit
// has settled it already.
constexpr double kLeastTurnPixels = 3;
// A turned side is seen at least this share as a step, and this much more than where it was.
constexpr double kLeastTurnedSeen = 0.6;
constexpr double kTurnedSeenBetter = 0.2;
// Shares of a side seen that differ by no more than this are seen alike.
constexpr double kSameSeen = 0.02;

}  // namespace

std::vector<Outline> turnedAboutCorners(const cv::Mat& gray, const Outline& outline) {
  const Outline c = clockwise(outline);
  struct Turned {
    Outline corners;
    double gain;
  };
  std::vector<Turned> turned;
  std::vector<double> seen;
  for (size_t k = 0; k < 4; ++k) {
    // Side k runs c[k] -> c[k + 1]; either end stays, the other slides along the side meeting it there.
    for (const bool keepStart : {true, false}) {
      const size_t moving = keepStart ? (k + 1) % 4 : k;
      const size_t towards = keepStart ? (k + 2) % 4 : (k + 3) % 4;
      const Vec along = c[towards] - c[moving];
      const double slide = length(along);
      if (slide < 1e-9) continue;
      const Vec unit = along * (1 / slide);
      const auto seenWith = [&](Vec corner) {
        return keepStart ? sideSeen(gray, c[k], corner) : sideSeen(gray, corner, c[(k + 1) % 4]);
      };
      const double before = seenWith(c[moving]);
      const int reach = static_cast<int>(kLargestTurnShare * slide);
      seen.assign(static_cast<size_t>(2 * reach + 1), 0);
      for (int t = -reach; t <= reach; ++t) {
        const Vec corner = c[moving] + unit * static_cast<double>(t);
        if (std::abs(t) >= kLeastTurnPixels && inPicture(gray, corner))
          seen[static_cast<size_t>(t + reach)] = seenWith(corner);
      }
      const auto top = std::max_element(seen.begin(), seen.end());
      const double best = top == seen.end() ? 0 : *top;
      // A blurred edge is seen about as well a pixel or two either way: the middle of the best run is taken.
      size_t first = static_cast<size_t>(top - seen.begin()), last = first;
      while (first > 0 && seen[first - 1] >= best - kSameSeen) --first;
      while (last + 1 < seen.size() && seen[last + 1] >= best - kSameSeen) ++last;
      const double bestAt = (static_cast<double>(first + last) / 2) - reach;
      if (best < kLeastTurnedSeen || best < before + kTurnedSeenBetter) continue;
      Outline corners = c;
      corners[moving] = c[moving] + unit * bestAt;
      turned.push_back({corners, best - before});
    }
  }
  std::stable_sort(turned.begin(), turned.end(),
                   [](const Turned& l, const Turned& r) { return l.gain > r.gain; });
  std::vector<Outline> outlines;
  for (const auto& t : turned) outlines.push_back(t.corners);
  return outlines;
}

}  // namespace vorla::platform::rectangle_detection
