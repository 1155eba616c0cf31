/*
 * Tests Quadrilateral, four named corners in y-down coordinates, and its free helpers. The tests
 * cover affine transforms applied in list order, scaled() with its swap of sizes for quarter
 * turns, vertical flips, renaming corners from their positions, the closeness test around each
 * corner, perimeter and largestByPerimeter, closestCorner, pushedAway and the text formats. Most
 * tests are case tables whose numbers are traced in the comments.
 */
#include "documents/scanner/quadrilateral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/document_photo_printing.h"

namespace vorla {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Corners go clockwise from the top left in y-down coordinates.
Quadrilateral square(double x, double y, double side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

void expectNear(Point actual, Point expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST(QuadrilateralTransform, KeepsNamesAndAppliesTransformsInListOrder) {
  const Quadrilateral q{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  // (1, 2) gives x' = 2 + 2 + 10 = 14 and y' = 6 + 20 = 26; (7, 8) gives 14 + 8 + 10 = 32 and 24 +
  // 20 = 44.
  const auto moved = q.transformed(AffineTransform{2, 0, 1, 3, 10, 20});  // x' = 2x + y + 10, y' = 3y + 20
  EXPECT_EQ(moved.topLeft, (Point{14, 26}));
  EXPECT_EQ(moved.bottomLeft, (Point{32, 44}));

  // Scale then translate differs from translate then scale.
  const auto scaleThenShift =
      q.transformedByAll({AffineTransform::scale(2, 2), AffineTransform::translation(1, 0)});
  // (1, 2) scaled to (2, 4) then shifted gives (3, 4); shifting first gives (2, 2), then (4, 4).
  EXPECT_EQ(scaleThenShift.topLeft, (Point{3, 4}));
  const auto shiftThenScale =
      q.transformedByAll({AffineTransform::translation(1, 0), AffineTransform::scale(2, 2)});
  EXPECT_EQ(shiftThenScale.topLeft, (Point{4, 4}));
  // An empty list leaves the quad unchanged.
  EXPECT_EQ(q.transformedByAll({}), q);
}

TEST(QuadrilateralScaled, FollowsTheSwapAndRecentreRules) {
  struct Case {
    const char* name;
    Size from, to;
    double angle;
    Point in, out;
  };
  const Case cases[] = {
      {"no turn scales only", {100, 200}, {300, 400}, 0, {10, 20}, {30, 40}},
      {"half turn keeps the sizes but recentres",
       {100, 200},
       {100, 200},
       std::numbers::pi,
       {10, 20},
       {90, 180}},
      {"quarter turn swaps the sizes, origin",
       {200, 100},
       {100, 200},
       std::numbers::pi / 2,
       {0, 0},
       {100, 0}},
      {"quarter turn swaps the sizes, far corner",
       {200, 100},
       {100, 200},
       std::numbers::pi / 2,
       {200, 0},
       {100, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All four corners are the same point, so each output corner must equal out.
    const Quadrilateral q{c.in, c.in, c.in, c.in};
    // No turn scales by to/from: (10, 20) × (3, 2) = (30, 40). A half turn at equal size mirrors
    // through the centre: (100 − 10, 200 − 20). A quarter turn maps 200 x 100 onto 100 x 200,
    // sending (0, 0) to (100, 0) and (200, 0) to (100, 200).
    const auto result = q.scaled(c.from, c.to, c.angle);
    expectNear(result.topLeft, c.out, 1e-9);
    expectNear(result.bottomLeft, c.out, 1e-9);
  }
}

TEST(QuadrilateralScaled, ZeroSideDividesByTheSmallestNormalDouble) {
  const Quadrilateral q{{1e-308, 1}, {0, 0}, {0, 0}, {0, 0}};
  // The zero width is replaced by the smallest normal double, so x is 1e-308 divided by that
  // value, finite; 0 stays 0 instead of 0 / 0 = NaN, and the height 10 → 10 keeps y at 1.
  const auto result = q.scaled({0, 10}, {1, 10}, 0);
  EXPECT_DOUBLE_EQ(result.topLeft.x, 1e-308 / 2.2250738585072014e-308);
  EXPECT_EQ(result.topLeft.y, 1);
  EXPECT_FALSE(std::isnan(result.topRight.x));
  EXPECT_EQ(result.topRight.x, 0);
}

TEST(QuadrilateralScaled, NaNAngleSwapsTheSizes) {
  const Quadrilateral q{{10, 10}, {0, 0}, {0, 0}, {0, 0}};
  // Swapped: w = 20, h = 10; scale (40 / 20, 40 / 10). Rotation by NaN makes the corners NaN.
  const auto result = q.scaled({10, 20}, {40, 40}, kNaN);
  EXPECT_TRUE(std::isnan(result.topLeft.x));
}

TEST(QuadrilateralFlip, ConvertsBetweenYDownAndYUp) {
  const Quadrilateral q{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  const auto flipped = q.flippedVertically(10);
  // Each y becomes 10 − y, so flipping twice returns the original.
  EXPECT_EQ(flipped, (Quadrilateral{{1, 8}, {3, 6}, {5, 4}, {7, 2}}));
  EXPECT_EQ(flipped.flippedVertically(10), q);
}

TEST(QuadrilateralSortCorners, RenamesFromPositions) {
  struct Case {
    const char* name;
    Quadrilateral in, out;
  };
  const Case cases[] = {
      {"already sorted", square(0, 0, 10), square(0, 0, 10)},
      {"names scrambled", {{10, 10}, {0, 0}, {0, 10}, {10, 0}}, square(0, 0, 10)},
      {"turned diamond: stable sort breaks the tie of the middle pair",
       {{0, 5}, {5, 10}, {10, 5}, {5, 0}},
       {{0, 5}, {5, 0}, {10, 5}, {5, 10}}},
      // Equal y everywhere: stable sort keeps field order, so topLeft/topRight form the top pair.
      {"all on one line", {{4, 0}, {1, 0}, {3, 0}, {2, 0}}, {{1, 0}, {4, 0}, {3, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quadrilateral q = c.in;
    q.sortCorners();
    EXPECT_EQ(q, c.out) << q.description();
  }
}

TEST(QuadrilateralIsClose, SquareIncludesMinimumEdgesOnly) {
  const Quadrilateral centres = square(100, 100, 50);
  struct Case {
    const char* name;
    Point offset;
    bool close;
  };
  const Case cases[] = {
      {"same", {0, 0}, true},
      {"20 left and 20 up", {-20, -20}, true},
      {"20 right", {20, 0}, false},
      {"20 down", {0, 20}, false},
      {"just under 20 right", {19.999, 19.999}, true},
      {"beyond left", {-20.001, 0}, false},
  };
  // The cases show the box around each corner runs from 20 below to just under 20 above in each
  // axis: −20 is inside, +20 and −20.001 are outside, and 19.999 is inside.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto position : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                          CornerPosition::bottomLeft}) {
      Quadrilateral other = centres;
      other.corner(position).x += c.offset.x;
      other.corner(position).y += c.offset.y;
      // Each corner in turn is moved alone, so any single corner outside its box makes the whole
      // quad not close.
      EXPECT_EQ(centres.isClose(other, 40), c.close);
    }
  }
  // Swapping the roles flips the answer only on the edges.
  Quadrilateral left = centres;
  left.topLeft.x -= 20;
  EXPECT_TRUE(centres.isClose(left, 40));
  // From left's corner, centres lies exactly 20 to the right, on the excluded edge.
  EXPECT_FALSE(left.isClose(centres, 40));
  // Corners are matched by name, not by position.
  const Quadrilateral renamed{centres.topRight, centres.bottomRight, centres.bottomLeft, centres.topLeft};
  EXPECT_FALSE(centres.isClose(renamed, 40));
  // A NaN coordinate is never close.
  EXPECT_FALSE(centres.isClose({{kNaN, 0}, {}, {}, {}}, 40));
}

TEST(QuadrilateralPerimeter, LargestByPerimeterPrefersTheEarlierOnTies) {
  EXPECT_DOUBLE_EQ(square(0, 0, 10).perimeter(), 40);
  // The sides are 5, 0, 5 and 0, so the perimeter is 10.
  EXPECT_DOUBLE_EQ((Quadrilateral{{0, 0}, {3, 4}, {3, 4}, {0, 0}}).perimeter(), 10);
  EXPECT_FALSE(largestByPerimeter({}).has_value());

  const auto first = square(0, 0, 10), sameSize = square(50, 50, 10), larger = square(0, 0, 11);
  // On equal perimeters the earlier quad wins; below, the earlier of the two 11-sided squares
  // wins.
  EXPECT_EQ(largestByPerimeter({first, sameSize}), first);
  EXPECT_EQ(largestByPerimeter({first, larger, square(5, 5, 11)}), larger);
  EXPECT_EQ(largestByPerimeter({square(0, 0, 1), first}), first);
}

TEST(QuadrilateralClosestCorner, TiesGoToTheEarlierCorner) {
  const Quadrilateral q = square(0, 0, 10);
  struct Case {
    Point point;
    CornerPosition expected;
  };
  const Case cases[] = {
      {{1, 1}, CornerPosition::topLeft},       {{9, 2}, CornerPosition::topRight},
      {{8, 8}, CornerPosition::bottomRight},   {{1, 9}, CornerPosition::bottomLeft},
      {{5, 5}, CornerPosition::topLeft},  // all equal
      {{10, 10}, CornerPosition::bottomRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(formatPoint(c.point));
    EXPECT_EQ(q.closestCorner(c.point), c.expected);
  }
  // Equally far from topRight and bottomLeft, farther from the others.
  const Quadrilateral skewed{{0, 0}, {10, 0}, {20, 20}, {0, 10}};
  // topRight and bottomLeft are both √58 from (7, 7); topLeft (√98) and bottomRight (√338) are
  // farther, so the earlier of the tie wins.
  EXPECT_EQ(skewed.closestCorner({7, 7}), CornerPosition::topRight);
}

TEST(QuadrilateralPushedAway, MovesAlongTheRayAndClamps) {
  struct Case {
    const char* name;
    Point point, center;
    double distance;
    Point expected;
  };
  const Case cases[] = {
      {"moves away", {60, 50}, {50, 50}, 5, {65, 50}},
      {"diagonal", {53, 54}, {50, 50}, 5, {56, 58}},
      {"on the centre stays", {50, 50}, {50, 50}, 5, {50, 50}},
      {"past the right edge ends on it", {95, 50}, {50, 50}, 20, {100, 50}},
      {"below zero becomes zero", {5, 50}, {50, 50}, 20, {0, 50}},
      {"past the bottom", {50, 190}, {50, 50}, 20, {50, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The point moves distance along the ray from the centre, then is clamped to 0 … 100 in x and
    // 0 … 200 in y: (53, 54) from (50, 50) moves 5 along (3, 4)/5 to (56, 58); a point on the
    // centre has no direction and stays put.
    expectNear(pushedAway(c.point, c.center, c.distance, {100, 200}), c.expected);
  }
}

TEST(QuadrilateralDescription, WritesPointsThePlatformWay) {
  EXPECT_EQ(square(0, 0, 1).description(),
            "topLeft: (0.0, 0.0), topRight: (1.0, 0.0), bottomRight: (1.0, 1.0), bottomLeft: (0.0, 1.0)");
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {30, "30.0"},
      {12.5, "12.5"},
      {-3, "-3.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e16, "1e+16"},
      {123456.0, "123456.0"},
      {-0.0, "-0.0"},
      {1.5e-7, "1.5e-07"},
      {1920, "1920.0"},
      {kNaN, "nan"},
      {2.5e300, "2.5e+300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Whole numbers get ".0", other values use the shortest digits that read back exactly, and
    // values below 1e-4 or from 1e16 up use an exponent with at least two digits.
    EXPECT_EQ(formatDouble(c.value), c.text);
  }
  EXPECT_EQ(formatPoint({12.5, 30}), "(12.5, 30.0)");
}

TEST(QuadrilateralEquality, ComparesAllCoordinatesAndNaNIsNeverEqual) {
  EXPECT_EQ(square(0, 0, 1), square(0, 0, 1));
  EXPECT_NE(square(0, 0, 1), square(0, 0, 2));
  Quadrilateral withNaN = square(0, 0, 1);
  withNaN.bottomLeft.y = kNaN;
  // Comparison uses == on every coordinate, so a NaN makes a quad unequal even to itself.
  EXPECT_FALSE(withNaN == withNaN);
  EXPECT_NE(withNaN, square(0, 0, 1));
}

}  // namespace
}  // namespace vorla
