#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"

namespace vorla {

using platform::AffineTransform;
using platform::Point;
using platform::Size;

enum class CornerPosition { topLeft, topRight, bottomRight, bottomLeft };

// A value that an affine transform can move.
template <class T>
concept Transformable = requires(const T& value, const AffineTransform& transform) {
  { value.transformed(transform) } -> std::same_as<T>;
};

// A document outline: four named corners. The type does not know its coordinate space; every user says
// whether the corners are normalised, pixels (y down or up) or view points. Nothing keeps a corner where
// its name says; sortCorners() renames them from their positions.
struct Quadrilateral {
  Point topLeft;
  Point topRight;
  Point bottomRight;
  Point bottomLeft;

  // Every corner mapped by the transform; the names stay with their corners.
  Quadrilateral transformed(const AffineTransform& transform) const;
  // The transforms applied one after the other, in list order.
  Quadrilateral transformedByAll(const std::vector<AffineTransform>& transforms) const;
  // From the coordinates of an image of `from` onto an image of `to` that may be the same picture turned
  // by `rotationAngle` radians. Names are kept, so after a turn a caller wanting true names sorts.
  Quadrilateral scaled(Size from, Size to, double rotationAngle) const;
  // (x, y) -> (x, height - y): between y-down and y-up coordinates of an image of that height.
  Quadrilateral flippedVertically(double height) const;
  // Renames the corners from their positions: "top" is the pair with the smaller y.
  void sortCorners();
  // Whether each corner of `other` lies in the square of side `tolerance` centred on the corner of the
  // same name here (minimum edges inside, maximum edges outside).
  bool isClose(const Quadrilateral& other, double tolerance) const;
  double perimeter() const;
  // The corner nearest to the point; ties go to the earlier corner in field order.
  CornerPosition closestCorner(Point point) const;

  // "topLeft: (0.0, 0.0), topRight: (1.0, 0.0), ..."
  std::string description() const;

  Point& corner(CornerPosition position);
  const Point& corner(CornerPosition position) const;

  // All eight coordinates equal; a NaN makes a quadrilateral unequal to everything.
  friend bool operator==(const Quadrilateral&, const Quadrilateral&) = default;
};

static_assert(Transformable<Quadrilateral>);

// The quadrilateral with the strictly greatest perimeter (the earliest on ties); none for an empty list.
std::optional<Quadrilateral> largestByPerimeter(const std::vector<Quadrilateral>& quadrilaterals);

// `point` moved `distance` further from `center` along the line through both, then held inside
// [0, limit.width] x [0, limit.height]. A point on the centre does not move.
Point pushedAway(Point point, Point center, double distance, Size limit);

// A double as the platform prints it: shortest round-trip form, ".0" after whole numbers ("30.0", "12.5",
// "1e-05").
std::string formatDouble(double value);
// "(x, y)" with both coordinates written by formatDouble.
std::string formatPoint(Point point);

}  // namespace vorla
