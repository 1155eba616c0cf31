#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/vision/rectangle_detector_stages.h"
#include "tests/platform/vision_rectangle_test_outlines.h"

namespace vorla::platform::rectangle_detection {
namespace {

using namespace test_outlines;

// How far the card's corners may lie from an outline's (pixels): the far end's corners are where a step is
// seen on the blurred edge, fitted after.
constexpr double kRough = 5;
constexpr int kPaper = 215, kLine = 185, kCard = 195, kBand = 60;

// A card seen under perspective: its near end `near` pixels tall at x = 120, its far end `far` pixels tall at
// x = 470, about the middle of a 600x450 picture, turned `degrees` about it. Its band takes the first
// `bandShare` of its length.
struct Card {
  Outline card, band;
};

Card cardUnderPerspective(double degrees, double near, double far, double bandShare) {
  const double angle = degrees * CV_PI / 180;
  const Vec middle(300, 225);
  const auto placed = [&](Vec p) {
    const Vec d = p - middle;
    return middle +
           Vec(d.x * std::cos(angle) - d.y * std::sin(angle), d.x * std::sin(angle) + d.y * std::cos(angle));
  };
  const Vec topLeft(120, 225 - near / 2), topRight(470, 225 - far / 2);
  const Vec bottomRight(470, 225 + far / 2), bottomLeft(120, 225 + near / 2);
  const Vec bandTop = topLeft + (topRight - topLeft) * bandShare;
  const Vec bandBottom = bottomLeft + (bottomRight - bottomLeft) * bandShare;
  return {{placed(topLeft), placed(topRight), placed(bottomRight), placed(bottomLeft)},
          {placed(topLeft), placed(bandTop), placed(bandBottom), placed(bottomLeft)}};
}

// Squared paper, a line every 9 pixels each way, with `card` lying on it: a pale body hardly greyer than the
// paper, and a dark band.
cv::Mat onSquaredPaper(const Card& card, bool withBody = true) {
  cv::Mat picture(450, 600, CV_8UC1, cv::Scalar(kPaper));
  for (int i = 4; i < picture.cols; i += 9) {
    cv::line(picture, {0, i}, {picture.cols - 1, i}, cv::Scalar(kLine), 1);
    cv::line(picture, {i, 0}, {i, picture.rows - 1}, cv::Scalar(kLine), 1);
  }
  if (withBody) fill(picture, card.card, kCard);
  fill(picture, card.band, kBand);
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  return picture;
}

TEST(VisionRectangleAroundBand, FindsTheCardsFarEndTurnedAwayFromItsBand) {
  // Under perspective the card's far end is no longer parallel to the band's inner side: carried out
  // parallel, it would meet the far end only in its middle. Each corner is found where the band's sides,
  // carried on, leave the card's paper.
  struct Case {
    double degrees, near, far, bandShare;
  };
  // The paper's lines run at a slant to the card's sides, as a card lies on them.
  for (const Case c : {Case{12, 230, 230, 0.25}, Case{-8, 250, 180, 0.3}, Case{20, 180, 240, 0.25},
                       Case{-35, 240, 190, 0.2}}) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, ends " + std::to_string(c.near) + " and " +
                 std::to_string(c.far));
    const Card card = cardUnderPerspective(c.degrees, c.near, c.far, c.bandShare);
    const cv::Mat picture = onSquaredPaper(card);
    const auto [sideA, sideB] = meanSides(card.band);
    EXPECT_LE(nearestOutline(outlinesAroundBand(picture, card.band, 2 * std::max(sideA, sideB)), card.card),
              kRough);
  }
}

TEST(VisionRectangleAroundBand, MakesUpNoCardAroundADarkStripAlone) {
  // The same band with no card beside it: the squared paper's lines run on unbroken, and nothing past the
  // strip's side is seen as a card's end.
  const Card card = cardUnderPerspective(12, 250, 180, 0.3);
  const cv::Mat picture = onSquaredPaper(card, false);
  const auto [sideA, sideB] = meanSides(card.band);
  for (const auto& outline : outlinesAroundBand(picture, card.band, 2 * std::max(sideA, sideB))) {
    EXPECT_GT(farthestCorner(outline, card.card), kRough);
  }
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
