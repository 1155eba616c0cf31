#pragma once

// Small pictures whose colours show which way up they ended.

#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace vorla::testing {

inline constexpr platform::BGRA kTopLeftRed{0, 0, 255, 255};
inline constexpr platform::BGRA kTopRightGreen{0, 255, 0, 255};
inline constexpr platform::BGRA kBottomRightBlue{255, 0, 0, 255};
inline constexpr platform::BGRA kBottomLeftWhite{255, 255, 255, 255};

// Stored pixels in four coloured quarters (red, green, blue, white clockwise from the top left).
inline platform::Image quarters(int width, int height, double scale = 1,
                                platform::ImageOrientation orientation = platform::ImageOrientation::up) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2, top = y < height / 2;
      const platform::BGRA c =
          top ? (left ? kTopLeftRed : kTopRightGreen) : (left ? kBottomLeftWhite : kBottomRightBlue);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4, scale,
                                   orientation);
}

// The colour near the top-left corner of the stored pixels.
inline platform::BGRA topLeftColour(const platform::Image& image) {
  return image.pixelAt(2, 2);
}

}  // namespace vorla::testing
