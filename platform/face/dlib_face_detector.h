#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/face/face_detector.h"

namespace vorla::platform {

// Where Debian's libdlib-data puts the 68-point landmark model.
inline constexpr const char* kDefaultFaceLandmarkModelPath =
    "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Faces from dlib's frontal HOG detector, measured with its 68-point landmark model:
// - eye open probability from the eye aspect ratio (mean lid gap over eye width), through a logistic
//   curve centred on 0.20 with a width of 0.02: 0.25 reads 0.92, 0.20 reads 0.5, 0.15 reads 0.08;
// - smiling probability from the mouth's width and its corners' lift above the lips' midline, both
//   relative to the distance between the eyes, through a logistic curve;
// - head yaw from solvePnP of six landmarks on a standard 3-D face model.
// "Left eye" is the person's own left eye, seen on the image's right in an unmirrored picture.
// Faces narrower than the options' minimum size (a fraction of the image's width) are not reported.
// Images are analysed one at a time on the detector's own queue; the landmark model is read once per
// process, at the first image. Thread-safe.
class DlibFaceDetector final : public FaceDetector {
 public:
  explicit DlibFaceDetector(FaceDetectorOptions options,
                            std::filesystem::path landmarkModel = kDefaultFaceLandmarkModelPath);
  ~DlibFaceDetector() override;
  DlibFaceDetector(const DlibFaceDetector&) = delete;
  DlibFaceDetector& operator=(const DlibFaceDetector&) = delete;

  const FaceDetectorOptions& options() const override { return options_; }
  void process(const Image& image, Completion completion) override;

  // What process() hands over, computed on the calling thread.
  FaceDetectionResult detect(const Image& image);

  // Whether the landmark model can be read from the path.
  static bool isModelInstalled(const std::filesystem::path& landmarkModel = kDefaultFaceLandmarkModelPath);
  // A provider of detectors on the model; a host installs it with FaceDetector::setProvider().
  static Provider provider(std::filesystem::path landmarkModel = kDefaultFaceLandmarkModelPath);

 private:
  struct Engine;

  const FaceDetectorOptions options_;
  const std::filesystem::path landmarkModel_;
  std::mutex engineMutex_;
  std::unique_ptr<Engine> engine_;
  // Last: joined (its work done) before the engine goes.
  DispatchQueue queue_{"face.detector"};
};

// The measurements, from 68 landmarks in image pixels (iBUG order). Exposed for tests.
struct FaceLandmarkPoint {
  double x = 0;
  double y = 0;
};
using FaceLandmarks = std::array<FaceLandmarkPoint, 68>;

double eyeOpenProbability(double eyeAspectRatio);
// Person's own left eye (landmarks 42-47), right eye (36-41).
double leftEyeAspectRatio(const FaceLandmarks& points);
double rightEyeAspectRatio(const FaceLandmarks& points);
double smilingProbability(const FaceLandmarks& points);
// Degrees; positive when the person turns their head to their own left. NaN when it cannot be solved.
double headYawDegrees(const FaceLandmarks& points, double imageWidth, double imageHeight);

}  // namespace vorla::platform
