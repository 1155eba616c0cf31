/*
 * Implements MediaTime rounding, subtraction and ordering, which are exact when the timescales
 * match.
 */
#include "platform/camera/sample_buffer.h"

#include <cmath>

namespace vorla::platform {

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
  if (timescale <= 0 || !std::isfinite(seconds)) return invalid();
  // For example, 0.1 s at timescale 600 gives llround(60.0) = 60 ticks.
  return {static_cast<int64_t>(std::llround(seconds * timescale)), timescale};
}

MediaTime operator-(const MediaTime& l, const MediaTime& r) {
  if (!l.isValid() || !r.isValid()) return MediaTime::invalid();
  if (l.timescale == r.timescale) return {l.value - r.value, l.timescale};
  const int32_t timescale = std::max(l.timescale, r.timescale);
  // Mixed timescales go through seconds at the finer one: {3,2} minus {1,600} is 1.4983 s, stored
  // as 899 at 600.
  return MediaTime::fromSeconds(l.seconds() - r.seconds(), timescale);
}

std::partial_ordering operator<=>(const MediaTime& l, const MediaTime& r) {
  if (!l.isValid() || !r.isValid()) return l.isValid() <=> r.isValid();
  // Exact for equal timescales, the usual case.
  if (l.timescale == r.timescale) return l.value <=> r.value;
  // Cross-multiplied: {1,2} against {300,600} compares 600 with 600, so they are equal.
  return static_cast<long double>(l.value) * r.timescale <=> static_cast<long double>(r.value) * l.timescale;
}

bool operator==(const MediaTime& l, const MediaTime& r) {
  return (l <=> r) == 0;
}

}  // namespace vorla::platform
