#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorla::platform {
namespace {

// A 3 x 2 image whose six pixels are all different, so every turn and mirror is visible.
Image sixPixels() {
  std::vector<uint8_t> px;
  for (int i = 0; i < 6; ++i) {
    const auto v = static_cast<uint8_t>(40 * i);
    px.insert(px.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 255});
  }
  return Image::fromBGRA(px.data(), 3, 2, 12);
}

// Stored index (x + 3y) shown at each displayed position, row by row.
struct OrientationCase {
  ImageOrientation orientation;
  int exif;
  int displayedWidth;
  std::vector<int> displayed;
};

const OrientationCase kOrientations[] = {
    {ImageOrientation::up, 1, 3, {0, 1, 2, 3, 4, 5}},
    {ImageOrientation::upMirrored, 2, 3, {2, 1, 0, 5, 4, 3}},
    {ImageOrientation::down, 3, 3, {5, 4, 3, 2, 1, 0}},
    {ImageOrientation::downMirrored, 4, 3, {3, 4, 5, 0, 1, 2}},
    {ImageOrientation::leftMirrored, 5, 2, {0, 3, 1, 4, 2, 5}},
    {ImageOrientation::right, 6, 2, {3, 0, 4, 1, 5, 2}},
    {ImageOrientation::rightMirrored, 7, 2, {5, 2, 4, 1, 3, 0}},
    {ImageOrientation::left, 8, 2, {2, 5, 1, 4, 0, 3}},
};

TEST(Image, NormalizingTurnsAndMirrorsEachOrientationForDisplay) {
  const Image base = sixPixels();
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.exif);
    EXPECT_EQ(exifFromOrientation(c.orientation), c.exif);
    EXPECT_EQ(orientationFromExif(c.exif), c.orientation);
    const Image shown = base.withScale(1, c.orientation).normalized();
    ASSERT_EQ(shown.pixelWidth(), c.displayedWidth);
    EXPECT_EQ(shown.orientation(), ImageOrientation::up);
    for (size_t i = 0; i < c.displayed.size(); ++i) {
      const int x = static_cast<int>(i) % c.displayedWidth, y = static_cast<int>(i) / c.displayedWidth;
      const int stored = c.displayed[i];
      EXPECT_EQ(shown.pixelAt(x, y), base.pixelAt(stored % 3, stored / 3)) << "at " << x << "," << y;
    }
  }
}

TEST(Image, JpegKeepsStoredPixelsAndCarriesEveryOrientationThroughExif) {
  const Image gradient = [] {
    std::vector<uint8_t> px(64 * 48 * 4);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        uint8_t* p = &px[(y * 64 + x) * 4];
        p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 5), p[2] = 128, p[3] = 255;
      }
    }
    return Image::fromBGRA(px.data(), 64, 48, 64 * 4);
  }();
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.exif);
    const auto bytes = gradient.withScale(2, c.orientation).jpegData(0.95);
    ASSERT_FALSE(bytes.empty());
    const auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->orientation(), c.orientation);
    EXPECT_EQ(decoded->pixelWidth(), 64);
    EXPECT_EQ(decoded->pixelHeight(), 48);
    const Size points = decoded->size();
    EXPECT_EQ(points.width, swapsAxes(c.orientation) ? 24 : 32);
    EXPECT_EQ(points.height, swapsAxes(c.orientation) ? 32 : 24);
    const BGRA p = decoded->pixelAt(40, 10);
    EXPECT_NEAR(p.b, 160, 6);
    EXPECT_NEAR(p.g, 50, 6);
  }
}

TEST(Image, PngRoundTripIsExactAndUpright) {
  const Image base = sixPixels().withScale(1, ImageOrientation::right);
  const auto decoded = Image::decode(base.pngData());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->orientation(), ImageOrientation::up);
  const Image expected = base.normalized();
  ASSERT_EQ(decoded->pixelWidth(), expected.pixelWidth());
  for (int y = 0; y < expected.pixelHeight(); ++y) {
    for (int x = 0; x < expected.pixelWidth(); ++x) EXPECT_EQ(decoded->pixelAt(x, y), expected.pixelAt(x, y));
  }
}

TEST(Image, UndecodableBytesGiveNoImage) {
  const std::vector<std::vector<uint8_t>> cases = {{}, {0xFF, 0xD8, 0xFF}, {'h', 'e', 'l', 'l', 'o'}};
  for (const auto& bytes : cases) EXPECT_FALSE(Image::decode(bytes).has_value());
}

TEST(Image, EmptyImageEncodesToNothing) {
  const Image empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.jpegData(0.9).empty());
  EXPECT_TRUE(empty.pngData().empty());
  EXPECT_EQ(empty.size(), (Size{0, 0}));
}

TEST(Image, CopiesShareOnePixelStoreAcrossThreads) {
  const Image image = Image::filled(200, 100, BGRA{1, 2, 3, 255}, 2);
  EXPECT_EQ(image.size(), (Size{100, 50}));
  const Image copy = image;
  EXPECT_EQ(copy.bytes(), image.bytes());
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([copy] { EXPECT_FALSE(copy.jpegData(0.5).empty()); });
  }
  for (auto& r : readers) r.join();
}

TEST(PixelBuffer, ImageFromAFrameSharesItsPixels) {
  std::vector<uint8_t> frame(4 * 3 * 4 + 3 * 8, 7);  // rows padded to 24 bytes
  const PixelBuffer buffer = PixelBuffer::fromBGRA(frame.data(), 4, 3, 24);
  EXPECT_EQ(buffer.width(), 4);
  const Image image = Image::fromPixelBuffer(buffer, 1, ImageOrientation::right);
  EXPECT_EQ(image.bytes(), buffer.bytes());
  EXPECT_EQ(image.size(), (Size{3, 4}));
}

}  // namespace
}  // namespace vorla::platform
