#pragma once

#include <optional>
#include <vector>

#include "platform/geometry/geometry.h"

namespace vorla::platform {

// How the inside of a path is decided where subpaths overlap.
enum class FillRule { nonZero, evenOdd };

// A vector path of straight and cubic segments, in points, y down. A value: copies are independent.
class BezierPath {
 public:
  enum class ElementType { moveTo, lineTo, curveTo, closeSubpath };
  struct Element {
    ElementType type = ElementType::moveTo;
    // moveTo / lineTo: points[0]; curveTo: control 1, control 2, end point; close: none.
    Point points[3];
    friend bool operator==(const Element&, const Element&) = default;
  };

  BezierPath() = default;

  static BezierPath rect(const Rect& rect);
  // The oval inscribed in the rect: four cubic arcs, clockwise on screen from the right-hand middle.
  static BezierPath oval(const Rect& rect);
  static BezierPath roundedRect(const Rect& rect, double cornerRadius);
  // An arc of a circle; angles in radians from the positive x axis, clockwise on screen when `clockwise`.
  static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  void moveTo(Point p);
  // The segment-adding calls start a subpath at the point when none is open.
  void addLineTo(Point p);
  void addCurveTo(Point end, Point control1, Point control2);
  void addQuadCurveTo(Point end, Point control);
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void close();
  void append(const BezierPath& other);
  void removeAllPoints() { elements_.clear(); }
  void apply(const AffineTransform& transform);

  // The same outline with every subpath running the other way (what cuts holes under non-zero winding).
  BezierPath reversing() const;
  BezierPath applying(const AffineTransform& transform) const;

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<Point> currentPoint() const;
  // The smallest rectangle holding every point of the curve (control points excluded).
  Rect bounds() const;
  // Whether the point lies inside under the rule (edges count as inside only by the rule's arithmetic).
  bool contains(Point p, FillRule rule) const;
  bool contains(Point p) const { return contains(p, fillRule()); }
  // The path as polygons, curves flattened to within `tolerance` points; one polygon a subpath.
  std::vector<std::vector<Point>> flattened(double tolerance = 0.1) const;

  // Drawing attributes that travel with the path.
  double lineWidth = 1.0;
  bool usesEvenOddFillRule = false;
  FillRule fillRule() const { return usesEvenOddFillRule ? FillRule::evenOdd : FillRule::nonZero; }

  friend bool operator==(const BezierPath& l, const BezierPath& r) { return l.elements_ == r.elements_; }

 private:
  void ensureSubpath(Point p);

  std::vector<Element> elements_;
  Point subpathStart_;
};

}  // namespace vorla::platform
