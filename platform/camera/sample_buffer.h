#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "platform/image/image.h"

namespace vorla::platform {

// A media time: value / timescale seconds. The all-zero time is the invalid time.
struct MediaTime {
  int64_t value = 0;
  int32_t timescale = 0;

  static constexpr int32_t kDefaultTimescale = 600;

  static MediaTime invalid() { return {}; }
  static MediaTime make(int64_t value, int32_t timescale) { return {value, timescale}; }
  // Rounded to the nearest tick of the timescale.
  static MediaTime fromSeconds(double seconds, int32_t timescale = kDefaultTimescale);

  bool isValid() const { return timescale > 0; }
  // 0 for the invalid time.
  double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }

  // Comparisons and differences by seconds; the invalid time sorts before every valid one.
  friend MediaTime operator-(const MediaTime& l, const MediaTime& r);
  friend std::partial_ordering operator<=>(const MediaTime& l, const MediaTime& r);
  friend bool operator==(const MediaTime& l, const MediaTime& r);
};

// One camera frame as the video data output hands it over: 32-bit BGRA pixels and when they were
// taken. A frame may carry no pixels at all. Cheap to copy; the pixels are shared and never change.
struct SampleBuffer {
  std::optional<PixelBuffer> imageBuffer;
  MediaTime presentationTime;
};

}  // namespace vorla::platform
