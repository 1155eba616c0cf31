// Image decoding with its EXIF reader: any bytes decode or are refused, within the size cap.
#include <cstdlib>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorla::platform::Image;
  const auto image = Image::decode({data, size});
  if (!image) return 0;
  if (static_cast<uint64_t>(image->pixelWidth()) * static_cast<uint64_t>(image->pixelHeight()) >
      Image::kMaximumDecodedPixels) {
    std::abort();
  }
  // Small ones go through the display and encoding paths too.
  if (image->pixelWidth() * image->pixelHeight() <= 4096) {
    (void)image->normalized().pixelAt(0, 0);
    (void)image->jpegData(0.5);
  }
  return 0;
}
