#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {
namespace {

// 9 x 7 grey levels with no two neighbours alike, black and white among them, so that every weight of a read
// between pixel centres shows in its level.
cv::Mat scatteredGreys() {
  cv::Mat gray(7, 9, CV_8UC1);
  for (int y = 0; y < gray.rows; ++y) {
    for (int x = 0; x < gray.cols; ++x)
      gray.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 97 + y * 59 + 13) % 256);
  }
  gray.at<uint8_t>(0, 0) = 0;
  gray.at<uint8_t>(6, 8) = 255;
  gray.at<uint8_t>(3, 4) = 255;
  gray.at<uint8_t>(3, 5) = 0;
  return gray;
}

struct Point {
  const char* what;
  Vec p;
};

// Pixel-edge coordinates: a pixel's centre is at .5. The last pixel with a neighbour to the right and below
// has its centre at (7.5, 5.5); past that the border is read.
const Point kPoints[] = {
    {"first pixel's corner", Vec(0, 0)},
    {"first pixel's centre", Vec(0.5, 0.5)},
    {"whole coordinates inside", Vec(3, 4)},
    {"centres inside", Vec(4.5, 3.5)},
    {"half a pixel off centres", Vec(4, 3.5)},
    {"quarter fractions", Vec(2.25, 1.75)},
    {"fine fractions", Vec(5.123456789, 2.987654321)},
    {"just inside the last centres", Vec(8.4999999, 6.4999999)},
    {"on the last centres", Vec(8.5, 6.5)},
    {"on the last column's centre", Vec(8.5, 3.3)},
    {"on the last row's centre", Vec(2.7, 6.5)},
    {"on the right edge", Vec(9, 2.5)},
    {"on the bottom edge", Vec(4.5, 7)},
    {"just left of the first centre", Vec(0.4999999, 3.3)},
    {"negative", Vec(-0.25, 2.5)},
    {"negative both ways", Vec(-3.2, -2.7)},
    {"far off to the right and up", Vec(100, -50)},
    {"far off below", Vec(4.5, 1e6)},
};

uint32_t bits(float level) {
  return std::bit_cast<uint32_t>(level);
}

// Each point read in every lane of a group of four, the others inside, and all in one run whose length is
// no multiple of four: each level the same to the bit as read alone.
TEST(GreySamplerTest, ReadingManyAtOnceGivesTheLevelsOfOneAtATime) {
  const cv::Mat gray = scatteredGreys();
  const Sampler sampler(gray);
  const Vec filler[] = {Vec(1.3, 2.6), Vec(6.75, 4.25), Vec(3.5, 1.5)};
  for (const auto& [what, p] : kPoints) {
    SCOPED_TRACE(what);
    for (int lane = 0; lane < 4; ++lane) {
      SCOPED_TRACE(lane);
      Vec group[4];
      for (int j = 0, f = 0; j < 4; ++j) group[j] = j == lane ? p : filler[f++];
      float levels[4];
      sampler.atEach(group, 4, levels);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(bits(levels[j]), bits(sampler.at(group[j])));
    }
  }
  std::vector<Vec> all;
  for (const auto& point : kPoints) all.push_back(point.p);
  all.pop_back();
  ASSERT_NE(all.size() % 4, 0u);
  std::vector<float> levels(all.size());
  sampler.atEach(all.data(), static_cast<int>(all.size()), levels.data());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(kPoints[i].what);
    EXPECT_EQ(bits(levels[i]), bits(sampler.at(all[i])));
  }
}

// The unchecked sampler reads points well inside as the checked one does.
TEST(GreySamplerTest, UncheckedReadsInsideMatchCheckedOnes) {
  const cv::Mat gray = scatteredGreys();
  const Sampler checked(gray);
  const BasicSampler<false> unchecked(gray);
  std::vector<Vec> inside;
  for (const auto& [what, p] : kPoints) {
    if (p.x >= 0.5 && p.y >= 0.5 && p.x < 8.5 && p.y < 6.5) inside.push_back(p);
  }
  ASSERT_GT(inside.size(), 4u);  // a group of four and some left over
  std::vector<float> levels(inside.size());
  unchecked.atEach(inside.data(), static_cast<int>(inside.size()), levels.data());
  for (size_t i = 0; i < inside.size(); ++i) EXPECT_EQ(bits(levels[i]), bits(checked.at(inside[i]))) << i;
}

// Means across lines, at centres inside, on the border and outside, along slanted and straight sides.
TEST(GreySamplerTest, ManyMeansAcrossMatchOneAtATime) {
  const cv::Mat gray = scatteredGreys();
  const Sampler sampler(gray);
  const Vec alongs[] = {Vec(1, 0), Vec(0, -1), Vec(0.6, 0.8), Vec(-0.28, 0.96)};
  std::vector<Vec> centres;
  for (const auto& point : kPoints) centres.push_back(point.p);
  for (const Vec along : alongs) {
    SCOPED_TRACE(testing::Message() << along);
    for (const int count : {1, 3, 4, 5, static_cast<int>(centres.size())}) {
      std::vector<float> means(static_cast<size_t>(count));
      sampler.acrossEach(centres.data(), count, along, means.data());
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(kPoints[i].what);
        EXPECT_EQ(bits(means[static_cast<size_t>(i)]),
                  bits(sampler.across(centres[static_cast<size_t>(i)], along)));
      }
    }
  }
}

// A read between pixel centres as written plainly: std::floor for the pixel to the upper left, the border
// pixel repeated for any pixel off the picture.
float plainRead(const cv::Mat& gray, Vec p) {
  const double x = p.x - 0.5, y = p.y - 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
  const auto pixel = [&](double px, double py) -> float {
    const int c = static_cast<int>(std::clamp(px, 0.0, gray.cols - 1.0));
    const int r = static_cast<int>(std::clamp(py, 0.0, gray.rows - 1.0));
    return gray.at<uint8_t>(r, c);
  };
  const float top = (1 - ax) * pixel(fx, fy) + ax * pixel(fx + 1, fy);
  const float bottom = (1 - ax) * pixel(fx, fy + 1) + ax * pixel(fx + 1, fy + 1);
  return (1 - ay) * top + ay * bottom;
}

// Off the picture and along its last pixels, where whole and fractional parts are taken apart without
// std::floor: below zero, on whole numbers either side of it, at the ends of an int's range and past them.
TEST(GreySamplerTest, ReadsOnAndPastTheBorderAreThoseOfThePlainBilinearRead) {
  const cv::Mat gray = scatteredGreys();
  const Sampler sampler(gray);
  const double justUnder = std::nextafter(0.5, 0.0);
  const Point kBorderPoints[] = {
      {"a fraction below zero", Vec(0.2, 3.3)},
      {"just under a pixel centre at zero", Vec(justUnder, justUnder)},
      {"whole numbers below zero", Vec(-1.5, -2.5)},
      {"just past a whole number below zero", Vec(-1.4999999, 2.25)},
      {"just short of a whole number below zero", Vec(-1.5000001, 2.25)},
      {"half a pixel below zero", Vec(-0.5, 4.75)},
      {"on the last centres, fractions along", Vec(8.5, 6.625)},
      {"past the last centres", Vec(8.75, 6.9)},
      {"whole numbers past the end", Vec(12.5, 9.5)},
      {"fractions far past the end", Vec(1000.3, 2000.7)},
      {"near the top of an int's range", Vec(2147483647.25, 3.5)},
      {"near the bottom of an int's range", Vec(-2147483646.75, 3.5)},
      {"past an int's range", Vec(3e9 + 0.25, -3e9 - 0.25)},
      {"far past any range", Vec(1e300, -1e300)},
  };
  for (const auto& [what, p] : kBorderPoints) {
    SCOPED_TRACE(what);
    EXPECT_EQ(bits(sampler.at(p)), bits(plainRead(gray, p)));
  }
  for (const auto& [what, p] : kPoints) {
    SCOPED_TRACE(what);
    EXPECT_EQ(bits(sampler.at(p)), bits(plainRead(gray, p)));
  }
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
