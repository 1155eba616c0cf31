#include <algorithm>
#include <optional>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Share of a side of the print, carried out parallel to itself, seen as a step for the object's side to lie
// there: the object's side runs past the whole of the print's.
constexpr double kLeastStepSeen = 0.6;
// Steps kept each way out, the best seen: a band's edge or a shadow's may lie between the print and the
// object's own side.
constexpr size_t kStepsEachWay = 3;
// How far each end of a side is moved either way to settle it where it is seen best (pixels).
constexpr int kShiftPixels = 4;
// The print's own edge, blurred, is still seen this close to it (pixels).
constexpr double kNearestStep = 4;

// A side of the print carried out parallel to itself onto a step, and how much of it is seen there.
struct Step {
  Line line;
  double seen = 0;
};

}  // namespace

std::vector<Outline> outlinesAroundPrint(const cv::Mat& gray, const Outline& print, double reach,
                                         bool seenWhereLinesEnd) {
  const Outline p = clockwise(print);
  const Vec centre = (p[0] + p[1] + p[2] + p[3]) * 0.25;
  std::array<std::vector<Step>, 4> steps;
  std::array<Vec, 4> outward;
  std::optional<size_t> faint;
  std::vector<double> seen;
  for (size_t k = 0; k < 4; ++k) {
    const Vec a = p[k], b = p[(k + 1) % 4];
    const Vec along = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
    Vec out(-along.y, along.x);
    if (out.dot((a + b) * 0.5 - centre) < 0) out = -out;
    outward[k] = out;
    seen.clear();
    for (double d = kNearestStep; d <= reach; ++d) {
      const Vec from = a + out * d, to = b + out * d;
      if (!inPicture(gray, from) || !inPicture(gray, to)) break;
      seen.push_back(seenWhereLinesEnd ? std::max(sideSeen(gray, from, to), spannedByLineEnds(gray, from, to))
                                       : sideSeen(gray, from, to));
    }
    // Where a step is seen along the side, the offsets beside it see it too: only the best of them counts.
    for (size_t i = 0; i < seen.size(); ++i) {
      const bool peak = (i == 0 || seen[i] >= seen[i - 1]) && (i + 1 == seen.size() || seen[i] > seen[i + 1]);
      if (peak && seen[i] >= kLeastStepSeen)
        steps[k].push_back({{a + out * (kNearestStep + static_cast<double>(i)), along}, seen[i]});
    }
    if (steps[k].empty()) {
      // One side under a glare or a shadow may show no step: it is looked for where a desk's lines end.
      if (faint) return {};
      faint = k;
      continue;
    }
    std::stable_sort(steps[k].begin(), steps[k].end(),
                     [](const Step& l, const Step& r) { return l.seen > r.seen; });
    if (steps[k].size() > kStepsEachWay) steps[k].resize(kStepsEachWay);
  }
  struct Choice {
    Outline corners;
    double seen;
  };
  std::vector<Choice> choices;
  const auto cornersOf = [](const std::array<const Step*, 4>& chosen) -> std::optional<Outline> {
    Outline corners;
    for (size_t k = 0; k < 4; ++k) {
      const auto corner = intersect(chosen[(k + 3) % 4]->line, chosen[k]->line);
      if (!corner) return std::nullopt;
      corners[k] = *corner;
    }
    return corners;
  };
  const Step none;
  std::array<const Step*, 4> chosen{};
  const auto choose = [&](auto& self, size_t k) -> void {
    if (k == 4) {
      if (!faint) {
        if (const auto corners = cornersOf(chosen))
          choices.push_back(
              {*corners, chosen[0]->seen + chosen[1]->seen + chosen[2]->seen + chosen[3]->seen});
        return;
      }
      // The faint side carried out as far as the lines end on it, all along between its neighbours.
      const size_t f = *faint;
      const Vec a = p[f], along = (p[(f + 1) % 4] - a) * (1.0 / std::max(length(p[(f + 1) % 4] - a), 1e-9));
      Step best;
      double previous = 0;
      Step carried;
      std::array<const Step*, 4> tried = chosen;
      tried[f] = &carried;
      for (double d = kNearestStep; d <= reach; ++d) {
        carried = {{a + outward[f] * d, along}, 0};
        const auto corners = cornersOf(tried);
        if (!corners) continue;
        const Vec from = (*corners)[f], to = (*corners)[(f + 1) % 4];
        if (!inPicture(gray, from) || !inPicture(gray, to)) break;
        const double spanned = spannedByLineEnds(gray, from, to);
        if (spanned > best.seen && spanned >= kLeastStepSeen && spanned > previous)
          best = {carried.line, spanned};
        previous = spanned;
      }
      if (best.seen == 0) return;
      tried[f] = &best;
      if (const auto corners = cornersOf(tried))
        choices.push_back({*corners, tried[0]->seen + tried[1]->seen + tried[2]->seen + tried[3]->seen});
      return;
    }
    if (faint == k) {
      chosen[k] = &none;
      self(self, k + 1);
      return;
    }
    for (const auto& step : steps[k]) {
      chosen[k] = &step;
      self(self, k + 1);
    }
  };
  choose(choose, 0);
  std::stable_sort(choices.begin(), choices.end(),
                   [](const Choice& l, const Choice& r) { return l.seen > r.seen; });
  std::vector<Outline> outlines;
  for (const auto& choice : choices) outlines.push_back(choice.corners);
  return outlines;
}

std::vector<Outline> outlinesPastABand(const cv::Mat& gray, const Outline& band, double spacing) {
  // A band runs across a card: its longer sides are at least this many times its shorter ones.
  constexpr double kLeastBandElongation = 1.6;
  // The card's far side lies this many times the band's length past the band's inner edge: from a broad band
  // along a card's longer side to a narrow one across a long card's end.
  constexpr double kNearestFarSide = 0.3, kFarthestFarSide = 2.2;
  const Outline c = clockwise(band);
  const auto [sideA, sideB] = meanSides(c);
  if (std::max(sideA, sideB) < kLeastBandElongation * std::min(sideA, sideB)) return {};
  // The band's longer sides: c[0] -> c[1] and c[2] -> c[3] when sideA is the longer.
  const size_t first = sideA >= sideB ? 0 : 1;
  std::vector<Outline> outlines;
  for (const size_t i : {first, first + 2}) {
    // The inner edge c[i] -> c[i + 1]; the sides beside it run on past its ends across the card's body.
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec before = c[(i + 3) % 4], after = c[(i + 2) % 4];
    const Vec u1 = (a - before) * (1.0 / std::max(length(a - before), 1e-9));
    const Vec u2 = (b - after) * (1.0 / std::max(length(b - after), 1e-9));
    const double bandLength = length(b - a);
    for (double t = kNearestFarSide * bandLength; t <= kFarthestFarSide * bandLength; t += spacing) {
      Outline card = c;
      card[i] = a + u1 * t;
      card[(i + 1) % 4] = b + u2 * t;
      if (!inPicture(gray, card[i]) || !inPicture(gray, card[(i + 1) % 4])) break;
      outlines.push_back(card);
    }
  }
  return outlines;
}

Outline sidesOnLineEnds(const cv::Mat& gray, const Outline& outline) {
  const Outline c = clockwise(outline);
  std::array<Line, 4> lines;
  for (size_t k = 0; k < 4; ++k) {
    const Vec a = c[k], b = c[(k + 1) % 4];
    const Vec along = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
    const Vec inward(-along.y, along.x);
    double best = -1;
    Vec bestA = a, bestB = b;
    for (int i = -kShiftPixels; i <= kShiftPixels; ++i) {
      for (int j = -kShiftPixels; j <= kShiftPixels; ++j) {
        const Vec from = a + inward * static_cast<double>(i), to = b + inward * static_cast<double>(j);
        // Of equally seen places, the nearest.
        const double seen = std::max(sideSeen(gray, from, to), spannedByLineEnds(gray, from, to)) -
                            1e-3 * (std::abs(i) + std::abs(j));
        if (seen > best) best = seen, bestA = from, bestB = to;
      }
    }
    lines[k] = {bestA, (bestB - bestA) * (1.0 / std::max(length(bestB - bestA), 1e-9))};
  }
  Outline moved;
  for (size_t k = 0; k < 4; ++k) {
    const auto corner = intersect(lines[(k + 3) % 4], lines[k]);
    if (!corner) return c;
    moved[k] = *corner;
  }
  return moved;
}

}  // namespace vorla::platform::rectangle_detection
