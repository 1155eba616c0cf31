#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// The line fit written plainly, each step over all points into new vectors: the fit must find the very same
// line, to the bit, and keep the same points.
std::optional<Line> plainFit(std::vector<Vec>& points, size_t minimumPoints, double tolerance) {
  constexpr double kClose = 1.5, kFar = 5;
  constexpr size_t kAnchors = 10;
  const size_t n = points.size();
  const auto throughMean = [](const std::vector<Vec>& ps) {
    Vec mean(0, 0);
    for (const auto& p : ps) mean += p;
    mean *= 1.0 / static_cast<double>(ps.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& p : ps) {
      const Vec q = p - mean;
      sxx += q.x * q.x, sxy += q.x * q.y, syy += q.y * q.y;
    }
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    return Line{mean, {std::cos(angle), std::sin(angle)}};
  };
  if (n >= 2 * kAnchors) {
    const Line all = throughMean(points);
    bool allClose = true;
    for (const auto& p : points)
      allClose = allClose && std::abs(cross(all.direction, p - all.point)) <= kClose;
    if (!allClose) {
      size_t bestCount = 0;
      Line best{};
      for (size_t i = 0; i < kAnchors; ++i) {
        for (size_t j = i + kAnchors / 3; j < kAnchors; ++j) {
          const Vec p = points[i * n / kAnchors], q = points[j * n / kAnchors];
          const double l = length(q - p);
          if (l < 1) continue;
          const Line line{p, (q - p) * (1.0 / l)};
          size_t count = 0;
          for (const auto& r : points) count += std::abs(cross(line.direction, r - p)) <= kClose;
          if (count > bestCount) bestCount = count, best = line;
        }
      }
      if (bestCount * 2 >= n) {
        std::vector<Vec> kept;
        for (const auto& r : points) {
          if (std::abs(cross(best.direction, r - best.point)) <= kFar) kept.push_back(r);
        }
        points = kept;
      }
    }
  }
  for (int round = 0; round < 3; ++round) {
    if (points.size() < minimumPoints) return std::nullopt;
    const Line line = throughMean(points);
    if (round == 2) return line;
    std::vector<double> residuals;
    for (const auto& p : points) residuals.push_back(std::abs(cross(line.direction, p - line.point)));
    std::vector<double> sorted = residuals;
    std::sort(sorted.begin(), sorted.end());
    const double limit = std::max(tolerance * (round == 0 ? 1.5 : 0.75), 3.0 * sorted[sorted.size() / 2]);
    std::vector<Vec> kept;
    for (size_t i = 0; i < points.size(); ++i) {
      if (residuals[i] <= limit) kept.push_back(points[i]);
    }
    points = kept;
  }
  return std::nullopt;
}

// A side's edge points: `count` along a line from `start`, `spacing` apart, each off it by a repeatable
// jitter of up to `jitter` pixels; then `strays` of them, every `strayEvery`-th from `strayFrom`, moved
// `strayBy` pixels across it (something lying beside the side, a printed line, texture).
struct PointSet {
  const char* what;
  int count;
  Vec start, along;
  double spacing, jitter;
  int strayFrom, strayEvery, strays;
  double strayBy;
};

std::vector<Vec> pointsOf(const PointSet& set) {
  const Vec along = set.along * (1.0 / length(set.along));
  const Vec across(-along.y, along.x);
  std::vector<Vec> points;
  uint32_t state = 12345;
  for (int i = 0; i < set.count; ++i) {
    state = state * 1664525u + 1013904223u;
    const double jitter = set.jitter * ((state >> 8) / 16777216.0 * 2 - 1);
    double off = jitter;
    if (i >= set.strayFrom && set.strays > 0 && (i - set.strayFrom) % set.strayEvery == 0 &&
        (i - set.strayFrom) / set.strayEvery < set.strays)
      off += set.strayBy;
    points.push_back(set.start + along * (set.spacing * i) + across * off);
  }
  return points;
}

uint64_t bits(double value) {
  return std::bit_cast<uint64_t>(value);
}

const PointSet kPointSets[] = {
    {"a clean slanted side", 40, Vec(20.25, 30.5), Vec(3, 1), 3.1, 0.4, 0, 1, 0, 0},
    {"too few points to fit", 5, Vec(10, 10), Vec(1, 0), 3, 0.3, 0, 1, 0, 0},
    {"few points, a stray among them", 15, Vec(10, 10), Vec(0, 1), 3, 0.5, 4, 1, 1, 9},
    {"an edge with noise", 64, Vec(5.5, 100.25), Vec(1, -0.05), 3.3, 1.4, 0, 1, 0, 0},
    {"a third of the points on another edge beside it", 60, Vec(50, 20), Vec(0.1, 1), 3, 0.5, 30, 1, 20, 7},
    {"every fourth point strays far", 48, Vec(0, 0), Vec(1, 1), 2.5, 0.8, 1, 4, 12, -12},
    {"strays on both sides, close and far", 64, Vec(7, 3), Vec(-2, 5), 2.8, 1.2, 2, 3, 20, 4.5},
    {"more strays than points on the side", 40, Vec(30, 30), Vec(1, 0), 3, 0.3, 0, 1, 24, 6},
    {"a curled stretch a few pixels off", 50, Vec(100, 40), Vec(0, -1), 3, 0.4, 10, 1, 15, 3},
    {"points bunched closer than a pixel", 30, Vec(64.5, 64.5), Vec(1, 2), 0.02, 2.5, 0, 1, 0, 0},
};

// The fit, with its working space left over from fitting the other sets, gives the plain fit's line and keeps
// its points, on sides with strays off them, too few points, and points no line suits.
TEST(VisionRectangleEdgeRefinement, LineFitMatchesThePlainFitToTheBit) {
  std::vector<double> residuals, sorted;
  for (const double tolerance : {1.0, 2.0}) {
    for (const auto& set : kPointSets) {
      SCOPED_TRACE(set.what);
      SCOPED_TRACE(tolerance);
      const std::vector<Vec> points = pointsOf(set);
      std::vector<Vec> plainPoints = points, fitPoints = points, onceFitPoints = points;
      const size_t minimumPoints = std::max<size_t>(6, points.size() / 3);
      const auto plain = plainFit(plainPoints, minimumPoints, tolerance);
      const auto fit = fitLine(fitPoints, minimumPoints, tolerance, residuals, sorted);
      const auto onceFit = fitLine(onceFitPoints, minimumPoints, tolerance);
      ASSERT_EQ(fit.has_value(), plain.has_value());
      ASSERT_EQ(onceFit.has_value(), plain.has_value());
      if (plain) {
        for (const auto& line : {*fit, *onceFit}) {
          EXPECT_EQ(bits(line.point.x), bits(plain->point.x));
          EXPECT_EQ(bits(line.point.y), bits(plain->point.y));
          EXPECT_EQ(bits(line.direction.x), bits(plain->direction.x));
          EXPECT_EQ(bits(line.direction.y), bits(plain->direction.y));
        }
        EXPECT_EQ(fitPoints, plainPoints);
        EXPECT_EQ(onceFitPoints, plainPoints);
      }
    }
  }
}

// A pale card on a desk, both ruled with darker lines, a printed frame inside the card, a thumb-like blot
// over one side and some noise: sides there are seen in part, hidden in part and crossed by lines.
cv::Mat cardOnRuledDesk() {
  cv::Mat gray(160, 220, CV_8UC1, cv::Scalar(95));
  cv::fillConvexPoly(gray, std::vector<cv::Point>{{42, 28}, {182, 36}, {176, 132}, {36, 124}},
                     cv::Scalar(135));
  for (int x = 6; x < gray.cols; x += 11) cv::line(gray, {x, 0}, {x + 30, gray.rows}, cv::Scalar(40), 3);
  for (int y = 4; y < gray.rows; y += 13) cv::line(gray, {0, y}, {gray.cols, y + 9}, cv::Scalar(40), 3);
  cv::polylines(gray, std::vector<cv::Point>{{52, 40}, {170, 47}, {165, 120}, {47, 113}}, true,
                cv::Scalar(70), 2);
  cv::circle(gray, {110, 130}, 11, cv::Scalar(150), cv::FILLED);
  cv::Mat noise(gray.size(), CV_8UC1);
  cv::RNG rng(49);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 9);
  gray += noise;
  return gray;
}

bool sameSamples(const SideSamples& l, const SideSamples& r) {
  return l.at == r.at && l.seen == r.seen && l.hidden == r.hidden && l.steps == r.steps;
}

// Sides judged while they are remembered are judged as without: judged again by another way (bridging gaps or
// not, sample by sample), the other way round, on another picture sharing the pixels' first row, or twice.
TEST(VisionRectangleEdgeRefinement, RememberedSidesAreJudgedAsWithout) {
  const cv::Mat gray = cardOnRuledDesk();
  // Its first rows and columns: the same first pixel, other pixels past the border.
  const cv::Mat corner = gray(cv::Rect(0, 0, 150, 110));
  const Outline card = {Vec(42.5, 28.5), Vec(182.5, 36.5), Vec(176.5, 132.5), Vec(36.5, 124.5)};
  const Outline reversed = {card[0], card[3], card[2], card[1]};
  const Outline frame = {Vec(52.3, 40.1), Vec(170.2, 47.4), Vec(165.1, 120.6), Vec(47.2, 113.3)};
  // Along the border, off the card, and too short to judge.
  const Outline others = {Vec(0.5, 2), Vec(218, 3), Vec(21, 40), Vec(21, 45)};
  struct Judging {
    double share;
    std::vector<SideSamples> samples;
    std::vector<std::optional<Candidate>> outlines;
  };
  const auto judgeAll = [&](const cv::Mat& picture) {
    Judging j{0, {}, {}};
    for (const Outline* outline : {&card, &reversed, &frame, &others}) {
      for (size_t i = 0; i < 4; ++i) {
        const Vec a = (*outline)[i], b = (*outline)[(i + 1) % 4];
        j.share += sideSeen(picture, a, b) * static_cast<double>(j.samples.size() + 1);
        j.samples.push_back(sideSamples(picture, a, b));
      }
      for (const bool bridging : {false, true}) j.outlines.push_back(judged(picture, *outline, 0, bridging));
    }
    return j;
  };
  const auto expectSame = [](const Judging& l, const Judging& r) {
    EXPECT_EQ(bits(l.share), bits(r.share));
    ASSERT_EQ(l.samples.size(), r.samples.size());
    for (size_t i = 0; i < l.samples.size(); ++i) EXPECT_TRUE(sameSamples(l.samples[i], r.samples[i])) << i;
    ASSERT_EQ(l.outlines.size(), r.outlines.size());
    for (size_t i = 0; i < l.outlines.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(l.outlines[i].has_value(), r.outlines[i].has_value());
      if (!l.outlines[i]) continue;
      EXPECT_EQ(bits(l.outlines[i]->confidence), bits(r.outlines[i]->confidence));
      EXPECT_EQ(bits(l.outlines[i]->edgeStrength), bits(r.outlines[i]->edgeStrength));
    }
  };
  const Judging plain = judgeAll(gray), plainCorner = judgeAll(corner);
  // The outlines differ between the ways and the pictures, or the test could not tell them apart.
  ASSERT_TRUE(plain.outlines[0] && plain.outlines[1]);
  EXPECT_NE(plain.outlines[0]->confidence, plain.outlines[1]->confidence);
  EXPECT_NE(plain.share, plainCorner.share);
  {
    const RememberedSides remembered(gray);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      expectSame(judgeAll(gray), plain);
      expectSame(judgeAll(corner), plainCorner);
    }
  }
  expectSame(judgeAll(gray), plain);
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
