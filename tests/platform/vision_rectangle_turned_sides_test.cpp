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

constexpr int kTile = 175, kGrout = 120, kCard = 210;
// How far the turned corner may land from the card's (pixels).
constexpr double kNear = 2;

// A card lying on a wall of tiles, its sides at a slant to the grout, and its outline with one side drawn off
// the card about a corner (`throughCorner`) onto the tiles: the side's far corner slid 25 pixels out along
// the side meeting it there, the next one clockwise or the one before.
struct Desk {
  cv::Mat picture;
  Outline card, drawnOff;
};

Desk cardOnTiles(size_t throughCorner, bool nextSide) {
  cv::Mat picture(400, 500, CV_8UC1, cv::Scalar(kTile));
  for (int x = 50; x < picture.cols; x += 48)
    cv::line(picture, {x, 0}, {x, picture.rows - 1}, cv::Scalar(kGrout), 3);
  for (int y = 35; y < picture.rows; y += 48)
    cv::line(picture, {0, y}, {picture.cols - 1, y}, cv::Scalar(kGrout), 3);
  Desk desk;
  desk.card = Outline{Vec(130, 110), Vec(380, 80), Vec(400, 250), Vec(150, 285)};
  const size_t far = nextSide ? (throughCorner + 1) % 4 : (throughCorner + 3) % 4;
  const Vec along = desk.card[far] - desk.card[(throughCorner + 2) % 4];
  desk.drawnOff = desk.card;
  desk.drawnOff[far] = desk.card[far] + along * (25 / length(along));
  std::vector<cv::Point> corners;
  for (const Vec p : desk.card)
    corners.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  cv::fillConvexPoly(picture, corners, cv::Scalar(kCard), cv::LINE_AA);
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.2);
  desk.picture = picture;
  return desk;
}

TEST(VisionRectangleTurnedSides, TurnsASideDrawnOffTheCardAboutACornerBackOntoTheCardsEdge) {
  // Whichever corner a side is drawn off about, either of the two sides meeting there, turned back about that
  // corner it lands on the card's own edge, and that outline comes first.
  for (size_t corner = 0; corner < 4; ++corner) {
    for (const bool nextSide : {true, false}) {
      SCOPED_TRACE("corner " + std::to_string(corner) + (nextSide ? ", next side" : ", side before"));
      const Desk desk = cardOnTiles(corner, nextSide);
      ASSERT_GT(farthestCorner(desk.drawnOff, desk.card), 20);
      const auto turned = turnedAboutCorners(desk.picture, desk.drawnOff);
      ASSERT_FALSE(turned.empty());
      EXPECT_LE(farthestCorner(turned.front(), desk.card), kNear);
    }
  }
}

TEST(VisionRectangleTurnedSides, LeavesAnOutlineOnTheCardsEdgesAsItIs) {
  // Every side is seen where it lies, the grout crossing some: no turn sees one better.
  const Desk desk = cardOnTiles(0, true);
  EXPECT_TRUE(turnedAboutCorners(desk.picture, desk.card).empty());
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
