/*
 * Tests compressedJPEGData, which encodes at quality 0.9 and, while the bytes are over the
 * accepted size, redraws the image smaller and encodes again, giving empty bytes when nothing
 * fits. ScriptedTools stands in for the encoder and the redraw, so the tables can script byte
 * counts and record the qualities and sizes asked for. The last two tests use the standard tools
 * on real pixels.
 */
#include "service/jpeg_compression.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

constexpr int64_t kLimitKilobytes = 1024;
constexpr double kTolerance = 0.2;
constexpr size_t kByteLimit = 1024 * 1024;

// Scripted tools: the encoder answers with the byte counts given, in order, and records what it
// saw; the redraw records the sizes it was asked for.
struct ScriptedTools {
  // Gives the byte count for each encode in order; once the list is used up, the last count
  // repeats.
  std::vector<size_t> encodedSizes;
  bool redrawFails = false;
  // Holds one entry per encode, so its size is the number of passes.
  std::vector<double> qualities{};
  std::vector<platform::Size> redrawSizes{};

  JPEGCompressionTools tools() {
    return {
        [this](const platform::Image&, double quality) {
          qualities.push_back(quality);
          const size_t pass = qualities.size() - 1;
          const size_t n = pass < encodedSizes.size() ? encodedSizes[pass] : encodedSizes.back();
          return std::vector<uint8_t>(n, 0xAB);
        },
        [this](const platform::Image& image, platform::Size points) -> std::optional<platform::Image> {
          redrawSizes.push_back(points);
          if (redrawFails) return std::nullopt;
          // Returns a blank image of the asked point size at the source's scale, with at least one
          // pixel per side.
          return platform::Image::filled(std::max(1, static_cast<int>(points.width * image.scale())),
                                         std::max(1, static_cast<int>(points.height * image.scale())), {},
                                         image.scale());
        },
    };
  }
};

TEST(JPEGCompressionTest, SizingLoopFollowsTheThresholds) {
  const platform::Image image = platform::Image::filled(200, 160, {1, 2, 3, 255});
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t expectedBytes;
    std::vector<double> expectedScales;  // the cumulative scale of each redraw
  };
  // With a limit of 1,048,576 bytes and a tolerance of 0.2, 1,258,290 bytes is accepted and
  // 1,258,291 is rejected. Once over the limit, the scale drops 0.05; from six times the limit it
  // drops 0.10, and from ten times 0.15. The drops add up, so 0.90 is followed by 0.85.
  const std::vector<Case> cases = {
      {"one byte under the accepted size", {1'258'290}, 1'258'290, {}},
      {"at the accepted size", {1'258'291, 1000}, 1000, {0.95}},
      {"just over the limit steps 0.05", {1'258'291, 1'258'291, 1000}, 1000, {0.95, 0.90}},
      {"six times the limit steps 0.10", {6 * kByteLimit, 1000}, 1000, {0.90}},
      {"ten times the limit steps 0.15", {10 * kByteLimit, 1000}, 1000, {0.85}},
      {"steps add up", {6 * kByteLimit, 2 * kByteLimit, 1000}, 1000, {0.90, 0.85}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTools scripted{c.sizes};
    const auto bytes = compressedJPEGData(image, kLimitKilobytes, kTolerance, scripted.tools());
    EXPECT_EQ(bytes.size(), c.expectedBytes);
    // Quality stays at 0.9, and only the size changes between passes.
    for (double q : scripted.qualities) EXPECT_EQ(q, 0.9);
    ASSERT_EQ(scripted.redrawSizes.size(), c.expectedScales.size());
    // Each redraw shrinks the previous pass's image by the scale of that moment.
    double width = 200, height = 160;
    // For scales 0.95 then 0.90, 200×160 becomes 190×152 and then 171×136, since 152 × 0.90 =
    // 136.8 is cut to 136.
    for (size_t i = 0; i < c.expectedScales.size(); ++i) {
      width = static_cast<double>(std::max(1, static_cast<int>(width * c.expectedScales[i])));
      height = static_cast<double>(std::max(1, static_cast<int>(height * c.expectedScales[i])));
      EXPECT_NEAR(scripted.redrawSizes[i].width, width, 1.0);
      EXPECT_NEAR(scripted.redrawSizes[i].height, height, 1.0);
      width = scripted.redrawSizes[i].width;
      height = scripted.redrawSizes[i].height;
    }
  }
}

TEST(JPEGCompressionTest, LoopAlwaysEndsWithEmptyBytesWhenNothingFits) {
  struct Case {
    const char* name;
    platform::Image image;
    std::vector<size_t> sizes;
    bool redrawFails;
    int64_t limit;
    double tolerance;
  };
  // There is one row for each way the loop ends empty: the scale or the image size runs out, the
  // passes run out because zero bytes never count as a fit, the redraw fails, the limit is zero,
  // or a tolerance of -1 makes the accepted size 1 KB × 0.
  const std::vector<Case> cases = {
      {"encoder never small enough: the scale runs out",
       platform::Image::filled(400, 300, {}),
       {2 * kByteLimit},
       false,
       kLimitKilobytes,
       kTolerance},
      {"encoder always rejects: the passes run out",
       platform::Image::filled(100, 100, {}),
       {0},
       false,
       kLimitKilobytes,
       kTolerance},
      {"redraw fails",
       platform::Image::filled(100, 100, {}),
       {2 * kByteLimit},
       true,
       kLimitKilobytes,
       kTolerance},
      {"tiny image: the size runs out",
       platform::Image::filled(2, 2, {}),
       {2 * kByteLimit},
       false,
       kLimitKilobytes,
       kTolerance},
      {"no limit at all", platform::Image::filled(10, 10, {}), {10}, false, 0, kTolerance},
      {"tolerance that leaves no room", platform::Image::filled(10, 10, {}), {10}, false, 1, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTools scripted{c.sizes, c.redrawFails};
    EXPECT_TRUE(compressedJPEGData(c.image, c.limit, c.tolerance, scripted.tools()).empty());
    // Whatever ends the loop, the number of encodes never exceeds kJPEGCompressionMaxPasses.
    EXPECT_LE(scripted.qualities.size(), static_cast<size_t>(kJPEGCompressionMaxPasses));
  }
}

TEST(JPEGCompressionTest, PassesRunOutAfterTheirCountOfEncodingsWithARedrawBetweenEachTwo) {
  ScriptedTools scripted{{0}};
  EXPECT_TRUE(compressedJPEGData(platform::Image::filled(100, 100, {}), kLimitKilobytes, kTolerance,
                                 scripted.tools())
                  .empty());
  // Every pass encodes once and a redraw sits between each two, so there is one redraw fewer than
  // there are passes.
  EXPECT_EQ(scripted.qualities.size(), static_cast<size_t>(kJPEGCompressionMaxPasses));
  EXPECT_EQ(scripted.redrawSizes.size(), static_cast<size_t>(kJPEGCompressionMaxPasses - 1));
}

TEST(JPEGCompressionTest, RealEncoderShrinksALargeNoisyImageBelowTheLimit) {
  // Noise compresses badly, so this image's first JPEG is well over a 64 kB limit.
  std::vector<uint8_t> pixels(800 * 600 * 4);
  // A fixed-seed linear congruential generator gives the same noise on each run, and every fourth
  // byte is alpha and stays opaque.
  uint32_t state = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(state >> 24);
  }
  const auto image = platform::Image::fromBGRA(pixels.data(), 800, 600, 800 * 4);
  // 64 * 1024 * 12 / 10 = 78,643 bytes, the accepted size for 64 KB, and the plain encode must
  // start above it so the loop has to shrink the image.
  ASSERT_GT(image.jpegData(0.9).size(), 64u * 1024 * 12 / 10);
  const auto bytes = compressedJPEGData(image, 64, kTolerance);
  ASSERT_FALSE(bytes.empty());
  EXPECT_LT(bytes.size(), 64u * 1024 * 12 / 10);
  const auto decoded = platform::Image::decode(bytes);
  ASSERT_TRUE(decoded);
  // The result is narrower than the source and keeps its 4:3 shape within 0.02.
  EXPECT_LT(decoded->pixelWidth(), 800);
  EXPECT_NEAR(static_cast<double>(decoded->pixelWidth()) / decoded->pixelHeight(), 800.0 / 600.0, 0.02);
}

TEST(JPEGCompressionTest, RedrawIsUprightAndOpaque) {
  // A half-transparent white pixel becomes mid grey over black; the orientation is applied.
  const uint8_t pixels[] = {255, 255, 255, 128, 0, 0, 255, 255};  // 2x1: translucent white, red
  // The bytes are BGRA, so the second pixel is red, and the 2×1 image with right orientation
  // redraws as a 1×2 image.
  const auto image = platform::Image::fromBGRA(pixels, 2, 1, 8, 1.0, platform::ImageOrientation::right);
  const auto redrawn = JPEGCompressionTools::standard().redraw(image, image.size());
  ASSERT_TRUE(redrawn);
  EXPECT_EQ(redrawn->orientation(), platform::ImageOrientation::up);
  EXPECT_EQ(redrawn->pixelWidth(), 1);
  EXPECT_EQ(redrawn->pixelHeight(), 2);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(redrawn->pixelAt(0, y).a, 255);
  const auto grey = redrawn->pixelAt(0, 0);
  const auto red = redrawn->pixelAt(0, 1);
  // After rotation, the first source pixel is on top and the red one is below it.
  EXPECT_NEAR(grey.r, 128, 1);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.b, 0);
}

}  // namespace
}  // namespace vorla
