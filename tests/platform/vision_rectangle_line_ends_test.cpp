#include <gtest/gtest.h>

#include <algorithm>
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

// Squared paper of thin lines turned `degrees`, `spacing` pixels apart, with a card on it; the paper beside
// the card's right and bottom sides is darkened by a soft shadow to about the card's grey, so that those two
// sides show almost no step.
cv::Mat cardInShadowOnSquaredPaper(double degrees, int spacing, int card, cv::Rect where) {
  cv::Mat paper(300, 400, CV_8UC1);
  const double angle = degrees * CV_PI / 180;
  for (int y = 0; y < paper.rows; ++y) {
    for (int x = 0; x < paper.cols; ++x) {
      const double u = x * std::cos(angle) + y * std::sin(angle) + 1000;
      const double v = -x * std::sin(angle) + y * std::cos(angle) + 1000;
      paper.at<uint8_t>(y, x) = std::fmod(u, spacing) < 1.5 || std::fmod(v, spacing) < 1.5 ? 150 : 205;
    }
  }
  cv::Mat shade(paper.size(), CV_32F, cv::Scalar(0));
  shade(where + cv::Point(8, 6)).setTo(1 - card / 205.0);
  cv::GaussianBlur(shade, shade, cv::Size(0, 0), 4);
  for (int y = 0; y < paper.rows; ++y) {
    for (int x = 0; x < paper.cols; ++x)
      paper.at<uint8_t>(y, x) =
          cv::saturate_cast<uint8_t>(paper.at<uint8_t>(y, x) * (1 - shade.at<float>(y, x)));
  }
  cv::rectangle(paper, where, cv::Scalar(card), cv::FILLED);
  return blurred(paper);
}

TEST(VisionRectangleLineEnds, SeesACardsSidesUnderASoftShadowWhereTheLinesOfSquaredPaperEndOnThem) {
  // Two neighbouring sides faint at once under the shadow, too faint for their step to be seen even past the
  // line ends; the paper's lines still stop at them one after another, and the card's outline is seen.
  struct Case {
    double degrees;
    int spacing, card;
  };
  const Case cases[] = {{25, 10, 165}, {15, 12, 170}, {35, 8, 160}, {40, 14, 165}, {10, 20, 170}};
  const cv::Rect where(80, 70, 240, 150);
  const Outline card{Vec(80, 70), Vec(320, 70), Vec(320, 220), Vec(80, 220)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, lines " + std::to_string(c.spacing) +
                 " apart, card " + std::to_string(c.card));
    const cv::Mat picture = cardInShadowOnSquaredPaper(c.degrees, c.spacing, c.card, where);
    const auto inGrey = judged(picture, clockwise(card));
    ASSERT_TRUE(inGrey.has_value());
    EXPECT_LT(inGrey->confidence, kConfidence);
    EXPECT_FALSE(seenPastLineEnds(picture, *inGrey, kConfidence).has_value());
    const auto seen = seenWhereLinesEnd(picture, *inGrey, kConfidence);
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(seen->confidence, kConfidence);
    for (const Vec corner : seen->corners) {
      EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](Vec p) { return length(p - corner) <= 2; }))
          << corner;
    }
  }
}

TEST(VisionRectangleLineEnds, SeesNoLinesEndingOnOutlinesOffACardOrOnTheGridsOwnCells) {
  // Sides a few pixels inside the card have the card on both sides of them, a few pixels outside the paper's
  // lines going on across them; the sides of the grid's cells the lines cross.
  const cv::Mat card = cardInShadowOnSquaredPaper(25, 10, 165, cv::Rect(80, 70, 240, 150));
  const cv::Mat paper = blurred(squaredPaper(0, 10));
  struct Case {
    const char* name;
    const cv::Mat& picture;
    Outline outline;
  };
  const Case cases[] = {
      {"inside the card", card, {Vec(86, 76), Vec(314, 76), Vec(314, 214), Vec(86, 214)}},
      {"around the card", card, {Vec(73, 63), Vec(327, 63), Vec(327, 227), Vec(73, 227)}},
      {"a block of cells", paper, {Vec(100, 50), Vec(253, 50), Vec(253, 203), Vec(100, 203)}},
      {"a few cells", paper, {Vec(111, 61), Vec(150, 61), Vec(150, 100), Vec(111, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = seenWhereLinesEnd(c.picture, Candidate{clockwise(c.outline)}, 0);
    if (seen) {
      EXPECT_LT(seen->confidence, 0.5);
    }
  }
}

TEST(VisionRectangleLineEnds, SeesNoLineEndsOnSidesRunningAcrossRuledPaperAtASlant) {
  // Ruled paper alone, and an outline whose sides run across its lines at a slant: the lines go on past
  // each side, slanted too far to be followed a few pixels on, and end on none.
  cv::Mat paper(300, 400, CV_8UC1, cv::Scalar(205));
  for (int y = 4; y < paper.rows; y += 12)
    cv::line(paper, cv::Point(0, y), cv::Point(paper.cols - 1, y), 150);
  paper = blurred(paper);
  struct Case {
    const char* name;
    Outline outline;
  };
  const Case cases[] = {
      {"sides at 30 degrees", {Vec(60, 150), Vec(200, 69), Vec(340, 150), Vec(200, 231)}},
      {"sides at 25 degrees", {Vec(50, 150), Vec(200, 80), Vec(350, 150), Vec(200, 220)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = seenWhereLinesEnd(paper, Candidate{clockwise(c.outline)}, 0);
    if (seen) {
      EXPECT_LT(seen->confidence, 0.5);
    }
  }
}

// A thumb coming in from the picture's top edge, `left` to `left + width`, its round tip down at `tip`: drawn
// on the grey picture in `grey`, and marked in `hands` with a few pixels more all round for its shadow.
void drawThumb(cv::Mat& picture, cv::Mat& hands, int left, int width, int tip, int grey) {
  constexpr int kShadow = 4;
  const cv::Point tipCentre(left + width / 2, tip);
  cv::rectangle(picture, cv::Rect(left, 0, width, tip), cv::Scalar(grey), cv::FILLED);
  cv::circle(picture, tipCentre, width / 2, cv::Scalar(grey), cv::FILLED);
  cv::rectangle(hands, cv::Rect(left - kShadow, 0, width + 2 * kShadow, tip + kShadow), cv::Scalar(255),
                cv::FILLED);
  cv::circle(hands, tipCentre, width / 2 + kShadow, cv::Scalar(255), cv::FILLED);
}

TEST(VisionRectangleLineEnds, SeesACardHeldOnSquaredPaperPastTheThumbAndTheLineEndsTogether) {
  // A grey card on squared paper held by a thumb across its top side: the thumb hides a long stretch of
  // that side, and the paper's lines break every side into short runs. Left out past either alone, the
  // other still counts against the sides; past both at once, the card is seen.
  struct Case {
    double degrees;
    int spacing, card;
  };
  const Case cases[] = {{15, 10, 170}, {35, 8, 160}, {15, 12, 170}};
  const Outline card{Vec(80, 70), Vec(320, 70), Vec(320, 220), Vec(80, 220)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, lines " + std::to_string(c.spacing) +
                 " apart, card " + std::to_string(c.card));
    cv::Mat picture = squaredPaper(c.degrees, c.spacing);
    cv::rectangle(picture, cv::Rect(80, 70, 240, 150), cv::Scalar(c.card), cv::FILLED);
    cv::Mat hands = cv::Mat::zeros(picture.size(), CV_8UC1);
    drawThumb(picture, hands, 150, 80, 110, 185);
    picture = blurred(picture);
    const auto inGrey = refined(picture, card);
    ASSERT_TRUE(inGrey.has_value());
    EXPECT_FALSE(seenPastLineEnds(picture, *inGrey, kConfidence).has_value());
    EXPECT_FALSE(seenPastTheHands(picture, *inGrey, hands, kConfidence).has_value());
    const auto seen = seenPastLineEndsAndHands(picture, *inGrey, hands, kConfidence);
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(seen->confidence, kConfidence);
    for (const Vec corner : seen->corners) {
      EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](Vec p) { return length(p - corner) <= 3; }))
          << corner;
    }
    // Hands read at half the size hide the same stretch; with none there, it counts against its side.
    cv::Mat halfHands;
    cv::resize(hands, halfHands, cv::Size(), 0.5, 0.5, cv::INTER_NEAREST);
    EXPECT_TRUE(seenPastLineEndsAndHands(picture, *inGrey, halfHands, kConfidence).has_value());
    const cv::Mat none = cv::Mat::zeros(picture.size(), CV_8UC1);
    EXPECT_FALSE(seenPastLineEndsAndHands(picture, *inGrey, none, 0).has_value());
  }
}

TEST(VisionRectangleLineEnds, SeesNoHeldCardInBlocksOfTheGridsCellsUnderAThumb) {
  // Blocks of squared paper's cells with a thumb across a side: the lines crossing their sides go on
  // inside, and end on none, so no runs are joined past them.
  cv::Mat paper = squaredPaper(0, 10);
  cv::Mat hands = cv::Mat::zeros(paper.size(), CV_8UC1);
  drawThumb(paper, hands, 150, 60, 80, 185);
  paper = blurred(paper);
  const Outline blocks[] = {{Vec(100, 50), Vec(253, 50), Vec(253, 203), Vec(100, 203)},
                            {Vec(103, 53), Vec(250, 53), Vec(250, 200), Vec(103, 200)}};
  for (const Outline& block : blocks) {
    SCOPED_TRACE(block[0]);
    const auto inGrey = refined(paper, block);
    ASSERT_TRUE(inGrey.has_value());
    EXPECT_FALSE(seenPastLineEndsAndHands(paper, *inGrey, hands, 0).has_value());
  }
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
