#pragma once

#include <array>
#include <optional>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::platform {

// Flattens the part of the upright picture inside `corners` (pixels of the upright picture, pixel-edge
// coordinates, y down; in the order top-left, top-right, bottom-right, bottom-left of the result) into a
// rectangle as wide as the longer of its top and bottom sides and as high as the longer of its left and
// right sides. Corners on the picture's own corners give the picture back exactly. Scale 1, orientation up.
std::optional<Image> perspectiveCorrected(const Image& image, const std::array<Point, 4>& corners);

// Each pixel becomes the grey smoothstep(lowEdge, highEdge, luma) with Rec. 709 luma of its colour (0 to
// 1) and alpha 1. Upright, scale 1.
std::optional<Image> smoothstepThreshold(const Image& image, double lowEdge, double highEdge);

// The stored pixels (orientation ignored) mirrored as asked, then turned clockwise by `radians` about
// their centre, on a transparent canvas just large enough. Quarter turns are exact. Scale 1, orientation up.
std::optional<Image> rotatedPixels(const Image& image, double radians, bool mirrorLeftRight,
                                   bool mirrorTopBottom);

// The stored pixels inside `rect` (bitmap pixels, y down; widened to whole pixels), clipped to the bitmap.
// None when nothing is left. Scale 1, orientation up.
std::optional<Image> croppedPixels(const Image& image, const Rect& rect);

// The stored pixels resampled to (width x factor, height x factor), truncated to whole pixels; the
// orientation tag is kept, the scale becomes 1. None for an empty result.
std::optional<Image> rescaledPixels(const Image& image, double factor);

}  // namespace vorla::platform
