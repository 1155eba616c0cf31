/*
 * Implements the four-corner outline value and the helpers built on it. Transforms always return a
 * new outline with each name kept on its own corner, and scaled() chains a scale, an optional turn
 * and a re-centring shift. Only sortCorners() changes which point a name holds. Equality,
 * closeness, perimeter and nearest-corner queries all read corners by name through corner().
 * formatDouble lays out every number that description() and formatPoint print.
 */
#include "documents/scanner/quadrilateral.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace vorla {
namespace {

// Stands in for a zero side so that the scale never divides by zero.
constexpr double kSmallestPositiveNormal = 2.2250738585072014e-308;
// Stands in for a zero length so that a point on the centre stays put.
constexpr double kSmallestPositiveSubnormal = 4.9406564584124654e-324;
// Above this magnitude, and below 1e-4, numbers are written with an exponent.
constexpr double kLargestPlainMagnitude = 9007199254740992.0;  // 2^53

// Lets transformed() build all four mapped corners in one brace initialiser.
Point applying(const AffineTransform& t, Point p) {
  return t.apply(p);
}

}  // namespace

Point& Quadrilateral::corner(CornerPosition position) {
  switch (position) {
    case CornerPosition::topLeft:
      return topLeft;
    case CornerPosition::topRight:
      return topRight;
    case CornerPosition::bottomRight:
      return bottomRight;
    case CornerPosition::bottomLeft:
      return bottomLeft;
  }
  // Reached only for a value outside the four enumerators; topLeft is returned so the function
  // always yields a reference.
  return topLeft;
}

const Point& Quadrilateral::corner(CornerPosition position) const {
  // Reuses the non-const overload, which only selects a field and writes nothing through the
  // reference.
  return const_cast<Quadrilateral*>(this)->corner(position);
}

Quadrilateral Quadrilateral::transformed(const AffineTransform& t) const {
  return {applying(t, topLeft), applying(t, topRight), applying(t, bottomRight), applying(t, bottomLeft)};
}

// An empty list returns an unchanged copy.
Quadrilateral Quadrilateral::transformedByAll(const std::vector<AffineTransform>& transforms) const {
  Quadrilateral result = *this;
  for (const auto& t : transforms) result = result.transformed(t);
  return result;
}

Quadrilateral Quadrilateral::scaled(Size from, Size to, double rotationAngle) const {
  // Only exactly 0 and π keep the axes; any other angle swaps which source side divides which
  // target side. For example, from 1000x2000 to 2000x1000 at π/2 gives w = 2000, h = 1000 and a
  // scale of (1, 1).
  const bool keepsAxes = rotationAngle == 0 || rotationAngle == std::numbers::pi;
  double w = keepsAxes ? from.width : from.height;
  double h = keepsAxes ? from.height : from.width;
  // A zero side yields a huge finite ratio rather than inf or NaN.
  if (w == 0) w = kSmallestPositiveNormal;
  if (h == 0) h = kSmallestPositiveNormal;
  const auto scale = AffineTransform::scale(to.width / w, to.height / h);
  const Quadrilateral scaledQuad = transformed(scale);
  // Without a turn, the scaled corners are already in target coordinates, so no shift is needed.
  if (rotationAngle == 0) return scaledQuad;

  const auto rotation = AffineTransform::rotation(rotationAngle);
  // The whole source frame goes through the same scale and rotation, and the distance from its
  // centre to the target's centre becomes the shift that brings the turned outline back over the
  // target.
  const platform::Rect sourceBounds =
      platform::Rect(0, 0, from.width, from.height).applying(scale).applying(rotation);
  const platform::Rect targetBounds(0, 0, to.width, to.height);
  const auto shift = AffineTransform::translation(targetBounds.midX() - sourceBounds.midX(),
                                                  targetBounds.midY() - sourceBounds.midY());
  // The order of steps matters: scale first, then rotate about the origin, then translate.
  return scaledQuad.transformed(rotation).transformed(shift);
}

Quadrilateral Quadrilateral::flippedVertically(double height) const {
  auto flip = [height](Point p) { return Point{p.x, height - p.y}; };
  return {flip(topLeft), flip(topRight), flip(bottomRight), flip(bottomLeft)};
}

void Quadrilateral::sortCorners() {
  std::array<Point, 4> corners = {topLeft, topRight, bottomRight, bottomLeft};
  // Corners are sorted by y, then each pair is sorted by x. Stable sorts keep field order among
  // equal keys. For example, (10,0), (0,1), (5,9), (9,8) gives top (0,1), (10,0) and bottom (5,9),
  // (9,8).
  std::stable_sort(corners.begin(), corners.end(), [](Point l, Point r) { return l.y < r.y; });
  auto byX = [](Point l, Point r) { return l.x < r.x; };
  std::stable_sort(corners.begin(), corners.begin() + 2, byX);
  std::stable_sort(corners.begin() + 2, corners.end(), byX);
  topLeft = corners[0];
  topRight = corners[1];
  // The array is now left-to-right within each row, so index 2 is bottomLeft and index 3 is
  // bottomRight, unlike field order.
  bottomLeft = corners[2];
  bottomRight = corners[3];
}

bool Quadrilateral::isClose(const Quadrilateral& other, double tolerance) const {
  for (auto position : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                        CornerPosition::bottomLeft}) {
    const Point c = corner(position);
    const Point p = other.corner(position);
    // For example, with tolerance 6 and a corner at (100,100), the square spans 97 to 103 on each
    // axis: (97,100) passes and (103,100) fails.
    const platform::Rect square(c.x - tolerance / 2, c.y - tolerance / 2, tolerance, tolerance);
    if (!square.contains(p)) return false;
  }
  return true;
}

double Quadrilateral::perimeter() const {
  auto length = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
  // Sides are walked in field order back to topLeft. If names are crossed, two of these terms are
  // diagonals and the sum grows.
  return length(topLeft, topRight) + length(topRight, bottomRight) + length(bottomRight, bottomLeft) +
         length(bottomLeft, topLeft);
}

CornerPosition Quadrilateral::closestCorner(Point point) const {
  CornerPosition best = CornerPosition::topLeft;
  double smallest = std::numeric_limits<double>::infinity();
  for (auto position : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                        CornerPosition::bottomLeft}) {
    const Point c = corner(position);
    const double distance = std::hypot(c.x - point.x, c.y - point.y);
    // The strict comparison keeps the earlier corner on a tie. A NaN distance never wins, so if
    // every distance is NaN the result is topLeft.
    if (distance < smallest) {
      smallest = distance;
      best = position;
    }
  }
  return best;
}

std::string Quadrilateral::description() const {
  return "topLeft: " + formatPoint(topLeft) + ", topRight: " + formatPoint(topRight) +
         ", bottomRight: " + formatPoint(bottomRight) + ", bottomLeft: " + formatPoint(bottomLeft);
}

std::optional<Quadrilateral> largestByPerimeter(const std::vector<Quadrilateral>& quadrilaterals) {
  if (quadrilaterals.empty()) return std::nullopt;
  const Quadrilateral* choice = &quadrilaterals.front();
  double choicePerimeter = choice->perimeter();
  for (size_t i = 1; i < quadrilaterals.size(); ++i) {
    const double perimeter = quadrilaterals[i].perimeter();
    // The strict comparison keeps the earliest on ties. If the first perimeter is NaN, no later
    // value compares greater, so the first is returned.
    if (perimeter > choicePerimeter) {
      choice = &quadrilaterals[i];
      choicePerimeter = perimeter;
    }
  }
  return *choice;
}

Point pushedAway(Point point, Point center, double distance, Size limit) {
  const double vx = point.x - center.x, vy = point.y - center.y;
  double length = std::hypot(vx, vy);
  if (length < kSmallestPositiveSubnormal) length = kSmallestPositiveSubnormal;
  // The point moves along the unit vector from the centre. For example, point (3,4), centre (0,0)
  // and distance 5 give (6,8). A negative distance moves the point toward the centre.
  Point moved{point.x + distance * vx / length, point.y + distance * vy / length};
  // Using <= also turns -0.0 into +0.0.
  if (moved.x <= 0) moved.x = 0;
  if (moved.y <= 0) moved.y = 0;
  moved.x = std::min(moved.x, limit.width);
  moved.y = std::min(moved.y, limit.height);
  return moved;
}

std::string formatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits and their exponent, then laid out the platform's way.
  char buffer[64];
  // With no precision given, to_chars writes the shortest digits that read back as the same
  // double, for example "1.25e+01" for 12.5.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  // The exponent keeps its sign, so "e-02" gives -2.
  const int exponent = std::stoi(text.substr(e + 1));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }

  // Appended in place: GCC 12 reads "literal" + std::string as an overlapping copy (-Wrestrict).
  std::string out = negative ? "-" : "";
  const double magnitude = std::abs(value);
  // Exponent form writes the digits with a point after the first one. For example, 1e-05 gives
  // digits "1" and exponent -5, printed as "1e-05".
  if (magnitude < 1e-4 || magnitude > kLargestPlainMagnitude) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out.append(".").append(digits, 1);
    const int absExponent = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    // Pads the exponent to at least two digits.
    if (absExponent < 10) out += "0";
    out += std::to_string(absExponent);
    return out;
  }
  if (exponent < 0) {
    // A negative exponent gives leading zeros. For example, 0.05 has digits "5" and exponent -2,
    // giving "0." + "0" + "5".
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    // Whole numbers are padded with zeros and ".0". For example, 30 has digits "3" and exponent 1,
    // giving "30.0".
    out.append(digits).append(static_cast<size_t>(exponent) + 1 - digits.size(), '0').append(".0");
  } else {
    // Otherwise the point goes after exponent + 1 digits. For example, 12.5 has digits "125" and
    // exponent 1, giving "12.5".
    out.append(digits, 0, static_cast<size_t>(exponent) + 1)
        .append(".")
        .append(digits, static_cast<size_t>(exponent) + 1);
  }
  return out;
}

std::string formatPoint(Point point) {
  // Appended piece by piece: GCC 12 reads "literal" + std::string as an overlapping copy (-Wrestrict).
  std::string text = "(";
  text.append(formatDouble(point.x)).append(", ").append(formatDouble(point.y)).append(")");
  return text;
}

}  // namespace vorla
