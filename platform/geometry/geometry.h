/*
 * Value types for points, sizes, insets, affine transforms and rectangles. A transform's apply
 * maps points and sizes, and concatenating composes two transforms; scaledBy, translatedBy and
 * rotated put a simple transform in front through it. Rect.applying transforms its corners with
 * apply. Rect reads its edges through min and max, so a rect with a negative width or height still
 * gives ordered edges and positive extents.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace vorla::platform {

// Plain geometry in points, the platform's y-down screen convention.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// An affine transform in the platform's convention: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    // In y-down coordinates a positive angle turns x toward +y, which shows clockwise on screen:
    // rotation(pi/2) maps (1,0) to (0,1).
    return {cs, sn, -sn, cs, 0, 0};
  }

  bool isIdentity() const { return *this == AffineTransform{}; }
  // This transform followed by `then`.
  AffineTransform concatenating(const AffineTransform& t) const {
    // A point goes through this transform first, then t: translation(5,0) concatenating scale(2,2)
    // maps (1,0) to (12,0).
    return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
            c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // Scaling, translating or rotating applied before this transform (the platform's
  // scaledBy/translatedBy/rotated).
  AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
  // translatedBy(5,0) on scale(2,2) moves points before scaling, so (0,0) lands at (10,0).
  AffineTransform translatedBy(double x, double y) const { return translation(x, y).concatenating(*this); }
  AffineTransform rotated(double radians) const { return rotation(radians).concatenating(*this); }
  // The inverse, or the transform unchanged when it cannot be inverted.
  AffineTransform inverted() const {
    const double det = a * d - b * c;
    // A singular transform such as scale(0,1) comes back unchanged rather than as an inverse.
    if (det == 0) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Sizes are treated as vectors: the translation is left out, and the resulting width or height
  // may be negative.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

  // Edges do not depend on sign: Rect(10,0,-4,2) spans x 6 to 10 with width 4.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return std::abs(size.width); }
  double height() const { return std::abs(size.height); }
  Point center() const { return {midX(), midY()}; }
  // Only a zero size counts as empty; a negative size does not.
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  Rect standardized() const { return {minX(), minY(), width(), height()}; }
  Rect insetBy(double dx, double dy) const { return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy}; }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  // Half-open: the max edges are excluded, so Rect(0,0,10,10) contains (0,0) but not (10,5).
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // The empty rect at the origin when the two do not meet.
  Rect intersection(const Rect& r) const {
    const double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
    const double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
    // Rects that only touch give a zero-width or zero-height rect on the shared edge: (0,0,5,5)
    // and (5,0,5,5) give (5,0,0,5).
    if (x1 < x0 || y1 < y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // The bounding box of the four transformed corners.
  Rect applying(const AffineTransform& t) const {
    // Boxing all four transformed corners gives the axis-aligned bounds, which for a rotation are
    // larger than the rect itself.
    const Point p[4] = {t.apply(Point{minX(), minY()}), t.apply(Point{maxX(), minY()}),
                        t.apply(Point{maxX(), maxY()}), t.apply(Point{minX(), maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }

  // Compares stored origin and size, so Rect(10,0,-4,2) and Rect(6,0,4,2) differ though they cover
  // the same area.
  friend bool operator==(const Rect& l, const Rect& r) { return l.origin == r.origin && l.size == r.size; }
};

}  // namespace vorla::platform
