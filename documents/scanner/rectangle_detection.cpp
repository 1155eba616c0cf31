/*
 * Runs the rectangle detector on a camera frame or a still image with one fixed request and
 * reduces its observations to a single outline. Both overloads wrap their input as a VisionImage
 * and share perform(). perform() picks the largest observation by perimeter and scales it from
 * normalised coordinates to the picture's upright pixel size. exifOrientation() maps platform
 * orientations to EXIF numbers.
 */
#include "documents/scanner/rectangle_detection.h"

#include <vector>

namespace vorla {
namespace {

constexpr float kMinimumConfidence = 0.8f;
constexpr int kMaximumObservations = 15;
constexpr float kMinimumAspectRatio = 0.3f;

bool perform(const platform::VisionImage& picture, const RectangleDetectionCompletion& completion,
             const platform::RectangleDetector& detector) {
  const auto outcome = detector.perform(picture, documentRectanglesRequest());
  // If the detector could not run, the result is false and the completion is not called.
  if (!outcome) return false;
  const Size size = picture.uprightSize();
  std::optional<Quadrilateral> result;
  // A failed outcome, missing results or an empty list still calls the completion, with no
  // outline.
  if (!outcome->failed && outcome->results) {
    std::vector<Quadrilateral> quads;
    quads.reserve(outcome->results->size());
    for (const auto& o : *outcome->results)
      quads.push_back({o.topLeft, o.topRight, o.bottomRight, o.bottomLeft});
    // Chosen on normalised corners, so that the frame's aspect ratio does not sway the choice.
    if (const auto largest = largestByPerimeter(quads)) {
      // For example, the normalised corner (0.5, 0.25) in an upright 3000x4000 picture becomes
      // (1500, 1000).
      result = largest->transformed(AffineTransform::scale(size.width, size.height));
    }
  }
  // An empty completion is skipped, but the request still counts as performed.
  if (completion) completion(result);
  return true;
}

}  // namespace

platform::DetectRectanglesRequest documentRectanglesRequest() {
  platform::DetectRectanglesRequest request;
  request.minimumConfidence = kMinimumConfidence;
  request.maximumObservations = kMaximumObservations;
  request.minimumAspectRatio = kMinimumAspectRatio;
  return request;
}

int exifOrientation(platform::ImageOrientation orientation) {
  using platform::ImageOrientation;
  switch (orientation) {
    case ImageOrientation::up:
      return 1;
    case ImageOrientation::down:
      return 3;
    case ImageOrientation::left:
      return 8;
    case ImageOrientation::right:
      return 6;
    case ImageOrientation::upMirrored:
      return 2;
    case ImageOrientation::downMirrored:
      return 4;
    case ImageOrientation::leftMirrored:
      return 5;
    case ImageOrientation::rightMirrored:
      return 7;
  }
  return 6;
}

bool detectRectangle(const platform::PixelBuffer& pixelBuffer, const RectangleDetectionCompletion& completion,
                     const platform::RectangleDetector& detector) {
  return perform(platform::VisionImage::of(pixelBuffer), completion, detector);
}

bool detectRectangle(const platform::Image& image, int orientation,
                     const RectangleDetectionCompletion& completion,
                     const platform::RectangleDetector& detector) {
  return perform(platform::VisionImage::of(image, orientation), completion, detector);
}

}  // namespace vorla
