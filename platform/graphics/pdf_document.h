#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::platform {

// A one-page PDF of `pageSize` points with the upright picture drawn into `drawRect` (points, y down from
// the page's top-left corner) with high-quality interpolation. The picture goes in as a JPEG of
// `jpegQuality` (0 to 1), embedded as it is, not re-encoded. Empty when the PDF cannot be made.
std::vector<uint8_t> onePagePDF(const Image& image, Size pageSize, const Rect& drawRect,
                                double jpegQuality = 0.9);

}  // namespace vorla::platform
