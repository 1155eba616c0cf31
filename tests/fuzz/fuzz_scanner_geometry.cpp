// The scanner's geometry and perspective correction on any corners, sizes and angles.
#include <cmath>
#include <cstdlib>

#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/vision/image_processing.h"
#include "tests/fuzz/fuzz_input.h"

// Values are read from the input in a fixed order: eight numbers for the four corners, two sizes,
// an angle, then further numbers and two bytes as each call below asks for them, so the same bytes
// always rebuild the same case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  Quadrilateral quad{{input.number(), input.number()},
                     {input.number(), input.number()},
                     {input.number(), input.number()},
                     {input.number(), input.number()}};
  const Size from{input.number(), input.number()};
  const Size to{input.number(), input.number()};
  const double angle = input.number();

  (void)quad.perimeter();
  (void)quad.description();
  (void)quad.closestCorner({input.number(), input.number()});
  Quadrilateral scaled = quad.scaled(from, to, angle);
  scaled.sortCorners();
  (void)scaled.flippedVertically(input.number());
  (void)scaled.isClose(quad, input.number());
  (void)largestByPerimeter({quad, scaled});
  (void)pushedAway(quad.topLeft, quad.bottomRight, input.number(), to);

  // A small picture, so the corners rather than the pixels decide what is asked for.
  static const platform::Image picture = platform::Image::filled(8, 6, {40, 80, 120, 255});
  if (const auto corrected = correctedPerspective(picture, quad)) {
    // The product is taken in double so that a huge width times height cannot overflow before it
    // is compared; any correction larger than 1e8 pixels aborts, and the fuzzer records the input.
    if (static_cast<double>(corrected->pixelWidth()) * corrected->pixelHeight() > 1e8) std::abort();
  }
  // The two flags come from the low bits of two separate bytes, so all four combinations are
  // reached; the 1e4 limit lies far above the 48 pixels of the 8 by 6 source.
  if (const auto turned = platform::rotatedPixels(picture, angle, input.byte() & 1, input.byte() & 1)) {
    if (static_cast<double>(turned->pixelWidth()) * turned->pixelHeight() > 1e4) std::abort();
  }
  return 0;
}
