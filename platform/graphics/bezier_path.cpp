/*
 * Builds and queries vector paths kept as a list of move, line, cubic-curve and close elements,
 * each with up to three points. The shape factories and addArc produce only lines and cubics, and
 * addQuadCurveTo raises a quadratic to a cubic. ensureSubpath keeps every segment inside a
 * subpath, opening one at the last subpath's start after a close. bounds and contains work on
 * flattened(), which turns curves into polylines, one polygon per move; reversing rebuilds each
 * subpath backwards.
 */
#include "platform/graphics/bezier_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorla::platform {
namespace {

// Control-point distance of a quarter circle drawn as one cubic segment, relative to the radius.
constexpr double kQuarterArcKappa = 0.5522847498307936;

Point lerp(Point a, Point b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Samples the cubic at evenly spaced t by repeated linear interpolation, appending the sampled
// points but not p0, which the caller's polygon already holds.
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance, std::vector<Point>& out) {
  const double span = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                      std::hypot(p3.x - p2.x, p3.y - p2.y);
  // The step count grows with the square root of the control polygon's length over the tolerance:
  // length 100 at tolerance 1 gives 10 steps, kept between 1 and 256.
  const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(span / tolerance))), 1, 256);
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const Point a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
    const Point d = lerp(a, b, t), e = lerp(b, c, t);
    out.push_back(lerp(d, e, t));
  }
}

}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
  BezierPath path;
  path.moveTo({r.minX(), r.minY()});
  path.addLineTo({r.maxX(), r.minY()});
  path.addLineTo({r.maxX(), r.maxY()});
  path.addLineTo({r.minX(), r.maxY()});
  path.close();
  return path;
}

BezierPath BezierPath::oval(const Rect& r) {
  BezierPath path;
  // The four quarter arcs run from the right-hand point through bottom, left and top, each with
  // control points kappa times the radius along the tangent.
  const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  const double kx = rx * kQuarterArcKappa, ky = ry * kQuarterArcKappa;
  path.moveTo({cx + rx, cy});
  path.addCurveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  path.addCurveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  path.addCurveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  path.addCurveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  path.close();
  return path;
}

BezierPath BezierPath::roundedRect(const Rect& rect, double cornerRadius) {
  const Rect r = rect.standardized();
  // The radius is clamped to half the shorter side: 50 on a 40x20 rect becomes 10, making the
  // short ends full semicircles; zero or negative gives a plain rect.
  const double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
  if (radius <= 0) return BezierPath::rect(r);
  const double k = radius * kQuarterArcKappa;
  BezierPath path;
  path.moveTo({r.minX() + radius, r.minY()});
  path.addLineTo({r.maxX() - radius, r.minY()});
  path.addCurveTo({r.maxX(), r.minY() + radius}, {r.maxX() - radius + k, r.minY()},
                  {r.maxX(), r.minY() + radius - k});
  path.addLineTo({r.maxX(), r.maxY() - radius});
  path.addCurveTo({r.maxX() - radius, r.maxY()}, {r.maxX(), r.maxY() - radius + k},
                  {r.maxX() - radius + k, r.maxY()});
  path.addLineTo({r.minX() + radius, r.maxY()});
  path.addCurveTo({r.minX(), r.maxY() - radius}, {r.minX() + radius - k, r.maxY()},
                  {r.minX(), r.maxY() - radius + k});
  path.addLineTo({r.minX(), r.minY() + radius});
  path.addCurveTo({r.minX() + radius, r.minY()}, {r.minX(), r.minY() + radius - k},
                  {r.minX() + radius - k, r.minY()});
  path.close();
  return path;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  BezierPath path;
  path.addArc(center, radius, startAngle, endAngle, clockwise);
  return path;
}

// On an empty path the segment's own end becomes the move target, so a first addLineTo(p) gives a
// zero-length segment at p.
void BezierPath::ensureSubpath(Point p) {
  if (elements_.empty() || elements_.back().type == ElementType::closeSubpath) {
    // After a close, the next segment starts where the closed subpath began.
    moveTo(elements_.empty() ? p : subpathStart_);
  }
}

void BezierPath::moveTo(Point p) {
  elements_.push_back({ElementType::moveTo, {p, {}, {}}});
  subpathStart_ = p;
}

void BezierPath::addLineTo(Point p) {
  ensureSubpath(p);
  elements_.push_back({ElementType::lineTo, {p, {}, {}}});
}

void BezierPath::addCurveTo(Point end, Point control1, Point control2) {
  ensureSubpath(end);
  elements_.push_back({ElementType::curveTo, {control1, control2, end}});
}

void BezierPath::addQuadCurveTo(Point end, Point control) {
  ensureSubpath(end);
  // ensureSubpath guarantees a current point. The controls sit two thirds of the way from each end
  // toward the quadratic's control: start (0,0), control (3,3), end (6,0) give (2,2) and (4,2).
  const Point start = *currentPoint();
  addCurveTo(end, lerp(start, control, 2.0 / 3), lerp(end, control, 2.0 / 3));
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  // In y-down coordinates, increasing angles run clockwise on screen.
  double sweep = endAngle - startAngle;
  const double full = 2 * std::numbers::pi;
  // The sweep is wrapped only when it runs against the requested direction: counterclockwise from
  // 0 to 3*pi/2 becomes -pi/2, while a zero sweep stays zero.
  if (clockwise) {
    while (sweep < 0) sweep += full;
  } else {
    while (sweep > 0) sweep -= full;
  }
  const Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
  // On an open subpath the arc is joined to the current point by a straight line to its start.
  if (elements_.empty() || elements_.back().type == ElementType::closeSubpath) {
    moveTo(start);
  } else {
    addLineTo(start);
  }
  // One cubic per quarter turn or part of one; the 1e-9 keeps an exact pi/2 sweep at one piece,
  // and a zero sweep still gives one degenerate piece.
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // For a quarter turn this equals kappa times the radius; it is negative for counterclockwise
  // sweeps, which flips the tangents.
  const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
  double a = startAngle;
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const Point p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
    const Point p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
    const Point c1{p0.x - k * std::sin(a), p0.y + k * std::cos(a)};
    const Point c2{p3.x + k * std::sin(b), p3.y - k * std::cos(b)};
    elements_.push_back({ElementType::curveTo, {c1, c2, p3}});
    a = b;
  }
}

void BezierPath::close() {
  // Closing an empty path, or closing twice, adds nothing.
  if (elements_.empty() || elements_.back().type == ElementType::closeSubpath) return;
  elements_.push_back({ElementType::closeSubpath, {}});
}

void BezierPath::append(const BezierPath& other) {
  for (const auto& e : other.elements_) {
    // The appended path's last move becomes the start that ensureSubpath returns to after a close.
    if (e.type == ElementType::moveTo) subpathStart_ = e.points[0];
    elements_.push_back(e);
  }
}

void BezierPath::apply(const AffineTransform& t) {
  for (auto& e : elements_) {
    for (auto& p : e.points) p = t.apply(p);
  }
  // The start is transformed too, so a segment added after a close begins on the transformed
  // outline.
  subpathStart_ = t.apply(subpathStart_);
}

BezierPath BezierPath::applying(const AffineTransform& t) const {
  BezierPath copy = *this;
  copy.apply(t);
  return copy;
}

// Replays every element to find where the path ends; a close returns to its subpath's start.
std::optional<Point> BezierPath::currentPoint() const {
  Point start, current;
  bool any = false;
  for (const auto& e : elements_) {
    switch (e.type) {
      case ElementType::moveTo:
        start = current = e.points[0];
        break;
      case ElementType::lineTo:
        current = e.points[0];
        break;
      case ElementType::curveTo:
        current = e.points[2];
        break;
      case ElementType::closeSubpath:
        current = start;
        break;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return current;
}

BezierPath BezierPath::reversing() const {
  struct Segment {
    Point from, to, c1, c2;
    bool curve = false;
  };
  BezierPath out;
  out.lineWidth = lineWidth;
  out.usesEvenOddFillRule = usesEvenOddFillRule;
  size_t i = 0;
  while (i < elements_.size()) {
    // One subpath: a move followed by segments, maybe a close.
    Point start = elements_[i].type == ElementType::moveTo ? elements_[i].points[0] : Point{};
    if (elements_[i].type == ElementType::moveTo) ++i;
    std::vector<Segment> segments;
    Point current = start;
    bool closed = false;
    for (; i < elements_.size() && elements_[i].type != ElementType::moveTo; ++i) {
      const auto& e = elements_[i];
      if (e.type == ElementType::lineTo) {
        segments.push_back({current, e.points[0], {}, {}, false});
        current = e.points[0];
      } else if (e.type == ElementType::curveTo) {
        segments.push_back({current, e.points[2], e.points[0], e.points[1], true});
        current = e.points[2];
      } else {
        closed = true;
        ++i;
        break;
      }
    }
    // The closing edge is made explicit so the reversal retraces it: square A, B, C, D closed
    // becomes A, D, C, B, A, then close.
    if (closed && !(current == start)) segments.push_back({current, start, {}, {}, false});
    // An open subpath starts its reversal at its old end.
    out.moveTo(closed ? start : current);
    for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
      if (s->curve) {
        // Swapping the controls reverses a cubic exactly once its ends trade places.
        out.addCurveTo(s->from, s->c2, s->c1);
      } else {
        out.addLineTo(s->from);
      }
    }
    if (closed) out.close();
  }
  return out;
}

// Each move starts a new polygon; a close adds no point, since containment treats every polygon as
// closed. A segment before any move starts a polygon at (0,0).
std::vector<std::vector<Point>> BezierPath::flattened(double tolerance) const {
  std::vector<std::vector<Point>> polygons;
  Point start, current;
  for (const auto& e : elements_) {
    switch (e.type) {
      case ElementType::moveTo:
        polygons.push_back({e.points[0]});
        start = current = e.points[0];
        break;
      case ElementType::lineTo:
        if (polygons.empty()) polygons.push_back({current});
        polygons.back().push_back(e.points[0]);
        current = e.points[0];
        break;
      case ElementType::curveTo:
        if (polygons.empty()) polygons.push_back({current});
        flattenCubic(current, e.points[0], e.points[1], e.points[2], tolerance, polygons.back());
        current = e.points[2];
        break;
      case ElementType::closeSubpath:
        current = start;
        break;
    }
  }
  return polygons;
}

Rect BezierPath::bounds() const {
  // Bounds follow the flattened outline, so they hug the curve rather than its control points; an
  // empty path gives the empty rect at the origin.
  const auto polygons = flattened();
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& polygon : polygons) {
    for (const auto& p : polygon) {
      if (!any) {
        x0 = x1 = p.x, y0 = y1 = p.y, any = true;
      }
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

bool BezierPath::contains(Point p, FillRule rule) const {
  int winding = 0, crossings = 0;
  for (const auto& polygon : flattened()) {
    // Every subpath counts as closed for filling.
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      // The half-open test on y counts a vertex shared by two edges once and skips horizontal
      // edges, so the division never sees b.y equal to a.y.
      if ((a.y <= p.y) != (b.y <= p.y)) {
        const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (x > p.x) {
          // Only crossings to the right of p count, signed by the edge's y direction; even-odd
          // uses their parity, nonzero their sum.
          winding += b.y > a.y ? 1 : -1;
          ++crossings;
        }
      }
    }
  }
  return rule == FillRule::evenOdd ? crossings % 2 == 1 : winding != 0;
}

}  // namespace vorla::platform
