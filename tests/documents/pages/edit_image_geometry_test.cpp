/*
 * Checks the pure geometry behind the crop screen: the fixed-inset default outline, the margin
 * that widens an outline before cropping, the scale that maps photo points onto the on-screen
 * overlay, and the turn that sets a tagged photo upright. Each test runs a table of cases through
 * one free function and compares corners within a tolerance, because widened corners carry a
 * square root. The upright test builds a tiny tagged bitmap and compares what is displayed, not
 * how the pixels are stored.
 */
#include "documents/pages/edit_image_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorla {
namespace {

using platform::BGRA;
using platform::Image;
using platform::ImageOrientation;
using platform::Size;

// Compares both coordinates within a tolerance; the default 0.05 absorbs the irrational diagonal
// offset in the crop-margin cases.
void expectNear(Point actual, Point expected, double tolerance = 0.05) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Corner by corner, so a failure names the coordinate that drifted.
void expectNear(const Quadrilateral& actual, const Quadrilateral& expected, double tolerance = 0.05) {
  expectNear(actual.topLeft, expected.topLeft, tolerance);
  expectNear(actual.topRight, expected.topRight, tolerance);
  expectNear(actual.bottomRight, expected.bottomRight, tolerance);
  expectNear(actual.bottomLeft, expected.bottomLeft, tolerance);
}

TEST(EditImageDefaultOutline, LiesAFixedInsetInsideEachEdgeWhateverTheSize) {
  struct Case {
    Size size;
    Quadrilateral expected;
  };
  // Each corner sits 75 points in from its edge: 1000 - 75 = 925 and 800 - 75 = 725; on 390 x 844
  // the right edge is 315 and the bottom 769.
  const Case cases[] = {
      {{1000, 800}, {{75, 75}, {925, 75}, {925, 725}, {75, 725}}},
      {{390, 844}, {{75, 75}, {315, 75}, {315, 769}, {75, 769}}},
      // Smaller than twice the inset: the corners cross, as a fixed inset gives.
      {{100, 100}, {{75, 75}, {25, 75}, {25, 25}, {75, 25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height);
    EXPECT_EQ(defaultOutline(c.size), c.expected);
  }
}

TEST(EditImageCropMargin, PushesEachCornerOutFromTheCentreAndHoldsItInsideThePhoto) {
  const double d = kCropMarginPoints / std::sqrt(2.0);  // 96 points along a diagonal
  struct Case {
    const char* name;
    Quadrilateral outline;
    Size photo;
    Quadrilateral expected;
  };
  // The second case is held to the photo's bounds 0..1000 and 0..800; in the third the outline is
  // a line through its centre (500, 400), so the whole margin goes into x: 100 - 96 = 4 and 900 +
  // 96 = 996.
  const Case cases[] = {
      {"square well inside",
       {{100, 100}, {300, 100}, {300, 300}, {100, 300}},
       {1000, 800},
       {{100 - d, 100 - d}, {300 + d, 100 - d}, {300 + d, 300 + d}, {100 - d, 300 + d}}},
      {"near the edges: held at the edge",
       {{20, 30}, {980, 10}, {990, 790}, {5, 780}},
       {1000, 800},
       {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}}},
      {"wide outline: pushed along the line from the centre, not diagonally",
       {{100, 400}, {900, 400}, {900, 400}, {100, 400}},
       {1000, 800},
       {{4, 400}, {996, 400}, {996, 400}, {4, 400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Quadrilateral widened = widenedOutline(c.outline, c.photo);
    expectNear(widened, c.expected);
    // Whatever the case, every widened corner must also stay within the photo's width and height.
    for (CornerPosition p : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                             CornerPosition::bottomLeft}) {
      EXPECT_GE(widened.corner(p).x, 0);
      EXPECT_LE(widened.corner(p).x, c.photo.width);
      EXPECT_GE(widened.corner(p).y, 0);
      EXPECT_LE(widened.corner(p).y, c.photo.height);
    }
  }
}

TEST(EditImageCropMargin, ASecondCropWidensTheWidenedOutlineAgain) {
  const Quadrilateral outline{{300, 300}, {500, 300}, {500, 500}, {300, 500}};
  // The second call receives the already widened outline, so the offsets add up to 2d per axis.
  const Quadrilateral once = widenedOutline(outline, {1000, 1000});
  const Quadrilateral twice = widenedOutline(once, {1000, 1000});
  const double d = kCropMarginPoints / std::sqrt(2.0);
  expectNear(twice.topLeft, {300 - 2 * d, 300 - 2 * d});
  expectNear(twice.bottomRight, {500 + 2 * d, 500 + 2 * d});
}

TEST(EditImageOverlay, ScalesPhotoPointsByTheLargerAxisRatio) {
  struct Case {
    Size overlay;
    Size photo;
    double scale;
  };
  // 390/1000 and 312/800 both give 0.39; an empty overlay or an empty photo gives 0 rather than a
  // division by zero.
  const Case cases[] = {
      {{390, 312}, {1000, 800}, 0.39},
      {{300, 400}, {600, 900}, 0.5},  // 300/600 = 0.5 beats 400/900
      {{0, 0}, {600, 900}, 0},
      {{100, 100}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.overlay.width << "x" << c.overlay.height << " over "
                                      << c.photo.width << "x" << c.photo.height);
    EXPECT_DOUBLE_EQ(overlayScale(c.overlay, c.photo), c.scale);
  }
  // At scale 0.39, 100 maps to 39, 900 to 351 and 700 to 273; the tight tolerance shows a pure
  // scaling with no offset.
  const Quadrilateral onOverlay =
      outlineOnOverlay({{100, 100}, {900, 100}, {900, 700}, {100, 700}}, {390, 312}, {1000, 800});
  expectNear(onOverlay, {{39, 39}, {351, 39}, {351, 273}, {39, 273}}, 1e-9);
}

// A 3 x 2 picture with a distinct colour in each pixel, stored under the given orientation.
Image marked(ImageOrientation orientation) {
  // Six pixels of four bytes each, in blue, green, red, alpha order; each channel steps
  // differently per index, so no two pixels match.
  std::vector<uint8_t> pixels(6 * 4);
  for (int i = 0; i < 6; ++i) {
    const BGRA p{static_cast<uint8_t>(40 * i), static_cast<uint8_t>(200 - 30 * i),
                 static_cast<uint8_t>(10 * i), 255};
    uint8_t* pixel = &pixels[static_cast<size_t>(i) * 4];
    pixel[0] = p.b;
    pixel[1] = p.g;
    pixel[2] = p.r;
    pixel[3] = p.a;
  }
  // 3 pixels wide, 2 high, 12 bytes per row (3 x 4), scale 1.
  return Image::fromBGRA(pixels.data(), 3, 2, 12, 1.0, orientation);
}

// Same pixels on screen: the displayed (normalised) bitmaps match.
void expectSamePicture(const Image& actual, const Image& expected) {
  // Normalising applies the orientation tag, so a turned copy and a tagged original compare equal
  // when they display alike.
  const Image a = actual.normalized();
  const Image e = expected.normalized();
  // ASSERT, so a size mismatch stops the test before the pixel loop.
  ASSERT_EQ(a.pixelWidth(), e.pixelWidth());
  ASSERT_EQ(a.pixelHeight(), e.pixelHeight());
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) EXPECT_EQ(a.pixelAt(x, y), e.pixelAt(x, y)) << x << "," << y;
  }
}

TEST(EditImageUpright, EveryOrientationComesOutShowingThePictureAsItWasShown) {
  struct Case {
    ImageOrientation orientation;
    bool turned;  // a new, up image; otherwise the photo as supplied
  };
  // Only down and right are turned into a new image; the other six come back as the very same
  // image.
  const Case cases[] = {
      {ImageOrientation::up, false},           {ImageOrientation::down, true},
      {ImageOrientation::right, true},         {ImageOrientation::left, false},
      {ImageOrientation::upMirrored, false},   {ImageOrientation::downMirrored, false},
      {ImageOrientation::leftMirrored, false}, {ImageOrientation::rightMirrored, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    const Image photo = marked(c.orientation);
    const Image upright = uprightImage(photo);
    // uprightTurn must agree with whether uprightImage made a new image.
    EXPECT_EQ(uprightTurn(c.orientation).has_value(), c.turned);
    if (c.turned) {
      EXPECT_EQ(upright.orientation(), ImageOrientation::up);
    } else {
      EXPECT_TRUE(upright.isSameImage(photo));
    }
    expectSamePicture(upright, photo);
  }
}

TEST(EditImageUpright, APhotoWithoutPixelsIsKeptAsItIs) {
  // A default image has no pixels; tagging it right must not make uprightImage turn anything.
  const Image empty;
  EXPECT_TRUE(uprightImage(empty.withScale(1, ImageOrientation::right)).empty());
}

}  // namespace
}  // namespace vorla
