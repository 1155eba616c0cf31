#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
