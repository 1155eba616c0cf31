/*
 * Checks Image in several ways: how each EXIF orientation turns and mirrors the stored pixels when
 * normalized, and how JPEG and PNG carry pixels and orientation through encode and decode. It also
 * checks that decode rejects EXIF offsets outside their block, formats other than JPEG and PNG,
 * and declared sizes out of range. load must refuse anything but a regular file of bounded size,
 * and copies and camera frames must share their pixels. Helpers build small images or byte streams
 * with one field rewritten, so each rejected case differs from a decodable one in a single place.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace vorla::platform {
namespace {

// A 3 x 2 image whose six pixels are all different, so every turn and mirror is visible.
Image sixPixels() {
  // Pixel i gets blue 40i, green 255 - 40i and red 20i, so pixel 5 is (200, 55, 100) and no two
  // pixels match.
  std::vector<uint8_t> px(6 * 4);
  for (int i = 0; i < 6; ++i) {
    const auto v = static_cast<uint8_t>(40 * i);
    uint8_t* pixel = &px[static_cast<size_t>(i) * 4];
    pixel[0] = v;
    pixel[1] = static_cast<uint8_t>(255 - v);
    pixel[2] = static_cast<uint8_t>(v / 2);
    pixel[3] = 255;
  }
  // Rows of 3 pixels at 4 bytes each take 12 bytes, with no padding.
  return Image::fromBGRA(px.data(), 3, 2, 12);
}

// Stored index (x + 3y) shown at each displayed position, row by row.
struct OrientationCase {
  ImageOrientation orientation;
  // The EXIF tag value that names the same orientation.
  int exif;
  // The width after normalizing: 2 for the orientations that swap axes, otherwise 3.
  int displayedWidth;
  std::vector<int> displayed;
};

// For right (EXIF 6), the displayed image is 2 wide and its first row shows stored 3, then 0. The
// stored bottom-left pixel appears top-left, with the stored top-left pixel beside it.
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
      // Displayed index i sits at x = i mod width and y = i / width, so index 3 at width 2 is (1,
      // 1). Stored index s is read back at (s mod 3, s / 3).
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
    // Scale 2 halves the size in points. The JPEG keeps the stored pixels and carries the
    // orientation alongside them.
    const auto bytes = gradient.withScale(2, c.orientation).jpegData(0.95);
    ASSERT_FALSE(bytes.empty());
    const auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->orientation(), c.orientation);
    EXPECT_EQ(decoded->pixelWidth(), 64);
    EXPECT_EQ(decoded->pixelHeight(), 48);
    const Size points = decoded->size();
    // 64 x 48 pixels at scale 2 are 32 x 24 points, swapped to 24 x 32 when the orientation turns
    // by a quarter.
    EXPECT_EQ(points.width, swapsAxes(c.orientation) ? 24 : 32);
    EXPECT_EQ(points.height, swapsAxes(c.orientation) ? 32 : 24);
    // pixelAt reads stored pixels, so (40, 10) holds blue 40 * 4 = 160 and green 10 * 5 = 50 in
    // every orientation. The tolerance of 6 allows for JPEG loss.
    const BGRA p = decoded->pixelAt(40, 10);
    EXPECT_NEAR(p.b, 160, 6);
    EXPECT_NEAR(p.g, 50, 6);
  }
}

TEST(Image, PngRoundTripIsExactAndUpright) {
  const Image base = sixPixels().withScale(1, ImageOrientation::right);
  // The PNG comes back upright with the turned pixels, so it must match normalized() exactly.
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

namespace {

// A small JPEG with an EXIF segment (right after the start of image) whose first IFD sits at `offset`.
std::vector<uint8_t> jpegWithIFDAt(uint32_t offset, bool bigEndian) {
  std::vector<uint8_t> jpeg = Image::filled(8, 8, {10, 20, 30, 255}).jpegData(0.9);
  // The byte-order mark, then 42 and the first IFD's offset, all written in the chosen byte order.
  std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
  for (int i = 0; i < 4; ++i) {
    // Big-endian writes the most significant byte first, so offset 8 becomes 0, 0, 0, 8.
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    tiff.push_back(static_cast<uint8_t>(offset >> shift));
  }
  // One entry: orientation, SHORT, count 1, value 6; then no next IFD.
  if (bigEndian) {
    tiff.insert(tiff.end(), {0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0});
  } else {
    tiff.insert(tiff.end(), {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0});
  }
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The length counts itself and everything after the two marker bytes. The 36-byte segment built
  // here therefore stores 34.
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  // Inserted after the encoded JPEG's first two bytes, ahead of all its own segments.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

}  // namespace

TEST(Image, ExifOffsetsPastTheSegmentReadAsNoOrientation) {
  // The TIFF block is 26 bytes long; offsets near 4 GiB must not wrap around the bounds check.
  const uint32_t kOffsets[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF4u, 0x80000000u, 26, 25, 15};
  for (const bool bigEndian : {true, false}) {
    for (const uint32_t offset : kOffsets) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << (bigEndian ? " MM" : " II"));
      const auto decoded = Image::decode(jpegWithIFDAt(offset, bigEndian));
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->orientation(), ImageOrientation::up);
    }
    // The same block with its IFD in place is read.
    const auto decoded = Image::decode(jpegWithIFDAt(8, bigEndian));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->orientation(), ImageOrientation::right);
  }
}

namespace {

// A 2 x 1 BMP, 24 bits a pixel: a format the decoder knows but images never arrive in.
std::vector<uint8_t> tinyBMP() {
  std::vector<uint8_t> b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                            40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                            8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), {255, 0, 0, 0, 255, 0, 0, 0});
  return b;
}

// The PNG of a small image with its header's size rewritten.
std::vector<uint8_t> pngAnnouncing(uint32_t width, uint32_t height) {
  // Bytes 16 to 19 take the width and bytes 20 to 23 the height, most significant byte first. The
  // pixel data itself stays 4 x 4.
  std::vector<uint8_t> png = Image::filled(4, 4, {1, 2, 3, 255}).pngData();
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  return png;
}

// The JPEG of a small image with its frame header's size rewritten.
std::vector<uint8_t> jpegAnnouncing(uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = Image::filled(16, 16, {1, 2, 3, 255}).jpegData(0.9);
  // Walks segment by segment, starting after the first two bytes. The bound at + 9 < size keeps
  // the writes at at + 5 to at + 8 in range.
  for (size_t at = 2; at + 9 < jpeg.size();) {
    if (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2) {
      // Height comes before width in this header, each as two bytes with the high byte first.
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8), jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8), jpeg[at + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
    // Skips the two marker bytes plus the big-endian length, which counts its own two bytes.
    at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

}  // namespace

TEST(Image, DecodesOnlyJpegAndPngOfABoundedSize) {
  const std::vector<uint8_t> webpHeader = {'R', 'I', 'F', 'F', 45, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  const std::vector<uint8_t> tiffHeader = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool decodes;
  };
  // Each rejected size comes from an accepted stream with only its header rewritten. Zero sides
  // are refused as well as huge ones.
  const Case cases[] = {
      {"png", pngAnnouncing(4, 4), true},
      {"jpeg", jpegAnnouncing(16, 16), true},
      {"bmp", tinyBMP(), false},
      {"webp header", webpHeader, false},
      {"tiff header", tiffHeader, false},
      {"png of 20000 x 20000", pngAnnouncing(20000, 20000), false},
      {"png of 2^31 x 1", pngAnnouncing(0x80000000u, 1), false},
      {"png of 0 x 4", pngAnnouncing(0, 4), false},
      {"jpeg of 65535 x 65535", jpegAnnouncing(65535, 65535), false},
      {"jpeg of 0 x 16", jpegAnnouncing(0, 16), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image::decode(c.bytes).has_value(), c.decodes);
  }
}

// Loading reads only regular files of a bounded size: a device, a pipe with no writer or a huge
// file is refused at once, without reading it whole or waiting.
TEST(Image, LoadsOnlyRegularFilesOfABoundedSize) {
  // The process id keeps separate runs from sharing one folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vorla-image-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const auto png = write("small.png", pngAnnouncing(4, 4));
  const auto text = write("text.jpg", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // A real JPEG followed by more than the limit of zeros (sparse: no disk is used).
  const auto huge = write("huge.jpg", jpegAnnouncing(16, 16));
  // One byte over kMaximumFileBytes is enough for refusal.
  std::filesystem::resize_file(huge, Image::kMaximumFileBytes + 1);
  const auto fifo = folder / "pipe.jpg";
  // A blocking open of a FIFO waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool loads;
  };
  const Case cases[] = {
      {"png", png, true},
      {"text named .jpg", text, false},
      {"a JPEG beyond the size limit", huge, false},
      {"a pipe without a writer", fifo, false},
      {"a device without end", "/dev/zero", false},
      {"a folder", folder, false},
      {"no such file", folder / "missing.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image::load(c.path).has_value(), c.loads);
  }
  std::filesystem::remove_all(folder);
}

TEST(Image, EmptyImageEncodesToNothing) {
  const Image empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.jpegData(0.9).empty());
  EXPECT_TRUE(empty.pngData().empty());
  EXPECT_EQ(empty.size(), (Size{0, 0}));
}

TEST(Image, CopiesShareOnePixelStoreAcrossThreads) {
  // 200 x 100 pixels at scale 2 are 100 x 50 points.
  const Image image = Image::filled(200, 100, BGRA{1, 2, 3, 255}, 2);
  EXPECT_EQ(image.size(), (Size{100, 50}));
  const Image copy = image;
  EXPECT_EQ(copy.bytes(), image.bytes());
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Each thread captures its own copy by value, so four Image objects encode at once from the
    // pixels they share.
    readers.emplace_back([copy] { EXPECT_FALSE(copy.jpegData(0.5).empty()); });
  }
  for (auto& r : readers) r.join();
}

TEST(PixelBuffer, ImageFromAFrameSharesItsPixels) {
  // Four pixels of 4 bytes make 16 bytes a row, padded to 24, so three rows need 48 + 24 = 72
  // bytes.
  std::vector<uint8_t> frame(4 * 3 * 4 + 3 * 8, 7);  // rows padded to 24 bytes
  const PixelBuffer buffer = PixelBuffer::fromBGRA(frame.data(), 4, 3, 24);
  EXPECT_EQ(buffer.width(), 4);
  const Image image = Image::fromPixelBuffer(buffer, 1, ImageOrientation::right);
  EXPECT_EQ(image.bytes(), buffer.bytes());
  // Right swaps the axes, so 4 x 3 pixels show as 3 x 4 points at scale 1.
  EXPECT_EQ(image.size(), (Size{3, 4}));
}

}  // namespace
}  // namespace vorla::platform
