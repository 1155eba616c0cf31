#include <algorithm>
#include <numbers>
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

bool addOutline(std::vector<Outline>& outlines, const Outline& outline) {
  for (const auto& existing : outlines) {
    double farthest = 0;
    for (const auto& p : outline) {
      double nearest = INFINITY;
      for (const auto& q : existing) nearest = std::min(nearest, length(p - q));
      farthest = std::max(farthest, nearest);
    }
    if (farthest < kSameOutlineDistance) return false;
  }
  outlines.push_back(outline);
  return true;
}

// Pixel centres of a contour to pixel-edge coordinates.
void addPolygon(std::vector<Outline>& outlines, const std::vector<cv::Point>& polygon) {
  Outline outline;
  for (size_t i = 0; i < 4; ++i) outline[i] = Vec(polygon[i].x + 0.5, polygon[i].y + 0.5);
  addOutline(outlines, outline);
}

// A straight piece of an outline, going the way the outline goes.
struct Run {
  Vec from, to;
  double length;
};

// Collinear runs that go the same way: one side of an object, broken where something touches it, where the
// print reaches it or where the paper bends a little.
struct SideOfRuns {
  Line line;
  std::vector<Run> runs;  // the longest first
  double length = 0;
};

// The line through the runs' end points, weighted by length, going the way of the longest run.
Line fitted(const std::vector<Run>& runs) {
  Vec centre(0, 0);
  double weight = 0;
  for (const auto& r : runs) centre += (r.from + r.to) * (r.length / 2), weight += r.length;
  centre *= 1.0 / weight;
  double xx = 0, xy = 0, yy = 0;
  for (const auto& r : runs) {
    for (const Vec p : {r.from - centre, r.to - centre})
      xx += r.length * p.x * p.x, xy += r.length * p.x * p.y, yy += r.length * p.y * p.y;
  }
  const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
  Vec direction(std::cos(angle), std::sin(angle));
  if (direction.dot(runs.front().to - runs.front().from) < 0) direction = -direction;
  return {centre, direction};
}

bool onLine(const Line& line, const Run& run, double tolerance) {
  const Vec normal(-line.direction.y, line.direction.x);
  return std::abs((run.from - line.point).dot(normal)) <= tolerance &&
         std::abs((run.to - line.point).dot(normal)) <= tolerance;
}

// Something touching the page merges it into a larger outline whose hull is no quadrilateral, but the
// page's sides are still long straight stretches of the outline, each perhaps in several runs. Runs are
// gathered into sides, and four of the longest sides, taken in the order of their directions, make a
// quadrilateral; the one whose sides are covered best by their runs is kept. The runs may come from several
// contours of one tangle of edges (its outer border and its holes), each traced the way findContours traces
// it.
void outlinesFromStraightRuns(const std::vector<const std::vector<cv::Point>*>& contours, double minimumRun,
                              std::vector<Outline>& outlines) {
  constexpr size_t kLongestSides = 12;
  constexpr double kMinimumCoverage = 0.5;
  // How far the end of a run may lie off its side (pixels of the small copy), and how far a side may turn
  // at a corner of a roughly right-angled outline.
  constexpr double kOffSide = 2.0;
  const double kLeastTurn = 50 * std::numbers::pi / 180, kMostTurn = 130 * std::numbers::pi / 180;
  std::vector<cv::Point> polygon;
  std::vector<Run> runs;
  for (const auto* contour : contours) {
    cv::approxPolyDP(*contour, polygon, 1.5, true);
    const size_t n = polygon.size();
    if (n < 4 && contours.size() == 1) return;
    for (size_t i = 0; i < n; ++i) {
      const Vec p(polygon[i].x + 0.5, polygon[i].y + 0.5);
      const Vec q(polygon[(i + 1) % n].x + 0.5, polygon[(i + 1) % n].y + 0.5);
      const double l = length(q - p);
      if (l >= minimumRun / 2) runs.push_back({p, q, l});
    }
  }
  if (runs.size() < 4) return;
  std::sort(runs.begin(), runs.end(), [](const Run& l, const Run& r) { return l.length > r.length; });
  std::vector<SideOfRuns> sides;
  for (const auto& run : runs) {
    const Vec direction = (run.to - run.from) * (1.0 / run.length);
    auto side = std::find_if(sides.begin(), sides.end(), [&](const SideOfRuns& s) {
      return s.line.direction.dot(direction) > 0.95 && onLine(s.line, run, kOffSide);
    });
    if (side == sides.end()) {
      if (run.length < minimumRun) continue;
      sides.push_back({{run.from, direction}, {run}, run.length});
      continue;
    }
    side->runs.push_back(run);
    side->length += run.length;
    side->line = fitted(side->runs);
  }
  if (sides.size() < 4) return;
  std::sort(sides.begin(), sides.end(),
            [](const SideOfRuns& l, const SideOfRuns& r) { return l.length > r.length; });
  if (sides.size() > kLongestSides) sides.resize(kLongestSides);
  // Around a convex outline the sides' directions turn one way.
  std::vector<double> heading(sides.size());
  for (size_t i = 0; i < sides.size(); ++i)
    heading[i] = std::atan2(sides[i].line.direction.y, sides[i].line.direction.x);
  std::vector<size_t> order(sides.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return heading[l] < heading[r]; });
  auto turn = [&](size_t from, size_t to) {
    double t = heading[to] - heading[from];
    if (t < 0) t += 2 * std::numbers::pi;
    return t;
  };
  auto turnsLikeACorner = [&](size_t from, size_t to) {
    const double t = turn(from, to);
    return t >= kLeastTurn && t <= kMostTurn;
  };

  double bestCoverage = 0;
  std::optional<Outline> best;
  const size_t m = order.size();
  for (size_t a = 0; a < m; ++a) {
    for (size_t b = a + 1; b < m; ++b) {
      if (!turnsLikeACorner(order[a], order[b])) continue;
      for (size_t c = b + 1; c < m; ++c) {
        if (!turnsLikeACorner(order[b], order[c])) continue;
        for (size_t d = c + 1; d < m; ++d) {
          if (!turnsLikeACorner(order[c], order[d]) || !turnsLikeACorner(order[d], order[a])) continue;
          for (bool anticlockwise : {false, true}) {
            // Clockwise the headings grow, anticlockwise they shrink.
            std::array<const SideOfRuns*, 4> chosen = {&sides[order[a]], &sides[order[b]], &sides[order[c]],
                                                       &sides[order[d]]};
            if (anticlockwise) std::reverse(chosen.begin(), chosen.end());
            Outline corners;
            bool ok = true;
            for (size_t i = 0; i < 4 && ok; ++i) {
              const auto corner = intersect(chosen[(i + 3) % 4]->line, chosen[i]->line);
              ok = corner.has_value();
              if (ok) corners[i] = *corner;
            }
            if (!ok) continue;
            // The side's longest run must lie between its corners. Others count for it where they lie
            // between them and against it where they go on past a corner: the lines of a printed table run on
            // past each cell.
            double covered = 0, perimeter = 0;
            for (size_t i = 0; i < 4 && ok; ++i) {
              const Vec from = corners[i], to = corners[(i + 1) % 4];
              const double side = length(to - from);
              perimeter += side;
              const Vec direction = (to - from) * (1.0 / std::max(side, 1e-9));
              ok = direction.dot(chosen[i]->line.direction) > 0.9;
              for (size_t k = 0; k < chosen[i]->runs.size() && ok; ++k) {
                const Run& run = chosen[i]->runs[k];
                const double start = (run.from - from).dot(direction), end = (run.to - from).dot(direction);
                const bool within = start > -3 && end < side + 3;
                covered += within ? run.length : -run.length;
                ok = within || k > 0;
              }
            }
            if (!ok || perimeter <= 0) continue;
            const double coverage = covered / perimeter;
            if (coverage >= kMinimumCoverage && coverage > bestCoverage)
              bestCoverage = coverage, best = corners;
          }
        }
      }
    }
  }
  // One outline a contour: a second best is mostly the page with a side of something beside it.
  if (best) addOutline(outlines, *best);
}

// Four-cornered outlines of the contours at least `smallestSide` pixels across: their hulls simplified to
// four corners, and four of their long straight stretches.
void harvest(const std::vector<std::vector<cv::Point>>& contours, double smallestSide,
             std::vector<Outline>& outlines) {
  std::vector<cv::Point> hull, polygon;
  std::vector<const std::vector<cv::Point>*> alone(1);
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
    alone[0] = &contour;
    outlinesFromStraightRuns(alone, 0.25 * smallestSide, outlines);
  }
}

// Outlines of four long straight stretches among the contours of a tangle of edges taken together: its outer
// border and the borders of its holes. A ring or a line lying under a page's side splits the page's edges
// between the tangle's border and the holes beside them, so that no one contour runs along all four sides.
void harvestTangles(const cv::Mat& edges, double smallestSide, std::vector<Outline>& outlines) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(edges, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  std::vector<const std::vector<cv::Point>*> tangle;
  for (size_t i = 0; i < contours.size(); ++i) {
    // Outer borders with holes only: one alone is harvested already.
    if (hierarchy[i][3] >= 0 || hierarchy[i][2] < 0) continue;
    const cv::Rect box = cv::boundingRect(contours[i]);
    if (std::max(box.width, box.height) < smallestSide) continue;
    tangle.assign(1, &contours[i]);
    for (int hole = hierarchy[i][2]; hole >= 0; hole = hierarchy[hole][0]) tangle.push_back(&contours[hole]);
    outlinesFromStraightRuns(tangle, 0.25 * smallestSide, outlines);
  }
}

// Outlines of the light and the dark regions of the widely blurred picture, split at Otsu's threshold.
void harvestRegions(const cv::Mat& gray, double smallestSide, std::vector<Outline>& outlines) {
  const cv::Mat blurred = widelyBlurred(gray);
  cv::Mat light, dark;
  cv::threshold(blurred, light, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
  cv::bitwise_not(light, dark);
  std::vector<std::vector<cv::Point>> contours;
  for (cv::Mat* region : {&light, &dark}) {
    cv::morphologyEx(*region, *region, cv::MORPH_OPEN, kernel);
    cv::findContours(*region, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    harvest(contours, smallestSide, outlines);
  }
}

}  // namespace

std::vector<Outline> findOutlinesOfRegions(const cv::Mat& gray, double smallestSide) {
  std::vector<Outline> outlines;
  harvestRegions(gray, smallestSide, outlines);
  return outlines;
}

std::vector<Outline> findOutlines(const cv::Mat& gray, double smallestSide, std::vector<cv::Mat>* edgeMaps) {
  std::vector<Outline> outlines;
  std::vector<std::vector<cv::Point>> contours;

  cv::Mat blurred = narrowlyBlurred(gray);
  // Edges are thickened to close pixel gaps before their contours are taken: Canny's maps come thickened.
  auto harvestEdges = [&](const cv::Mat& edges) {
    if (edgeMaps) edgeMaps->push_back(edges);
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    harvest(contours, smallestSide, outlines);
  };
  const std::vector<std::pair<double, double>> clear = {{kCannyLow, kCannyHigh}};
  harvestEdges(thickCannyEdges(blurred, clear)[0]);
  // Faint edges, with the print on pale pages closed over first: otherwise it joins the page's faint edge
  // into one tangle. Dark strokes thinner than the kernel vanish and the page is one light area again.
  // The closed copy is looked at for clear edges too, below: its derivatives and their maxima are taken once.
  const cv::Mat strokes = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::Mat closed;
  cv::morphologyEx(blurred, closed, cv::MORPH_CLOSE, strokes);
  const auto closedEdges =
      thickCannyEdges(closed, {{kFaintCannyLow, kFaintCannyHigh}, {kCannyLow, kCannyHigh}});
  harvestEdges(closedEdges[0]);

  // Thin lines, dark and light, wiped out before clear edges are looked for: a grid's lines (grout between
  // tiles, squared or ruled paper) touch an object lying on them and tie its edge to the whole grid.
  harvestEdges(closedEdges[1]);
  cv::Mat opened;
  cv::morphologyEx(blurred, opened, cv::MORPH_OPEN, strokes);
  harvestEdges(thickCannyEdges(opened, clear)[0]);

  // Regions survive textured and cluttered surroundings that break edge contours.
  harvestRegions(gray, smallestSide, outlines);
  return outlines;
}

std::vector<Outline> findOutlinesOfTangles(const std::vector<cv::Mat>& edgeMaps, double smallestSide) {
  std::vector<Outline> outlines;
  for (const auto& edges : edgeMaps) harvestTangles(edges, smallestSide, outlines);
  return outlines;
}

std::vector<Outline> findOutlinesPastWideLines(const cv::Mat& gray, double smallestSide) {
  // Dark lines and print up to this wide (pixels of the small copy) are closed over.
  constexpr int kWideLinePixels = 7;
  cv::Mat blurred = narrowlyBlurred(gray);
  cv::morphologyEx(blurred, blurred, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kWideLinePixels, kWideLinePixels)));
  const cv::Mat edges = thickCannyEdges(blurred, {{kCannyLow, kCannyHigh}})[0];
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Outline> outlines;
  harvest(contours, smallestSide, outlines);
  return outlines;
}

}  // namespace vorla::platform::rectangle_detection
