#include <algorithm>
#include <cmath>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Fewest samples in a hidden stretch, and seen samples on either side read for what lies beside it.
constexpr int kShortestHidden = 3, kBeside = 4;
// Where the two sides of the side are read, pixels from it.
constexpr int kFrom = 3, kInsideTo = 10, kOutsideTo = 12;
// Shares of the grey step between object and desk: how close the greys either side of a covered stretch lie,
// and how far the cover's grey must lie from the object's or the desk's to tell it from that in grey alone.
constexpr float kSameGrey = 0.3f, kOtherGrey = 0.3f;
// Chroma differences (as chromaOf() gives them): below the first, the two sides of a covered stretch are of
// one hue; from the second on, the cover is of another hue than the object or the desk.
constexpr float kSameHue = 6.0f, kOtherHue = 10.0f;
// Least grey step between object and desk beside a stretch for it to be judged.
constexpr float kLeastStep = 6.0f;
// Share of a stretch's samples that must look covered.
constexpr double kCovered = 0.6;
// Fewer may, down to this share, where the stretch begins and ends under a cover: a sample within this many
// of each end where the side is seen looks covered, a flank of something lying across the side whose middle
// may look like the desk (a thumb's nail).
constexpr double kCoveredBetweenFlanks = 0.25;
constexpr int kFlank = 3;
// Largest share of a side hidden: a thumb over a corner, lying along the side beside it, may hide over half
// of a short side.
constexpr double kMostHidden = 2.0 / 3;

struct Look {
  float grey = 0;
  cv::Vec2f chroma{0, 0};
  // Nothing was read where the strip lies off the picture.
  bool inPicture = false;
};

// Grey and chroma averaged over a strip `from` to `to` pixels off the side along `normal`.
Look lookAt(const cv::Mat& gray, const ColourPicture& colour, Vec origin, Vec normal, int from, int to) {
  Look look;
  int count = 0;
  for (int k = from; k <= to; ++k) {
    const Vec p = origin + normal * static_cast<double>(k);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    if (x < 0 || y < 0 || x >= gray.cols || y >= gray.rows) continue;
    look.grey += gray.at<uint8_t>(y, x);
    look.chroma += chromaAt(colour, p);
    ++count;
  }
  if (count > 0) look.grey /= static_cast<float>(count), look.chroma *= 1.0f / static_cast<float>(count);
  look.inPicture = count > 0;
  return look;
}

float hueApart(const cv::Vec2f& l, const cv::Vec2f& r) {
  return static_cast<float>(cv::norm(l - r));
}

// Whether the corner of the side `from` -> `corner` may lie under a cover: the side does not run on past it
// as an edge. Where it does, the corner is no object's own (a side of an outline crossing an object, the
// object's edge running on past where the side leaves it), and what lies across the other side there is the
// object, not a cover. `backwards` when the outline goes round from `corner` to `from`.
bool cornerMayBeCovered(const cv::Mat& gray, Vec from, Vec corner, bool backwards) {
  constexpr double kPast = 3, kStretch = 0.15, kShortestStretch = 16;
  // Share of the stretch past the corner seen as the side's step for the side to run on.
  constexpr double kRunsOn = 0.5;
  const double sideLength = length(corner - from);
  if (sideLength < 1) return false;
  const Vec along = (corner - from) * (1.0 / sideLength);
  const Vec start = corner + along * kPast;
  const Vec end = start + along * std::max(kShortestStretch, kStretch * sideLength);
  return (backwards ? sideSeen(gray, end, start) : sideSeen(gray, start, end)) < kRunsOn;
}

// Samples of one side a -> b hidden under a cover of its own hue, beyond those refinement saw hidden in grey;
// the stretches judged are those neither seen nor hidden in grey. `before` and `after` are the corners the
// sides beside run from and to: a stretch running into a corner may be hidden only where
// cornerMayBeCovered() says so, and only `intoCorners`.
int hiddenByHue(const cv::Mat& gray, const ColourPicture& colour, Vec a, Vec b, const SideSamples& side,
                Vec before, Vec after, bool intoCorners) {
  const int samples = static_cast<int>(side.at.size());
  const Vec d = (b - a) * (1.0 / length(b - a));
  const Vec normal(-d.y, d.x);  // inward
  // Read where a stretch is judged only: most of a side is seen, and most sides have no stretch to judge.
  std::vector<Look> inside(side.at.size()), outside(side.at.size());
  std::vector<bool> read(side.at.size(), false);
  const auto looked = [&](int k) {
    const size_t at = static_cast<size_t>(k);
    if (!read[at]) {
      inside[at] = lookAt(gray, colour, side.at[at], normal, kFrom, kInsideTo);
      outside[at] = lookAt(gray, colour, side.at[at], -normal, kFrom, kOutsideTo);
      read[at] = true;
    }
    return std::pair<const Look&, const Look&>(inside[at], outside[at]);
  };
  std::array<std::optional<bool>, 2> cornerCovered;
  const auto mayBeCovered = [&](size_t end) {
    if (!cornerCovered[end])
      cornerCovered[end] =
          end == 0 ? cornerMayBeCovered(gray, before, a, false) : cornerMayBeCovered(gray, after, b, true);
    return *cornerCovered[end];
  };
  const auto open = [&](int k) {
    return !side.seen[static_cast<size_t>(k)] && !side.hidden[static_cast<size_t>(k)];
  };
  int hidden = 0;
  for (int i = 0; i < samples;) {
    if (!open(i)) {
      ++i;
      continue;
    }
    int j = i;
    while (j < samples && open(j)) ++j;
    if (j - i < kShortestHidden) {
      i = j;
      continue;
    }
    // The object and the desk where the side is seen, before the stretch and after it, each held against the
    // stretch on its own: under a thumb over a corner, only one end is seen.
    struct Beside {
      Look object, desk;
      int count = 0;
    };
    std::array<Beside, 2> ends;
    for (int k = std::max(0, i - kBeside); k < std::min(samples, j + kBeside); ++k) {
      if ((k >= i && k < j) || !side.seen[static_cast<size_t>(k)]) continue;
      Beside& end = ends[k < i ? 0 : 1];
      const auto [in, out] = looked(k);
      end.object.grey += in.grey;
      end.object.chroma += in.chroma;
      end.desk.grey += out.grey;
      end.desk.chroma += out.chroma;
      ++end.count;
    }
    // Where the side is seen beside it, object and desk must differ: along a line of the desk's pattern,
    // taken for a side, the desk lies either side.
    bool judged = (ends[0].count > 0 || ends[1].count > 0) && (i > 0 || (intoCorners && mayBeCovered(0))) &&
                  (j < samples || (intoCorners && mayBeCovered(1)));
    for (const auto& end : ends) {
      if (end.count > 0)
        judged =
            judged && std::abs(end.object.grey - end.desk.grey) >= kLeastStep * static_cast<float>(end.count);
    }
    if (judged) {
      int covered = 0;
      std::vector<bool> coveredAt(static_cast<size_t>(j - i), false);
      for (int k = i; k < j; ++k) {
        const auto [in, out] = looked(k);
        const float grey = 0.5f * (in.grey + out.grey);
        const cv::Vec2f hue = 0.5f * (in.chroma + out.chroma);
        bool hides = true;
        for (const auto& end : ends) {
          if (end.count == 0) continue;
          const float n = static_cast<float>(end.count);
          const float object = end.object.grey / n, desk = end.desk.grey / n;
          const cv::Vec2f objectHue = end.object.chroma * (1.0f / n), deskHue = end.desk.chroma * (1.0f / n);
          const float step = std::abs(object - desk);
          const auto otherThan = [&](float g, const cv::Vec2f& h, float surface,
                                     const cv::Vec2f& surfaceHue) {
            return std::abs(g - surface) > kOtherGrey * step || hueApart(h, surfaceHue) >= kOtherHue;
          };
          const auto neither = [&](const Look& l) {
            return otherThan(l.grey, l.chroma, object, objectHue) &&
                   otherThan(l.grey, l.chroma, desk, deskHue);
          };
          const auto ofItsOwnHue = [&](const Look& l) {
            return hueApart(l.chroma, objectHue) >= kOtherHue && hueApart(l.chroma, deskHue) >= kOtherHue;
          };
          // One cover of one look either side; or, where the cover is shaded or has parts of its own (a
          // thumb's nail, its darker flanks), neither the object nor the desk on both sides, and of a hue of
          // its own on one, as skin is: other greys alone either side are no cover.
          const bool even = std::abs(in.grey - out.grey) < kSameGrey * step &&
                            hueApart(in.chroma, out.chroma) < kSameHue &&
                            otherThan(grey, hue, object, objectHue) && otherThan(grey, hue, desk, deskHue);
          hides = hides && (even || (neither(in) && neither(out) && (ofItsOwnHue(in) || ofItsOwnHue(out))));
        }
        hides = hides && in.inPicture && out.inPicture;
        coveredAt[static_cast<size_t>(k - i)] = hides;
        covered += hides;
      }
      const auto flanked = [&](bool seenThere, int from, int step) {
        if (!seenThere) return true;
        for (int n = 0; n < kFlank; ++n)
          if (coveredAt[static_cast<size_t>(from + n * step)]) return true;
        return false;
      };
      const bool underACover = j - i >= 2 * kFlank && covered >= kCoveredBetweenFlanks * (j - i) &&
                               flanked(i > 0, 0, 1) && flanked(j < samples, j - i - 1, -1);
      if (covered >= kCovered * (j - i) || underACover) hidden += j - i;
    }
    i = j;
  }
  return hidden;
}

}  // namespace

std::optional<Candidate> seenPastAHand(const cv::Mat& gray, const ColourPicture& colour,
                                       const Candidate& candidate, double minimumConfidence,
                                       bool intoCorners) {
  const Outline c = clockwise(candidate.corners);
  double minimum = 1, sum = 0;
  bool lifted = false;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const SideSamples side = sideSamples(gray, a, b);
    if (side.at.empty()) return std::nullopt;
    const int samples = static_cast<int>(side.at.size());
    const int hiddenInGrey = static_cast<int>(std::count(side.hidden.begin(), side.hidden.end(), true));
    const int hiddenInHue =
        hiddenByHue(gray, colour, a, b, side, c[(i + 3) % 4], c[(i + 2) % 4], intoCorners);
    const int hidden = hiddenInGrey + hiddenInHue;
    if (hidden > kMostHidden * samples) return std::nullopt;
    lifted = lifted || hiddenInHue > 0;
    const auto seen = std::count(side.seen.begin(), side.seen.end(), true);
    const double share = static_cast<double>(seen) / (samples - hidden);
    minimum = std::min(minimum, share), sum += share;
    // No side's share is over 1; summed in the same order as the confidence, this bound is never below it.
    double reachable = sum;
    for (size_t j = i + 1; j < 4; ++j) reachable += 1;
    if (0.25 * minimum + 0.75 * reachable / 4 < minimumConfidence) return std::nullopt;
  }
  const double confidence = 0.25 * minimum + 0.75 * sum / 4;
  if (!lifted || confidence < minimumConfidence) return std::nullopt;
  Candidate held = candidate;
  held.corners = c;
  held.confidence = confidence;
  return held;
}

}  // namespace vorla::platform::rectangle_detection
