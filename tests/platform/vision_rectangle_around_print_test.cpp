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

constexpr double kConfidence = 0.8;
// How far a rough outline's corners may lie from the card's (pixels).
constexpr double kRough = 5;
constexpr int kPaper = 215, kLine = 120, kCard = 170, kPrint = 70;

// The rectangle from (left, top) to (right, bottom), turned `degrees` about the middle of a 600x450 picture.
Outline turnedOutline(double degrees, double left, double top, double right, double bottom) {
  const double angle = degrees * CV_PI / 180;
  const Vec middle(300, 225);
  Outline outline{Vec(left, top), Vec(right, top), Vec(right, bottom), Vec(left, bottom)};
  for (Vec& p : outline) {
    const Vec d = p - middle;
    p = middle +
        Vec(d.x * std::cos(angle) - d.y * std::sin(angle), d.x * std::sin(angle) + d.y * std::cos(angle));
  }
  return outline;
}

// Ruled paper, a line every 9 pixels, with a grey card lying on it turned `degrees` about its middle and a
// dark photo box near one of its corners. With `shadowed`, the desk past the card's right side is as grey as
// the card, its lines still darker and ending on it; with `linesEnd` false, that stretch has no lines either.
struct Desk {
  cv::Mat picture;
  Outline card, print;
};

Desk cardOnRuledPaper(double degrees, bool shadowed, bool linesEnd) {
  cv::Mat picture(450, 600, CV_8UC1, cv::Scalar(kPaper));
  Desk desk;
  desk.card = turnedOutline(degrees, 160, 130, 440, 310);
  desk.print = turnedOutline(degrees, 340, 220, 420, 295);
  if (shadowed) fill(picture, turnedOutline(degrees, 440, -200, 800, 700), kCard);
  for (int y = 4; y < picture.rows; y += 9)
    cv::line(picture, {0, y}, {picture.cols - 1, y}, cv::Scalar(kLine), 1);
  if (shadowed && !linesEnd) fill(picture, turnedOutline(degrees, 440, -200, 800, 700), kCard);
  fill(picture, desk.card, kCard);
  fill(picture, desk.print, kPrint);
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  desk.picture = picture;
  return desk;
}

TEST(VisionRectangleAroundPrint, FindsTheCardAroundItsPrintWithAFaintSideWhereTheLinesEnd) {
  // Three sides step from the paper to the card; the fourth lies in a shadow as grey as the card, seen only
  // where the paper's lines end on it. Carried out from the photo box, the sides land on the card's.
  struct Case {
    double degrees;
    bool shadowed;
  };
  for (const Case c : {Case{0, false}, Case{12, false}, Case{-20, false}, Case{0, true}, Case{12, true}}) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees" + (c.shadowed ? ", shadowed" : ""));
    const Desk desk = cardOnRuledPaper(c.degrees, c.shadowed, true);
    const auto outlines = outlinesAroundPrint(desk.picture, desk.print, 4 * 80);
    ASSERT_FALSE(outlines.empty());
    // Rough, as the candidate search's are: a side lands somewhere on the blurred step, and is fitted after.
    EXPECT_LE(farthestCorner(outlines.front(), desk.card), kRough);
  }
}

TEST(VisionRectangleAroundPrint, FindsNothingWhereAFaintSideHasNoLinesEndingOnIt) {
  // The same card whose shadowed side no line ends on: nothing shows where it lies, and no outline is made
  // up for it.
  const Desk desk = cardOnRuledPaper(12, true, false);
  EXPECT_GT(nearestOutline(outlinesAroundPrint(desk.picture, desk.print, 4 * 80), desk.card), kRough);
}

// How well the outline is seen, in grey or where lines end on its sides.
double seenAtBest(const cv::Mat& picture, const Outline& outline) {
  const auto inGrey = judged(picture, clockwise(outline));
  if (!inGrey) return 0;
  const auto pastEnds = seenWhereLinesEnd(picture, *inGrey, 0);
  return std::max(inGrey->confidence, pastEnds ? pastEnds->confidence : 0.0);
}

// Squared paper, a line every 9 pixels each way, with a card of the paper's own grey lying on it turned
// `degrees` about its middle, and a dark photo box on the card: no side of the card steps from the paper, and
// it shows only where the paper's lines end on it.
Desk paleCardOnSquaredPaper(double degrees) {
  cv::Mat picture(450, 600, CV_8UC1, cv::Scalar(kPaper));
  for (int i = 4; i < picture.cols; i += 9) {
    cv::line(picture, {0, i}, {picture.cols - 1, i}, cv::Scalar(kLine), 1);
    cv::line(picture, {i, 0}, {i, picture.rows - 1}, cv::Scalar(kLine), 1);
  }
  Desk desk;
  desk.card = turnedOutline(degrees, 160, 130, 440, 310);
  desk.print = turnedOutline(degrees, 340, 220, 420, 295);
  fill(picture, desk.card, kPaper);
  fill(picture, desk.print, kPrint);
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  desk.picture = picture;
  return desk;
}

TEST(VisionRectangleAroundPrint, FindsACardAsGreyAsThePaperWhereTheLinesEndOnEverySideWhenAsked) {
  // No side steps from the paper, so carried out from the photo box they find no step: only counting where
  // the paper's lines end as seen finds the card. Asked for only once its print is all that was found, so
  // that print on a busy desk with nothing around it is not looked around so much.
  for (const double degrees : {0.0, 9.0, -16.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const Desk desk = paleCardOnSquaredPaper(degrees);
    EXPECT_GT(nearestOutline(outlinesAroundPrint(desk.picture, desk.print, 4 * 80), desk.card), kRough);
    const auto outlines = outlinesAroundPrint(desk.picture, desk.print, 4 * 80, true);
    ASSERT_FALSE(outlines.empty());
    EXPECT_LE(farthestCorner(outlines.front(), desk.card), kRough);
    EXPECT_GE(seenAtBest(desk.picture, outlines.front()), kConfidence);
  }
}

TEST(VisionRectangleAroundPrint, SettlesAFaintSideOffTheCardOntoWhereTheLinesEnd) {
  // The shadowed side carried a few pixels past the card's, where the lines run on: settled, it lies where
  // they end, and the card is seen well.
  for (const double degrees : {0.0, 8.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const Desk desk = cardOnRuledPaper(degrees, true, true);
    Outline off = desk.card;
    const Vec out = off[1] - off[0];
    const Vec step = out * (4 / length(out));
    off[1] += step;
    off[2] += step;
    EXPECT_LT(seenAtBest(desk.picture, off), kConfidence);
    EXPECT_GE(seenAtBest(desk.picture, sidesOnLineEnds(desk.picture, off)), kConfidence);
  }
}

TEST(VisionRectangleAroundPrint, CarriesACardsSidesOnPastItsBandToEveryFarSideTried) {
  // A dark band across one end of a card, or along its longer side: among the outlines past the band, on
  // the body's side of it, one lies on the card within the spacing of the tries; the band's own outer end
  // and sides are kept as they are.
  struct Case {
    double degrees;
    Outline band, card;
  };
  const Case cases[] = {
      {10, turnedOutline(10, 200, 120, 330, 160), turnedOutline(10, 200, 120, 330, 330)},
      {-25, turnedOutline(-25, 160, 140, 440, 200), turnedOutline(-25, 160, 140, 440, 320)},
  };
  constexpr double kSpacing = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees");
    cv::Mat picture(450, 600, CV_8UC1, cv::Scalar(kPaper));
    fill(picture, c.card, kCard);
    fill(picture, c.band, kPrint);
    const auto outlines = outlinesPastABand(picture, c.band, kSpacing);
    ASSERT_FALSE(outlines.empty());
    EXPECT_LE(nearestOutline(outlines, c.card), kSpacing / 2 + 1);
  }
}

TEST(VisionRectangleAroundPrint, TakesNothingAboutAsLongAsItIsWideForABand) {
  // A photo box or a card found whole is no band across a card: nothing is carried on past it.
  cv::Mat picture(450, 600, CV_8UC1, cv::Scalar(kPaper));
  const Outline box = turnedOutline(8, 250, 150, 340, 260);
  fill(picture, box, kPrint);
  EXPECT_TRUE(outlinesPastABand(picture, box, 9).empty());
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
