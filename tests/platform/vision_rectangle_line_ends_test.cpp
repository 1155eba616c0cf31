#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

constexpr double kConfidence = 0.8;

// Pale squared paper: thin lines every `spacing` pixels, a thicker one every five, turned `degrees`.
cv::Mat squaredPaper(double degrees, int spacing) {
  const double angle = degrees * CV_PI / 180;
  cv::Mat paper(300, 400, CV_8UC1);
  for (int y = 0; y < paper.rows; ++y) {
    for (int x = 0; x < paper.cols; ++x) {
      // Shifted so that both are positive; 1000 is a whole number of thick cells for the spacings used.
      const double u = x * std::cos(angle) + y * std::sin(angle) + 1000;
      const double v = -x * std::sin(angle) + y * std::cos(angle) + 1000;
      const bool thick = std::fmod(u, 5 * spacing) < 3 || std::fmod(v, 5 * spacing) < 3;
      const bool thin = std::fmod(u, spacing) < 1.3 || std::fmod(v, spacing) < 1.3;
      paper.at<uint8_t>(y, x) = thick ? 110 : thin ? 140 : 205;
    }
  }
  return paper;
}

cv::Mat blurred(cv::Mat picture) {
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  return picture;
}

std::optional<Candidate> refined(const cv::Mat& picture, const Outline& outline) {
  return refine(picture, outline, 2.5);
}

TEST(VisionRectangleLineEnds, SeesACardWhoseSidesTheLinesOfSquaredPaperEndOn) {
  // A grey card on squared paper turned against it: every few pixels a line runs up to a side and stops,
  // breaking the side's step into runs too short to count. Past those ends the card is seen well, and past
  // its corners its sides meet the paper's lines only now and then.
  struct Case {
    double degrees;
    int spacing, card;
  };
  const Case cases[] = {{25, 10, 165}, {15, 10, 165}, {35, 10, 165}, {25, 8, 165}, {25, 10, 180}};
  const Outline card{Vec(80, 70), Vec(320, 70), Vec(320, 220), Vec(80, 220)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, lines " + std::to_string(c.spacing) +
                 " apart, card " + std::to_string(c.card));
    cv::Mat picture = squaredPaper(c.degrees, c.spacing);
    cv::rectangle(picture, cv::Rect(80, 70, 240, 150), cv::Scalar(c.card), cv::FILLED);
    picture = blurred(picture);
    const auto inGrey = refined(picture, card);
    ASSERT_TRUE(inGrey.has_value());
    EXPECT_LT(inGrey->confidence, kConfidence);
    const auto seen = seenPastLineEnds(picture, *inGrey, kConfidence);
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(seen->confidence, kConfidence);
    EXPECT_FALSE(runsOnAsLines(picture, *seen));
  }
}

TEST(VisionRectangleLineEnds, FindsNoLineEndsOnTheSidesOfGridCellsOrTiles) {
  // Blocks of squared paper's cells, whose sides the thin lines cross and go on inside, and tiles, whose
  // grout runs along their sides: no line ends on them, and their sides run on past their corners as lines.
  const cv::Mat paper = blurred(squaredPaper(0, 10));
  cv::Mat tiles(300, 400, CV_8UC1, cv::Scalar(90));
  const int shades[] = {150, 185, 165, 200, 175};
  int next = 0;
  for (int y = 0; y < tiles.rows; y += 63) {
    for (int x = 0; x < tiles.cols; x += 63) {
      tiles(cv::Rect(x, y, 60, 60) & cv::Rect(0, 0, tiles.cols, tiles.rows)).setTo(shades[next++ % 5]);
    }
  }
  tiles = blurred(tiles);
  struct Case {
    const char* name;
    const cv::Mat& picture;
    Outline outline;
  };
  const Case cases[] = {
      {"a block of cells between thick lines",
       paper,
       {Vec(100, 50), Vec(253, 50), Vec(253, 203), Vec(100, 203)}},
      {"a block of cells inside thick lines",
       paper,
       {Vec(103, 53), Vec(250, 53), Vec(250, 200), Vec(103, 200)}},
      {"a few cells", paper, {Vec(111, 61), Vec(150, 61), Vec(150, 100), Vec(111, 100)}},
      {"a tile", tiles, {Vec(63, 63), Vec(123, 63), Vec(123, 123), Vec(63, 123)}},
      {"four tiles", tiles, {Vec(63, 63), Vec(186, 63), Vec(186, 186), Vec(63, 186)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inGrey = refined(c.picture, c.outline);
    ASSERT_TRUE(inGrey.has_value());
    EXPECT_FALSE(seenPastLineEnds(c.picture, *inGrey, 0).has_value());
    EXPECT_TRUE(runsOnAsLines(c.picture, *inGrey));
  }
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
