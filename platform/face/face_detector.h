#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::platform {

enum class FaceDetectorPerformanceMode { fast, accurate };
enum class FaceDetectorLandmarkMode { none, all };
enum class FaceDetectorClassificationMode { none, all };

struct FaceDetectorOptions {
  FaceDetectorPerformanceMode performanceMode = FaceDetectorPerformanceMode::fast;
  FaceDetectorLandmarkMode landmarkMode = FaceDetectorLandmarkMode::none;
  FaceDetectorClassificationMode classificationMode = FaceDetectorClassificationMode::none;
  // Smallest face to report, as a fraction of the image's width.
  double minFaceSize = 0.1;

  friend bool operator==(const FaceDetectorOptions&, const FaceDetectorOptions&) = default;
};

// One face found in an image. Probabilities run from 0 to 1 and are NaN when the detector did not
// classify the face (classification off, or the eyes or mouth not visible); NaN passes no test.
struct Face {
  // Where the face lies, in the displayed image's pixels.
  Rect frame;
  double leftEyeOpenProbability = std::numeric_limits<double>::quiet_NaN();
  double rightEyeOpenProbability = std::numeric_limits<double>::quiet_NaN();
  double smilingProbability = std::numeric_limits<double>::quiet_NaN();
  // Rotation of the head about the vertical axis, in degrees. Positive when the person turns
  // their head to their own left, negative when they turn to their right; 0 when facing the camera.
  double headEulerAngleY = 0;
};

struct FaceDetectorError {
  std::string message;
};

// The outcome for one image: an error, no list, or a list of faces (possibly empty).
struct FaceDetectionResult {
  std::optional<std::vector<Face>> faces;
  std::optional<FaceDetectorError> error;

  static FaceDetectionResult found(std::vector<Face> faces) { return {std::move(faces), std::nullopt}; }
  static FaceDetectionResult failed(std::string message) {
    return {std::nullopt, FaceDetectorError{std::move(message)}};
  }
  static FaceDetectionResult nothing() { return {}; }
};

// Finds faces in still images. Thread-safe: images may be handed in from any queue.
class FaceDetector {
 public:
  using Completion = std::function<void(const FaceDetectionResult& result)>;
  using Provider = std::function<std::shared_ptr<FaceDetector>(const FaceDetectorOptions& options)>;

  virtual ~FaceDetector() = default;

  virtual const FaceDetectorOptions& options() const = 0;
  // Analyses one image as displayed with its own orientation. The completion runs exactly once,
  // later, on the main queue, even when the image cannot be analysed.
  virtual void process(const Image& image, Completion completion) = 0;

  // The detector for these options, from the installed provider. Without a provider every image is
  // answered with an error: no face model is available.
  static std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options);
  // Installs the provider that makes detectors (a host with a face model, or a test); an empty
  // provider restores the default. Returns the previous one.
  static Provider setProvider(Provider provider);
};

}  // namespace vorla::platform
