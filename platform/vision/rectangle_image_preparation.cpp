#include <algorithm>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Column sums of `kFactor` rows at a time, then sums of `kFactor` columns of those: each pixel is read once,
// in order. OpenCV's area resampling goes through a table of offsets per output pixel for any block wider
// than two, several times slower on a 12-megapixel still; its rounding, the block's sum times the reciprocal
// of its area in single precision, is kept, so that the copy is the same to the bit.
template <int kFactor>
cv::Mat meansOfBlocks(const cv::Mat& gray) {
  static_assert(kFactor * kFactor * 255 <= UINT16_MAX, "a column sum must fit 16 bits");
  const int width = gray.cols / kFactor, height = gray.rows / kFactor;
  const int used = width * kFactor;
  cv::Mat reduced(height, width, CV_8UC1);
  std::vector<uint16_t> sums(static_cast<size_t>(used));
  const float scale = 1.0f / static_cast<float>(kFactor * kFactor);
  for (int y = 0; y < height; ++y) {
    uint16_t* s = sums.data();
    const uint8_t* row = gray.ptr<uint8_t>(y * kFactor);
    for (int x = 0; x < used; ++x) s[x] = row[x];
    for (int k = 1; k < kFactor; ++k) {
      row = gray.ptr<uint8_t>(y * kFactor + k);
      for (int x = 0; x < used; ++x) s[x] = static_cast<uint16_t>(s[x] + row[x]);
    }
    uint8_t* out = reduced.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int k = 0; k < kFactor; ++k) sum += s[x * kFactor + k];
      out[x] = cv::saturate_cast<uint8_t>(static_cast<float>(sum) * scale);
    }
  }
  return reduced;
}

// Canny's fixed-point tangent of 22.5 degrees, with its 15 fraction bits.
constexpr int kTangentShift = 15;
constexpr int kTangent22 = 13573;

}  // namespace

cv::Mat reducedByArea(const cv::Mat& gray, int factor) {
  const cv::Size size(std::max(1, gray.cols / factor), std::max(1, gray.rows / factor));
  // Whole blocks only: otherwise the blocks overlap pixels with weights.
  const bool wholeBlocks =
      gray.type() == CV_8UC1 && size.width * factor == gray.cols && size.height * factor == gray.rows;
  // Halving keeps OpenCV's own vectorised path, which rounds halves up.
  if (wholeBlocks) {
    switch (factor) {
      case 3:
        return meansOfBlocks<3>(gray);
      case 4:
        return meansOfBlocks<4>(gray);
      case 5:
        return meansOfBlocks<5>(gray);
      case 6:
        return meansOfBlocks<6>(gray);
      case 8:
        return meansOfBlocks<8>(gray);
      default:
        break;
    }
  }
  cv::Mat reduced;
  cv::resize(gray, reduced, size, 0, 0, cv::INTER_AREA);
  return reduced;
}

std::vector<cv::Mat> cannyEdges(const cv::Mat& dx, const cv::Mat& dy,
                                const std::vector<std::pair<double, double>>& thresholds) {
  CV_Assert(dx.type() == CV_16SC1 && dy.type() == CV_16SC1 && dx.size() == dy.size());
  // A pixel's rank (how many levels it exceeds) in the low bits; above them, the number of the last pair
  // whose edges it is on, counted from 1: each pair's map is drawn before the next is looked for.
  constexpr int kRankBits = 4;
  constexpr uint8_t kRank = (1 << kRankBits) - 1;
  const int rows = dx.rows, cols = dx.cols;
  // Each threshold as the whole number a squared magnitude must exceed, as Canny takes it.
  const auto squared = [](double t) {
    t = std::min(32767.0, t);
    return cvFloor(t > 0 ? t * t : t);
  };
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> levels;
  for (auto [low, high] : thresholds) {
    if (low > high) std::swap(low, high);
    pairs.emplace_back(squared(low), squared(high));
    levels.push_back(pairs.back().first), levels.push_back(pairs.back().second);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  CV_Assert(!levels.empty() && levels.size() <= kRank && pairs.size() <= kRank);
  const auto rankOf = [&](int threshold) {
    return static_cast<uint8_t>(std::lower_bound(levels.begin(), levels.end(), threshold) - levels.begin() +
                                1);
  };
  uint8_t firstStrong = UINT8_MAX;
  for (const auto& pair : pairs) firstStrong = std::min(firstStrong, rankOf(pair.second));
  // Pictures bordered by a pixel of nothing, so that no neighbour needs a check; the ranks' rows padded with
  // nothing so that a word read from any pixel on lies in its row.
  const int stride = cols + 2;
  const int rankStride = cols + 9;
  const int lowest = levels.front();
  cv::Mat magnitudes(rows + 2, stride, CV_32SC1);
  cv::Mat ranks(rows + 2, rankStride, CV_8UC1);
  for (const int y : {0, rows + 1}) {
    std::memset(magnitudes.ptr<int>(y), 0, static_cast<size_t>(stride) * sizeof(int));
    std::memset(ranks.ptr<uint8_t>(y), 0, static_cast<size_t>(rankStride));
  }
  // Ranks mark the pixels above the lowest level first: most are below it, and are passed over a word at a
  // time below.
  for (int y = 0; y < rows; ++y) {
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    int* m = magnitudes.ptr<int>(y + 1) + 1;
    uint8_t* r = ranks.ptr<uint8_t>(y + 1) + 1;
    m[-1] = m[cols] = 0;
    r[-1] = 0;
    std::memset(r + cols, 0, static_cast<size_t>(rankStride - 1 - cols));
    for (int x = 0; x < cols; ++x) m[x] = gx[x] * gx[x] + gy[x] * gy[x];
    for (int x = 0; x < cols; ++x) r[x] = m[x] > lowest;
  }
  // Per pixel, how many of the levels it exceeds when it is a maximum along its gradient; 0 otherwise. Ties
  // go as Canny breaks them. The pixels above a high threshold seed the edges.
  std::vector<size_t> seeds;
  seeds.reserve(static_cast<size_t>(rows + cols) * 4);
  for (int y = 0; y < rows; ++y) {
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    const int* m = magnitudes.ptr<int>(y + 1) + 1;
    const int* above = m - stride;
    const int* below = m + stride;
    uint8_t* r = ranks.ptr<uint8_t>(y + 1) + 1;
    for (int x = 0; x < cols; ++x) {
      if (x % 8 == 0) {
        uint64_t word;
        std::memcpy(&word, r + x, sizeof word);
        if (word == 0) {
          x += 7;
          continue;
        }
      }
      if (!r[x]) continue;
      r[x] = 0;
      const int here = m[x];
      const int xs = std::abs(static_cast<int>(gx[x]));
      const int ys = std::abs(static_cast<int>(gy[x])) << kTangentShift;
      const int tangent22 = xs * kTangent22;
      bool maximum;
      if (ys < tangent22) {
        maximum = here > m[x - 1] && here >= m[x + 1];
      } else if (ys > tangent22 + (xs << (kTangentShift + 1))) {
        maximum = here > above[x] && here >= below[x];
      } else {
        const int s = (gx[x] ^ gy[x]) < 0 ? -1 : 1;
        maximum = here > above[x - s] && here > below[x + s];
      }
      if (!maximum) continue;
      uint8_t level = 1;
      while (level < levels.size() && here > levels[level]) ++level;
      r[x] = level;
      if (level >= firstStrong) seeds.push_back(static_cast<size_t>(y + 1) * rankStride + 1 + x);
    }
  }
  // Each pair's edges: the maxima above its low threshold joined to one above its high threshold.
  uint8_t* rank = ranks.ptr<uint8_t>();
  std::vector<cv::Mat> edges;
  std::vector<size_t> stack;
  stack.reserve(seeds.capacity());
  const std::ptrdiff_t s = rankStride;
  const std::ptrdiff_t neighbours[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint8_t weak = rankOf(pairs[i].first), strong = rankOf(pairs[i].second);
    const auto edge = static_cast<uint8_t>((i + 1) << kRankBits);
    const auto onEdge = [&](size_t p) { return (rank[p] & ~kRank) == edge; };
    for (const size_t seed : seeds) {
      if ((rank[seed] & kRank) < strong || onEdge(seed)) continue;
      rank[seed] = (rank[seed] & kRank) | edge;
      stack.push_back(seed);
      while (!stack.empty()) {
        const size_t q = stack.back();
        stack.pop_back();
        for (const std::ptrdiff_t n : neighbours) {
          const size_t o = static_cast<size_t>(static_cast<std::ptrdiff_t>(q) + n);
          if ((rank[o] & kRank) >= weak && !onEdge(o)) rank[o] = (rank[o] & kRank) | edge, stack.push_back(o);
        }
      }
    }
    cv::Mat map(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* r = ranks.ptr<uint8_t>(y + 1) + 1;
      uint8_t* out = map.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) out[x] = static_cast<uint8_t>(r[x] & ~kRank) == edge ? 255 : 0;
    }
    edges.push_back(map);
  }
  return edges;
}

}  // namespace vorla::platform::rectangle_detection
