#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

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
//
// A new face needs a clear detection score (weak ones are patterns on clothes or walls); a face seen
// in the image before is followed: a weaker detection where it was still counts, and when the
// frontal detector misses it (a head turned past about 40 degrees), its landmarks are fitted again
// where they were, for a few images, as long as the fit still looks like the same face. Images are
// therefore taken as frames of one camera, in order.
//
// The landmark model is read on the detector's own queue as soon as the detector is made; images are
// analysed there one at a time. At most one image waits for its turn: a newer one takes its place and
// the older one is answered with an error at once, so that answers never lag behind the camera.
// Thread-safe.
class DlibFaceDetector final : public FaceDetector {
 public:
  // Detection score a face seen for the first time must reach (dlib's own threshold is 0).
  static constexpr double kNewFaceMinimumScore = 0.3;
  // Images over which a face the frontal detector misses is still followed by its landmarks.
  static constexpr int kFollowedImages = 10;

  explicit DlibFaceDetector(FaceDetectorOptions options,
                            std::filesystem::path landmarkModel = kDefaultFaceLandmarkModelPath);
  ~DlibFaceDetector() override;
  DlibFaceDetector(const DlibFaceDetector&) = delete;
  DlibFaceDetector& operator=(const DlibFaceDetector&) = delete;

  const FaceDetectorOptions& options() const override { return options_; }
  void process(const Image& image, Completion completion) override;

  // What process() hands over, computed on the calling thread (after the model is read).
  FaceDetectionResult detect(const Image& image);
  // Forgets the face being followed: the next image is judged on its own.
  void forgetFace();

  // Whether the landmark model can be read from the path.
  static bool isModelInstalled(const std::filesystem::path& landmarkModel = kDefaultFaceLandmarkModelPath);
  // A provider of detectors on the model; a host installs it with FaceDetector::setProvider().
  static Provider provider(std::filesystem::path landmarkModel = kDefaultFaceLandmarkModelPath);

 private:
  struct Engine;
  struct FollowedFace;
  struct Waiting {
    Image image;
    Completion completion;
  };

  // The engine, read on first need; an error when the model cannot be read. Holds engineMutex_.
  std::optional<FaceDetectorError> loadEngineLocked();
  void analyseWaiting();

  const FaceDetectorOptions options_;
  const std::filesystem::path landmarkModel_;
  std::mutex engineMutex_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<FollowedFace> followed_;
  std::mutex waitingMutex_;
  std::optional<Waiting> waiting_;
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
