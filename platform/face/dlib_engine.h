// Internal header: dlib's frontal face detector and 68-point landmark model behind plain types.
#pragma once

// All of dlib's header code is built in dlib_engine.cpp alone, optimised and without sanitizer
// instrumentation in every build tree (see platform/CMakeLists.txt), as a library of its own would
// be: instrumented, dlib's image filters and model reading run twenty times slower and a camera's
// frames wait seconds for their answer. What decides about faces stays in the instrumented sources.

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/face/dlib_face_detector.h"

namespace vorla::platform::dlib_engine {

// A box in image pixels, its edges included, as dlib's rectangles are.
struct Box {
  long left = 0;
  long top = 0;
  long right = -1;
  long bottom = -1;

  long width() const { return right - left + 1; }
  long height() const { return bottom - top + 1; }
  long area() const { return width() > 0 && height() > 0 ? width() * height() : 0; }
  Box intersect(const Box& other) const;
};

struct Detection {
  Box box;
  // dlib's detection score: 0 at its own threshold, higher the surer.
  double score = 0;
};

// The 68-point shape predictor. Safe to use from several threads.
class LandmarkModel;

// The model at `path`, read once per process and shared (it is 100 MB); null, with `error` set, when
// it cannot be read or has not 68 points. Thread-safe.
std::shared_ptr<const LandmarkModel> landmarkModel(const std::filesystem::path& path, std::string& error);

// The landmarks fitted inside `box` of a grey (CV_8UC1) picture.
FaceLandmarks fitLandmarks(const LandmarkModel& model, const cv::Mat& grey, const Box& box);

// dlib's HOG face detector. Not thread-safe: it keeps its working pyramid between calls.
class FrontalFaceDetector {
 public:
  FrontalFaceDetector();
  ~FrontalFaceDetector();
  FrontalFaceDetector(const FrontalFaceDetector&) = delete;
  FrontalFaceDetector& operator=(const FrontalFaceDetector&) = delete;

  // The faces of at least 80 x 80 pixels in a grey (CV_8UC1) picture scoring above `threshold`.
  std::vector<Detection> detect(const cv::Mat& grey, double threshold);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorla::platform::dlib_engine
