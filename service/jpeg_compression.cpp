/*
 * Shrinks an image until its JPEG encoding fits a byte budget. compressedJPEGData encodes at a
 * fixed quality, and each pass that comes out too large lowers a running scale and asks the tools
 * to redraw the current image smaller, so encodes and redraws alternate until one fits or a bound
 * is hit. The standard tools pair the platform's JPEG encoder with redrawOpaque, a bilinear
 * resampler that flattens alpha onto black.
 */
#include "service/jpeg_compression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorla {
namespace {

// Base step taken off the scale per too-large pass; compressedJPEGData multiplies it by q / 5 + 1,
// where q counts the whole limits the bytes hold.
constexpr double kScaleStep = 0.05;

// Bilinear resampling of upright BGRA pixels, composited over black as an opaque renderer would.
std::optional<platform::Image> redrawOpaque(const platform::Image& image, platform::Size points) {
  if (image.empty()) return std::nullopt;
  const platform::Image upright = image.normalized();
  const double density = image.scale() > 0 ? image.scale() : 1.0;
  const double widthPixels = std::ceil(points.width * density);
  const double heightPixels = std::ceil(points.height * density);
  // The negated comparison also rejects NaN sizes; sides over 100000 pixels are refused before the
  // int cast and the buffer allocation.
  if (!(widthPixels >= 1 && heightPixels >= 1) || widthPixels > 1e5 || heightPixels > 1e5)
    return std::nullopt;
  const int width = static_cast<int>(widthPixels);
  const int height = static_cast<int>(heightPixels);

  const int sourceWidth = upright.pixelWidth();
  const int sourceHeight = upright.pixelHeight();
  const uint8_t* source = upright.bytes();
  const size_t sourceStride = upright.bytesPerRow();
  const double sx = static_cast<double>(sourceWidth) / width;
  const double sy = static_cast<double>(sourceHeight) / height;

  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Each output pixel centre is mapped back into the source with a half-pixel offset and clamped
    // to the border rows. Example: 4 rows down to 2 gives sy = 2, and output row 0 samples source
    // row 0.5, halfway between rows 0 and 1.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, sourceHeight - 1.0);
    const int y0 = static_cast<int>(fy);
    // On the last source row y1 equals y0, so the blend weight wy falls on the same row.
    const int y1 = std::min(y0 + 1, sourceHeight - 1);
    const double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, sourceWidth - 1.0);
      const int x0 = static_cast<int>(fx);
      const int x1 = std::min(x0 + 1, sourceWidth - 1);
      const double wx = fx - x0;
      const uint8_t* p00 = source + y0 * sourceStride + x0 * 4;
      const uint8_t* p01 = source + y0 * sourceStride + x1 * 4;
      const uint8_t* p10 = source + y1 * sourceStride + x0 * 4;
      const uint8_t* p11 = source + y1 * sourceStride + x1 * 4;
      uint8_t* out = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      double channel[4];
      for (int c = 0; c < 4; ++c) {
        channel[c] = (p00[c] * (1 - wx) + p01[c] * wx) * (1 - wy) + (p10[c] * (1 - wx) + p11[c] * wx) * wy;
      }
      // Scaling each colour channel by alpha composites over black: a white pixel with alpha 128
      // becomes about 128 in each colour channel, and the result is fully opaque.
      const double alpha = channel[3] / 255.0;
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(std::lround(std::clamp(channel[c] * alpha, 0.0, 255.0)));
      out[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4,
                                   image.scale());
}

}  // namespace

JPEGCompressionTools JPEGCompressionTools::standard() {
  return {
      [](const platform::Image& image, double quality) { return image.jpegData(quality); },
      &redrawOpaque,
  };
}

std::vector<uint8_t> compressedJPEGData(const platform::Image& image, int64_t limitKilobytes,
                                        double tolerance, const JPEGCompressionTools& tools) {
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  if (limitKilobytes <= 0) return {};
  // Saturates the byte limit at the int64 maximum instead of overflowing the multiply by 1024.
  const int64_t byteLimit = limitKilobytes > kMax / 1024 ? kMax : limitKilobytes * 1024;
  const double acceptedSize = (tolerance + 1.0) * static_cast<double>(byteLimit);
  // The negated test also catches a NaN tolerance; a tolerance of -1 or lower leaves no acceptable
  // size, so nothing is encoded.
  if (!(acceptedSize >= 1.0)) return {};
  // Example: a limit of 100 KB with tolerance 0.2 gives 102400 × 1.2 = 122880 accepted bytes;
  // sizes near the int64 top saturate instead of overflowing the cast.
  const int64_t accepted = acceptedSize >= 9.2e18 ? kMax : static_cast<int64_t>(acceptedSize);

  double scale = 1.0;
  platform::Image current = image;
  for (int pass = 0; pass < kJPEGCompressionMaxPasses; ++pass) {
    std::vector<uint8_t> data = tools.encode(current, kJPEGCompressionQuality);
    // An empty encoding leaves the scale unchanged, and the loop still redraws and tries again.
    if (!data.empty()) {
      const auto size = static_cast<int64_t>(data.size());
      if (size < accepted) return data;
      // Example: 600 KB against a 100 KB limit gives q = 6, so the scale drops by 0.05 × (6 / 5 +
      // 1) = 0.10 in integer steps.
      const int64_t q = size / byteLimit;
      scale -= kScaleStep * static_cast<double>(q / 5 + 1);
    }
    if (scale < kJPEGCompressionMinimumScale) return {};
    // No redraw that no encoding would use.
    if (pass + 1 == kJPEGCompressionMaxPasses) return {};

    const platform::Size size = current.size();
    // Scale is applied to the previous pass's already reduced image, so reductions compound: after
    // scales 0.95 and then 0.90 the image is 0.95 × 0.90 of its original size.
    const platform::Size target{size.width * scale, size.height * scale};
    const double density = current.scale() > 0 ? current.scale() : 1.0;
    // Stops before requesting a drawing under one pixel, which the standard redraw would refuse.
    if (!(target.width * density >= 1.0 && target.height * density >= 1.0)) return {};
    std::optional<platform::Image> redrawn = tools.redraw(current, target);
    if (!redrawn) return {};
    current = std::move(*redrawn);
  }
  return {};
}

}  // namespace vorla
