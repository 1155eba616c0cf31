#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Uniform noise blurred and its contrast raised: from sharp noise to broad ramps, derivatives of every size.
struct NoiseCase {
  const char* name;
  int width, height;
  double blur;  // sigma of the blur; 0 for none
  int gain;
};

cv::Mat blurredNoise(cv::RNG& rng, const NoiseCase& c) {
  cv::Mat gray(c.height, c.width, CV_8UC1);
  rng.fill(gray, cv::RNG::UNIFORM, 0, 256);
  if (c.blur > 0) cv::GaussianBlur(gray, gray, cv::Size(0, 0), c.blur);
  return (gray - 128) * c.gain + 128;
}

// The detector's figures rest on its reduced copies: the quicker reduction must give OpenCV's area
// resampling to the bit, halves rounded the same way, for every factor and size, whole blocks or not.
TEST(VisionRectangleImagePreparation, ReducesExactlyAsOpenCVsAreaResampling) {
  struct Case {
    int width, height, factor;
    int low, high;  // grey levels drawn from [low, high)
  };
  const Case cases[] = {
      {4000, 3000, 4, 0, 256},  // a 12-megapixel still
      {1008, 756, 3, 0, 256},   // the searching copy of a still
      {640, 480, 2, 0, 256},    // halving stays OpenCV's own path
      {120, 90, 3, 0, 3},       // sums landing on halves, rounded to even
      {120, 96, 4, 0, 3},       // the same by four
      {125, 100, 5, 100, 140},  // mid greys by five
      {126, 96, 6, 0, 256},     // by six
      {128, 96, 8, 250, 256},   // near white: no overflow of a block's sum
      {1003, 751, 4, 0, 256},   // not whole blocks: overlapping, weighted
      {641, 479, 3, 0, 256},    // the same by three
      {7, 5, 8, 0, 256},        // smaller than a block: one pixel
  };
  cv::RNG rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " / " + std::to_string(c.factor));
    cv::Mat gray(c.height, c.width, CV_8UC1);
    rng.fill(gray, cv::RNG::UNIFORM, c.low, c.high);
    cv::Mat expected;
    cv::resize(gray, expected, cv::Size(std::max(1, c.width / c.factor), std::max(1, c.height / c.factor)), 0,
               0, cv::INTER_AREA);
    const cv::Mat reduced = reducedByArea(gray, c.factor);
    ASSERT_EQ(reduced.size(), expected.size());
    EXPECT_EQ(cv::countNonZero(reduced != expected), 0);
  }
}

// The finer fit reduces a part of the grey picture, whose rows lie apart by the whole picture's width.
TEST(VisionRectangleImagePreparation, ReducesAPartOfAPictureAsACopyOfThatPart) {
  cv::Mat gray(300, 400, CV_8UC1);
  cv::RNG(11).fill(gray, cv::RNG::UNIFORM, 0, 256);
  const cv::Rect part(13, 7, 240, 180);
  cv::Mat expected;
  cv::resize(gray(part).clone(), expected, cv::Size(60, 45), 0, 0, cv::INTER_AREA);
  const cv::Mat reduced = reducedByArea(gray(part), 4);
  ASSERT_EQ(reduced.size(), expected.size());
  EXPECT_EQ(cv::countNonZero(reduced != expected), 0);
}

// The candidate search's edge maps come from one look at the derivatives for two threshold pairs: each map
// must be Canny's own to the pixel, ties between equal magnitudes broken the same way along every direction,
// pixels at the border included.
TEST(VisionRectangleImagePreparation, DrawsCannysEdgesForEachThresholdPair) {
  const NoiseCase cases[] = {
      {"noise", 320, 240, 0, 1},       {"fine texture", 360, 270, 1.5, 1}, {"soft shapes", 301, 199, 3, 2},
      {"broad ramps", 257, 181, 6, 4}, {"gentle slopes", 200, 150, 8, 1},  {"tiny", 3, 2, 0, 1},
      {"one row", 40, 1, 0, 1},        {"one column", 1, 40, 0, 1},
  };
  // The detector's pairs, a pair given high first, pairs where nearly everything or nothing is an edge, and
  // one that small derivatives often meet exactly (3 and 4 make 5), which does not pass it.
  const std::vector<std::pair<double, double>> thresholds = {{10, 28}, {24, 64},   {64, 24},
                                                             {1, 2},   {300, 900}, {2, 5}};
  cv::RNG rng(5);
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat gray = blurredNoise(rng, c);
    cv::Mat dx, dy;
    cv::Sobel(gray, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(gray, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    const auto edges = cannyEdges(dx, dy, thresholds);
    ASSERT_EQ(edges.size(), thresholds.size());
    for (size_t i = 0; i < thresholds.size(); ++i) {
      SCOPED_TRACE(std::to_string(thresholds[i].first) + " / " + std::to_string(thresholds[i].second));
      cv::Mat expected;
      cv::Canny(dx, dy, expected, thresholds[i].first, thresholds[i].second, true);
      ASSERT_EQ(edges[i].size(), expected.size());
      EXPECT_EQ(cv::countNonZero(edges[i] != expected), 0);
      // Alone, the pair's low threshold is the lowest level looked at.
      EXPECT_EQ(cv::countNonZero(cannyEdges(dx, dy, {thresholds[i]})[0] != expected), 0);
    }
  }
}

// Shapes with straight and diagonal sides give runs of equal magnitudes across them, where ties decide which
// pixel is the edge, and steps whose magnitude is a threshold's exactly, which does not pass it; derivatives
// taken from a part of a larger picture have rows apart by its width.
TEST(VisionRectangleImagePreparation, DrawsCannysEdgesOfShapesAndOfAPartOfAPicture) {
  cv::Mat gray(240, 400, CV_8UC1, cv::Scalar(90));
  // A step of 2 grey levels (a magnitude of 8 exactly) running into one of 10.
  gray(cv::Rect(340, 10, 60, 50)).setTo(92);
  gray(cv::Rect(340, 60, 60, 60)).setTo(100);
  cv::rectangle(gray, cv::Rect(40, 30, 120, 80), cv::Scalar(200), cv::FILLED);
  const std::vector<cv::Point> diamond = {{230, 40}, {290, 100}, {230, 160}, {170, 100}};
  cv::fillConvexPoly(gray, diamond, cv::Scalar(30));
  cv::circle(gray, cv::Point(90, 180), 40, cv::Scalar(160), cv::FILLED, cv::LINE_AA);
  cv::line(gray, cv::Point(0, 239), cv::Point(319, 120), cv::Scalar(255), 1);
  cv::Mat dx, dy;
  cv::Sobel(gray, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(gray, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  const cv::Rect part(17, 9, 370, 200);
  for (const auto& [x, y] : {std::pair(dx, dy), std::pair(cv::Mat(dx(part)), cv::Mat(dy(part)))}) {
    SCOPED_TRACE(x.cols);
    const auto edges = cannyEdges(x, y, {{8, 28}, {24, 64}});
    for (const auto& [i, low, high] : {std::tuple(0, 8, 28), std::tuple(1, 24, 64)}) {
      cv::Mat expected;
      cv::Canny(x.clone(), y.clone(), expected, low, high, true);
      EXPECT_GT(cv::countNonZero(expected), 0);
      EXPECT_EQ(cv::countNonZero(edges[static_cast<size_t>(i)] != expected), 0);
    }
  }
}

// The candidate search takes Canny's maps of its grey copies from their own derivatives, thickened before
// their contours are taken: derivatives, maps and thickening must each be OpenCV's to the pixel, borders
// included, on noise, on blurred shapes and on pictures of a row or a column, or with a width no multiple of
// eight.
TEST(VisionRectangleImagePreparation, TakesCannysDerivativesAndThickenedEdgesOfAGreyPicture) {
  const NoiseCase cases[] = {
      {"noise", 320, 240, 0, 1},
      {"fine texture", 333, 250, 1.5, 1},
      {"soft shapes", 301, 199, 3, 2},
      {"broad ramps", 257, 181, 6, 4},
      {"tiny", 3, 2, 0, 1},
      {"one pixel", 1, 1, 0, 1},
      {"one row", 41, 1, 0, 1},
      {"one column", 1, 40, 1.5, 8},
      {"sixteen wide", 16, 9, 1, 3},
  };
  const std::vector<std::pair<double, double>> thresholds = {{10, 28}, {24, 64}, {1, 2}, {300, 900}};
  cv::RNG rng(9);
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat gray = blurredNoise(rng, c);
    // Drawn shapes too: straight, slanted and round steps, and a line reaching the border.
    cv::rectangle(gray, cv::Rect(c.width / 4, c.height / 4, c.width / 2, c.height / 2), cv::Scalar(230), 1);
    cv::line(gray, cv::Point(0, c.height - 1), cv::Point(c.width - 1, 0), cv::Scalar(20), 1);
    cv::circle(gray, cv::Point(c.width / 2, c.height / 2), c.height / 5, cv::Scalar(180), cv::FILLED,
               cv::LINE_AA);
    cv::Mat dx, dy, expectedX, expectedY;
    cannyDerivatives(gray, dx, dy);
    cv::Sobel(gray, expectedX, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(gray, expectedY, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    ASSERT_EQ(dx.size(), expectedX.size());
    EXPECT_EQ(cv::countNonZero(dx != expectedX), 0);
    EXPECT_EQ(cv::countNonZero(dy != expectedY), 0);
    const auto edges = thickCannyEdges(gray, thresholds);
    ASSERT_EQ(edges.size(), thresholds.size());
    for (size_t i = 0; i < thresholds.size(); ++i) {
      SCOPED_TRACE(std::to_string(thresholds[i].first) + " / " + std::to_string(thresholds[i].second));
      cv::Mat expected;
      cv::Canny(gray, expected, thresholds[i].first, thresholds[i].second, 3, true);
      cv::dilate(expected, expected, cv::Mat());
      ASSERT_EQ(edges[i].size(), expected.size());
      EXPECT_EQ(cv::countNonZero(edges[i] != expected), 0);
    }
  }
}

// The candidate search blurs its grey copies in its own fixed point: each blur must be OpenCV's to the pixel,
// borders reflected the same way, on noise, flat black and white, hard steps and pictures narrower than the
// blur.
TEST(VisionRectangleImagePreparation, BlursExactlyAsOpenCVsGaussianBlur) {
  struct Case {
    const char* name;
    int width, height;
    int low, high;  // grey levels drawn from [low, high)
  };
  const Case cases[] = {
      {"noise", 320, 240, 0, 256},
      {"odd size", 333, 197, 0, 256},
      {"white", 40, 30, 255, 256},
      {"black", 40, 30, 0, 1},
      {"near white", 64, 48, 250, 256},
      {"few greys", 121, 90, 0, 3},
      {"tiny", 3, 2, 0, 256},
      {"one pixel", 1, 1, 0, 256},
      {"one row", 41, 1, 0, 256},
      {"one column", 1, 40, 0, 256},
      {"narrower than the blur", 7, 5, 0, 256},
  };
  cv::RNG rng(13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat gray(c.height, c.width, CV_8UC1);
    rng.fill(gray, cv::RNG::UNIFORM, c.low, c.high);
    if (c.high - c.low > 3)
      cv::rectangle(gray, cv::Rect(c.width / 3, 0, c.width / 3, c.height / 2), 255, cv::FILLED);
    cv::Mat narrow, wide;
    cv::GaussianBlur(gray, narrow, cv::Size(3, 3), 0);
    cv::GaussianBlur(gray, wide, cv::Size(0, 0), 1.5);
    const cv::Mat narrowly = narrowlyBlurred(gray), widely = widelyBlurred(gray);
    ASSERT_EQ(narrowly.size(), narrow.size());
    ASSERT_EQ(widely.size(), wide.size());
    EXPECT_EQ(cv::countNonZero(narrowly != narrow), 0);
    EXPECT_EQ(cv::countNonZero(widely != wide), 0);
  }
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
