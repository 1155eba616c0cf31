/*
 * Puts dlib's HOG face detector and 68-point shape predictor behind plain Box, Detection and
 * FaceLandmarks types. Boxes are converted edge for edge at the boundary, grey OpenCV pictures are
 * wrapped as dlib::cv_image, and each landmark model is kept in a process-wide cache by path.
 */
#include "platform/face/dlib_engine.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

namespace vorla::platform::dlib_engine {
namespace {

dlib::rectangle toDlib(const Box& box) {
  return dlib::rectangle(box.left, box.top, box.right, box.bottom);
}

Box fromDlib(const dlib::rectangle& box) {
  return {box.left(), box.top(), box.right(), box.bottom()};
}

}  // namespace

class LandmarkModel {
 public:
  dlib::shape_predictor predictor;
};

// Boxes that do not meet give right < left or bottom < top, so area() is 0: for columns 0..9 and
// 20..29, left is 20 and right is 9, a width of -10.
Box Box::intersect(const Box& other) const {
  return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
}

std::shared_ptr<const LandmarkModel> landmarkModel(const std::filesystem::path& path, std::string& error) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<const LandmarkModel>> loaded;
  // The lock is held while a model is read, so two threads asking for one path read it once;
  // failures are not stored, so a later call tries again.
  std::lock_guard lock(mutex);
  if (auto found = loaded.find(path); found != loaded.end()) return found->second;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "No face landmark model at " + path.string();
    return nullptr;
  }
  try {
    auto model = std::make_shared<LandmarkModel>();
    dlib::deserialize(model->predictor, in);
    // A model with another number of parts is turned away here and never cached.
    if (model->predictor.num_parts() != 68) {
      error = "The face landmark model at " + path.string() + " does not have 68 points";
      return nullptr;
    }
    loaded.emplace(path, model);
    return model;
  } catch (const std::exception& e) {
    error = "The face landmark model at " + path.string() + " cannot be read: " + e.what();
    return nullptr;
  }
}

FaceLandmarks fitLandmarks(const LandmarkModel& model, const cv::Mat& grey, const Box& box) {
  const dlib::cv_image<unsigned char> view(grey);
  const dlib::full_object_detection shape = model.predictor(view, toDlib(box));
  FaceLandmarks points;
  // shape.part(i) must exist for every index of FaceLandmarks; landmarkModel admits only 68-part
  // models.
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = {static_cast<double>(shape.part(i).x()), static_cast<double>(shape.part(i).y())};
  }
  return points;
}

struct FrontalFaceDetector::Impl {
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
};

FrontalFaceDetector::FrontalFaceDetector() : impl_(std::make_unique<Impl>()) {}

FrontalFaceDetector::~FrontalFaceDetector() = default;

std::vector<Detection> FrontalFaceDetector::detect(const cv::Mat& grey, double threshold) {
  const dlib::cv_image<unsigned char> view(grey);
  std::vector<dlib::rect_detection> found;
  // Detections scoring below `threshold` are left out; detection_confidence becomes the
  // Detection's score.
  impl_->detector(view, found, threshold);
  std::vector<Detection> detections;
  detections.reserve(found.size());
  for (const auto& detection : found)
    detections.push_back({fromDlib(detection.rect), detection.detection_confidence});
  return detections;
}

}  // namespace vorla::platform::dlib_engine
