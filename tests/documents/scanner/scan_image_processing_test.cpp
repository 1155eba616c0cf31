/*
 * Tests the scanner's free image functions: perspective correction, the black-and-white filter,
 * rotation, zoomed crops, the PDF scale factor, PDF output and icon lookup. Test pictures are made
 * by halves(), whose red left half and blue right half show where a picture ends up after each
 * transform. Most tests are tables of cases labelled with SCOPED_TRACE. The PDF tests write the
 * data into a temporary directory for each process and render it with the pdftoppm command-line
 * tool at 72 dots per inch, so the rendered pixels can be checked in page points.
 */
#include "documents/scanner/scan_image_processing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace vorla {
namespace {

using platform::BGRA;
using platform::Image;
using platform::ImageOrientation;

// Left half red, right half blue: shows which way a picture ends up.
Image halves(int width, int height, double scale = 1, ImageOrientation orientation = ImageOrientation::up) {
  // Four bytes per pixel in BGRA order. The product is computed in int before the cast, which is
  // fine at these test sizes.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[static_cast<size_t>((y * width + x) * 4)];
      // With an odd width the middle column falls on the blue side, because x < width / 2
      // truncates.
      const bool left = x < width / 2;
      // Byte 0 is blue and byte 2 is red, so a left pixel is {0, 0, 255, 255}, matching kRed
      // below.
      p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = 255;
    }
  }
  // Rows are packed with a stride of width * 4 bytes. Scale and orientation are passed through so
  // tests can separate points from pixels and stored pixels from the displayed picture.
  return Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4, scale, orientation);
}

constexpr BGRA kRed{0, 0, 255, 255};
constexpr BGRA kBlue{255, 0, 0, 255};

// A quad covering the whole picture must reproduce it pixel for pixel. The corner roles may be
// scrambled, and an empty image gives no result.
TEST(ScanImageProcessing, CorrectedPerspectiveOfTheWholePictureIsThePicture) {
  const Image image = halves(60, 40);
  const Quadrilateral whole{{0, 0}, {60, 0}, {60, 40}, {0, 40}};
  const auto corrected = correctedPerspective(image, whole);
  ASSERT_TRUE(corrected.has_value());
  ASSERT_EQ(corrected->pixelWidth(), 60);
  ASSERT_EQ(corrected->pixelHeight(), 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) ASSERT_EQ(corrected->pixelAt(x, y), image.pixelAt(x, y)) << x << ", " << y;
  }

  // Corners dragged into the wrong roles come out the same way up.
  const Quadrilateral scrambled{whole.bottomRight, whole.topLeft, whole.bottomLeft, whole.topRight};
  // The corners are passed in a scrambled order: bottom-right as top-left and so on. Red must
  // still come out on the left and blue on the right.
  const auto again = correctedPerspective(image, scrambled);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->pixelAt(5, 5), kRed);
  EXPECT_EQ(again->pixelAt(55, 35), kBlue);
  EXPECT_FALSE(correctedPerspective(Image(), whole).has_value());
}

// The quad runs from x 50 to 100 in points. At scale 2 that is pixels 100 to 200 by 0 to 100,
// which is a 100 x 100 crop lying entirely in the blue half.
TEST(ScanImageProcessing, CorrectedPerspectiveWorksInPixelsWhateverTheScale) {
  // 200 x 100 pixels shown as 100 x 50 points; the quad covers the right half in points.
  const Image image = halves(200, 100, 2.0);
  const auto corrected = correctedPerspective(image, {{50, 0}, {100, 0}, {100, 50}, {50, 50}});
  ASSERT_TRUE(corrected.has_value());
  EXPECT_EQ(corrected->pixelWidth(), 100);
  EXPECT_EQ(corrected->pixelHeight(), 100);
  EXPECT_EQ(corrected->pixelAt(1, 1), kBlue);
  EXPECT_EQ(corrected->pixelAt(98, 98), kBlue);
}

// Orientation right makes the displayed size the stored size transposed, and the correction
// samples what is displayed, not the stored layout.
TEST(ScanImageProcessing, CorrectedPerspectiveUsesTheDisplayedPicture) {
  // Stored 40 x 60 with red on the left; shown turned clockwise, so red is on top of a 60 x 40 picture.
  const Image image = halves(40, 60, 1, ImageOrientation::right);
  ASSERT_EQ(image.size(), (Size{60, 40}));
  const auto corrected = correctedPerspective(image, {{0, 0}, {60, 0}, {60, 40}, {0, 40}});
  ASSERT_TRUE(corrected.has_value());
  EXPECT_EQ(corrected->pixelWidth(), 60);
  // Row 2 lies near the top of the 40-row result and row 37 near the bottom. That matches red on
  // top and blue beneath.
  EXPECT_EQ(corrected->pixelAt(30, 2), kRed);
  EXPECT_EQ(corrected->pixelAt(30, 37), kBlue);
}

// Five grey levels cover both clipped ends and the middle. Only the red channel is compared, with
// a tolerance of 1. The input alpha of 40 must come out fully opaque.
TEST(ScanImageProcessing, BlackAndWhiteThresholds) {
  struct Case {
    uint8_t grey;
    int expected;
  };
  // Luma 0.2 -> black, 0.25 -> black, about 0.5 -> mid grey, 0.75 -> white, 0.8 -> white.
  const Case cases[] = {{51, 0}, {64, 0}, {128, 130}, {191, 255}, {204, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.grey));
    const auto result = blackAndWhiteImage(Image::filled(2, 2, {c.grey, c.grey, c.grey, 40}));
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(result->pixelAt(1, 1).r, c.expected, 1);
    EXPECT_EQ(result->pixelAt(1, 1).a, 255);
  }
}

// The picture is stored 400 x 200 but marked orientation down. The 0-degree case expects red still
// at the top left, so rotation works on the stored pixels and ignores that mark.
TEST(ScanImageProcessing, RotatedImageTurnsClockwiseByAnyUnit) {
  const Image image = halves(400, 200, 1, ImageOrientation::down);
  struct Case {
    const char* name;
    AngleMeasurement angle;
    FlipOptions flip;
    int width, height;
    BGRA topLeft;
  };
  // A half turn combined with both flips cancels out: each flip undoes half of the turn, so the
  // output matches the stored layout.
  const Case cases[] = {
      {"0 degrees: the stored pixels", AngleMeasurement::degrees(0), {}, 400, 200, kRed},
      {"90 degrees clockwise: red on top", AngleMeasurement::degrees(90), {}, 200, 400, kRed},
      {"pi/2 radians", AngleMeasurement::radians(std::numbers::pi / 2), {}, 200, 400, kRed},
      {"-90 degrees: blue on top", AngleMeasurement::degrees(-90), {}, 200, 400, kBlue},
      {"mirrored", AngleMeasurement::degrees(0), FlipOptions::acrossVerticalAxis, 400, 200, kBlue},
      {"half turn with both flags: as stored", AngleMeasurement::radians(std::numbers::pi),
       FlipOptions::acrossVerticalAxis | FlipOptions::acrossHorizontalAxis, 400, 200, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto turned = rotatedImage(image, c.angle, c.flip);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->pixelWidth(), c.width);
    EXPECT_EQ(turned->pixelHeight(), c.height);
    EXPECT_EQ(turned->pixelAt(1, 1), c.topLeft);
    // Every rotated result is marked upright, whatever the input's orientation.
    EXPECT_EQ(turned->orientation(), ImageOrientation::up);
  }
  EXPECT_FALSE(rotatedImage(Image(), AngleMeasurement::degrees(90)).has_value());
}

// The crop size is the view size divided by the zoom: 375 / 2.5 = 150 and 500 / 2.5 = 200. Centred
// on (500, 400) it spans x 425 to 575, so it straddles the colour boundary.
TEST(ScanImageProcessing, ZoomedImageCropsAroundThePoint) {
  const Image image = halves(1000, 800);
  const auto crop = zoomedImage(image, {500, 400}, 2.5, {375, 500});
  ASSERT_TRUE(crop.has_value());
  EXPECT_EQ(crop->pixelWidth(), 150);
  EXPECT_EQ(crop->pixelHeight(), 200);
  EXPECT_EQ(crop->pixelAt(0, 0), kRed);
  EXPECT_EQ(crop->pixelAt(149, 0), kBlue);

  // Centred on (10, 10), the 150 x 200 box would span -65 to 85 by -90 to 110. Clipping to the
  // image leaves 85 x 110.
  const auto edge = zoomedImage(image, {10, 10}, 2.5, {375, 500});
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->pixelWidth(), 85);
  EXPECT_EQ(edge->pixelHeight(), 110);
  // A box that lies wholly outside the picture gives no result, and so does a zoom of 0.
  EXPECT_FALSE(zoomedImage(image, {-500, -500}, 2.5, {375, 500}).has_value());
  EXPECT_FALSE(zoomedImage(image, {10, 10}, 0, {375, 500}).has_value());
}

// The cases imply room of 515 x 762 points. The factor is the smaller of 515 / width and 762 /
// height, never above 1. For example, 2060 x 3048 gives min(0.25, 0.25) = 0.25, and 4000 x 3000
// gives min(0.129, 0.254) = 515 / 4000. A 0 x 0 size gives 1.
TEST(ScanImageProcessing, PDFScaleFactorFitsTheRoomOnThePage) {
  struct Case {
    Size size;
    double factor;
  };
  const Case cases[] = {
      {{514, 761}, 1},    {{515, 100}, 1},      {{1030, 500}, 0.5}, {{100, 762}, 1},
      {{100, 1524}, 0.5}, {{2060, 3048}, 0.25}, {{0, 0}, 1},        {{4000, 3000}, 515.0 / 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
    EXPECT_DOUBLE_EQ(pdfScaleFactor(c.size), c.factor);
  }
}

// Gives each test a scratch directory that is created in SetUp and removed with everything in it
// by TearDown.
class ScanPDFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time from sharing
    // files.
    directory_ = std::filesystem::temp_directory_path() / ("vorla_pdf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The page rendered at 72 dots per inch: one pixel per point.
  std::optional<Image> render(const std::vector<uint8_t>& pdf) {
    // pdftoppm with -singlefile writes page.png with no page-number suffix, which is the name
    // loaded below.
    const auto file = directory_ / "page.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const std::string command = "pdftoppm -r 72 -png -singlefile '" + file.string() + "' '" +
                                (directory_ / "page").string() + "' 2>/dev/null";
    // A non-zero exit, such as when the tool is not installed or the PDF is rejected, gives no
    // image, so the test's ASSERT fails rather than reading a stale file.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return Image::load(directory_ / "page.png");
  }

  std::filesystem::path directory_;
};

// Compares only red, green and blue, each within 40, which allows for JPEG and rendering error.
// Alpha is ignored.
bool near(BGRA a, BGRA b, int tolerance = 40) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The expected page is 595 x 842 points, with the 200 x 100 image drawn at its natural size from
// (40, 40) to (240, 140). The samples fall inside each half, in the margin, and just past the
// image's far corner.
TEST_F(ScanPDFTest, OnePageWithTheImageAtFortyFortyAsAJPEG) {
  const auto pdf = pdfData(halves(200, 100));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
  // The /DCTDecode filter in the PDF text shows that the image is embedded as JPEG.
  EXPECT_NE(std::string(pdf.begin(), pdf.end()).find("/DCTDecode"), std::string::npos);

  const auto page = render(pdf);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->pixelWidth(), 595);
  EXPECT_EQ(page->pixelHeight(), 842);
  EXPECT_TRUE(near(page->pixelAt(45, 45), kRed));
  EXPECT_TRUE(near(page->pixelAt(235, 135), kBlue));
  EXPECT_TRUE(near(page->pixelAt(30, 30), {255, 255, 255, 255}));    // margin
  EXPECT_TRUE(near(page->pixelAt(250, 150), {255, 255, 255, 255}));  // past the image: not enlarged
}

// Each case samples 3 points inside and outside the drawn image's bottom-right corner to find its
// drawn size, and checks that the top-left corner still sits at the margin.
TEST_F(ScanPDFTest, LargeAndHighScaleImagesAreReducedToFitThePage) {
  struct Case {
    const char* name;
    Image image;
    double drawnWidth, drawnHeight;
  };
  // The scale-2 case expects pixels, not points, to decide the size: 1000 pixels times 515 / 1000
  // gives 515 points, although 500 points would have fit unreduced.
  const Case cases[] = {
      {"1030 x 500 is drawn 515 x 250", halves(1030, 500), 515, 250},
      // 500 x 500 points at scale 2 are 1000 x 1000 pixels; they fit at 515 x 515.
      {"scale 2 fits the page", halves(1000, 1000, 2.0), 515, 515},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = render(pdfData(c.image));
    ASSERT_TRUE(page.has_value());
    const int right = 40 + static_cast<int>(c.drawnWidth), bottom = 40 + static_cast<int>(c.drawnHeight);
    EXPECT_TRUE(near(page->pixelAt(right - 3, bottom - 3), kBlue));
    EXPECT_TRUE(near(page->pixelAt(right + 3, bottom - 3), {255, 255, 255, 255}));
    EXPECT_TRUE(near(page->pixelAt(right - 3, bottom + 3), {255, 255, 255, 255}));
    EXPECT_TRUE(near(page->pixelAt(43, 43), kRed));
  }
  // An empty image still gives a page.
  EXPECT_FALSE(pdfData(Image()).empty());
}

// Where the symbol exists, the lookup gives the system image, judged by its width and centre
// pixel. A bundle image registered under the fallback name does not rescue an unknown symbol.
TEST(ScanImageProcessing, IconLookupUsesTheSystemSymbol) {
  const auto bolt = systemOrBundleImage("bolt.fill", "flash", &platform::Bundle::library());
  const auto system = platform::systemImage("bolt.fill");
  ASSERT_TRUE(bolt.has_value());
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(bolt->pixelWidth(), system->pixelWidth());
  EXPECT_EQ(bolt->pixelAt(bolt->pixelWidth() / 2, bolt->pixelHeight() / 2),
            system->pixelAt(system->pixelWidth() / 2, system->pixelHeight() / 2));

  // The bundle's image is not used where symbols exist, so an unknown symbol gives nothing.
  platform::Bundle::library().registerImage("scanner-test-icon", Image::filled(4, 4, kRed));
  EXPECT_FALSE(
      systemOrBundleImage("no.such.symbol", "scanner-test-icon", &platform::Bundle::library()).has_value());
}

}  // namespace
}  // namespace vorla
