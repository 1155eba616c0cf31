#include "platform/vision/rectangle_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// Candidates are found on a copy whose longer side is about this many pixels, then refined on the
// full picture.
constexpr double kWorkingLongSidePixels = 360;
// Canny hysteresis thresholds on the L2 Sobel magnitude of the working copy.
constexpr double kCannyLow = 24;
constexpr double kCannyHigh = 64;
// Weakest luma step per pixel that still counts as an edge.
constexpr float kMinimumEdgeGradient = 3.0f;
// Weakest luma step per pixel on a side that counts as seeing the side there.
constexpr float kSupportGradient = 5.0f;
// Part of each side, at both ends, left out of edge fitting: rounded corners and corner blur.
constexpr double kCornerMargin = 0.08;
// Intersection over union above which two outlines are taken for the same page.
constexpr double kSamePageOverlap = 0.6;
// Confidences this close count as equal when choosing between two outlines of one page.
constexpr double kConfidenceTie = 0.05;

using Vec = cv::Point2d;

double cross(Vec a, Vec b) {
  return a.x * b.y - a.y * b.x;
}
double length(Vec v) {
  return std::hypot(v.x, v.y);
}

// Luma of the stored BGRA pixels, read between pixel centres.
class LumaSampler {
 public:
  explicit LumaSampler(const cv::Mat& bgra) : mat_(bgra) {}

  // (x, y) in pixel-centre coordinates; outside the picture the border pixel is repeated.
  float at(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float top = (1 - ax) * luma(x0, y0) + ax * luma(x0 + 1, y0);
    const float bottom = (1 - ax) * luma(x0, y0 + 1) + ax * luma(x0 + 1, y0 + 1);
    return (1 - ay) * top + ay * bottom;
  }

 private:
  float luma(int x, int y) const {
    x = std::clamp(x, 0, mat_.cols - 1);
    y = std::clamp(y, 0, mat_.rows - 1);
    const uint8_t* p = mat_.ptr<uint8_t>(y) + 4 * x;
    return 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
  }

  const cv::Mat& mat_;
};

struct Line {
  Vec point;
  Vec direction;  // unit
};

struct EdgeFit {
  Line line;
  double support = 0;  // share of samples on the line with a real edge under them
};

// Fits a line through points by total least squares, dropping outliers twice.
std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints) {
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
    const double limit = std::max(round == 0 ? 1.5 : 0.75, 3.0 * sorted[sorted.size() / 2]);
    std::vector<Vec> kept;
    kept.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      if (residuals[i] <= limit) kept.push_back(points[i]);
    }
    points.swap(kept);
  }
  return std::nullopt;
}

// Luma derivatives across the side a -> b (pixel-edge coordinates), up to `radius` pixels either way.
struct EdgeProfiles {
  Vec normal;
  int samples = 0;
  int reach = 0;
  int taps = 0;
  std::vector<Vec> origins;
  std::vector<float> derivative;  // samples x taps
  double positive = 0;            // summed strongest rise and fall per sample: the side's polarity
  double negative = 0;
};

std::optional<EdgeProfiles> profileSide(const LumaSampler& luma, Vec a, Vec b, double radius) {
  const double sideLength = length(b - a);
  if (sideLength < 8) return std::nullopt;
  EdgeProfiles e;
  const Vec d = (b - a) * (1.0 / sideLength);
  e.normal = Vec(-d.y, d.x);
  e.samples = std::clamp(static_cast<int>(sideLength / 3), 12, 64);
  e.reach = static_cast<int>(std::ceil(radius)) + 1;
  e.taps = 2 * e.reach + 1;
  e.derivative.assign(static_cast<size_t>(e.samples * e.taps), 0.0f);
  e.origins.resize(static_cast<size_t>(e.samples));
  std::vector<float> profile(static_cast<size_t>(e.taps));
  for (int i = 0; i < e.samples; ++i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / e.samples;
    const Vec origin = a + (b - a) * t;
    e.origins[static_cast<size_t>(i)] = origin;
    for (int k = 0; k < e.taps; ++k) {
      const Vec p = origin + e.normal * static_cast<double>(k - e.reach);
      profile[static_cast<size_t>(k)] = luma.at(p.x - 0.5, p.y - 0.5);
    }
    float* row = &e.derivative[static_cast<size_t>(i * e.taps)];
    float bestPositive = 0, bestNegative = 0;
    for (int k = 1; k + 1 < e.taps; ++k) {
      if (std::abs(k - e.reach) > radius) continue;
      row[k] = 0.5f * (profile[static_cast<size_t>(k + 1)] - profile[static_cast<size_t>(k - 1)]);
      bestPositive = std::max(bestPositive, row[k]);
      bestNegative = std::max(bestNegative, -row[k]);
    }
    e.positive += bestPositive;
    e.negative += bestNegative;
  }
  return e;
}

// Fits the side's line through the strongest edge of the given polarity in each profile.
std::optional<EdgeFit> fitSide(const EdgeProfiles& e, float sign) {
  std::vector<Vec> points;
  points.reserve(static_cast<size_t>(e.samples));
  for (int i = 0; i < e.samples; ++i) {
    const float* row = &e.derivative[static_cast<size_t>(i * e.taps)];
    int best = -1;
    float bestValue = kMinimumEdgeGradient;
    for (int k = 1; k + 1 < e.taps; ++k) {
      if (sign * row[k] > bestValue) bestValue = sign * row[k], best = k;
    }
    if (best < 0) continue;
    double offset = 0;
    if (best > 1 && best + 2 < e.taps) {
      const double l = sign * row[best - 1], c = bestValue, r = sign * row[best + 1];
      const double denominator = l - 2 * c + r;
      if (denominator < 0) offset = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    }
    points.push_back(e.origins[static_cast<size_t>(i)] + e.normal * (best - e.reach + offset));
  }
  const auto line = fitLine(points, static_cast<size_t>(std::max(6, e.samples / 3)));
  if (!line) return std::nullopt;
  // Support: samples where an edge of either polarity lies on the line and no stronger edge lies near it
  // (things touching the page can make its surroundings lighter there).
  int supported = 0;
  const double across = cross(line->direction, e.normal);
  if (std::abs(across) < 1e-9) return std::nullopt;
  for (int i = 0; i < e.samples; ++i) {
    const float* row = &e.derivative[static_cast<size_t>(i * e.taps)];
    const double t = -cross(line->direction, e.origins[static_cast<size_t>(i)] - line->point) / across;
    const double k0 = t + e.reach;
    float near = 0, around = 0;
    for (int k = 1; k + 1 < e.taps; ++k) {
      const double distance = std::abs(k - k0);
      if (distance <= 1.5)
        near = std::max(near, std::abs(row[k]));
      else if (distance <= 3.5)
        around = std::max(around, std::abs(row[k]));
    }
    if (near >= kSupportGradient && near >= around) ++supported;
  }
  return EdgeFit{*line, static_cast<double>(supported) / e.samples};
}

std::optional<Vec> intersect(const Line& l, const Line& m) {
  const double denominator = cross(l.direction, m.direction);
  if (std::abs(denominator) < 1e-6) return std::nullopt;
  const double t = cross(m.point - l.point, m.direction) / denominator;
  return l.point + l.direction * t;
}

struct Candidate {
  std::array<Vec, 4> corners;  // stored pixels, pixel-edge coordinates, in order around the outline
  double confidence = 0;
};

// The outline refined on the full picture, or none when it is not a well-supported rectangle.
std::optional<Candidate> refine(const LumaSampler& luma, std::array<Vec, 4> corners, double coarseRadius) {
  std::array<EdgeFit, 4> fits;
  float sign = 0;
  for (double radius : {coarseRadius, 2.5}) {
    std::array<EdgeProfiles, 4> sides;
    double positive = 0, negative = 0;
    for (size_t i = 0; i < 4; ++i) {
      auto side = profileSide(luma, corners[i], corners[(i + 1) % 4], radius);
      if (!side) return std::nullopt;
      positive += side->positive, negative += side->negative;
      sides[i] = std::move(*side);
    }
    // Going round the outline, a page is lighter (or darker) than its surroundings on every side.
    if (sign == 0) sign = positive >= negative ? 1.0f : -1.0f;
    for (size_t i = 0; i < 4; ++i) {
      const auto fit = fitSide(sides[i], sign);
      if (!fit) return std::nullopt;
      fits[i] = *fit;
    }
    for (size_t i = 0; i < 4; ++i) {
      const auto corner = intersect(fits[(i + 3) % 4].line, fits[i].line);
      if (!corner) return std::nullopt;
      corners[i] = *corner;
    }
  }
  double minimum = 1, sum = 0;
  for (const auto& fit : fits) minimum = std::min(minimum, fit.support), sum += fit.support;
  return Candidate{corners, 0.25 * minimum + 0.75 * sum / 4};
}

// Whether the outline is convex and looks like a rectangle of the requested shape and size.
bool qualifies(const std::array<Vec, 4>& c, const DetectRectanglesRequest& request,
               double shorterPictureSide) {
  double turn = 0;
  for (size_t i = 0; i < 4; ++i) {
    const double z = cross(c[(i + 1) % 4] - c[i], c[(i + 2) % 4] - c[(i + 1) % 4]);
    if (z == 0 || (turn != 0 && (z > 0) != (turn > 0))) return false;
    turn = z;
  }
  const double tolerance = request.quadratureToleranceDegrees * std::numbers::pi / 180;
  for (size_t i = 0; i < 4; ++i) {
    const Vec u = c[(i + 3) % 4] - c[i], v = c[(i + 1) % 4] - c[i];
    const double angle = std::acos(std::clamp(u.dot(v) / (length(u) * length(v)), -1.0, 1.0));
    if (std::abs(angle - std::numbers::pi / 2) > tolerance) return false;
  }
  const double sideA = (length(c[1] - c[0]) + length(c[2] - c[3])) / 2;
  const double sideB = (length(c[2] - c[1]) + length(c[3] - c[0])) / 2;
  const double longer = std::max(sideA, sideB), shorter = std::min(sideA, sideB);
  if (longer < request.minimumSize * shorterPictureSide) return false;
  const double aspect = shorter / longer;
  return aspect >= request.minimumAspectRatio && aspect <= request.maximumAspectRatio;
}

// Stored pixel-edge coordinates to the upright picture's, for an EXIF orientation.
Vec upright(Vec p, int orientation, double w, double h) {
  switch (orientation) {
    case 2:
      return {w - p.x, p.y};
    case 3:
      return {w - p.x, h - p.y};
    case 4:
      return {p.x, h - p.y};
    case 5:
      return {p.y, p.x};
    case 6:
      return {h - p.y, p.x};
    case 7:
      return {h - p.y, w - p.x};
    case 8:
      return {p.y, w - p.x};
    default:
      return p;
  }
}

// Names the corners by position in the upright picture (y down) and normalises them with y up.
RectangleObservation observation(std::array<Vec, 4> c, double width, double height, double confidence) {
  const Vec centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
  // Clockwise on screen: increasing angle with y down.
  std::sort(c.begin(), c.end(), [&](Vec l, Vec r) {
    return std::atan2(l.y - centre.y, l.x - centre.x) < std::atan2(r.y - centre.y, r.x - centre.x);
  });
  // The top-left corner starts the side whose middle is highest.
  size_t start = 0;
  double highest = INFINITY;
  for (size_t i = 0; i < 4; ++i) {
    const double middle = (c[i].y + c[(i + 1) % 4].y) / 2;
    if (middle < highest - 1e-9) highest = middle, start = i;
  }
  auto normalised = [&](size_t i) {
    const Vec p = c[(start + i) % 4];
    return Point{p.x / width, 1 - p.y / height};
  };
  return {normalised(0), normalised(1), normalised(2), normalised(3), static_cast<float>(confidence)};
}

class OpenCVRectangleDetector final : public RectangleDetector {
 public:
  std::optional<RectangleDetectionOutcome> perform(const VisionImage& image,
                                                   const DetectRectanglesRequest& request) const override {
    const cv::Mat stored = matView(image.pixels.get());
    if (stored.empty() || image.exifOrientation < 1 || image.exifOrientation > 8) return std::nullopt;
    RectangleDetectionOutcome outcome;
    try {
      outcome.results = detect(stored, image.exifOrientation, request);
    } catch (const cv::Exception&) {
      outcome.failed = true;
    }
    return outcome;
  }

 private:
  static std::vector<RectangleObservation> detect(const cv::Mat& stored, int orientation,
                                                  const DetectRectanglesRequest& request) {
    const int w = stored.cols, h = stored.rows;
    const double shorterSide = std::min(w, h);
    const int factor = std::max(1, static_cast<int>(std::lround(std::max(w, h) / kWorkingLongSidePixels)));
    cv::Mat gray;
    cv::cvtColor(stored, gray, cv::COLOR_BGRA2GRAY);
    if (factor > 1) cv::resize(gray, gray, cv::Size(w / factor, h / factor), 0, 0, cv::INTER_AREA);

    const double sx = static_cast<double>(w) / gray.cols, sy = static_cast<double>(h) / gray.rows;
    const DetectRectanglesRequest loose = loosened(request);
    std::vector<std::array<cv::Point2f, 4>> outlines;
    collectOutlines(gray, loose, outlines);

    const LumaSampler luma(stored);
    std::vector<Candidate> found;
    for (const auto& outline : outlines) {
      std::array<Vec, 4> corners;
      for (size_t i = 0; i < 4; ++i) corners[i] = {(outline[i].x + 0.5) * sx, (outline[i].y + 0.5) * sy};
      if (!qualifies(corners, loose, shorterSide)) continue;
      const auto refined = refine(luma, corners, 2.5 * factor + 2);
      if (!refined || refined->confidence < request.minimumConfidence) continue;
      if (!qualifies(refined->corners, request, shorterSide)) continue;
      add(found, *refined);
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& l, const Candidate& r) { return l.confidence > r.confidence; });
    if (found.size() > static_cast<size_t>(std::max(request.maximumObservations, 0))) {
      found.resize(static_cast<size_t>(std::max(request.maximumObservations, 0)));
    }
    const bool swapped = orientation >= 5;
    const double width = swapped ? h : w, height = swapped ? w : h;
    std::vector<RectangleObservation> results;
    for (const auto& candidate : found) {
      std::array<Vec, 4> corners;
      for (size_t i = 0; i < 4; ++i) corners[i] = upright(candidate.corners[i], orientation, w, h);
      results.push_back(observation(corners, width, height, candidate.confidence));
    }
    return results;
  }

  // Rough four-cornered outlines on the working copy, from its edges and from its light and dark regions.
  static void collectOutlines(const cv::Mat& gray, const DetectRectanglesRequest& loose,
                              std::vector<std::array<cv::Point2f, 4>>& outlines) {
    const double smallestSide = loose.minimumSize * std::min(gray.cols, gray.rows);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Point> hull, polygon;
    auto harvest = [&] {
      for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        if (std::max(box.width, box.height) < smallestSide) continue;
        cv::convexHull(contour, hull);
        const double perimeter = cv::arcLength(hull, true);
        for (double share : {0.02, 0.035, 0.05}) {
          cv::approxPolyDP(hull, polygon, share * perimeter, true);
          if (polygon.size() == 4) addOutline(outlines, polygon);
          if (polygon.size() <= 4) break;
        }
        outlinesFromStraightRuns(contour, 0.25 * smallestSide, outlines);
      }
    };

    cv::Mat blurred, edges;
    cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0);
    cv::Canny(blurred, edges, kCannyLow, kCannyHigh, 3, true);
    cv::dilate(edges, edges, cv::Mat());
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    harvest();

    // Regions survive textured and cluttered surroundings that break edge contours.
    cv::GaussianBlur(gray, blurred, cv::Size(0, 0), 1.5);
    cv::Mat light, dark;
    cv::threshold(blurred, light, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    cv::bitwise_not(light, dark);
    for (cv::Mat* region : {&light, &dark}) {
      cv::morphologyEx(*region, *region, cv::MORPH_OPEN, kernel);
      cv::findContours(*region, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
      harvest();
    }
  }

  static void addOutline(std::vector<std::array<cv::Point2f, 4>>& outlines,
                         const std::vector<cv::Point>& polygon) {
    std::array<cv::Point2f, 4> outline;
    for (size_t i = 0; i < 4; ++i) outline[i] = polygon[i];
    addOutline(outlines, outline);
  }

  static void addOutline(std::vector<std::array<cv::Point2f, 4>>& outlines,
                         const std::array<cv::Point2f, 4>& outline) {
    for (const auto& existing : outlines) {
      double farthest = 0;
      for (const auto& p : outline) {
        double nearest = INFINITY;
        for (const auto& q : existing) nearest = std::min(nearest, static_cast<double>(cv::norm(p - q)));
        farthest = std::max(farthest, nearest);
      }
      if (farthest < 2.5) return;
    }
    outlines.push_back(outline);
  }

  // Something touching the page merges it into a larger outline whose hull is no quadrilateral, but the
  // page's sides are still long straight runs of the outline. Tries four of the longest runs, in order
  // along the outline, and keeps the quadrilaterals that they cover best.
  static void outlinesFromStraightRuns(const std::vector<cv::Point>& contour, double minimumRun,
                                       std::vector<std::array<cv::Point2f, 4>>& outlines) {
    constexpr size_t kLongestRuns = 7;
    constexpr size_t kKeptPerOutline = 2;
    constexpr double kMinimumCoverage = 0.5;
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(contour, polygon, 1.5, true);
    const size_t n = polygon.size();
    if (n < 4) return;
    struct Run {
      size_t index;
      Line line;
      double length;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i) {
      const Vec p(polygon[i].x, polygon[i].y), q(polygon[(i + 1) % n].x, polygon[(i + 1) % n].y);
      const double l = length(q - p);
      if (l >= minimumRun) runs.push_back({i, {p, (q - p) * (1.0 / l)}, l});
    }
    if (runs.size() < 4) return;
    std::sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.length > r.length; });
    if (runs.size() > kLongestRuns) runs.resize(kLongestRuns);
    std::sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.index < r.index; });

    std::vector<std::pair<double, std::array<cv::Point2f, 4>>> best;
    const size_t m = runs.size();
    for (size_t a = 0; a < m; ++a) {
      for (size_t b = a + 1; b < m; ++b) {
        for (size_t c = b + 1; c < m; ++c) {
          for (size_t d = c + 1; d < m; ++d) {
            const std::array<const Run*, 4> chosen = {&runs[a], &runs[b], &runs[c], &runs[d]};
            std::array<Vec, 4> corners;
            bool ok = true;
            for (size_t i = 0; i < 4 && ok; ++i) {
              const auto corner = intersect(chosen[(i + 3) % 4]->line, chosen[i]->line);
              ok = corner.has_value();
              if (ok) corners[i] = *corner;
            }
            if (!ok) continue;
            // Each run must lie along its side, between the side's corners.
            double covered = 0, perimeter = 0;
            for (size_t i = 0; i < 4 && ok; ++i) {
              const Vec from = corners[i], to = corners[(i + 1) % 4];
              const double side = length(to - from);
              perimeter += side;
              const Vec direction = (to - from) * (1.0 / std::max(side, 1e-9));
              const double start = (chosen[i]->line.point - from).dot(direction);
              ok = direction.dot(chosen[i]->line.direction) > 0.9 && start > -3 &&
                   start + chosen[i]->length < side + 3;
              covered += chosen[i]->length;
            }
            if (!ok || perimeter <= 0) continue;
            const double coverage = covered / perimeter;
            if (coverage < kMinimumCoverage) continue;
            std::array<cv::Point2f, 4> outline;
            for (size_t i = 0; i < 4; ++i)
              outline[i] = cv::Point2f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
            best.emplace_back(coverage, outline);
          }
        }
      }
    }
    std::sort(best.begin(), best.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    for (size_t i = 0; i < std::min(best.size(), kKeptPerOutline); ++i) addOutline(outlines, best[i].second);
  }

  // Coarse outlines are rough: check them against a looser shape before refining.
  static DetectRectanglesRequest loosened(DetectRectanglesRequest request) {
    request.minimumSize *= 0.8f;
    request.minimumAspectRatio *= 0.8f;
    request.maximumAspectRatio = 1.0f / std::max(request.maximumAspectRatio * 0.8f, 1e-3f);
    request.quadratureToleranceDegrees += 10;
    return request;
  }

  // Keeps one candidate per page: outlines that mostly overlap are one page found twice, or a page with
  // something beside it taken in, or a page cut short at a printed band; the better supported one stays,
  // and of two about equally supported the larger, since a page's own edge is its outermost.
  static void add(std::vector<Candidate>& found, const Candidate& candidate) {
    for (auto& existing : found) {
      if (overlap(existing, candidate) >= kSamePageOverlap) {
        const double difference = candidate.confidence - existing.confidence;
        const bool better =
            std::abs(difference) <= kConfidenceTie ? area(candidate) > area(existing) : difference > 0;
        if (better) existing = candidate;
        return;
      }
    }
    found.push_back(candidate);
  }

  static double area(const Candidate& c) {
    double twice = 0;
    for (size_t i = 0; i < 4; ++i) twice += cross(c.corners[i], c.corners[(i + 1) % 4]);
    return std::abs(twice) / 2;
  }

  static double overlap(const Candidate& l, const Candidate& r) {
    std::vector<cv::Point2f> a, b, both;
    for (const auto& p : l.corners) a.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    for (const auto& p : r.corners) b.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    const double areaA = std::abs(cv::contourArea(a)), areaB = std::abs(cv::contourArea(b));
    const double shared = cv::intersectConvexConvex(a, b, both, true);
    const double joined = areaA + areaB - shared;
    return joined > 0 ? shared / joined : 0;
  }
};

}  // namespace

Size VisionImage::uprightSize() const {
  if (!pixels) return {};
  const bool swapped = exifOrientation >= 5 && exifOrientation <= 8;
  return swapped ? Size{static_cast<double>(pixels->height), static_cast<double>(pixels->width)}
                 : Size{static_cast<double>(pixels->width), static_cast<double>(pixels->height)};
}

const RectangleDetector& RectangleDetector::standard() {
  static const OpenCVRectangleDetector detector;
  return detector;
}

}  // namespace vorla::platform
