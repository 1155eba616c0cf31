#include <algorithm>
#include <cstdint>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Weakest luma step per pixel that still counts as an edge.
constexpr float kMinimumEdgeGradient = 1.5f;
// Weakest luma step per pixel on a side that counts as seeing the side there.
constexpr float kSupportGradient = 1.5f;
// Of the edges across a side, the outermost one nearly as strong as the strongest is the
// object's own: printed frames, bands and photo boxes lie inside it.
constexpr float kOuterEdgeShare = 0.8f;
// A side is seen where the mean luma just outside and just inside it differ by at least this much: a step
// between two areas, not a printed line on one.
constexpr float kMinimumStep = 3.0f;
// Profiles across a side are averaged over this many lines one pixel apart along it, against noise.
constexpr int kParallelLines = 3;
// Part of each side, at both ends, left out of edge fitting: rounded corners and corner blur.
constexpr double kCornerMargin = 0.08;
constexpr int kMinimumSamples = 12;
// Fewest neighbouring samples along a side whose steps share a sign for them to count.
constexpr int kShortestRun = 4;
constexpr int kMaximumSamples = 64;

// Grey levels read between pixel centres.
class Sampler {
 public:
  explicit Sampler(const cv::Mat& gray) : mat_(gray) {}

  // Mean over kParallelLines points one pixel apart along `along`, centred on p.
  float across(Vec p, Vec along) const {
    float sum = 0;
    for (int j = 0; j < kParallelLines; ++j) sum += at(p + along * (j - (kParallelLines - 1) / 2.0));
    return sum / kParallelLines;
  }

  // (x, y) in pixel-edge coordinates; outside the picture the border pixel is repeated.
  float at(Vec p) const {
    const double x = p.x - 0.5, y = p.y - 0.5;
    const double fx = std::floor(x), fy = std::floor(y);
    const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < mat_.cols && y0 + 1 < mat_.rows) {
      const uint8_t* r0 = mat_.ptr<uint8_t>(y0) + x0;
      const uint8_t* r1 = r0 + mat_.step[0];
      const float top = (1 - ax) * r0[0] + ax * r0[1];
      const float bottom = (1 - ax) * r1[0] + ax * r1[1];
      return (1 - ay) * top + ay * bottom;
    }
    const float top = (1 - ax) * pixel(x0, y0) + ax * pixel(x0 + 1, y0);
    const float bottom = (1 - ax) * pixel(x0, y0 + 1) + ax * pixel(x0 + 1, y0 + 1);
    return (1 - ay) * top + ay * bottom;
  }

 private:
  float pixel(int x, int y) const {
    x = std::clamp(x, 0, mat_.cols - 1);
    y = std::clamp(y, 0, mat_.rows - 1);
    return mat_.ptr<uint8_t>(y)[x];
  }

  const cv::Mat& mat_;
};

// Fits a line through points by total least squares, dropping outliers twice.
std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints, double tolerance) {
  for (int round = 0; round < 3; ++round) {
    if (points.size() < minimumPoints) return std::nullopt;
    Vec mean(0, 0);
    for (const auto& p : points) mean += p;
    mean *= 1.0 / static_cast<double>(points.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& p : points) {
      const Vec q = p - mean;
      sxx += q.x * q.x, sxy += q.x * q.y, syy += q.y * q.y;
    }
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    const Line line{mean, {std::cos(angle), std::sin(angle)}};
    if (round == 2) return line;
    std::vector<double> residuals;
    residuals.reserve(points.size());
    for (const auto& p : points) residuals.push_back(std::abs(cross(line.direction, p - mean)));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const double limit = std::max(tolerance * (round == 0 ? 1.5 : 0.75), 3.0 * sorted[sorted.size() / 2]);
    std::vector<Vec> kept;
    kept.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      if (residuals[i] <= limit) kept.push_back(points[i]);
    }
    points.swap(kept);
  }
  return std::nullopt;
}

// Grey-level derivatives across the side a -> b, along its inward normal, up to `radius` pixels either way.
struct SideProfiles {
  Vec normal;  // inward
  int samples = 0;
  int reach = 0;  // tap index of the side itself
  int taps = 0;
  int step = 1;  // the derivative's half-width in pixels
  std::vector<Vec> origins;
  std::vector<float> derivative;  // samples x taps; 0 outside the searched band
};

std::optional<SideProfiles> profileSide(const Sampler& sampler, Vec a, Vec b, double radius, int step) {
  const double sideLength = length(b - a);
  if (sideLength < 8) return std::nullopt;
  SideProfiles e;
  const Vec d = (b - a) * (1.0 / sideLength);
  e.normal = Vec(-d.y, d.x);
  e.samples = std::clamp(static_cast<int>(sideLength / 3), kMinimumSamples, kMaximumSamples);
  e.step = step;
  e.reach = static_cast<int>(std::ceil(radius)) + step;
  e.taps = 2 * e.reach + 1;
  e.derivative.assign(static_cast<size_t>(e.samples * e.taps), 0.0f);
  e.origins.resize(static_cast<size_t>(e.samples));
  std::vector<float> profile(static_cast<size_t>(e.taps));
  const float scale = 0.5f / static_cast<float>(step);
  for (int i = 0; i < e.samples; ++i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / e.samples;
    const Vec origin = a + (b - a) * t;
    e.origins[static_cast<size_t>(i)] = origin;
    for (int k = 0; k < e.taps; ++k) {
      profile[static_cast<size_t>(k)] =
          sampler.across(origin + e.normal * static_cast<double>(k - e.reach), d);
    }
    float* row = &e.derivative[static_cast<size_t>(i * e.taps)];
    for (int k = step; k + step < e.taps; ++k) {
      if (std::abs(k - e.reach) > radius) continue;
      row[k] = scale * (profile[static_cast<size_t>(k + step)] - profile[static_cast<size_t>(k - step)]);
    }
  }
  return e;
}

// The outermost strong edge of one profile, as an offset from the side along the inward normal.
std::optional<double> outerEdge(const SideProfiles& e, int sample) {
  const float* row = &e.derivative[static_cast<size_t>(sample * e.taps)];
  float strongest = 0;
  for (int k = 1; k + 1 < e.taps; ++k) strongest = std::max(strongest, std::abs(row[k]));
  if (strongest < kMinimumEdgeGradient) return std::nullopt;
  const float enough = std::max(kMinimumEdgeGradient, kOuterEdgeShare * strongest);
  for (int k = 1; k + 1 < e.taps; ++k) {
    const float c = std::abs(row[k]);
    if (c < enough || c < std::abs(row[k - 1]) || c < std::abs(row[k + 1])) continue;
    // A peak of the same sign; sub-pixel by a parabola through it and its neighbours.
    const float sign = row[k] > 0 ? 1.0f : -1.0f;
    const double l = sign * row[k - 1], m = sign * row[k], r = sign * row[k + 1];
    const double denominator = l - 2 * m + r;
    double offset = 0;
    if (denominator < 0) offset = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    return k - e.reach + offset;
  }
  return std::nullopt;
}

std::optional<Line> fitSide(const SideProfiles& e) {
  std::vector<Vec> points;
  points.reserve(static_cast<size_t>(e.samples));
  for (int i = 0; i < e.samples; ++i) {
    if (const auto offset = outerEdge(e, i))
      points.push_back(e.origins[static_cast<size_t>(i)] + e.normal * *offset);
  }
  return fitLine(points, static_cast<size_t>(std::max(6, e.samples / 3)), e.step);
}

// Share of the side a -> b seen as an edge on it: a strong enough derivative at the side with no stronger
// one just outside it, and a step in mean grey level between the areas a few pixels either side of it, or a
// little farther off (past a printed border just inside the edge). A thin printed line on a page has the
// same paper on both sides and shows no such step.
struct SideSupport {
  double share = 0;
  double strength = 0;
};

SideSupport support(const Sampler& sampler, Vec a, Vec b) {
  // The edge may stray a pixel or two from the fitted line where the paper curls.
  constexpr int kNear = 2, kAround = 4;
  constexpr std::array<std::pair<int, int>, 2> kStepRanges = {{{2, 5}, {6, 12}}};
  const double sideLength = length(b - a);
  const Vec d = (b - a) * (1.0 / sideLength);
  const Vec normal(-d.y, d.x);
  const int samples = std::clamp(static_cast<int>(sideLength / 3), kMinimumSamples, kMaximumSamples);
  // Along a real side the step keeps its sign for long runs (it changes only where the surface beside the
  // page changes); across texture it flips from sample to sample. Only runs of one sign count.
  std::vector<int> signs(static_cast<size_t>(samples), 0);
  double strength = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / samples;
    const Vec origin = a + (b - a) * t;
    float values[2 * kAround + 3];
    for (int k = -kAround - 1; k <= kNear + 1; ++k)
      values[k + kAround + 1] = sampler.across(origin + normal * static_cast<double>(k), d);
    auto derivative = [&](int k) { return 0.5f * (values[k + 2 + kAround] - values[k + kAround]); };
    float near = 0, outside = 0;
    for (int k = -kNear; k <= kNear; ++k) near = std::max(near, std::abs(derivative(k)));
    strength += std::abs(derivative(0));
    for (int k = -kAround; k < -kNear; ++k) outside = std::max(outside, std::abs(derivative(k)));
    if (near < kSupportGradient || near < outside) continue;
    float step = 0;
    for (const auto& [from, to] : kStepRanges) {
      float inner = 0, outer = 0;
      for (int k = from; k <= to; ++k) {
        inner += sampler.at(origin + normal * static_cast<double>(k));
        outer += sampler.at(origin - normal * static_cast<double>(k));
      }
      const float mean = (inner - outer) / static_cast<float>(to - from + 1);
      if (std::abs(mean) > std::abs(step)) step = mean;
    }
    if (std::abs(step) >= kMinimumStep) signs[static_cast<size_t>(i)] = step > 0 ? 1 : -1;
  }
  int supported = 0;
  for (int i = 0; i < samples;) {
    int j = i;
    while (j < samples && signs[static_cast<size_t>(j)] == signs[static_cast<size_t>(i)]) ++j;
    if (signs[static_cast<size_t>(i)] != 0 && j - i >= kShortestRun) supported += j - i;
    i = j;
  }
  return {static_cast<double>(supported) / samples, strength / samples};
}

std::optional<Outline> fitOutline(const Sampler& sampler, const Outline& corners, double radius, int step) {
  std::array<Line, 4> lines;
  for (size_t i = 0; i < 4; ++i) {
    const auto side = profileSide(sampler, corners[i], corners[(i + 1) % 4], radius, step);
    if (!side) return std::nullopt;
    const auto line = fitSide(*side);
    if (!line) return std::nullopt;
    lines[i] = *line;
  }
  Outline fitted;
  for (size_t i = 0; i < 4; ++i) {
    const auto corner = intersect(lines[(i + 3) % 4], lines[i]);
    if (!corner) return std::nullopt;
    fitted[i] = *corner;
  }
  return fitted;
}

}  // namespace

std::optional<Candidate> refine(const cv::Mat& gray, const Outline& outline, double searchRadius) {
  const Sampler sampler(gray);
  Outline corners = clockwise(outline);
  for (double radius : {searchRadius, 2.5}) {
    const auto fitted = fitOutline(sampler, corners, radius, 1);
    if (!fitted) return std::nullopt;
    corners = clockwise(*fitted);
  }
  double minimum = 1, sum = 0, strength = 0;
  for (size_t i = 0; i < 4; ++i) {
    const SideSupport side = support(sampler, corners[i], corners[(i + 1) % 4]);
    minimum = std::min(minimum, side.share), sum += side.share, strength += side.strength / 4;
  }
  return Candidate{corners, 0.25 * minimum + 0.75 * sum / 4, strength};
}

std::optional<Outline> refineAtFullResolution(const cv::Mat& gray, const Outline& outline, int factor) {
  const Sampler sampler(gray);
  const Outline corners = clockwise(outline);
  const double radius = 1.5 * factor + 1;
  const auto fitted = fitOutline(sampler, corners, radius, std::max(1, factor / 2));
  if (!fitted) return std::nullopt;
  for (size_t i = 0; i < 4; ++i) {
    if (length((*fitted)[i] - corners[i]) > 2 * radius) return std::nullopt;
  }
  return clockwise(*fitted);
}

}  // namespace vorla::platform::rectangle_detection
