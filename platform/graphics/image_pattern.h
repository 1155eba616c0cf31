// Internal header: not installed; hosts never include it.
#pragma once

// An image as a cairo source. The stored pixels are drawn as they are, turned by the pattern's matrix
// rather than copied into their displayed orientation, and shared rather than copied where cairo can
// read them as they are (opaque pixels). An image drawn much smaller than its pixels (a camera frame
// in a window, a photo in a thumbnail) is first halved, averaging 2 x 2 pixels, until fewer than two
// of its pixels fall on a device pixel, so cairo's own filter only blends neighbours: cheap, and
// without the aliasing of sampling. Halved pixels of the last few images are kept per thread, so
// a picture drawn again in the next frame is not reduced again.

#include <cairo.h>

#include "platform/image/image.h"

namespace vorla::platform {

// A pattern that paints the image's displayed pixels over [0, width) x [0, height) of the current
// user space of `cr`, width x height being the image's displayed size in pixels; the current
// transformation decides how much smaller it is drawn. Pads at the edges, filters well. The caller
// destroys it; null for an empty image or one too large for cairo to hold.
cairo_pattern_t* createImagePattern(cairo_t* cr, const Image& image);

}  // namespace vorla::platform
