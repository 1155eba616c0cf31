#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla {

// The quality every sizing pass encodes at.
inline constexpr double kJPEGCompressionQuality = 0.9;
// Bounds that make the sizing loop end whatever the encoder and the image do: at most this many
// encodings in all, the first one included, with one redraw between each two.
inline constexpr int kJPEGCompressionMaxPasses = 40;
inline constexpr double kJPEGCompressionMinimumScale = 0.01;

// The two steps of the sizing loop, replaceable so tests can hit exact byte counts.
struct JPEGCompressionTools {
  // JPEG bytes of the image at a quality from 0 to 1; empty when the encoder rejects the image.
  std::function<std::vector<uint8_t>(const platform::Image& image, double quality)> encode;
  // The image drawn upright and opaque (no alpha) into the given size in points, at its own
  // pixel density; absent when drawing fails.
  std::function<std::optional<platform::Image>(const platform::Image& image, platform::Size points)> redraw;

  static JPEGCompressionTools standard();
};

// JPEG bytes of the image at quality 0.9, redrawn smaller step by step until they are below the
// limit (in kilobytes of 1024 bytes) plus the tolerance (0.2 for 20 %). Each pass that is too large
// takes the scale down by 0.05 for every five times the limit the bytes hold (at least 0.05), and
// redraws the previous pass's image at that scale. Empty when nothing fits: a redraw fails, the
// scale or the size runs out, or the passes do (kJPEGCompressionMaxPasses encodings).
std::vector<uint8_t> compressedJPEGData(const platform::Image& image, int64_t limitKilobytes,
                                        double tolerance,
                                        const JPEGCompressionTools& tools = JPEGCompressionTools::standard());

}  // namespace vorla
