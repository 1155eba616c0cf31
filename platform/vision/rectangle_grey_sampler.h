#pragma once

// Internal to the rectangle detector: grey levels read between pixel centres, as every stage that follows an
// outline's sides reads them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

// Profiles across a side are averaged over this many lines one pixel apart along it, against noise.
inline constexpr int kParallelLines = 3;

// Each byte's value as a float, looked up: cheaper than converting it.
inline constexpr std::array<float, 256> kLevels = [] {
  std::array<float, 256> levels{};
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<float>(i);
  return levels;
}();

// Grey levels read between pixel centres. An unchecked sampler reads points known to lie well inside the
// picture without looking where they are: a side's band of samples mostly does.
template <bool kChecked>
class BasicSampler {
 public:
  explicit BasicSampler(const cv::Mat& gray)
      : data_(gray.data),
        step_(gray.step[0]),
        cols_(gray.cols),
        rows_(gray.rows),
        lastX_(static_cast<double>(gray.cols - 1)),
        lastY_(static_cast<double>(gray.rows - 1)) {}

  // Mean over kParallelLines points one pixel apart along `along`, centred on p.
  float across(Vec p, Vec along) const {
    float sum = 0;
    for (int j = 0; j < kParallelLines; ++j) sum += at(p + along * (j - (kParallelLines - 1) / 2.0));
    return sum / kParallelLines;
  }

  // Whether p lies in the picture, `margin` pixels or more inside its border.
  bool contains(Vec p, double margin = 0) const {
    return p.x >= margin && p.y >= margin && p.x <= cols_ - margin && p.y <= rows_ - margin;
  }

  // (x, y) in pixel-edge coordinates; outside the picture the border pixel is repeated.
  float at(Vec p) const {
    const double x = p.x - 0.5, y = p.y - 0.5;
    // Inside, truncation is the floor: std::floor costs a dozen instructions without SSE4.1, and this runs
    // for every grey level read.
    if (!kChecked || (x >= 0 && y >= 0 && x < lastX_ && y < lastY_)) {
      const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      const float ax = static_cast<float>(x - x0), ay = static_cast<float>(y - y0);
      const uint8_t* r0 = data_ + static_cast<size_t>(y0) * step_ + x0;
      const uint8_t* r1 = r0 + step_;
      const float top = (1 - ax) * kLevels[r0[0]] + ax * kLevels[r0[1]];
      const float bottom = (1 - ax) * kLevels[r1[0]] + ax * kLevels[r1[1]];
      return (1 - ay) * top + ay * bottom;
    }
    return atBorder(x, y);
  }

  // Calls `read` with this sampler, or with an unchecked one when every point up to a pixel past the ends of
  // the side a -> b, from `from` to `to` pixels along its inward normal, lies a pixel or more inside the
  // picture: then no read there needs a check.
  template <class Read>
  auto readingSide(Vec a, Vec b, double from, double to, Read read) const {
    if (holds(a, b, from, to)) return read(BasicSampler<false>(*this));
    return read(*this);
  }

 private:
  template <bool>
  friend class BasicSampler;
  template <bool kOther>
  explicit BasicSampler(const BasicSampler<kOther>& other)
      : data_(other.data_),
        step_(other.step_),
        cols_(other.cols_),
        rows_(other.rows_),
        lastX_(other.lastX_),
        lastY_(other.lastY_) {}

  bool holds(Vec a, Vec b, double from, double to) const {
    // A side of no length has no direction to read along.
    const double sideLength = length(b - a);
    if (!(sideLength >= 1)) return false;
    const Vec along = (b - a) * (1.0 / sideLength);
    const Vec normal(-along.y, along.x);
    for (const Vec end : {a - along, b + along}) {
      for (const double offset : {from, to}) {
        const Vec p = end + normal * offset;
        if (!(p.x >= 1.5 && p.y >= 1.5 && p.x <= cols_ - 1.5 && p.y <= rows_ - 1.5)) return false;
      }
    }
    return true;
  }

  // Around and past the last pixels, by pixel-centre coordinates.
  [[gnu::noinline]] float atBorder(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
    // Far off the picture (a corner of nearly parallel sides) the border pixels are read all the same.
    const int x0 = static_cast<int>(std::clamp(fx, -1.0, lastX_ + 1));
    const int y0 = static_cast<int>(std::clamp(fy, -1.0, lastY_ + 1));
    const float top = (1 - ax) * pixel(x0, y0) + ax * pixel(x0 + 1, y0);
    const float bottom = (1 - ax) * pixel(x0, y0 + 1) + ax * pixel(x0 + 1, y0 + 1);
    return (1 - ay) * top + ay * bottom;
  }

  float pixel(int x, int y) const {
    x = std::clamp(x, 0, cols_ - 1);
    y = std::clamp(y, 0, rows_ - 1);
    return data_[static_cast<size_t>(y) * step_ + static_cast<size_t>(x)];
  }

  const uint8_t* data_;
  size_t step_;
  int cols_, rows_;
  double lastX_, lastY_;  // of the last pixels with a neighbour to the right and below
};

using Sampler = BasicSampler<true>;

}  // namespace vorla::platform::rectangle_detection
