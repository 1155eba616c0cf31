/*
 * Checks how ReviewScan turns pages in quarter turns, switches to the black-and-white page, and
 * builds the results that finalResults hands over. Each test drives ReviewScan through its public
 * calls. Where an output is attached, a recording output keeps every image shown and every tint
 * set, so the test can check what ReviewScan pushed after each step. The pages are four-quarter
 * pictures of different sizes, so an image's size tells which page was shown and its top-left
 * colour tells which way up it is.
 */
#include "documents/scanner/review_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/documents/scanner/scan_test_pictures.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Image;
using platform::Size;

// Appends each call in order, so shown.back() is always the most recent page and tints lists every
// tint change.
class RecordingReviewOutput : public ReviewScanOutput {
 public:
  void showImage(const Image& image) override { shown.push_back(image); }
  void setEnhanceTint(Color color) override { tints.push_back(color); }
  std::vector<Image> shown;
  std::vector<Color> tints;
};

// Original 200 x 100, cropped 80 x 40 and enhanced 60 x 20, so a size alone names the page. With
// withEnhanced false the enhanced scan stays empty. The rectangle is a fixed quad that tests
// compare for being passed through unchanged.
ImageScannerResults makeResults(bool withEnhanced) {
  std::optional<ImageScannerScan> enhanced;
  if (withEnhanced) enhanced = ImageScannerScanFactory::scan(testing::quarters(60, 20));
  return ImageScannerScanFactory::results(ImageScannerScanFactory::scan(testing::quarters(200, 100)),
                                          ImageScannerScanFactory::scan(testing::quarters(80, 40)),
                                          std::move(enhanced), Quadrilateral{{1, 1}, {2, 1}, {2, 2}, {1, 2}});
}

// Each rotateImage adds 90 degrees and wraps from 270 back to 0, and each call shows the cropped
// page once, which gives four shown images.
TEST(ReviewScan, FourQuarterTurnsComeBackToZeroAndHandOverThePagesUntouched) {
  const ImageScannerResults results = makeResults(true);
  auto output = std::make_shared<RecordingReviewOutput>();
  ReviewScan review(results, output);
  const double expected[] = {90, 180, 270, 0};
  for (double angle : expected) {
    review.rotateImage();
    EXPECT_EQ(review.rotationAngle(), angle);
  }
  ASSERT_EQ(output->shown.size(), 4u);
  // A clockwise quarter turn of the 80 x 40 cropped page gives 40 x 80, and the white bottom-left
  // quarter moves to the top left. A second turn brings the blue bottom-right quarter there.
  EXPECT_EQ(output->shown[0].size(), (Size{40, 80}));
  EXPECT_EQ(testing::topLeftColour(output->shown[0]), testing::kBottomLeftWhite);
  EXPECT_EQ(output->shown[1].size(), (Size{80, 40}));
  EXPECT_EQ(testing::topLeftColour(output->shown[1]), testing::kBottomRightBlue);
  // At 0 degrees the shown page is an upright copy; the handed-over scans are the very same images.
  EXPECT_EQ(testing::topLeftColour(output->shown[3]), testing::kTopLeftRed);
  // After a full circle, finalResults hands back the same image objects instead of re-rendered
  // copies.
  const ImageScannerResults final = review.finalResults();
  EXPECT_TRUE(final.croppedScan.image.isSameImage(results.croppedScan.image));
  EXPECT_TRUE(final.enhancedScan->image.isSameImage(results.enhancedScan->image));
}

// Without an output the review still works, and finalResults applies the turn to the pages it
// returns.
TEST(ReviewScan, OneTurnTurnsTheCroppedAndEnhancedPagesButNotTheOriginal) {
  const ImageScannerResults results = makeResults(true);
  ReviewScan review(results);
  review.rotateImage();
  const ImageScannerResults final = review.finalResults();
  EXPECT_EQ(final.croppedScan.image.size(), (Size{40, 80}));
  EXPECT_EQ(testing::topLeftColour(final.croppedScan.image), testing::kBottomLeftWhite);
  // The 60 x 20 enhanced page is turned as well, to 20 x 60, while the original scan and the
  // detected rectangle pass through untouched.
  EXPECT_EQ(final.enhancedScan->image.size(), (Size{20, 60}));
  EXPECT_TRUE(final.originalScan.image.isSameImage(results.originalScan.image));
  EXPECT_EQ(final.detectedRectangle, results.detectedRectangle);
  // The preference stays false until the enhance switch is used.
  EXPECT_FALSE(final.doesUserPreferEnhancedScan);
  // The review keeps its own results unturned.
  EXPECT_TRUE(review.results().croppedScan.image.isSameImage(results.croppedScan.image));
}

// The switch shows the enhanced page in its turned form and tints the control yellow. Switching
// back shows the cropped page and restores white. Neither switch changes the rotation angle.
TEST(ReviewScan, TheEnhanceSwitchShowsTheBlackAndWhitePageInYellowAndRecordsTheChoice) {
  auto output = std::make_shared<RecordingReviewOutput>();
  ReviewScan review(makeResults(true), output);
  review.rotateImage();
  review.toggleEnhancedImage();
  EXPECT_TRUE(review.isCurrentlyDisplayingEnhancedImage());
  EXPECT_EQ(output->shown.back().size(), (Size{20, 60}));  // the enhanced page, still turned
  // finalResults reports the preference that matches the page currently shown.
  EXPECT_TRUE(review.finalResults().doesUserPreferEnhancedScan);
  review.toggleEnhancedImage();
  EXPECT_EQ(output->shown.back().size(), (Size{40, 80}));
  EXPECT_EQ(output->tints, (std::vector<Color>{Color::yellow(), Color::white()}));
  EXPECT_EQ(review.rotationAngle(), 90);
  EXPECT_FALSE(review.finalResults().doesUserPreferEnhancedScan);
}

// With no enhanced scan, toggling is a no-op: nothing is shown, no tint is set, and the preference
// stays false.
TEST(ReviewScan, WithoutABlackAndWhitePageTheSwitchDoesNothing) {
  auto output = std::make_shared<RecordingReviewOutput>();
  ReviewScan review(makeResults(false), output);
  EXPECT_FALSE(review.enhancedImageIsAvailable());
  review.toggleEnhancedImage();
  EXPECT_FALSE(review.isCurrentlyDisplayingEnhancedImage());
  EXPECT_TRUE(output->shown.empty() && output->tints.empty());
  const ImageScannerResults final = review.finalResults();
  EXPECT_FALSE(final.enhancedScan);
  EXPECT_FALSE(final.doesUserPreferEnhancedScan);
}

}  // namespace
}  // namespace vorla
