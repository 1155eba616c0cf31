#include <algorithm>
#include <cmath>

#include "platform/vision/rectangle_detector_stages.h"
#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Part of the far side, at both ends, left out: there the lines across it cross it and hide it.
constexpr double kEndMargin = 0.15;
// How far the far side may lie from where the outline's sides carried on put it, over the cell's width and
// at least in pixels: a plane seen at a slant makes the next cell a little wider or narrower.
constexpr double kSpacingSlack = 0.12;
constexpr int kLeastSlack = 3;
// Share of the far side's samples with an edge on one line for the pattern to repeat there.
constexpr double kRepeatedShare = 0.7;
// An edge there is at least this share of the edge on the outline's side it repeats, and no weaker than
// noise.
constexpr double kEdgeShare = 0.35;
constexpr float kWeakestEdge = 3.0f;
// Least share of a side's samples inside the picture for the side to be looked at.
constexpr double kInPictureShare = 0.6;
// Insides alike: mean grey within this much (tiles differ a little in shade, while a document stands apart
// from the desk it lies on), and spread within this much or this share of the larger.
constexpr double kSameShade = 20;
constexpr double kSameSpread = 5;
constexpr double kSameSpreadShare = 0.5;
// Part of each cell, from its sides in, whose grey is compared: its sides' lines and blur are left out.
constexpr double kInset = 0.2;
constexpr int kInsideSamples = 10;

struct Inside {
  double mean = 0, spread = 0;
};

// Mean and standard deviation of the grey over the middle of the four-cornered cell, none when any of it
// lies outside the picture.
std::optional<Inside> insideOf(const Sampler& sampler, const Outline& c) {
  double sum = 0, squares = 0;
  int n = 0;
  for (int i = 0; i < kInsideSamples; ++i) {
    const double u = kInset + (1 - 2 * kInset) * i / (kInsideSamples - 1);
    for (int j = 0; j < kInsideSamples; ++j) {
      const double v = kInset + (1 - 2 * kInset) * j / (kInsideSamples - 1);
      const Vec p = (c[0] * (1 - u) + c[1] * u) * (1 - v) + (c[3] * (1 - u) + c[2] * u) * v;
      if (!sampler.contains(p, 1)) return std::nullopt;
      const double g = sampler.at(p);
      sum += g, squares += g * g, ++n;
    }
  }
  const double mean = sum / n;
  return Inside{mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

bool alike(const Inside& a, const Inside& b) {
  return std::abs(a.mean - b.mean) <= kSameShade &&
         std::abs(a.spread - b.spread) <=
             std::max(kSameSpread, kSameSpreadShare * std::max(a.spread, b.spread));
}

// Grey-level derivatives across the line a -> b, at whole pixels from `-reach` to `reach` along its normal,
// at samples spread along its middle (left out where the lines across it cross it); none when too little of
// it lies inside the picture.
struct Across {
  int reach = 0;
  std::vector<std::vector<float>> derivatives;  // per sample inside the picture, 2 * reach + 1 of them
};

std::optional<Across> across(const Sampler& sampler, Vec a, Vec b, int reach) {
  const double sideLength = length(b - a);
  if (sideLength < 8) return std::nullopt;
  const Vec d = (b - a) * (1.0 / sideLength);
  const Vec normal(-d.y, d.x);
  const int samples = std::clamp(static_cast<int>((1 - 2 * kEndMargin) * sideLength / 2), 8, 64);
  Across result;
  result.reach = reach;
  std::vector<float> profile(static_cast<size_t>(2 * reach + 3));
  for (int j = 0; j < samples; ++j) {
    const Vec p = a + (b - a) * (kEndMargin + (1 - 2 * kEndMargin) * (j + 0.5) / samples);
    if (!sampler.contains(p - normal * (reach + 1.0), 1) || !sampler.contains(p + normal * (reach + 1.0), 1))
      continue;
    for (int k = -reach - 1; k <= reach + 1; ++k) {
      const Vec q = p + normal * static_cast<double>(k);
      profile[static_cast<size_t>(k + reach + 1)] =
          (sampler.at(q - d) + sampler.at(q) + sampler.at(q + d)) / 3;
    }
    std::vector<float> derivative(static_cast<size_t>(2 * reach + 1));
    for (size_t k = 0; k < derivative.size(); ++k)
      derivative[k] = 0.5f * std::abs(profile[k + 2] - profile[k]);
    result.derivatives.push_back(std::move(derivative));
  }
  if (result.derivatives.size() < kInPictureShare * samples) return std::nullopt;
  return result;
}

// Mean over the samples of the strongest edge within a pixel of the line.
double edgeOn(const Across& a) {
  double sum = 0;
  for (const auto& d : a.derivatives)
    sum += *std::max_element(d.begin() + a.reach - 1, d.begin() + a.reach + 2);
  return sum / static_cast<double>(a.derivatives.size());
}

// Share of the samples with an edge of at least `enough` within a pixel of one line parallel to a -> b, the
// line anywhere within `reach - 1` pixels of it.
double lineSeen(const Across& a, float enough) {
  int best = 0;
  for (int o = 1; o + 1 < 2 * a.reach; ++o) {
    int seen = 0;
    for (const auto& d : a.derivatives) {
      seen += d[static_cast<size_t>(o - 1)] >= enough || d[static_cast<size_t>(o)] >= enough ||
              d[static_cast<size_t>(o + 1)] >= enough;
    }
    best = std::max(best, seen);
  }
  return static_cast<double>(best) / static_cast<double>(a.derivatives.size());
}

}  // namespace

bool aCellOfARepeatedPattern(const cv::Mat& gray, const Candidate& candidate) {
  const Sampler sampler(gray);
  const Outline c = clockwise(candidate.corners);
  const auto own = insideOf(sampler, c);
  if (!own) return false;
  int looked = 0, repeated = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The cell beside side a -> b: the sides meeting it carried on past a and b by their own lengths.
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec farA = a + (a - c[(i + 3) % 4]), farB = b + (b - c[(i + 2) % 4]);
    const auto beside = insideOf(sampler, Outline{farA, farB, b, a});
    if (!beside) continue;
    // The far line is looked for only beside cells alike inside: beside a document, seldom.
    if (!alike(*own, *beside)) {
      ++looked;
      continue;
    }
    const double width = 0.5 * (length(farA - a) + length(farB - b));
    const auto farSide =
        across(sampler, farA, farB, std::max(kLeastSlack, static_cast<int>(kSpacingSlack * width)) + 1);
    const auto side = across(sampler, a, b, 1);
    if (!farSide || !side) continue;
    ++looked;
    // A line of the pattern repeats this side's own edge: a card's edge beside a tile is far stronger than
    // the grout lines beyond the tile.
    const float enough = std::max(kWeakestEdge, static_cast<float>(kEdgeShare * edgeOn(*side)));
    const double seen = lineSeen(*farSide, enough);
    repeated += seen >= kRepeatedShare;
  }
  return looked >= 2 && 4 * repeated >= 3 * looked;
}

}  // namespace vorla::platform::rectangle_detection
