#include <algorithm>
#include <array>
#include <cmath>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Where the object's grey is read just inside a side, pixels from it, past the side's blur.
constexpr int kInsideFrom = 3, kInsideTo = 8;
// How far out a line of the desk's pattern running into the side is looked for.
constexpr int kOutsideTo = 6;
// Least grey step between object and desk for line ends to be told from either.
constexpr float kLeastStep = 6.0f;
// Shares of that step: how close to the object's grey the inside stays where a line ends on the side, on
// the whole and at every pixel, and how far from the desk's grey the line lies.
constexpr float kSameAsObject = 0.3f, kNearlyObject = 0.5f;
constexpr float kLineContrast = 0.5f;
// Fewest samples of a side seen as its step for its greys to be known.
constexpr int kFewestSeen = 4;
// Samples either way whose greys are taken for those beside a sample, and fewest seen among them: farther
// ones are taken when too few are seen.
constexpr size_t kNearby = 6, kFewestNearby = 3;
// Largest share of a side where lines may end: more is something lying along it (a shadow), not the
// lines of a grid.
constexpr double kMostEnded = 0.8;
// Fewest line ends around the outline for it to lie on a pattern of lines at all.
constexpr int kFewestEnds = 6;
// Largest share of a side that may lie under hands: a thumb over a corner, along the side beside it, may hide
// over half of a short side.
constexpr double kMostUnderHands = 2.0 / 3;
// Largest share of a side's samples with a line at one distance outside: more is a line running along it.
constexpr double kAlongShare = 0.7;
// As refinement counts steps: runs of one sign this long, or this many of the samples within reach.
constexpr int kShortestRun = 4;
constexpr int kAgreeingReach = 3, kAgreeing = 5;

// Of a side's samples in order, those counted (`open`), which are seen as the step of sign `sign`: runs of
// one sign, or most samples around agreeing, the samples not counted left out as though absent.
int seenLeavingOut(const std::vector<int>& steps, const std::vector<bool>& open, int sign) {
  std::vector<int> kept;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (open[i]) kept.push_back(steps[i]);
  }
  const int n = static_cast<int>(kept.size());
  std::vector<bool> counted(kept.size(), false);
  for (int i = 0; i < n;) {
    int j = i;
    while (j < n && kept[static_cast<size_t>(j)] == kept[static_cast<size_t>(i)]) ++j;
    if (kept[static_cast<size_t>(i)] == sign && j - i >= kShortestRun)
      std::fill(counted.begin() + i, counted.begin() + j, true);
    i = j;
  }
  for (int i = kAgreeingReach; i + kAgreeingReach < n; ++i) {
    if (kept[static_cast<size_t>(i)] != sign || counted[static_cast<size_t>(i)]) continue;
    int agreeing = 0;
    for (int j = i - kAgreeingReach; j <= i + kAgreeingReach; ++j)
      agreeing += kept[static_cast<size_t>(j)] == sign;
    counted[static_cast<size_t>(i)] = agreeing >= kAgreeing;
  }
  return static_cast<int>(std::count(counted.begin(), counted.end(), true));
}

struct SideJudged {
  int samples = 0, counted = 0, seen = 0, ended = 0, underHands = 0;
};

// One side judged with the samples where a line of the desk ends on it left out: there a line lies just
// outside the side while the inside keeps the object's grey, where a line crossing the side (a grid cell's)
// goes on inside too.
// With `hands` (255 where they lie, at any size), samples under them where the side's step is not seen
// count neither way either, as hidden ones do.
std::optional<SideJudged> judgedPastLineEnds(const cv::Mat& gray, Vec a, Vec b, const cv::Mat& hands = {}) {
  const SideSamples side = sideSamples(gray, a, b);
  if (side.at.empty()) return std::nullopt;
  const size_t samples = side.at.size();
  const Vec d = (b - a) * (1.0 / length(b - a));
  const Vec normal(-d.y, d.x);  // inward
  const int sign = std::count(side.steps.begin(), side.steps.end(), 1) >=
                           std::count(side.steps.begin(), side.steps.end(), -1)
                       ? 1
                       : -1;
  std::vector<float> inside(samples), outside(samples);
  // Medians, not means: the desk's lines beside the side must not shift the desk's grey.
  std::vector<float> in, out;
  for (size_t k = 0; k < samples; ++k) {
    in.clear(), out.clear();
    for (int j = kInsideFrom; j <= kInsideTo; ++j) {
      in.push_back(greyAt(gray, side.at[k] + normal * static_cast<double>(j)));
      out.push_back(greyAt(gray, side.at[k] - normal * static_cast<double>(j)));
    }
    inside[k] = median(in), outside[k] = median(out);
  }
  SideJudged judged;
  judged.samples = static_cast<int>(samples);
  // Per sample, whether the inside is of the object's grey, and whether a line of the desk lies just outside.
  std::vector<bool> objectInside(samples, false), lineOutside(samples, false), judgedHere(samples, false);
  // Per distance outside, at how many samples judged a line lies there.
  std::array<int, kOutsideTo + 1> lineAt{};
  const bool seenEnough = std::count(side.steps.begin(), side.steps.end(), sign) >= kFewestSeen;
  for (size_t k = 0; k < samples && seenEnough; ++k) {
    // Nothing is known of the desk past the picture's border.
    if (!inPicture(gray, side.at[k] - normal * static_cast<double>(kInsideTo)) ||
        !inPicture(gray, side.at[k] + normal * static_cast<double>(kInsideTo)))
      continue;
    // The greys where the side is seen nearest: light may change along it (a glare, a shadow).
    std::vector<float> objects, desks;
    for (size_t reach = kNearby; objects.size() < kFewestNearby && reach < samples; reach += kNearby) {
      objects.clear(), desks.clear();
      for (size_t j = k > reach ? k - reach : 0; j < std::min(samples, k + reach + 1); ++j) {
        if (side.steps[j] == sign) objects.push_back(inside[j]), desks.push_back(outside[j]);
      }
    }
    if (objects.size() < kFewestNearby) continue;
    const float object = median(objects), desk = median(desks);
    const float step = std::abs(object - desk);
    if (step < kLeastStep) continue;
    judgedHere[k] = true;
    float farthest = 0, apart = 0;
    for (int j = kInsideFrom; j <= kInsideTo; ++j) {
      const float off = greyAt(gray, side.at[k] + normal * static_cast<double>(j)) - object;
      farthest = std::max(farthest, std::abs(off)), apart += off;
    }
    apart = std::abs(apart) / (kInsideTo - kInsideFrom + 1);
    objectInside[k] = apart < kSameAsObject * step && farthest < kNearlyObject * step;
    for (int j = 1; j <= kOutsideTo; ++j) {
      const bool line =
          std::abs(greyAt(gray, side.at[k] - normal * static_cast<double>(j)) - desk) >= kLineContrast * step;
      lineAt[static_cast<size_t>(j)] += line;
      lineOutside[k] = lineOutside[k] || line;
    }
  }
  // A line running along the side outside (a tile's grout) lies at one distance from it nearly all the way,
  // and ends nowhere; lines crossing it lie at any distance now and then.
  const int judgedCount = static_cast<int>(std::count(judgedHere.begin(), judgedHere.end(), true));
  const bool along = *std::max_element(lineAt.begin(), lineAt.end()) > kAlongShare * judgedCount;
  std::vector<bool> open(samples), ended(samples, false);
  for (size_t k = 0; k < samples; ++k) {
    open[k] = !side.hidden[k];
    ended[k] = !along && side.steps[k] != sign && !side.hidden[k] && objectInside[k] && lineOutside[k];
  }
  if (!hands.empty()) {
    // Only between stretches where the side is seen: one running into a corner may be a side fitted out
    // past the corner along the hand's edge.
    const auto underHandsAt = [&](size_t k) {
      const int x = static_cast<int>(side.at[k].x * hands.cols / gray.cols);
      const int y = static_cast<int>(side.at[k].y * hands.rows / gray.rows);
      return x >= 0 && y >= 0 && x < hands.cols && y < hands.rows && hands.at<uint8_t>(y, x);
    };
    int under = 0;
    for (size_t k = 0; k < samples;) {
      if (side.seen[k] || side.hidden[k]) {
        ++k;
        continue;
      }
      size_t end = k;
      while (end < samples && !side.seen[end] && !side.hidden[end]) ++end;
      if (k > 0 && end < samples) {
        for (size_t j = k; j < end; ++j) {
          if (side.steps[j] == sign || !underHandsAt(j)) continue;
          open[j] = false;
          ++under;
        }
      }
      k = end;
    }
    if (under > kMostUnderHands * static_cast<double>(samples)) return std::nullopt;
    judged.underHands = under;
  }
  const auto endCount = std::count(ended.begin(), ended.end(), true);
  if (endCount <= kMostEnded * static_cast<double>(samples)) {
    judged.ended = static_cast<int>(endCount);
    for (size_t k = 0; k < samples; ++k) open[k] = open[k] && !ended[k];
  }
  judged.counted = static_cast<int>(std::count(open.begin(), open.end(), true));
  judged.seen = seenLeavingOut(side.steps, open, sign);
  return judged;
}

}  // namespace

double spannedByLineEnds(const cv::Mat& gray, Vec a, Vec b) {
  // A line: darker by this much than the lightest grey this many pixels either way along the side (lines of
  // dense squared paper lie a few pixels apart).
  constexpr float kLineDip = 8.0f;
  constexpr int kAsideFrom = 2, kAsideTo = 4;
  // Where a line is looked for outside the side, right up to it past its blur, and where the inside must be
  // free of one, in pixels: a side a few pixels off the object's edge has the object or the desk's lines on
  // both sides.
  constexpr int kOutsideFrom = 2, kOutsideTo = 4;
  constexpr int kInsideFrom = 3, kInsideTo = 8;
  // Fewest ends on the side, and the widest gap between two counted as spanned, over the usual gap.
  constexpr int kFewestEnds = 3;
  constexpr double kWidestGap = 2.5;
  // Where the lines crossing the desk beside the side are counted, and the least share of them ending on it.
  constexpr int kFarOutside = 9;
  constexpr double kEndsPerCrossing = 0.6;
  // Share of those crossing as far inside for the lines to go on through the side.
  constexpr double kThroughPerCrossing = 0.5;
  const double sideLength = length(b - a);
  const int samples = static_cast<int>(sideLength);
  if (samples < 4 * kFewestEnds) return 0;
  const Vec d = (b - a) * (1.0 / sideLength);
  const Vec normal(-d.y, d.x);  // inward
  const auto dipAt = [&](int t, int offset) {
    const Vec p = a + d * static_cast<double>(t) + normal * static_cast<double>(offset);
    float before = 0, after = 0;
    for (int k = kAsideFrom; k <= kAsideTo; ++k) {
      before = std::max(before, greyAt(gray, p - d * static_cast<double>(k)));
      after = std::max(after, greyAt(gray, p + d * static_cast<double>(k)));
    }
    return std::min(before, after) - greyAt(gray, p);
  };
  const auto readable = [&](int t) {
    const Vec p = a + d * static_cast<double>(t);
    return inPicture(gray, p - normal * static_cast<double>(kFarOutside + kAsideTo)) &&
           inPicture(gray, p + normal * static_cast<double>(kInsideTo + kAsideTo));
  };
  std::vector<bool> lineOutside(static_cast<size_t>(samples), false);
  // Per distance inside, where a line lies there.
  std::vector<std::vector<bool>> lineInside(kInsideTo + 1, std::vector<bool>(static_cast<size_t>(samples)));
  for (int t = 0; t < samples; ++t) {
    if (!readable(t)) continue;
    for (int o = kOutsideFrom; o <= kOutsideTo && !lineOutside[static_cast<size_t>(t)]; ++o)
      lineOutside[static_cast<size_t>(t)] = dipAt(t, -o) >= kLineDip;
    for (int o = kInsideFrom; o <= kInsideTo; ++o)
      lineInside[static_cast<size_t>(o)][static_cast<size_t>(t)] = dipAt(t, o) >= kLineDip;
  }
  // Ends: runs of samples with a line outside that goes on inside nowhere near, at a slant up to half a
  // right angle.
  std::vector<double> ends;
  for (int t = 0; t < samples;) {
    const auto ended = [&](int k) {
      if (!lineOutside[static_cast<size_t>(k)]) return false;
      for (int o = kInsideFrom; o <= kInsideTo; ++o) {
        const auto& line = lineInside[static_cast<size_t>(o)];
        for (int j = std::max(0, k - o - 1); j <= std::min(samples - 1, k + o + 1); ++j)
          if (line[static_cast<size_t>(j)]) return false;
      }
      return true;
    };
    if (!ended(t)) {
      ++t;
      continue;
    }
    int u = t;
    while (u < samples && ended(u)) ++u;
    ends.push_back(0.5 * (t + u - 1));
    t = u;
  }
  if (static_cast<int>(ends.size()) < kFewestEnds) return 0;
  // The lines farther out, crossing a line parallel to the side: as many end on the side of an object lying
  // on them, where a side on the object itself (a band's edge) sees only noise now and then.
  const auto crossingsAt = [&](int offset) {
    int crossings = 0;
    for (int t = 0, run = 0; t < samples; ++t) {
      const bool line = readable(t) && dipAt(t, offset) >= kLineDip;
      crossings += line && run == 0;
      run = line ? run + 1 : 0;
    }
    return crossings;
  };
  const int crossings = crossingsAt(-kFarOutside);
  if (crossings < kFewestEnds || static_cast<double>(ends.size()) < kEndsPerCrossing * crossings) return 0;
  // Lines crossing as often as far inside go on through: the side runs across the paper (past a thumb, off
  // the object), slanted too far to the lines for their ends to be told from their run on.
  if (crossingsAt(kFarOutside) >= kThroughPerCrossing * crossings) return 0;
  std::vector<double> gaps;
  for (size_t k = 1; k < ends.size(); ++k) gaps.push_back(ends[k] - ends[k - 1]);
  const double widest = kWidestGap * sideLength / crossings;
  double spanned = 0;
  for (double gap : gaps) spanned += gap <= widest ? gap : 0;
  // Up to the corners, as far as a gap may be wide.
  spanned += std::min(ends.front(), widest) + std::min(sideLength - ends.back(), widest);
  return std::min(1.0, spanned / sideLength);
}

bool linesBeside(const cv::Mat& gray, const Outline& outline, double linesPerPixel) {
  // Where the desk is looked along, pixels outside the sides, past the corners' roughness.
  constexpr double kOutside = 6;
  // A line is a grey this much darker or lighter than the desk this many pixels either way along.
  constexpr float kLineContrast = 10.0f;
  constexpr int kAside = 3;
  // Sides with `linesPerPixel` lines per side length or more, for the desk to be a pattern of lines.
  constexpr int kSidesWithLines = 2;
  const Outline c = clockwise(outline);
  int sides = 0;
  std::vector<float> grey;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) continue;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec outward(d.y, -d.x);
    grey.clear();
    for (int t = 0; t < static_cast<int>(sideLength); ++t) {
      const Vec p = a + d * static_cast<double>(t) + outward * kOutside;
      if (inPicture(gray, p)) grey.push_back(greyAt(gray, p));
    }
    int lines = 0;
    bool onLine = false;
    for (size_t t = kAside; t + kAside < grey.size(); ++t) {
      const float before = grey[t] - grey[t - kAside], after = grey[t] - grey[t + kAside];
      const bool line = std::min(std::abs(before), std::abs(after)) >= kLineContrast && before * after > 0;
      lines += line && !onLine;
      onLine = line;
    }
    sides += lines >= linesPerPixel * sideLength;
  }
  return sides >= kSidesWithLines;
}

bool runsOnAsLines(const cv::Mat& gray, const Candidate& candidate) {
  // How far past each corner the side's line is looked along, over the side's length, and at least; from a
  // few pixels on, past where a line crossing there hides it.
  constexpr double kStretch = 0.15;
  constexpr int kShortestStretch = 12;
  constexpr int kPastCorner = 4;
  // Share of that stretch where an edge of one sign lies on the line (within a pixel) for it to run on.
  constexpr double kRunOnShare = 0.6;
  constexpr int kNear = 1;
  // An edge there is at least this share of the outline's own edges, and no weaker than noise.
  constexpr double kEdgeShare = 0.35;
  constexpr float kWeakestEdge = 3.0f;
  const Outline c = clockwise(candidate.corners);
  const float enough = std::max(kWeakestEdge, static_cast<float>(kEdgeShare * candidate.edgeStrength));
  const auto readable = [&](Vec p) {
    return p.x >= 1 && p.y >= 1 && p.x < gray.cols - 1 && p.y < gray.rows - 1;
  };
  int looked = 0, runningOn = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) return false;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);
    const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * sideLength));
    for (const auto& [end, along] : {std::pair{b, d}, std::pair{a, -d}}) {
      int rising = 0, falling = 0, t = kPastCorner;
      for (; t < kPastCorner + stretch; ++t) {
        const Vec p = end + along * static_cast<double>(t);
        if (!readable(p - normal * (kNear + 1.0)) || !readable(p + normal * (kNear + 1.0))) break;
        float edge = 0;
        for (int k = -kNear; k <= kNear; ++k) {
          const float g =
              0.5f * (greyAt(gray, p + normal * (k + 1.0)) - greyAt(gray, p + normal * (k - 1.0)));
          if (std::abs(g) > std::abs(edge)) edge = g;
        }
        rising += edge >= enough, falling += edge <= -enough;
      }
      // A corner with little room past it in the picture says nothing.
      const int room = t - kPastCorner;
      if (room < std::max(kShortestStretch, stretch / 3)) continue;
      ++looked;
      runningOn += std::max(rising, falling) >= kRunOnShare * room;
    }
  }
  return looked >= 3 && 4 * runningOn >= 3 * looked;
}

std::optional<Candidate> seenPastLineEnds(const cv::Mat& gray, const Candidate& candidate,
                                          double minimumConfidence) {
  const Outline c = clockwise(candidate.corners);
  double minimum = 1, sum = 0;
  int ends = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto side = judgedPastLineEnds(gray, c[i], c[(i + 1) % 4]);
    if (!side || side->counted == 0) return std::nullopt;
    const double share = static_cast<double>(side->seen) / side->counted;
    minimum = std::min(minimum, share), sum += share;
    ends += side->ended;
  }
  const double confidence = 0.25 * minimum + 0.75 * sum / 4;
  if (ends < kFewestEnds || confidence < minimumConfidence) return std::nullopt;
  Candidate seen = candidate;
  seen.corners = c;
  seen.confidence = confidence;
  return seen;
}

std::optional<Candidate> seenPastLineEndsAndHands(const cv::Mat& gray, const Candidate& candidate,
                                                  const cv::Mat& hands, double minimumConfidence) {
  const Outline c = clockwise(candidate.corners);
  double minimum = 1, sum = 0;
  int ends = 0, underHands = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto side = judgedPastLineEnds(gray, c[i], c[(i + 1) % 4], hands);
    if (!side || side->counted == 0) return std::nullopt;
    const double share = static_cast<double>(side->seen) / side->counted;
    minimum = std::min(minimum, share), sum += share;
    ends += side->ended, underHands += side->underHands;
  }
  const double confidence = 0.25 * minimum + 0.75 * sum / 4;
  if (ends < kFewestEnds || underHands == 0 || confidence < minimumConfidence) return std::nullopt;
  Candidate seen = candidate;
  seen.corners = c;
  seen.confidence = confidence;
  return seen;
}

std::optional<Candidate> seenWhereLinesEnd(const cv::Mat& gray, const Candidate& candidate,
                                           double minimumConfidence) {
  const Outline c = clockwise(candidate.corners);
  std::array<double, 4> seen{};
  int spannedSides = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double inGrey = sideSeen(gray, a, b);
    const double spanned = spannedByLineEnds(gray, a, b);
    spannedSides += spanned > inGrey;
    seen[i] = std::max(inGrey, spanned);
  }
  const double least = *std::min_element(seen.begin(), seen.end());
  const double confidence = 0.25 * least + 0.75 * (seen[0] + seen[1] + seen[2] + seen[3]) / 4;
  if (spannedSides == 0 || confidence < minimumConfidence) return std::nullopt;
  Candidate result = candidate;
  result.corners = c;
  result.confidence = confidence;
  return result;
}

}  // namespace vorla::platform::rectangle_detection
