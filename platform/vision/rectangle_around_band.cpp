#include <algorithm>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Share of the card's far end seen as a step (or spanned by a desk's lines ending on it) for the end to lie
// there.
constexpr double kLeastEndSeen = 0.6;
// Ends kept each way out, the best seen: print on the body, a stripe beside the band or a shadow's edge may
// lie before the card's own end.
constexpr size_t kEndsEachWay = 5;
// The band's own inner edge, blurred, is still seen this close to it (pixels).
constexpr double kNearestEnd = 4;
// Where the band's shorter sides, carried on, cross the card's far end, the grey just inside them steps by
// at least this much (the card's paper against the desk); the most steps looked at on each.
constexpr float kLeastCornerStep = 6.0f;
constexpr size_t kMostCornerSteps = 10;
// Under perspective the far end turns away from the band's side: its corners lie at most this share of the
// farther one's distance apart in distance from the band.
constexpr double kMostEndSlant = 0.5;

struct End {
  Outline corners;
  double seen = 0;
};

// Distances along the ray from `from` along `along` (unit) where the grey just beside it, on the `inward`
// side, steps most: where the ray leaves the card's paper.
std::vector<double> stepsAlong(const cv::Mat& gray, Vec from, Vec along, Vec inward, double reach) {
  constexpr int kHalfStep = 2;
  std::vector<float> grey;
  for (double t = 0; t <= reach + kHalfStep; ++t) {
    const Vec p = from + along * t;
    if (!inPicture(gray, p)) break;
    float sum = 0;
    for (int d = 2; d <= 5; ++d) sum += greyAt(gray, p + inward * static_cast<double>(d));
    grey.push_back(sum / 4);
  }
  std::vector<std::pair<float, double>> steps;
  const auto step = [&](size_t t) { return std::abs(grey[t + kHalfStep] - grey[t - kHalfStep]); };
  for (size_t t = std::max<size_t>(kNearestEnd, kHalfStep + 1); t + kHalfStep + 1 < grey.size(); ++t) {
    const float s = step(t);
    if (s >= kLeastCornerStep && s >= step(t - 1) && s > step(t + 1))
      steps.emplace_back(s, static_cast<double>(t));
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const auto& l, const auto& r) { return l.first > r.first; });
  if (steps.size() > kMostCornerSteps) steps.resize(kMostCornerSteps);
  std::vector<double> distances;
  for (const auto& s : steps) distances.push_back(s.second);
  return distances;
}

}  // namespace

std::vector<Outline> outlinesAroundBand(const cv::Mat& gray, const Outline& band, double reach) {
  const Outline c = clockwise(band);
  std::vector<End> ends;
  const bool firstPairLonger =
      length(c[1] - c[0]) + length(c[3] - c[2]) >= length(c[2] - c[1]) + length(c[0] - c[3]);
  for (size_t k = firstPairLonger ? 0 : 1; k < 4; k += 2) {
    const Vec a = c[k], b = c[(k + 1) % 4];
    // The band's shorter sides are the card's own: carried on past the band, they meet the card's far end.
    const Vec u1 = (a - c[(k + 3) % 4]) * (1.0 / std::max(length(a - c[(k + 3) % 4]), 1e-9));
    const Vec u2 = (b - c[(k + 2) % 4]) * (1.0 / std::max(length(b - c[(k + 2) % 4]), 1e-9));
    std::vector<End> tried;
    const auto tryEnd = [&](double t1, double t2) {
      const Vec from = a + u1 * t1, to = b + u2 * t2;
      if (!inPicture(gray, from) || !inPicture(gray, to)) return;
      Outline wider = c;
      wider[k] = from, wider[(k + 1) % 4] = to;
      const double seen = std::max(sideSeen(gray, from, to), spannedByLineEnds(gray, from, to));
      if (seen >= kLeastEndSeen) tried.push_back({wider, seen});
    };
    // Each corner where one carried-on side leaves the card's paper, the other corner where the far end from
    // there is seen best.
    const auto bestOther = [&](double t, bool firstFixed) {
      double best = -1, bestAt = t;
      const auto seenAt = [&](double other) {
        const Vec from = a + u1 * (firstFixed ? t : other), to = b + u2 * (firstFixed ? other : t);
        if (!inPicture(gray, from) || !inPicture(gray, to)) return -1.0;
        return std::max(sideSeen(gray, from, to), spannedByLineEnds(gray, from, to));
      };
      const double lowest = std::max(kNearestEnd, (1 - kMostEndSlant) * t), highest = (1 + kMostEndSlant) * t;
      for (double other = lowest; other <= highest; other += 2) {
        if (const double seen = seenAt(other); seen > best) best = seen, bestAt = other;
      }
      for (const double other : {bestAt - 1, bestAt + 1}) {
        if (const double seen = seenAt(other); seen > best) best = seen, bestAt = other;
      }
      return bestAt;
    };
    for (const double t1 : stepsAlong(gray, a, u1, Vec(-u1.y, u1.x), reach)) tryEnd(t1, bestOther(t1, true));
    for (const double t2 : stepsAlong(gray, b, u2, Vec(u2.y, -u2.x), reach)) tryEnd(bestOther(t2, false), t2);
    std::stable_sort(tried.begin(), tried.end(), [](const End& l, const End& r) { return l.seen > r.seen; });
    if (tried.size() > kEndsEachWay) tried.resize(kEndsEachWay);
    ends.insert(ends.end(), tried.begin(), tried.end());
  }
  std::stable_sort(ends.begin(), ends.end(), [](const End& l, const End& r) { return l.seen > r.seen; });
  std::vector<Outline> outlines;
  for (const auto& end : ends) outlines.push_back(end.corners);
  return outlines;
}

}  // namespace vorla::platform::rectangle_detection
