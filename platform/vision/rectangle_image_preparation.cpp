#include <opencv2/imgproc.hpp>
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

}  // namespace vorla::platform::rectangle_detection
