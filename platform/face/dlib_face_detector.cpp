#include "platform/face/dlib_face_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/face/dlib_engine.h"
#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// dlib's frontal detector slides an 80 x 80 window over an image pyramid: faces smaller than that
// in the analysed image are not found.
constexpr double kDetectorWindowPixels = 80;
// The fast mode analyses a smaller picture: it finds only faces of at least a fifth of the width.
constexpr double kFastModeMinimumFaceFraction = 0.2;

constexpr double kEyeAspectRatioHalfOpen = 0.20;
constexpr double kEyeAspectRatioCurveWidth = 0.02;
// Mouth width over eye distance: about 0.8 at rest, 1.0 and more in a broad smile.
constexpr double kMouthWidthAtRest = 0.88;
constexpr double kMouthWidthCurveWidth = 0.06;
// Corners above the lips' midline, over eye distance: about 0 at rest, 0.05 and more in a smile.
constexpr double kCornerLiftAtRest = 0.0;
constexpr double kCornerLiftCurveWidth = 0.025;

double logistic(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}

double distance(const FaceLandmarkPoint& a, const FaceLandmarkPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

FaceLandmarkPoint centre(const FaceLandmarks& p, int first, int count) {
  FaceLandmarkPoint sum;
  for (int i = first; i < first + count; ++i) {
    sum.x += p[i].x;
    sum.y += p[i].y;
  }
  return {sum.x / count, sum.y / count};
}

// Corner, two upper lid points, corner, two lower lid points (iBUG order within an eye).
double eyeAspectRatio(const FaceLandmarks& p, int first) {
  const double width = distance(p[first], p[first + 3]);
  if (width <= 0) return std::numeric_limits<double>::quiet_NaN();
  return (distance(p[first + 1], p[first + 5]) + distance(p[first + 2], p[first + 4])) / (2 * width);
}

}  // namespace

double eyeOpenProbability(double eyeAspectRatio) {
  if (!std::isfinite(eyeAspectRatio)) return std::numeric_limits<double>::quiet_NaN();
  return logistic((eyeAspectRatio - kEyeAspectRatioHalfOpen) / kEyeAspectRatioCurveWidth);
}

double leftEyeAspectRatio(const FaceLandmarks& points) {
  return eyeAspectRatio(points, 42);
}

double rightEyeAspectRatio(const FaceLandmarks& points) {
  return eyeAspectRatio(points, 36);
}

double smilingProbability(const FaceLandmarks& p) {
  // Measured along the eye line, so that a tilted head reads as an upright one.
  const FaceLandmarkPoint rightEye = centre(p, 36, 6);
  const FaceLandmarkPoint leftEye = centre(p, 42, 6);
  const double eyeDistance = distance(rightEye, leftEye);
  if (eyeDistance <= 0) return std::numeric_limits<double>::quiet_NaN();
  const double ux = (leftEye.x - rightEye.x) / eyeDistance;
  const double uy = (leftEye.y - rightEye.y) / eyeDistance;
  // Downwards, across the eye line.
  auto down = [&](const FaceLandmarkPoint& q) { return -uy * q.x + ux * q.y; };
  const double mouthWidth = distance(p[48], p[54]) / eyeDistance;
  const double midline = (down(p[62]) + down(p[66])) / 2;
  const double cornerLift = (midline - (down(p[48]) + down(p[54])) / 2) / eyeDistance;
  return logistic((mouthWidth - kMouthWidthAtRest) / kMouthWidthCurveWidth +
                  (cornerLift - kCornerLiftAtRest) / kCornerLiftCurveWidth);
}

double headYawDegrees(const FaceLandmarks& p, double imageWidth, double imageHeight) {
  // A generic head in millimetres, in the camera's axes when it faces the camera (x right, y down,
  // z away from the camera), nose tip at the origin.
  static const std::vector<cv::Point3d> model = {
      {0.0, 0.0, 0.0},          // nose tip (30)
      {0.0, 330.0, 65.0},       // chin (8)
      {-225.0, -170.0, 135.0},  // outer corner of the eye on the image's left (36)
      {225.0, -170.0, 135.0},   // outer corner of the eye on the image's right (45)
      {-150.0, 150.0, 125.0},   // mouth corner on the image's left (48)
      {150.0, 150.0, 125.0},    // mouth corner on the image's right (54)
  };
  const std::vector<cv::Point2d> image = {{p[30].x, p[30].y}, {p[8].x, p[8].y},   {p[36].x, p[36].y},
                                          {p[45].x, p[45].y}, {p[48].x, p[48].y}, {p[54].x, p[54].y}};
  // An ordinary lens: focal length about the picture's width, no distortion.
  const double focal = imageWidth;
  const cv::Matx33d camera(focal, 0, imageWidth / 2, 0, focal, imageHeight / 2, 0, 0, 1);
  cv::Vec3d rotation;
  cv::Vec3d translation(0, 0, 1000);
  try {
    if (!cv::solvePnP(model, image, camera, cv::noArray(), rotation, translation, false,
                      cv::SOLVEPNP_ITERATIVE)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  } catch (const cv::Exception&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  cv::Matx33d r;
  cv::Rodrigues(rotation, r);
  // R = Rz Ry Rx: r(2,0) = -sin(angle about y). Turning to the person's own left swings the nose
  // towards the image's right, a negative angle about y in these axes.
  return std::asin(std::clamp(r(2, 0), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

struct DlibFaceDetector::Engine {
  dlib_engine::FrontalFaceDetector detector;
  std::shared_ptr<const dlib_engine::LandmarkModel> model;
};

// The face seen in the last image: its landmarks, where the detector's box lay around them, and its
// look, to tell a fit on the same face from a fit on whatever is there once the face has gone.
struct DlibFaceDetector::FollowedFace {
  FaceLandmarks points;
  // The detector's box relative to the landmarks' bounds: left, top, right, bottom offsets over
  // the bounds' width and height.
  std::array<double, 4> boxOffsets{};
  cv::Mat look;
  int missedImages = 0;
};

namespace {

// dlib's landmarks follow a turned head only part of the way (the fit leans towards a frontal face),
// so the angle solved from them falls short of the head's; measured on a real portrait turned in 3-D
// from 0 to 50 degrees, this brings it back.
constexpr double kLandmarkYawGain = 1.35;
// A detection this close to the followed face is that face again, however weak.
constexpr double kSameFaceOverlap = 0.3;
// A refit counts as the same face while its look stays this close to the last one's (normalised
// cross-correlation) and its size within these bounds.
constexpr double kSameFaceMinimumLook = 0.5;
constexpr double kSameFaceSizeRatio = 1.4;
// The look: the face's grey levels mapped by its eyes and mouth onto a small square.
constexpr int kLookPixels = 32;

using dlib_engine::Box;

cv::Rect2d boundsOf(const FaceLandmarks& points) {
  double left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (const auto& p : points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0)};
}

std::array<double, 4> boxOffsets(const Box& box, const FaceLandmarks& points) {
  const cv::Rect2d b = boundsOf(points);
  return {(box.left - b.x) / b.width, (box.top - b.y) / b.height, (box.right - b.br().x) / b.width,
          (box.bottom - b.br().y) / b.height};
}

Box boxAround(const FaceLandmarks& points, const std::array<double, 4>& offsets) {
  const cv::Rect2d b = boundsOf(points);
  return {std::lround(b.x + offsets[0] * b.width), std::lround(b.y + offsets[1] * b.height),
          std::lround(b.br().x + offsets[2] * b.width), std::lround(b.br().y + offsets[3] * b.height)};
}

double overlap(const Box& a, const Box& b) {
  const double shared = static_cast<double>(a.intersect(b).area());
  const double joined = static_cast<double>(a.area() + b.area()) - shared;
  return joined > 0 ? shared / joined : 0;
}

cv::Mat lookOf(const cv::Mat& grey, const FaceLandmarks& p) {
  const FaceLandmarkPoint rightEye = centre(p, 36, 6);
  const FaceLandmarkPoint leftEye = centre(p, 42, 6);
  const FaceLandmarkPoint mouth = centre(p, 48, 20);
  const cv::Point2f from[] = {{static_cast<float>(rightEye.x), static_cast<float>(rightEye.y)},
                              {static_cast<float>(leftEye.x), static_cast<float>(leftEye.y)},
                              {static_cast<float>(mouth.x), static_cast<float>(mouth.y)}};
  constexpr float n = kLookPixels;
  const cv::Point2f to[] = {{0.25f * n, 0.3f * n}, {0.75f * n, 0.3f * n}, {0.5f * n, 0.8f * n}};
  cv::Mat look;
  cv::warpAffine(grey, look, cv::getAffineTransform(from, to), cv::Size(kLookPixels, kLookPixels),
                 cv::INTER_AREA, cv::BORDER_REPLICATE);
  look.convertTo(look, CV_32F);
  cv::Scalar mean, deviation;
  cv::meanStdDev(look, mean, deviation);
  look = (look - mean[0]) / std::max(deviation[0], 1e-3);
  return look;
}

double likeness(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) return 0;
  return a.dot(b) / static_cast<double>(a.total());
}

}  // namespace

DlibFaceDetector::DlibFaceDetector(FaceDetectorOptions options, std::filesystem::path landmarkModel)
    : options_(options), landmarkModel_(std::move(landmarkModel)) {
  // Read ahead, off the caller's thread: the model takes about a second, and the first images wait
  // behind it instead of finding it missing.
  queue_.async([this] {
    std::lock_guard lock(engineMutex_);
    loadEngineLocked();
  });
}

DlibFaceDetector::~DlibFaceDetector() = default;

std::optional<FaceDetectorError> DlibFaceDetector::loadEngineLocked() {
  if (engine_) return std::nullopt;
  std::string error;
  auto model = dlib_engine::landmarkModel(landmarkModel_, error);
  if (!model) return FaceDetectorError{error};
  engine_ = std::make_unique<Engine>();
  engine_->model = std::move(model);
  return std::nullopt;
}

void DlibFaceDetector::process(const Image& image, Completion completion) {
  std::optional<Waiting> superseded;
  bool wasWaiting = false;
  {
    std::lock_guard lock(waitingMutex_);
    wasWaiting = waiting_.has_value();
    if (wasWaiting) superseded = std::move(waiting_);
    waiting_ = Waiting{image, std::move(completion)};
  }
  if (superseded && superseded->completion) {
    DispatchQueue::main().async([completion = std::move(superseded->completion)] {
      completion(FaceDetectionResult::failed("A newer image took this one's place"));
    });
  }
  // One task per waiting image; a superseding image rides on the task already asked for.
  if (!wasWaiting) queue_.async([this] { analyseWaiting(); });
}

void DlibFaceDetector::analyseWaiting() {
  std::optional<Waiting> next;
  {
    std::lock_guard lock(waitingMutex_);
    next = std::move(waiting_);
    waiting_.reset();
  }
  if (!next) return;
  auto result = detect(next->image);
  if (!next->completion) return;
  DispatchQueue::main().async(
      [completion = std::move(next->completion), result = std::move(result)] { completion(result); });
}

void DlibFaceDetector::forgetFace() {
  std::lock_guard lock(engineMutex_);
  followed_.reset();
}

FaceDetectionResult DlibFaceDetector::detect(const Image& image) {
  if (image.empty()) return FaceDetectionResult::failed("The image has no pixels");
  // One image at a time: dlib's detector keeps its working pyramid between calls.
  std::lock_guard lock(engineMutex_);
  if (auto error = loadEngineLocked()) return FaceDetectionResult::failed(error->message);

  const Image displayed = image.normalized();
  cv::Mat grey;
  cv::cvtColor(matView(displayed), grey, cv::COLOR_BGRA2GRAY);
  const double width = grey.cols;
  const double height = grey.rows;
  const double minimumFace = std::max(0.0, options_.minFaceSize) * width;

  // Shrink the picture as far as the smallest face wanted still fills the detector's window.
  double smallestSought = minimumFace;
  if (options_.performanceMode == FaceDetectorPerformanceMode::fast) {
    smallestSought = std::max(smallestSought, kFastModeMinimumFaceFraction * width);
  }
  const double scale = smallestSought > 0 ? std::min(1.0, kDetectorWindowPixels / smallestSought) : 1.0;
  cv::Mat analysed = grey;
  if (scale < 1.0) cv::resize(grey, analysed, cv::Size(), scale, scale, cv::INTER_AREA);

  const std::vector<dlib_engine::Detection> found = engine_->detector.detect(analysed, 0.0);

  std::optional<Box> followedBox;
  if (followed_) followedBox = boxAround(followed_->points, followed_->boxOffsets);

  struct Seen {
    Box box;
    FaceLandmarks points;
  };
  std::vector<Seen> seen;
  for (const auto& detection : found) {
    const Box& box = detection.box;
    const Box inImage{std::lround(box.left / scale), std::lround(box.top / scale),
                      std::lround(box.right / scale), std::lround(box.bottom / scale)};
    if (static_cast<double>(inImage.width()) < minimumFace) continue;
    const bool sameFace = followedBox && overlap(inImage, *followedBox) >= kSameFaceOverlap;
    if (!sameFace && detection.score < kNewFaceMinimumScore) continue;
    seen.push_back({inImage, dlib_engine::fitLandmarks(*engine_->model, grey, inImage)});
  }

  if (!seen.empty()) {
    // Follow the face that was followed, or else the largest.
    const Seen* chosen = &seen.front();
    for (const Seen& s : seen) {
      const bool better = followedBox ? overlap(s.box, *followedBox) > overlap(chosen->box, *followedBox)
                                      : s.box.area() > chosen->box.area();
      if (better) chosen = &s;
    }
    if (!followed_) followed_ = std::make_unique<FollowedFace>();
    followed_->points = chosen->points;
    followed_->boxOffsets = boxOffsets(chosen->box, chosen->points);
    followed_->look = lookOf(grey, chosen->points);
    followed_->missedImages = 0;
  } else if (followed_ && followed_->missedImages < kFollowedImages) {
    // The frontal detector lost the face: fit it where it was, moved with it, twice to settle.
    FaceLandmarks points = followed_->points;
    Box box;
    for (int pass = 0; pass < 2; ++pass) {
      box = boxAround(points, followed_->boxOffsets);
      points = dlib_engine::fitLandmarks(*engine_->model, grey, box);
    }
    const cv::Mat look = lookOf(grey, points);
    const double sizeRatio = boundsOf(points).width / boundsOf(followed_->points).width;
    const bool sameFace = likeness(look, followed_->look) >= kSameFaceMinimumLook &&
                          sizeRatio <= kSameFaceSizeRatio && sizeRatio >= 1 / kSameFaceSizeRatio &&
                          static_cast<double>(box.width()) >= minimumFace;
    if (sameFace) {
      followed_->points = points;
      followed_->look = look;
      ++followed_->missedImages;
      seen.push_back({box, points});
    } else {
      followed_.reset();
    }
  } else {
    followed_.reset();
  }

  const bool classify = options_.classificationMode == FaceDetectorClassificationMode::all;
  std::vector<Face> faces;
  for (const Seen& s : seen) {
    Face face;
    const double left = std::clamp<double>(s.box.left, 0, width);
    const double top = std::clamp<double>(s.box.top, 0, height);
    const double right = std::clamp<double>(s.box.right + 1, 0, width);
    const double bottom = std::clamp<double>(s.box.bottom + 1, 0, height);
    face.frame = {left, top, right - left, bottom - top};
    face.headEulerAngleY = kLandmarkYawGain * headYawDegrees(s.points, width, height);
    if (!std::isfinite(face.headEulerAngleY)) face.headEulerAngleY = 0;
    if (classify) {
      face.leftEyeOpenProbability = eyeOpenProbability(leftEyeAspectRatio(s.points));
      face.rightEyeOpenProbability = eyeOpenProbability(rightEyeAspectRatio(s.points));
      face.smilingProbability = smilingProbability(s.points);
    }
    faces.push_back(face);
  }
  return FaceDetectionResult::found(std::move(faces));
}

bool DlibFaceDetector::isModelInstalled(const std::filesystem::path& landmarkModel) {
  std::error_code error;
  return std::filesystem::is_regular_file(landmarkModel, error);
}

FaceDetector::Provider DlibFaceDetector::provider(std::filesystem::path landmarkModel) {
  return [landmarkModel = std::move(landmarkModel)](const FaceDetectorOptions& options) {
    return std::make_shared<DlibFaceDetector>(options, landmarkModel);
  };
}

}  // namespace vorla::platform
