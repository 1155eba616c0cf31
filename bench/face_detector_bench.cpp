// One camera frame (640 x 480) through the real face detector, with the liveness screen's options.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/face/dlib_face_detector.h"
#include "platform/image/image_cv.h"
#include "tests/support/face_portraits.h"

namespace {

using namespace vorla::platform;

// The portrait, its face a quarter of the frame's height, on a 640 x 480 frame.
std::optional<Image> cameraFrame() {
  auto portrait = Image::load("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
  if (!portrait) return std::nullopt;
  cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(90, 100, 110, 255));
  cv::Mat scaled;
  cv::resize(matView(*portrait), scaled, cv::Size(480, 480), 0, 0, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect(80, 0, 480, 480)));
  return imageFromMat(frame);
}

void BM_FaceDetectorFrame640x480(benchmark::State& state) {
  const auto frame = cameraFrame();
  if (!frame || !DlibFaceDetector::isModelInstalled()) {
    state.SkipWithError("the portrait or dlib's landmark model is not installed");
    return;
  }
  DlibFaceDetector detector({FaceDetectorPerformanceMode::accurate, FaceDetectorLandmarkMode::all,
                             FaceDetectorClassificationMode::all, 0.1});
  detector.detect(*frame);  // reads the model
  size_t faces = 0;
  for (auto _ : state) {
    auto result = detector.detect(*frame);
    faces = result.faces ? result.faces->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FaceDetectorFrame640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

// A head turning to and fro past where the frontal detector loses it: every other frame is a face
// followed by its landmarks alone.
void BM_FaceDetectorFollowingATurningHead640x480(benchmark::State& state) {
  const auto portraits = vorla::testing::FacePortraits::astronaut();
  if (!portraits || !DlibFaceDetector::isModelInstalled()) {
    state.SkipWithError("the portrait or dlib's landmark model is not installed");
    return;
  }
  const Image near = portraits->frame(-20, false, 640, 480);
  const Image far = portraits->frame(-35, false, 640, 480);
  DlibFaceDetector detector({FaceDetectorPerformanceMode::accurate, FaceDetectorLandmarkMode::all,
                             FaceDetectorClassificationMode::all, 0.1});
  detector.detect(near);
  size_t frames = 0, faces = 0;
  for (auto _ : state) {
    auto result = detector.detect(++frames % 2 ? far : near);
    faces += result.faces ? result.faces->size() : 0;
  }
  state.counters["faces_per_frame"] = frames ? static_cast<double>(faces) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_FaceDetectorFollowingATurningHead640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
