#pragma once

#include <functional>
#include <optional>

#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

// Receives the detected outline in pixels of the picture, y up (origin bottom left), or none.
using RectangleDetectionCompletion = std::function<void(const std::optional<Quadrilateral>&)>;

// The request every detection makes: confident, document-shaped rectangles.
platform::DetectRectanglesRequest documentRectanglesRequest();

// The EXIF orientation (1 to 8) of an image orientation; a value outside the known eight reads as 6.
int exifOrientation(platform::ImageOrientation orientation);

// Finds the document outline in a camera frame. Returns whether the request could be performed; only
// then is the completion called, on this thread, before returning. Keeps no state between calls.
bool detectRectangle(const platform::PixelBuffer& pixelBuffer, const RectangleDetectionCompletion& completion,
                     const platform::RectangleDetector& detector = platform::RectangleDetector::standard());

// The same for a still image's stored pixels, turned upright by the EXIF `orientation`; the outline is in
// pixels of the upright picture.
bool detectRectangle(const platform::Image& image, int orientation,
                     const RectangleDetectionCompletion& completion,
                     const platform::RectangleDetector& detector = platform::RectangleDetector::standard());

}  // namespace vorla
