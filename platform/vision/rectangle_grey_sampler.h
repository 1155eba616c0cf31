#pragma once

// Internal to the rectangle detector: grey levels read between pixel centres, as every stage that follows an
// outline's sides reads them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>

// Four points are read at once with SSE2, in the same float operations as one at a time, so the levels are
// the same to the bit. Where the compiler may fuse a multiply and an add, it would do so differently in the
// two paths: there every point is read one at a time.
#if defined(__SSE2__) && !defined(__FMA__) && !defined(__FP_FAST_FMA)
#define VORLA_GREY_SAMPLER_SSE2 1
#include <emmintrin.h>
#endif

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

  // across() at each of `count` centres.
  void acrossEach(const Vec* centres, int count, Vec along, float* out) const {
    static_assert(kParallelLines == 3);
    constexpr int kBlock = 4;  // centres a block: their 12 points are read in threes of four
    Vec points[kBlock * kParallelLines];
    float levels[kBlock * kParallelLines];
    for (int first = 0; first < count; first += kBlock) {
      const int n = std::min(kBlock, count - first);
      for (int c = 0; c < n; ++c) {
        for (int j = 0; j < kParallelLines; ++j)
          points[c * kParallelLines + j] = centres[first + c] + along * (j - (kParallelLines - 1) / 2.0);
      }
      atEach(points, n * kParallelLines, levels);
      for (int c = 0; c < n; ++c) {
        float sum = 0;
        for (int j = 0; j < kParallelLines; ++j) sum += levels[c * kParallelLines + j];
        out[first + c] = sum / kParallelLines;
      }
    }
  }

  // at() at each of `count` points.
  void atEach(const Vec* points, int count, float* out) const {
    int i = 0;
#ifdef VORLA_GREY_SAMPLER_SSE2
    for (; i + 4 <= count; i += 4) atFour(points + i, out + i);
#endif
    for (; i < count; ++i) out[i] = at(points[i]);
  }

  // Whether it reads `gray`'s pixels.
  bool reads(const cv::Mat& gray) const {
    return data_ == gray.data && step_ == gray.step[0] && cols_ == gray.cols && rows_ == gray.rows;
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

#ifdef VORLA_GREY_SAMPLER_SSE2
  // at() at four points: their x and y each in two registers of doubles, whole parts and weights taken in
  // the same operations as one point at a time, the four points' weights and levels in registers of floats.
  void atFour(const Vec* p, float* out) const {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d p0 = _mm_loadu_pd(&p[0].x), p1 = _mm_loadu_pd(&p[1].x);
    const __m128d p2 = _mm_loadu_pd(&p[2].x), p3 = _mm_loadu_pd(&p[3].x);
    const __m128d x01 = _mm_sub_pd(_mm_unpacklo_pd(p0, p1), half),
                  x23 = _mm_sub_pd(_mm_unpacklo_pd(p2, p3), half);
    const __m128d y01 = _mm_sub_pd(_mm_unpackhi_pd(p0, p1), half),
                  y23 = _mm_sub_pd(_mm_unpackhi_pd(p2, p3), half);
    if constexpr (kChecked) {
      const __m128d zero = _mm_setzero_pd(), lastX = _mm_set1_pd(lastX_), lastY = _mm_set1_pd(lastY_);
      const auto inside = [&](__m128d v, __m128d last) {
        return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmplt_pd(v, last)));
      };
      if ((inside(x01, lastX) & inside(x23, lastX) & inside(y01, lastY) & inside(y23, lastY)) != 3) {
        for (int j = 0; j < 4; ++j) out[j] = at(p[j]);
        return;
      }
    }
    const __m128i wx01 = _mm_cvttpd_epi32(x01), wx23 = _mm_cvttpd_epi32(x23);
    const __m128i wy01 = _mm_cvttpd_epi32(y01), wy23 = _mm_cvttpd_epi32(y23);
    const __m128 ax = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(x01, _mm_cvtepi32_pd(wx01))),
                                    _mm_cvtpd_ps(_mm_sub_pd(x23, _mm_cvtepi32_pd(wx23))));
    const __m128 ay = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(y01, _mm_cvtepi32_pd(wy01))),
                                    _mm_cvtpd_ps(_mm_sub_pd(y23, _mm_cvtepi32_pd(wy23))));
    // Offsets y * step + x of the four top left pixels, none negative: two points a register, in 64 bits.
    const __m128i xs = _mm_unpacklo_epi64(wx01, wx23), ys = _mm_unpacklo_epi64(wy01, wy23);
    const __m128i step = _mm_set1_epi32(static_cast<int>(step_));
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(ys, step), _mm_and_si128(xs, low));
    const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(ys, 32), step), _mm_srli_epi64(xs, 32));
    const uint8_t* r[4] = {data_ + _mm_cvtsi128_si64(even), data_ + _mm_cvtsi128_si64(odd),
                           data_ + _mm_cvtsi128_si64(_mm_unpackhi_epi64(even, even)),
                           data_ + _mm_cvtsi128_si64(_mm_unpackhi_epi64(odd, odd))};
    // Each point's two top bytes in one word, its two bottom ones four words on.
    const auto pairAt = [](const uint8_t* q) {
      uint16_t pair;
      std::memcpy(&pair, q, 2);
      return static_cast<int>(pair);
    };
    __m128i words = _mm_cvtsi32_si128(pairAt(r[0]));
    words = _mm_insert_epi16(words, pairAt(r[1]), 1);
    words = _mm_insert_epi16(words, pairAt(r[2]), 2);
    words = _mm_insert_epi16(words, pairAt(r[3]), 3);
    words = _mm_insert_epi16(words, pairAt(r[0] + step_), 4);
    words = _mm_insert_epi16(words, pairAt(r[1] + step_), 5);
    words = _mm_insert_epi16(words, pairAt(r[2] + step_), 6);
    words = _mm_insert_epi16(words, pairAt(r[3] + step_), 7);
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_and_si128(words, _mm_set1_epi16(0xff)), right = _mm_srli_epi16(words, 8);
    const __m128 topLeft = _mm_cvtepi32_ps(_mm_unpacklo_epi16(left, zero));
    const __m128 topRight = _mm_cvtepi32_ps(_mm_unpacklo_epi16(right, zero));
    const __m128 bottomLeft = _mm_cvtepi32_ps(_mm_unpackhi_epi16(left, zero));
    const __m128 bottomRight = _mm_cvtepi32_ps(_mm_unpackhi_epi16(right, zero));
    const __m128 one = _mm_set1_ps(1);
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, ax), topLeft), _mm_mul_ps(ax, topRight));
    const __m128 bottom =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, ax), bottomLeft), _mm_mul_ps(ax, bottomRight));
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, ay), top), _mm_mul_ps(ay, bottom)));
  }
#endif

  // Around and past the last pixels, by pixel-centre coordinates.
  [[gnu::noinline]] float atBorder(double x, double y) const {
    const double fx = floorOf(x), fy = floorOf(y);
    const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
    // Far off the picture (a corner of nearly parallel sides) the border pixels are read all the same.
    const int x0 = static_cast<int>(std::clamp(fx, -1.0, lastX_ + 1));
    const int y0 = static_cast<int>(std::clamp(fy, -1.0, lastY_ + 1));
    // The border pixel repeated: each column and row clamped into the picture once.
    const size_t left = static_cast<size_t>(std::clamp(x0, 0, cols_ - 1));
    const size_t right = static_cast<size_t>(std::clamp(x0 + 1, 0, cols_ - 1));
    const uint8_t* upper = data_ + static_cast<size_t>(std::clamp(y0, 0, rows_ - 1)) * step_;
    const uint8_t* lower = data_ + static_cast<size_t>(std::clamp(y0 + 1, 0, rows_ - 1)) * step_;
    const float top = (1 - ax) * kLevels[upper[left]] + ax * kLevels[upper[right]];
    const float bottom = (1 - ax) * kLevels[lower[left]] + ax * kLevels[lower[right]];
    return (1 - ay) * top + ay * bottom;
  }

  // std::floor without its dozen instructions: truncation, a step down below zero. Past an int's range (or
  // NaN) std::floor itself. Of 0 below zero it gives 0 where std::floor gives -0: the same weights follow.
  static double floorOf(double x) {
    if (!(x > -2147483648.0 && x < 2147483648.0)) return std::floor(x);
    const double whole = static_cast<double>(static_cast<int>(x));
    return whole > x ? whole - 1 : whole;
  }

  const uint8_t* data_;
  size_t step_;
  int cols_, rows_;
  double lastX_, lastY_;  // of the last pixels with a neighbour to the right and below
};

using Sampler = BasicSampler<true>;

// The strongest grey derivative across a line running along `along` (unit) through p, within `near` pixels
// of it (at most 4), with its sign: positive where the grey rises to the left of `along`.
inline float edgeOnLine(const Sampler& sampler, Vec p, Vec along, int near = 1) {
  constexpr int kFarthest = 4;
  near = std::clamp(near, 0, kFarthest);
  const Vec normal(-along.y, along.x);
  // The means across from near + 1 pixels outside to near + 1 inside, each read once.
  Vec centres[2 * kFarthest + 3];
  float means[2 * kFarthest + 3];
  for (int k = -near - 1; k <= near + 1; ++k) centres[k + near + 1] = p + normal * static_cast<double>(k);
  sampler.acrossEach(centres, 2 * near + 3, along, means);
  float edge = 0;
  for (int k = -near; k <= near; ++k) {
    const float g = 0.5f * (means[k + near + 2] - means[k + near]);
    if (std::abs(g) > std::abs(edge)) edge = g;
  }
  return edge;
}

}  // namespace vorla::platform::rectangle_detection
