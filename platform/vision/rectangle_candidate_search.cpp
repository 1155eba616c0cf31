#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Canny hysteresis thresholds on the L2 Sobel magnitude of the small copy: a first pass for clear edges, a
// second for pale pages on pale desks, which only large outlines survive.
constexpr double kCannyLow = 24;
constexpr double kCannyHigh = 64;
constexpr double kFaintCannyLow = 10;
constexpr double kFaintCannyHigh = 28;
// Two outlines whose corners all lie this close (pixels of the small copy) are one outline.
constexpr double kSameOutlineDistance = 2.5;

void addOutline(std::vector<Outline>& outlines, const Outline& outline) {
  for (const auto& existing : outlines) {
    double farthest = 0;
    for (const auto& p : outline) {
      double nearest = INFINITY;
      for (const auto& q : existing) nearest = std::min(nearest, length(p - q));
      farthest = std::max(farthest, nearest);
    }
    if (farthest < kSameOutlineDistance) return;
  }
  outlines.push_back(outline);
}

// Pixel centres of a contour to pixel-edge coordinates.
void addPolygon(std::vector<Outline>& outlines, const std::vector<cv::Point>& polygon) {
  Outline outline;
  for (size_t i = 0; i < 4; ++i) outline[i] = Vec(polygon[i].x + 0.5, polygon[i].y + 0.5);
  addOutline(outlines, outline);
}

// Something touching the page merges it into a larger outline whose hull is no quadrilateral, but the
// page's sides are still long straight runs of the outline. Tries four of the longest runs, in order
// along the outline, and keeps the quadrilaterals that they cover best.
void outlinesFromStraightRuns(const std::vector<cv::Point>& contour, double minimumRun,
                              std::vector<Outline>& outlines) {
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
    const Vec p(polygon[i].x + 0.5, polygon[i].y + 0.5);
    const Vec q(polygon[(i + 1) % n].x + 0.5, polygon[(i + 1) % n].y + 0.5);
    const double l = length(q - p);
    if (l >= minimumRun) runs.push_back({i, {p, (q - p) * (1.0 / l)}, l});
  }
  if (runs.size() < 4) return;
  std::sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.length > r.length; });
  if (runs.size() > kLongestRuns) runs.resize(kLongestRuns);
  std::sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.index < r.index; });

  std::vector<std::pair<double, Outline>> best;
  const size_t m = runs.size();
  for (size_t a = 0; a < m; ++a) {
    for (size_t b = a + 1; b < m; ++b) {
      for (size_t c = b + 1; c < m; ++c) {
        for (size_t d = c + 1; d < m; ++d) {
          const std::array<const Run*, 4> chosen = {&runs[a], &runs[b], &runs[c], &runs[d]};
          Outline corners;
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
          if (coverage >= kMinimumCoverage) best.emplace_back(coverage, corners);
        }
      }
    }
  }
  std::sort(best.begin(), best.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
  for (size_t i = 0; i < std::min(best.size(), kKeptPerOutline); ++i) addOutline(outlines, best[i].second);
}

}  // namespace

std::vector<Outline> findOutlines(const cv::Mat& gray, double smallestSide) {
  std::vector<Outline> outlines;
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
        if (polygon.size() == 4) addPolygon(outlines, polygon);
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
  // Faint edges, with the print on pale pages closed over first: otherwise it joins the page's faint edge
  // into one tangle. Dark strokes thinner than the kernel vanish and the page is one light area again.
  const cv::Mat strokes = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::morphologyEx(blurred, edges, cv::MORPH_CLOSE, strokes);
  cv::Canny(edges, edges, kFaintCannyLow, kFaintCannyHigh, 3, true);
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
  return outlines;
}

}  // namespace vorla::platform::rectangle_detection
