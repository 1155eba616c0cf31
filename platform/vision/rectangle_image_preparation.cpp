#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// OpenCV blurs a grey picture with a Gaussian in fixed point: weights in 256ths, rows first into whole
// numbers, then columns, rounded once at the end; the border reflected about its last pixel. Weights either
// side of the middle, from the outermost in, with the middle last.
constexpr std::array<int, 5> kWideBlurWeights = {2, 9, 28, 55, 68};

// Where a row or column `p` lies within `size` of them, the border reflected about its last one.
int reflected(int p, int size) {
  if (size == 1) return 0;
  while (p < 0 || p >= size) p = p < 0 ? -p : 2 * size - 2 - p;
  return p;
}

// A row's grey levels in 16 bits.
void widen(const uint8_t* in, int count, uint16_t* out) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= count; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; x < count; ++x) out[x] = in[x];
}

template <size_t kTaps>
cv::Mat gaussianBlurred(const cv::Mat& gray, const std::array<int, kTaps>& weights) {
  CV_Assert(gray.type() == CV_8UC1);
  constexpr int kRadius = static_cast<int>(kTaps) - 1;
  constexpr int kSpan = 2 * kRadius + 1;
  const int rows = gray.rows, cols = gray.cols;
  int weight[kSpan];
  for (int t = 0; t < kSpan; ++t)
    weight[t] = weights[static_cast<size_t>(t <= kRadius ? t : 2 * kRadius - t)];
  // Each row blurred along itself, less 32768 so that it fits a signed 16 bits: at most 255 x 256 before.
  // Every level is written before it is read: left uninitialised, not zeroed one by one.
  const auto along =
      std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  std::vector<uint16_t> padded(static_cast<size_t>(cols + 2 * kRadius));
  std::vector<int> columnAt(padded.size());
  for (int x = -kRadius; x < cols + kRadius; ++x)
    columnAt[static_cast<size_t>(x + kRadius)] = reflected(x, cols);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = gray.ptr<uint8_t>(y);
    widen(in, cols, padded.data() + kRadius);
    for (int x = 0; x < kRadius; ++x) {
      padded[static_cast<size_t>(x)] = in[columnAt[static_cast<size_t>(x)]];
      padded[static_cast<size_t>(cols + kRadius + x)] = in[columnAt[static_cast<size_t>(cols + kRadius + x)]];
    }
    const uint16_t* p = padded.data();
    int16_t* out = along.get() + static_cast<size_t>(y) * static_cast<size_t>(cols);
    int x = 0;
#ifdef __SSE2__
    const auto load = [](const uint16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; x + 8 <= cols; x += 8) {
      // Pairs of pixels of one weight added first: no sum on the way exceeds the whole's 255 x 256.
      __m128i sum =
          _mm_mullo_epi16(load(p + x + kRadius), _mm_set1_epi16(static_cast<short>(weight[kRadius])));
      for (int t = 0; t < kRadius; ++t) {
        const __m128i pair = _mm_add_epi16(load(p + x + t), load(p + x + kSpan - 1 - t));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(pair, _mm_set1_epi16(static_cast<short>(weight[t]))));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(sum, bias));
    }
#endif
    for (; x < cols; ++x) {
      int sum = 0;
      for (int t = 0; t < kSpan; ++t) sum += weight[t] * p[x + t];
      out[x] = static_cast<int16_t>(sum - 32768);
    }
  }
  // Then along the columns, in 32 bits, the 32768 taken off each row given back with the rounding.
  constexpr int kGivenBack = 32768 * 256 + 32768;
  cv::Mat blurred(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y) {
    const int16_t* row[kSpan + 1];
    for (int t = 0; t < kSpan; ++t)
      row[t] =
          along.get() + static_cast<size_t>(reflected(y + t - kRadius, rows)) * static_cast<size_t>(cols);
    row[kSpan] = row[kSpan - 1];
    uint8_t* out = blurred.ptr<uint8_t>(y);
    int x = 0;
#ifdef __SSE2__
    const __m128i givenBack = _mm_set1_epi32(kGivenBack);
    for (; x + 8 <= cols; x += 8) {
      __m128i low = givenBack, high = givenBack;
      // Two rows at a time, each pixel's pair multiplied by their weights and added in one step.
      for (int t = 0; t < kSpan; t += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[t] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[t + 1] + x));
        const int second = t + 1 < kSpan ? weight[t + 1] : 0;
        const __m128i pairWeights = _mm_set1_epi32(
            static_cast<int>((static_cast<unsigned>(second) << 16) | static_cast<unsigned>(weight[t])));
        low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairWeights));
        high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairWeights));
      }
      const __m128i words = _mm_packs_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < cols; ++x) {
      int sum = kGivenBack;
      for (int t = 0; t < kSpan; ++t) sum += weight[t] * row[t][x];
      out[x] = static_cast<uint8_t>(sum >> 16);
    }
  }
  return blurred;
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

namespace {

// Canny's edge maps on given derivatives, each thickened by a pixel all round when asked.
std::vector<cv::Mat> edgeMaps(const cv::Mat& dx, const cv::Mat& dy,
                              const std::vector<std::pair<double, double>>& thresholds, bool thickened) {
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
  // nothing so that sixteen bytes read from any pixel on lie in its row.
  const int stride = cols + 2;
  const int rankStride = cols + 17;
  const int lowest = levels.front();
  cv::Mat magnitudes(rows + 2, stride, CV_32SC1);
  cv::Mat ranks(rows + 2, rankStride, CV_8UC1);
  for (const int y : {0, rows + 1}) {
    std::memset(magnitudes.ptr<int>(y), 0, static_cast<size_t>(stride) * sizeof(int));
    std::memset(ranks.ptr<uint8_t>(y), 0, static_cast<size_t>(rankStride));
  }
  // Ranks mark the pixels above the lowest level first: most are below it, and are passed over sixteen at a
  // time below.
  for (int y = 0; y < rows; ++y) {
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    int* m = magnitudes.ptr<int>(y + 1) + 1;
    uint8_t* r = ranks.ptr<uint8_t>(y + 1) + 1;
    m[-1] = m[cols] = 0;
    r[-1] = 0;
    std::memset(r + cols, 0, static_cast<size_t>(rankStride - 1 - cols));
    int x = 0;
#ifdef __SSE2__
    // Squares summed in pairs, eight pixels at a time, in the same whole numbers.
    const __m128i lowestLevel = _mm_set1_epi32(lowest), one = _mm_set1_epi8(1);
    for (; x + 8 <= cols; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + x));
      const __m128i first = _mm_unpacklo_epi16(a, b), second = _mm_unpackhi_epi16(a, b);
      const __m128i low = _mm_madd_epi16(first, first), high = _mm_madd_epi16(second, second);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x + 4), high);
      const __m128i above =
          _mm_packs_epi32(_mm_cmpgt_epi32(low, lowestLevel), _mm_cmpgt_epi32(high, lowestLevel));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r + x), _mm_and_si128(_mm_packs_epi16(above, above), one));
    }
#endif
    for (; x < cols; ++x) {
      m[x] = gx[x] * gx[x] + gy[x] * gy[x];
      r[x] = m[x] > lowest;
    }
  }
  // Per pixel, how many of the levels it exceeds when it is a maximum along its gradient; 0 otherwise. Ties
  // go as Canny breaks them. The pixels above a high threshold seed the edges.
  // The levels apart from the vector, which the ranks' bytes written below might otherwise alias.
  const int levelCount = static_cast<int>(levels.size());
  int levelAt[kRank];
  std::copy(levels.begin(), levels.end(), levelAt);
  std::vector<size_t> seeds;
  seeds.reserve(static_cast<size_t>(rows + cols) * 4);
  for (int y = 0; y < rows; ++y) {
    const int16_t* gx = dx.ptr<int16_t>(y);
    const int16_t* gy = dy.ptr<int16_t>(y);
    const int* m = magnitudes.ptr<int>(y + 1) + 1;
    const int* above = m - stride;
    const int* below = m + stride;
    uint8_t* r = ranks.ptr<uint8_t>(y + 1) + 1;
    for (int block = 0; block < cols; block += 16) {
      // The marked pixels of sixteen, one bit each.
#ifdef __SSE2__
      const __m128i unmarked =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + block)), _mm_setzero_si128());
      auto marked = static_cast<uint32_t>(~_mm_movemask_epi8(unmarked) & 0xffff);
#else
      uint32_t marked = 0;
      for (int j = 0; j < 16; ++j) marked |= static_cast<uint32_t>(r[block + j] != 0) << j;
#endif
      while (marked) {
        const int x = block + std::countr_zero(marked);
        marked &= marked - 1;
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
        int level = 1;
        while (level < levelCount && here > levelAt[level]) ++level;
        r[x] = static_cast<uint8_t>(level);
        if (level >= firstStrong) seeds.push_back(static_cast<size_t>(y + 1) * rankStride + 1 + x);
      }
    }
  }
  // Each pair's edges: the maxima above its low threshold joined to one above its high threshold.
  uint8_t* rank = ranks.ptr<uint8_t>();
  std::vector<cv::Mat> edges;
  std::vector<size_t> stack;
  stack.reserve(seeds.capacity());
  const std::ptrdiff_t s = rankStride;
  const std::ptrdiff_t neighbours[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  // A thickened map is drawn from the thin one bordered by a pixel of nothing: each pixel the largest of the
  // three rows about it, then of the three columns.
  cv::Mat thin;
  std::vector<uint8_t> columns;
  if (thickened) {
    thin = cv::Mat::zeros(rows + 2, cols + 2, CV_8UC1);
    columns.resize(static_cast<size_t>(cols + 2));
  }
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
      uint8_t* out = thickened ? thin.ptr<uint8_t>(y + 1) + 1 : map.ptr<uint8_t>(y);
      int x = 0;
#ifdef __SSE2__
      const __m128i onIt = _mm_set1_epi8(static_cast<char>(edge)), pairBits = _mm_set1_epi8(~kRank);
      for (; x + 16 <= cols; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_cmpeq_epi8(_mm_and_si128(v, pairBits), onIt));
      }
#endif
      for (; x < cols; ++x) out[x] = static_cast<uint8_t>(r[x] & ~kRank) == edge ? 255 : 0;
    }
    if (thickened) {
      uint8_t* most = columns.data();
      for (int y = 0; y < rows; ++y) {
        const uint8_t* up = thin.ptr<uint8_t>(y);
        const uint8_t* here = thin.ptr<uint8_t>(y + 1);
        const uint8_t* down = thin.ptr<uint8_t>(y + 2);
        uint8_t* out = map.ptr<uint8_t>(y);
        int x = 0;
#ifdef __SSE2__
        const auto load = [](const uint8_t* p) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        for (; x + 16 <= cols + 2; x += 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(most + x),
                           _mm_max_epu8(_mm_max_epu8(load(up + x), load(here + x)), load(down + x)));
        }
#endif
        for (; x < cols + 2; ++x) most[x] = std::max(std::max(up[x], here[x]), down[x]);
        x = 0;
#ifdef __SSE2__
        for (; x + 16 <= cols; x += 16) {
          _mm_storeu_si128(
              reinterpret_cast<__m128i*>(out + x),
              _mm_max_epu8(_mm_max_epu8(load(most + x), load(most + x + 1)), load(most + x + 2)));
        }
#endif
        for (; x < cols; ++x) out[x] = std::max(std::max(most[x], most[x + 1]), most[x + 2]);
      }
    }
    edges.push_back(map);
  }
  return edges;
}

}  // namespace

cv::Mat narrowlyBlurred(const cv::Mat& gray) {
  CV_Assert(gray.type() == CV_8UC1);
  // Its weights 64, 128 and 64 along rows and then columns, rounded at the end, are 1, 2 and 1 both ways and
  // the sum's sixteenth rounded: all in 16 bits.
  const int rows = gray.rows, cols = gray.cols;
  const auto along =
      std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  std::vector<uint16_t> padded(static_cast<size_t>(cols + 2));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = gray.ptr<uint8_t>(y);
    widen(in, cols, padded.data() + 1);
    padded.front() = in[reflected(-1, cols)], padded.back() = in[reflected(cols, cols)];
    const uint16_t* p = padded.data();
    uint16_t* out = along.get() + static_cast<size_t>(y) * static_cast<size_t>(cols);
    int x = 0;
#ifdef __SSE2__
    const auto load = [](const uint16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    for (; x + 8 <= cols; x += 8) {
      const __m128i middle = load(p + x + 1);
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + x),
          _mm_add_epi16(_mm_add_epi16(load(p + x), load(p + x + 2)), _mm_add_epi16(middle, middle)));
    }
#endif
    for (; x < cols; ++x) out[x] = static_cast<uint16_t>(p[x] + 2 * p[x + 1] + p[x + 2]);
  }
  cv::Mat blurred(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y) {
    const auto rowAt = [&](int r) {
      return along.get() + static_cast<size_t>(reflected(r, rows)) * static_cast<size_t>(cols);
    };
    const uint16_t *up = rowAt(y - 1), *here = rowAt(y), *down = rowAt(y + 1);
    uint8_t* out = blurred.ptr<uint8_t>(y);
    int x = 0;
#ifdef __SSE2__
    const auto load = [](const uint16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i half = _mm_set1_epi16(8);
    for (; x + 8 <= cols; x += 8) {
      const __m128i middle = load(here + x);
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(load(up + x), load(down + x)), _mm_add_epi16(middle, middle));
      const __m128i words = _mm_srli_epi16(_mm_add_epi16(sum, half), 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < cols; ++x) out[x] = static_cast<uint8_t>((up[x] + 2 * here[x] + down[x] + 8) >> 4);
  }
  return blurred;
}

cv::Mat widelyBlurred(const cv::Mat& gray) {
  return gaussianBlurred(gray, kWideBlurWeights);
}

std::vector<cv::Mat> cannyEdges(const cv::Mat& dx, const cv::Mat& dy,
                                const std::vector<std::pair<double, double>>& thresholds) {
  return edgeMaps(dx, dy, thresholds, false);
}

void cannyDerivatives(const cv::Mat& gray, cv::Mat& dx, cv::Mat& dy) {
  CV_Assert(gray.type() == CV_8UC1);
  const int rows = gray.rows, cols = gray.cols;
  dx.create(rows, cols, CV_16SC1);
  dy.create(rows, cols, CV_16SC1);
  // Each column's sums over the three rows about a row, smoothing and differencing, at columns -1 to cols:
  // the border pixel repeated.
  std::vector<int16_t> smooth(static_cast<size_t>(cols + 2)), change(static_cast<size_t>(cols + 2));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* up = gray.ptr<uint8_t>(std::max(y - 1, 0));
    const uint8_t* here = gray.ptr<uint8_t>(y);
    const uint8_t* down = gray.ptr<uint8_t>(std::min(y + 1, rows - 1));
    int16_t* s = smooth.data() + 1;
    int16_t* c = change.data() + 1;
    int x = 0;
#ifdef __SSE2__
    // Eight pixels at a time, in the same whole numbers.
    const __m128i zero = _mm_setzero_si128();
    const auto widened = [&](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (; x + 8 <= cols; x += 8) {
      const __m128i u = widened(up + x), h = widened(here + x), d = widened(down + x);
      store(s + x, _mm_add_epi16(_mm_add_epi16(u, d), _mm_add_epi16(h, h)));
      store(c + x, _mm_sub_epi16(d, u));
    }
#endif
    for (; x < cols; ++x) {
      s[x] = static_cast<int16_t>(up[x] + 2 * here[x] + down[x]);
      c[x] = static_cast<int16_t>(down[x] - up[x]);
    }
    s[-1] = s[0], s[cols] = s[cols - 1];
    c[-1] = c[0], c[cols] = c[cols - 1];
    int16_t* gx = dx.ptr<int16_t>(y);
    int16_t* gy = dy.ptr<int16_t>(y);
    x = 0;
#ifdef __SSE2__
    for (; x + 8 <= cols; x += 8) {
      store(gx + x, _mm_sub_epi16(load(s + x + 1), load(s + x - 1)));
      const __m128i middle = load(c + x);
      store(gy + x,
            _mm_add_epi16(_mm_add_epi16(load(c + x - 1), load(c + x + 1)), _mm_add_epi16(middle, middle)));
    }
#endif
    for (; x < cols; ++x) {
      gx[x] = static_cast<int16_t>(s[x + 1] - s[x - 1]);
      gy[x] = static_cast<int16_t>(c[x - 1] + 2 * c[x] + c[x + 1]);
    }
  }
}

std::vector<cv::Mat> thickCannyEdges(const cv::Mat& gray,
                                     const std::vector<std::pair<double, double>>& thresholds) {
  cv::Mat dx, dy;
  cannyDerivatives(gray, dx, dy);
  return edgeMaps(dx, dy, thresholds, true);
}

}  // namespace vorla::platform::rectangle_detection
