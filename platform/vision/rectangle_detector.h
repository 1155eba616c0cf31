#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::platform {

// A rectangle found in a picture: corners normalised to the upright picture (0 to 1 on both axes, y up),
// named by where they lie (topLeft is the upper left corner), and how sure the detector is (0 to 1).
struct RectangleObservation {
  Point topLeft;
  Point topRight;
  Point bottomRight;
  Point bottomLeft;
  float confidence = 0;
};

// What to look for. Defaults are the platform's, except the maximum aspect ratio, which admits every
// shape up to a square so that ID cards and A4 pages qualify.
struct DetectRectanglesRequest {
  float minimumConfidence = 0.0f;
  int maximumObservations = 1;
  // Shorter side over longer side.
  float minimumAspectRatio = 0.5f;
  float maximumAspectRatio = 1.0f;
  // Longer side of the rectangle over the shorter side of the picture.
  float minimumSize = 0.2f;
  // How far, in degrees, each corner angle may stray from 90.
  float quadratureToleranceDegrees = 30.0f;
};

// The picture to search: stored pixels and the EXIF orientation (1 to 8) that turns them upright.
struct VisionImage {
  std::shared_ptr<const PixelStorage> pixels;
  int exifOrientation = 1;

  static VisionImage of(const PixelBuffer& buffer) { return {buffer.storage(), 1}; }
  static VisionImage of(const Image& image, int exifOrientation) {
    return {image.storage(), exifOrientation};
  }
  // Width and height of the upright picture in pixels.
  Size uprightSize() const;
};

// A finished request: an error, or its observations sorted by confidence, most confident first.
struct RectangleDetectionOutcome {
  bool failed = false;
  std::optional<std::vector<RectangleObservation>> results;
};

// Finds document-like rectangles. Implementations keep no state between calls and may be used from any
// thread at once.
class RectangleDetector {
 public:
  virtual ~RectangleDetector() = default;
  // None when the request cannot be performed (no pixels, or an orientation outside 1 to 8).
  virtual std::optional<RectangleDetectionOutcome> perform(const VisionImage& image,
                                                           const DetectRectanglesRequest& request) const = 0;

  // The built-in detector, backed by OpenCV.
  static const RectangleDetector& standard();
};

}  // namespace vorla::platform
