#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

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

}  // namespace
}  // namespace vorla::platform::rectangle_detection
