/*
 * Tests EditScan, which holds a photo and a page outline (a Quadrilateral) while the outline is
 * edited. The tests cover how it turns a captured photo by its orientation tag, the default
 * outline it picks, how a given outline is carried into the turned image's pixels, how the outline
 * is scaled onto an overlay, and how next() flattens the page into ImageScannerResults or reports
 * a failure. Every result and failure goes to an EditScanOutput, which RecordingEditOutput
 * captures here. The fixture puts the shared capture session's edit orientation back to up after
 * each test, because one test changes it.
 */
#include "documents/scanner/edit_scan.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "tests/documents/scanner/scan_test_pictures.h"
#include "tests/support/document_photo_printing.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::BGRA;
using platform::Image;
using platform::ImageOrientation;
using platform::Size;

// Keeps every call EditScan makes in a vector, in order, so a test can check how many times each
// callback fired and with what.
class RecordingEditOutput : public EditScanOutput {
 public:
  void displayQuad(const Quadrilateral& quad) override { shown.push_back(quad); }
  void showReview(const ImageScannerResults& results) override { reviews.push_back(results); }
  void failed(ImageScannerControllerError error) override { failures.push_back(error); }

  std::vector<Quadrilateral> shown;
  std::vector<ImageScannerResults> reviews;
  std::vector<ImageScannerControllerError> failures;
};

class EditScanTest : public testing::MainLoopTest {
 protected:
  // CaptureSession::shared() outlives each test, so the orientation set by the black-and-white
  // test must be put back to up; otherwise later tests would crop under a leftover orientation.
  void TearDown() override {
    CaptureSession::shared().setEditImageOrientation(ImagePropertyOrientation::up);
    MainLoopTest::TearDown();
  }
  // Held by shared_ptr because EditScan takes its output that way; tests that need no output build
  // EditScan without it.
  std::shared_ptr<RecordingEditOutput> output = std::make_shared<RecordingEditOutput>();
};

TEST_F(EditScanTest, ACapturedPhotoIsTurnedByItsOrientationTag) {
  struct Case {
    ImageOrientation orientation;
    int width, height;  // of the shown image, in pixels
    BGRA topLeft;       // colour at the top left of the shown image
    bool turned;
  };
  // Stored 80 x 40 pixels.
  const Case cases[] = {
      {ImageOrientation::up, 80, 40, testing::kBottomRightBlue, true},     // half turn
      {ImageOrientation::down, 80, 40, testing::kTopLeftRed, true},        // half turn undone by both flips
      {ImageOrientation::right, 40, 80, testing::kBottomLeftWhite, true},  // quarter turn clockwise
      {ImageOrientation::left, 40, 80, testing::kTopLeftRed, false},
      {ImageOrientation::upMirrored, 80, 40, testing::kTopLeftRed, false},
      {ImageOrientation::rightMirrored, 40, 80, testing::kTopLeftRed, false},
  };
  // Each case builds a new photo, so only its orientation tag differs between runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // quarters(80, 40, 1, o) gives an 80 x 40 pixel picture at scale 1 with a distinct colour in
    // each quarter, tagged with o, so the top-left colour tells which way it was turned.
    const Image photo = testing::quarters(80, 40, 1, c.orientation);
    const EditScan scan(photo, std::nullopt, true);
    // A turned photo is a new image and a kept one is the very same image, so sameness tells which
    // cases were turned: up, down and right are turned, while left and the mirrored tags are kept
    // as given.
    EXPECT_EQ(scan.image().isSameImage(photo), !c.turned);
    EXPECT_EQ(scan.image().size(), (Size{static_cast<double>(c.width), static_cast<double>(c.height)}));
    // The colour is checked only for turned cases; the others are the same image as the photo.
    if (c.turned) {
      EXPECT_EQ(testing::topLeftColour(scan.image()), c.topLeft);
    }
    // Without the rotate flag the photo is kept as given.
    EXPECT_TRUE(EditScan(photo, std::nullopt, false).image().isSameImage(photo));
  }
}

TEST_F(EditScanTest, WithoutAnOutlineTheDefaultLiesFivePercentInsideEachEdge) {
  // With no outline given, the default lies 5 % of each side inside the edges: 5 % of 1000 is 50
  // and 5 % of 2000 is 100, giving (50, 100) to (950, 1900).
  const EditScan scan(Image::filled(1000, 2000, {0, 0, 0, 255}), std::nullopt, false);
  EXPECT_EQ(scan.quad(), (Quadrilateral{{50, 100}, {950, 100}, {950, 1900}, {50, 1900}}));
  const Quadrilateral given{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  // A given outline is taken as it is, even when it does not fit the picture.
  EXPECT_EQ(EditScan(Image::filled(10, 10, {}), given, false).quad(), given);
}

TEST_F(EditScanTest, TheOutlineFollowsThePhotoIntoTheTurnedImagesPixels) {
  // 400 x 200 stored pixels at scale 2, tagged down: shown as 200 x 100 points; turned, one pixel a point.
  const Image photo = testing::quarters(400, 200, 2, ImageOrientation::down);
  const Quadrilateral inPoints{{10, 10}, {190, 10}, {190, 90}, {10, 90}};
  // Each coordinate is doubled: (10, 10) in points becomes (20, 20) in pixels and (190, 90)
  // becomes (380, 180), because the turned image has two pixels for each point of the tagged
  // photo.
  const EditScan scan(photo, inPoints, true);
  EXPECT_EQ(scan.image().size(), (Size{400, 200}));
  EXPECT_EQ(scan.quad(), (Quadrilateral{{20, 20}, {380, 20}, {380, 180}, {20, 180}}));
  // The default outline too: 5 % of the picture, whatever its units.
  EXPECT_EQ(EditScan(photo, std::nullopt, true).quad(),
            (Quadrilateral{{20, 10}, {380, 10}, {380, 190}, {20, 190}}));
}

TEST_F(EditScanTest, TheOverlayShowsTheOutlineScaledToItsSize) {
  // The output is passed in so that showQuad and next() report to it.
  EditScan scan(Image::filled(1000, 2000, {}), std::nullopt, false, output);
  // The overlay is 250 x 500 over a 1000 x 2000 picture, a factor of 0.25, so the default (50,
  // 100) becomes (12.5, 25) and (950, 1900) becomes (237.5, 475).
  scan.showQuad({250, 500});
  ASSERT_EQ(output->shown.size(), 1u);
  EXPECT_EQ(output->shown[0], (Quadrilateral{{12.5, 25}, {237.5, 25}, {237.5, 475}, {12.5, 475}}));
}

TEST_F(EditScanTest, NextFlattensThePageAndMakesResults) {
  const Image photo = testing::quarters(200, 100);
  EditScan scan(photo, std::nullopt, false, output);
  // The overlay at half size, outline on the right half of the picture.
  const Quadrilateral onOverlay{{50, 0}, {100, 0}, {100, 50}, {50, 50}};
  // The overlay is 100 x 50 over the 200 x 100 picture, so every overlay coordinate is doubled:
  // (50, 0) to (100, 50) becomes (100, 0) to (200, 100), the right half.
  scan.next(onOverlay, {100, 50});
  ASSERT_EQ(output->reviews.size(), 1u);
  const ImageScannerResults& results = output->reviews[0];
  const Quadrilateral inImage{{100, 0}, {200, 0}, {200, 100}, {100, 100}};
  // next() also stores the outline converted to image pixels, so the scan's quad afterwards is the
  // confirmed one.
  EXPECT_EQ(scan.quad(), inImage);
  EXPECT_EQ(results.detectedRectangle, inImage);
  EXPECT_TRUE(results.originalScan.image.isSameImage(photo));
  EXPECT_EQ(results.croppedScan.image.size(), (Size{100, 100}));
  // The crop's top left is the picture's top-right quarter, which shows the crop came from the
  // right half.
  EXPECT_EQ(testing::topLeftColour(results.croppedScan.image), testing::kTopRightGreen);
  ASSERT_TRUE(results.enhancedScan);
  EXPECT_EQ(results.enhancedScan->image.size(), (Size{100, 100}));
  // An enhanced scan is made but is not preferred by default, and the older image fields stay
  // empty.
  EXPECT_FALSE(results.doesUserPreferEnhancedScan);
  EXPECT_FALSE(results.originalImage || results.scannedImage || results.enhancedImage);
  EXPECT_FALSE(results.doesUserPreferEnhancedImage);
  EXPECT_TRUE(output->failures.empty());
}

TEST_F(EditScanTest, TheBlackAndWhitePageIsTurnedByTheOrientationAtCaptureAndTheCroppedOneIsNot) {
  struct Case {
    ImagePropertyOrientation orientation;
    double width, height;  // of the black-and-white page, from a 100 x 50 page
    BGRA topLeft;
  };
  const BGRA white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // The page: left half white, right half black in black and white (white and blue quarters).
  const Case cases[] = {
      {ImagePropertyOrientation::up, 100, 50, white},
      {ImagePropertyOrientation::down, 100, 50, black},   // half turn
      {ImagePropertyOrientation::right, 50, 100, black},  // quarter turn counter-clockwise
      {ImagePropertyOrientation::left, 50, 100, white},   // quarter turn clockwise
      {ImagePropertyOrientation::upMirrored, 100, 50, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // The orientation is read from the shared session when next() runs, so it must be set before
    // next(); TearDown puts it back.
    CaptureSession::shared().setEditImageOrientation(c.orientation);
    // A fresh output for each case, so reviews[0] belongs to this case alone.
    auto out = std::make_shared<RecordingEditOutput>();
    EditScan scan(testing::quarters(100, 100), std::nullopt, false, out);
    // The lower half of the picture: white on the left, blue on the right.
    scan.next(Quadrilateral{{0, 50}, {100, 50}, {100, 100}, {0, 100}}, {100, 100});
    ASSERT_EQ(out->reviews.size(), 1u);
    const ImageScannerResults& results = out->reviews[0];
    EXPECT_EQ(results.croppedScan.image.size(), (Size{100, 50}));
    EXPECT_EQ(testing::topLeftColour(results.croppedScan.image), testing::kBottomLeftWhite);
    ASSERT_TRUE(results.enhancedScan);
    // Only the black-and-white page is turned: the quarter-turn tags swap its sides to 50 x 100,
    // and the half turn moves the black right half to the top left.
    EXPECT_EQ(results.enhancedScan->image.size(), (Size{c.width, c.height}));
    EXPECT_EQ(testing::topLeftColour(results.enhancedScan->image), c.topLeft);
  }
}

TEST_F(EditScanTest, NextWithoutAnOutlineOrPictureFailsAndKeepsTheOutline) {
  EditScan scan(testing::quarters(100, 100), std::nullopt, false, output);
  const Quadrilateral before = scan.quad();
  // With no outline next() fails and leaves the stored outline alone, as checked at the end.
  scan.next(std::nullopt, {100, 100});
  // An image without pixels fails even with an outline.
  EditScan empty(Image(), Quadrilateral{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, output);
  empty.next(Quadrilateral{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 1});
  // Both failures are reported as ciImageCreation, one per call, and no review is shown.
  EXPECT_EQ(output->failures,
            (std::vector<ImageScannerControllerError>(2, ImageScannerControllerError::ciImageCreation)));
  EXPECT_TRUE(output->reviews.empty());
  EXPECT_EQ(scan.quad(), before);
}

}  // namespace
}  // namespace vorla
