/*
 * Draws a synthetic BGRA photo for the page tests: a light card inset on a grey table with a dark
 * bluish band across its top, so turns and crops change visible pixels.
 */
#include "tests/documents/pages/page_test_support.h"

#include <vector>

namespace vorla::testing {

platform::Image cardPhoto(int width, int height, platform::ImageOrientation orientation) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For 800×600 the card spans x 101–699 and y 101–499, and the band covers rows 101–199.
      const bool card = x > width / 8 && x < width * 7 / 8 && y > height / 6 && y < height * 5 / 6;
      const bool band = card && y < height * 2 / 6;
      const uint8_t v = band ? 40 : card ? 235 : 110;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = band ? 160 : v;
      p[1] = v;
      p[2] = v;
      p[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4, 1.0,
                                   orientation);
}

}  // namespace vorla::testing
