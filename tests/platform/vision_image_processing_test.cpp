/*
 * Tests for the vision image operations: perspective correction of a four-corner quad, a
 * smoothstep threshold on luma, rotation with mirroring, cropping and rescaling. Inputs are built
 * as OpenCV matrices and turned into Images with imageFromMat. Results are read back through
 * matView or pixelAt. Each operation returns an optional that is empty for refused input. Helpers
 * make random-noise pictures (so any misplaced pixel shows), compare pixels exactly, give a
 * rectangle's four corners, and build and read a small 3 x 2 grey fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>

#include "platform/image/image_cv.h"
#include "platform/vision/image_processing.h"

namespace vorla::platform {
namespace {

// Every pixel a different colour, so that any misplaced pixel shows.
Image noiseImage(int width, int height, uint32_t seed) {
  // Four 8-bit channels with alpha 255. The seed makes the noise the same on every run.
  cv::Mat mat(height, width, CV_8UC4);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      mat.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                          static_cast<uint8_t>(rng()), 255);
    }
  }
  return imageFromMat(mat);
}

// Sizes are checked first, because cv::norm needs two matrices of the same size. A NORM_INF of 0
// means no channel differs anywhere, alpha included.
bool samePixels(const Image& a, const Image& b) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
  return cv::norm(matView(a), matView(b), cv::NORM_INF) == 0;
}

// Corners in order top-left, top-right, bottom-right, bottom-left, covering the whole w x h
// picture.
std::array<Point, 4> cornersOf(double w, double h) {
  return {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
}

TEST(VisionPerspective, CornersOnThePictureGiveItBackExactly) {
  const Image image = noiseImage(37, 23, 1);
  const auto corrected = perspectiveCorrected(image, cornersOf(37, 23));
  // The identity quad must give the very same pixels, with no resampling blur.
  ASSERT_TRUE(corrected.has_value());
  EXPECT_TRUE(samePixels(*corrected, image));

  // Through every orientation: the upright picture comes back.
  for (int raw = 0; raw < 8; ++raw) {
    SCOPED_TRACE(raw);
    const Image oriented = image.withScale(1, static_cast<ImageOrientation>(raw));
    const Size size = oriented.size();
    const auto result = perspectiveCorrected(oriented, cornersOf(size.width, size.height));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(samePixels(*result, oriented.normalized()));
  }
}

TEST(VisionPerspective, UndoesAKnownHomography) {
  // A smooth page, so that resampling twice stays close.
  const int w = 300, h = 200;
  cv::Mat page(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      page.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(128 + 100 * std::sin(x / 13.0)),
                                           static_cast<uint8_t>(128 + 100 * std::cos(y / 9.0)),
                                           static_cast<uint8_t>((x + y) * 255 / (w + h)), 255);
    }
  }
  // Where the page's corners land in the photo, in the same order as cornersOf.
  const std::array<Point, 4> quad{{{60, 40}, {370, 70}, {350, 300}, {40, 260}}};
  const cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  cv::Point2f to[4];
  for (size_t i = 0; i < 4; ++i) to[i] = {static_cast<float>(quad[i].x), static_cast<float>(quad[i].y)};
  // Same pixel-edge convention as the code under test.
  const cv::Matx33d edges = cv::getPerspectiveTransform(from, to);
  const cv::Matx33d centred =
      cv::Matx33d(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1) * edges * cv::Matx33d(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
  cv::Mat photo(360, 420, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  // BORDER_TRANSPARENT leaves the photo's black wherever the page does not reach.
  cv::warpPerspective(page, photo, centred, photo.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

  const auto corrected = perspectiveCorrected(imageFromMat(photo), quad);
  ASSERT_TRUE(corrected.has_value());
  // Width: the longer of top (311.4) and bottom (310.6); height: the longer of left (220.9) and right
  // (230.9).
  EXPECT_EQ(corrected->pixelWidth(), 313);
  EXPECT_EQ(corrected->pixelHeight(), 231);
  cv::Mat back;
  // The result is shrunk back to the page's size with area averaging. A 4-pixel margin is skipped,
  // since edge pixels mix with the black around the quad. L1 divided by (pixels x 4 channels) is
  // the mean difference per channel, which must stay under 3 levels.
  cv::resize(matView(*corrected), back, page.size(), 0, 0, cv::INTER_AREA);
  const cv::Rect inner(4, 4, w - 8, h - 8);
  EXPECT_LT(cv::norm(back(inner), page(inner), cv::NORM_L1) / (inner.area() * 4.0), 3.0);
}

TEST(VisionPerspective, RefusesEmptyImagesAndDegenerateQuads) {
  EXPECT_FALSE(perspectiveCorrected(Image(), cornersOf(10, 10)).has_value());
  const Image image = noiseImage(10, 10, 2);
  // All four corners are one point, then a NaN coordinate, then a 1e12-wide side; each is refused.
  EXPECT_FALSE(perspectiveCorrected(image, {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}).has_value());
  EXPECT_FALSE(perspectiveCorrected(image, {{{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}}).has_value());
  EXPECT_FALSE(perspectiveCorrected(image, {{{0, 0}, {1e12, 0}, {1e12, 10}, {0, 10}}}).has_value());
}

TEST(VisionSmoothstepThreshold, MapsLumaThroughTheRamp) {
  struct Case {
    BGRA colour;
    double luma;
  };
  // Luma uses the Rec. 709 weights, 0.2126 R + 0.7152 G + 0.0722 B, on BGRA-ordered pixels: {0,
  // 255, 0} is pure green, giving 0.7152. Input alpha is ignored, and output alpha is always 255.
  const Case cases[] = {
      {{51, 51, 51, 255}, 0.2},
      {{64, 64, 64, 255}, 64 / 255.0},
      {{128, 128, 128, 255}, 128 / 255.0},
      {{191, 191, 191, 255}, 191 / 255.0},
      {{204, 204, 204, 255}, 0.8},
      {{0, 255, 0, 10}, 0.7152},
      {{0, 0, 255, 255}, 0.2126},
      {{255, 0, 0, 255}, 0.0722},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.luma);
    const auto result = smoothstepThreshold(Image::filled(3, 2, c.colour), 0.25, 0.75);
    ASSERT_TRUE(result.has_value());
    // Smoothstep over 0.25 to 0.75. Luma 0.5 gives u = 0.5 and 255 x 0.25 x 2 = 127.5, and luma
    // 0.2 clamps to u = 0, which is 0.
    const double u = std::clamp((c.luma - 0.25) / 0.5, 0.0, 1.0);
    const double expected = 255 * u * u * (3 - 2 * u);
    const BGRA p = result->pixelAt(2, 1);
    EXPECT_NEAR(p.r, expected, 1.0);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_EQ(p.a, 255);
  }
  // The edges themselves: 0.2 black, 0.8 white, the middle mid grey.
  EXPECT_EQ(smoothstepThreshold(Image::filled(1, 1, {51, 51, 51, 255}), 0.25, 0.75)->pixelAt(0, 0).r, 0);
  EXPECT_EQ(smoothstepThreshold(Image::filled(1, 1, {204, 204, 204, 255}), 0.25, 0.75)->pixelAt(0, 0).r, 255);
  EXPECT_FALSE(smoothstepThreshold(Image(), 0.25, 0.75).has_value());
}

// Every grey level and a spread of colours, through several ramps, laid out as one row (eight pixels at a
// time) and as one column (a pixel at a time): within 1 grey level of the exact smoothstep of the exact luma,
// and the same either way.
TEST(VisionSmoothstepThreshold, StaysWithinOneGreyLevelOfTheExactRampForEveryInput) {
  std::vector<BGRA> colours;
  // Every grey level; the loop below adds single-channel ramps and mixed colours with varied
  // alpha.
  for (int v = 0; v < 256; ++v) colours.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 255});
  for (int v = 0; v < 256; v += 15) {
    colours.push_back({uint8_t(v), 0, 0, 255});
    colours.push_back({0, uint8_t(v), 0, 255});
    colours.push_back({0, 0, uint8_t(v), 0});
    colours.push_back({uint8_t(255 - v), 255, uint8_t(v), 128});
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    colours.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  }
  const int count = static_cast<int>(colours.size());
  // The same pixels read two ways: one row of count pixels with bytesPerRow count x 4, and one
  // column with 4 bytes per row.
  const Image row = Image::fromBGRA(reinterpret_cast<const uint8_t*>(colours.data()), count, 1,
                                    static_cast<size_t>(count) * 4);
  const Image column = Image::fromBGRA(reinterpret_cast<const uint8_t*>(colours.data()), 1, count, 4);

  // The ramps include edges outside 0 to 1, a zero-based ramp, and ramps far narrower than one
  // grey level's luma step.
  const std::pair<double, double> ramps[] = {{0.25, 0.75}, {0, 1},      {0.1, 0.3},  {0.5, 1.5},
                                             {0.9, 1},     {-0.2, 0.6}, {0.45, 0.5}, {0.3, 0.3001}};
  for (const auto& [low, high] : ramps) {
    SCOPED_TRACE(::testing::Message() << "ramp " << low << " to " << high);
    const auto inRow = smoothstepThreshold(row, low, high);
    const auto inColumn = smoothstepThreshold(column, low, high);
    ASSERT_TRUE(inRow.has_value() && inColumn.has_value());
    for (int i = 0; i < count; ++i) {
      const BGRA c = colours[static_cast<size_t>(i)];
      const double luma = (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
      const double u = std::clamp((luma - low) / (high - low), 0.0, 1.0);
      const double exact = 255 * u * u * (3 - 2 * u);
      const BGRA p = inRow->pixelAt(i, 0);
      // Ramps wider than 0.01 must be within one level of the exact value. Narrower ones, such as
      // 0.3 to 0.3001, act as a hard threshold; luma within 0.002 of the edge is not checked.
      if (high - low > 0.01) {
        ASSERT_LE(std::abs(p.r - exact), 1.0) << "colour " << int(c.b) << " " << int(c.g) << " " << int(c.r);
      } else if (std::abs(luma - low) > 0.002) {
        // Narrower than the luma's own steps: a hard threshold.
        ASSERT_EQ(p.r, luma < low ? 0 : 255);
      }
      ASSERT_TRUE(p.g == p.r && p.b == p.r && p.a == 255);
      // The column's result must match the row's pixel for pixel.
      ASSERT_EQ(inColumn->pixelAt(0, i), p) << i;
    }
  }
}

TEST(VisionSmoothstepThreshold, ReadsPaddedRowsAndTurnsTheResultUpright) {
  // 13 pixels a row, so that every row has a vector part and a tail, and rows 64 bytes apart.
  constexpr int kWidth = 13, kHeight = 5;
  // Built by hand: each 64-byte row holds 13 x 4 = 52 bytes of pixels and 12 padding bytes of
  // 0xEE. Those padding bytes must not reach the result.
  auto storage = std::make_shared<PixelStorage>();
  storage->width = kWidth;
  storage->height = kHeight;
  storage->bytesPerRow = 64;
  storage->bytes.assign(storage->bytesPerRow * kHeight, 0xEE);
  std::mt19937 rng(3);
  for (int y = 0; y < kHeight; ++y) {
    for (size_t i = 0; i < kWidth * 4; ++i) {
      storage->bytes[y * storage->bytesPerRow + i] = static_cast<uint8_t>(rng());
    }
  }
  const Image padded = Image::fromStorage(storage);
  const auto grey = smoothstepThreshold(padded, 0.25, 0.75);
  ASSERT_TRUE(grey.has_value());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const BGRA single =
          smoothstepThreshold(Image::filled(1, 1, padded.pixelAt(x, y)), 0.25, 0.75)->pixelAt(0, 0);
      // Each pixel must match what the threshold gives for that colour alone in a 1 x 1 image.
      EXPECT_EQ(grey->pixelAt(x, y), single) << x << ", " << y;
    }
  }

  // Tagged as turned right at scale 2. The result comes out upright at scale 1, kHeight = 5 pixels
  // wide, and matches thresholding the normalized picture.
  const Image turned = padded.withScale(2, ImageOrientation::right);
  const auto upright = smoothstepThreshold(turned, 0.25, 0.75);
  ASSERT_TRUE(upright.has_value());
  EXPECT_EQ(upright->orientation(), ImageOrientation::up);
  EXPECT_EQ(upright->scale(), 1);
  EXPECT_TRUE(samePixels(*upright, *smoothstepThreshold(turned.normalized(), 0.25, 0.75)));
  EXPECT_EQ(upright->pixelWidth(), kHeight);
}

// The 3 x 2 fixture:  a b c
//                     d e f
Image fixture() {
  // Grey values 10 to 60, row-major, so a at (0, 0) is 10 and f at (2, 1) is 60.
  const uint8_t v[6] = {10, 20, 30, 40, 50, 60};
  cv::Mat mat(2, 3, CV_8UC4);
  for (int i = 0; i < 6; ++i) mat.at<cv::Vec4b>(i / 3, i % 3) = cv::Vec4b(v[i], v[i], v[i], 255);
  return imageFromMat(mat);
}

// Reads only the blue channel, which equals every other colour channel in the grey fixture.
std::vector<std::vector<int>> values(const Image& image) {
  std::vector<std::vector<int>> rows(static_cast<size_t>(image.pixelHeight()));
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x)
      rows[static_cast<size_t>(y)].push_back(image.pixelAt(x, y).b);
  }
  return rows;
}

TEST(VisionPerspective, RefusesOutputsTooLargeInASideOrInArea) {
  const Image image = noiseImage(8, 6, 3);
  struct Case {
    const char* name;
    double width, height;
  };
  // 2^32 + 10 narrowed to int would be a 10 pixel side.
  const Case cases[] = {
      {"side of 2^31", 2147483648.0, 10},
      {"side of 2^32 + 10", 4294967306.0, 10},
      {"32768 x 32768", 32768, 32768},
      {"20000 x 20000", 20000, 20000},
      {"side of 32769", 32769, 10},
  };
  // Refused when a side exceeds 32768 or the area is too large. 20000 x 20000 is 400 million
  // pixels and refused, while 32768 x 8 = 262144 pixels is accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(perspectiveCorrected(image, cornersOf(c.width, c.height)).has_value());
  }
  const auto wide = perspectiveCorrected(image, cornersOf(32768, 8));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->pixelWidth(), 32768);
}

TEST(VisionRotation, HugeAnglesStillTurnByWholeQuarters) {
  for (const double radians : {1e19, -1e19, 1e25, 1e300}) {
    SCOPED_TRACE(radians);
    // At such magnitudes the result must still be one of the quarter-turn layouts, 3 x 2 or 2 x 3,
    // still holding 6 pixels.
    const auto result = rotatedPixels(fixture(), radians, false, false);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->pixelWidth() * result->pixelHeight(), 6);
  }
}

TEST(VisionRotation, QuarterTurnsAndMirrorsAreExact) {
  using Rows = std::vector<std::vector<int>>;
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    double radians;
    bool mirrorLeftRight, mirrorTopBottom;
    Rows expected;
  };
  // A quarter turn clockwise turns the first column, d over a, into the first row {40, 10}. -pi/2
  // gives the same as 3pi/2. Mirroring left-right first gives c b a / f e d, which the quarter
  // turn makes {60, 30}, ... Both mirrors plus a half turn cancel out.
  const Case cases[] = {
      {"none", 0, false, false, {{10, 20, 30}, {40, 50, 60}}},
      {"quarter clockwise", pi / 2, false, false, {{40, 10}, {50, 20}, {60, 30}}},
      {"half", pi, false, false, {{60, 50, 40}, {30, 20, 10}}},
      {"three quarters", 3 * pi / 2, false, false, {{30, 60}, {20, 50}, {10, 40}}},
      {"quarter anticlockwise", -pi / 2, false, false, {{30, 60}, {20, 50}, {10, 40}}},
      {"full turn", 2 * pi, false, false, {{10, 20, 30}, {40, 50, 60}}},
      {"mirror left-right", 0, true, false, {{30, 20, 10}, {60, 50, 40}}},
      {"mirror top-bottom", 0, false, true, {{40, 50, 60}, {10, 20, 30}}},
      {"mirror then quarter", pi / 2, true, false, {{60, 30}, {50, 20}, {40, 10}}},
      {"both mirrors and a half turn: as stored", pi, true, true, {{10, 20, 30}, {40, 50, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = rotatedPixels(fixture(), c.radians, c.mirrorLeftRight, c.mirrorTopBottom);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(values(*result), c.expected);
    EXPECT_EQ(result->orientation(), ImageOrientation::up);
  }
}

TEST(VisionRotation, OtherAnglesGrowTheCanvasAndIgnoreTheOrientationTag) {
  // Stored 40 x 20 in red, tagged as turned right; rotation works on the stored pixels, not the
  // displayed ones.
  const Image image = Image::filled(40, 20, {0, 0, 255, 255}).withScale(2, ImageOrientation::right);
  const auto turned = rotatedPixels(image, std::numbers::pi / 4, false, false);
  ASSERT_TRUE(turned.has_value());
  // (40 + 20) / sqrt(2) = 42.4 either way.
  EXPECT_EQ(turned->pixelWidth(), 42);
  EXPECT_EQ(turned->pixelHeight(), 42);
  EXPECT_EQ(turned->scale(), 1);
  // The centre (21, 21) still lies inside the turned picture, so it keeps the red.
  EXPECT_EQ(turned->pixelAt(21, 21), (BGRA{0, 0, 255, 255}));
  EXPECT_EQ(turned->pixelAt(0, 0).a, 0);  // the canvas is transparent outside the picture
  EXPECT_FALSE(rotatedPixels(Image(), 1, false, false).has_value());
  EXPECT_FALSE(rotatedPixels(image, NAN, false, false).has_value());

  const auto upright = rotatedPixels(image, 0, false, false);
  ASSERT_TRUE(upright.has_value());
  EXPECT_EQ(upright->pixelWidth(), 40);  // the stored pixels, not the displayed ones
}

TEST(VisionCropAndRescale, CropsInsideTheBitmapAndRescalesByTruncatedSize) {
  const Image image = noiseImage(400, 300, 3);
  struct Case {
    const char* name;
    Rect rect;
    std::optional<Size> size;
  };
  const Case cases[] = {
      {"inside", Rect(100, 50, 150, 200), Size{150, 200}},
      {"fractional edges widen to whole pixels", Rect(10.5, 10.5, 20, 20), Size{21, 21}},
      {"near the edge keeps the part inside", Rect(325, 200, 150, 200), Size{75, 100}},
      {"wholly outside", Rect(500, 500, 10, 10), std::nullopt},
  };
  // "Fractional" spans 10.5 to 30.5 and widens to 10 to 31, 21 pixels. "Near the edge" ends at 475
  // and 400, cut to the 400 x 300 bitmap: 75 x 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto crop = croppedPixels(image, c.rect);
    ASSERT_EQ(crop.has_value(), c.size.has_value());
    if (!crop) continue;
    EXPECT_EQ(crop->pixelWidth(), c.size->width);
    EXPECT_EQ(crop->pixelHeight(), c.size->height);
  }
  const auto crop = croppedPixels(image, Rect(100, 50, 150, 200));
  EXPECT_EQ(crop->pixelAt(0, 0), image.pixelAt(100, 50));
  // The crop's last pixel, (149, 199), is (100 + 149, 50 + 199) in the source.
  EXPECT_EQ(crop->pixelAt(149, 199), image.pixelAt(249, 249));

  // The factor applies to the stored pixel size, truncated: 300 x 0.335 = 100.5 gives 100. The
  // orientation tag is kept, and the scale becomes 1.
  const auto half = rescaledPixels(image.withScale(3, ImageOrientation::left), 0.335);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->pixelWidth(), 134);   // 400 x 0.335 = 134.0
  EXPECT_EQ(half->pixelHeight(), 100);  // 300 x 0.335 = 100.5
  EXPECT_EQ(half->scale(), 1);
  EXPECT_EQ(half->orientation(), ImageOrientation::left);
  EXPECT_FALSE(rescaledPixels(image, 0).has_value());
  // 400 x 0.001 = 0.4 truncates to a zero-pixel side, so it is refused.
  EXPECT_FALSE(rescaledPixels(image, 0.001).has_value());
  EXPECT_FALSE(rescaledPixels(Image(), 0.5).has_value());
  // 32,000 x 24,000: each side fits, but the 3 GB bitmap is not made.
  EXPECT_FALSE(rescaledPixels(image, 80).has_value());
}

}  // namespace
}  // namespace vorla::platform
