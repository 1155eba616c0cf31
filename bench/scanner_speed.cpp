// Speed of the scanner's hot paths on one core: outline detection per camera frame and per 12-megapixel
// still, perspective correction and the black-and-white enhancement of a 12-megapixel photo. Each runs next
// to plain OpenCV doing the textbook version of the same job on the same input, and the ratios print at the
// end: absolute times drift on a shared machine, ratios hold.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "documents/scanner/rectangle_detection.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/image/image_cv.h"
#include "tests/support/document_photo_generator.h"

namespace {

using vorla::platform::Image;
using vorla::platform::PixelBuffer;

const std::vector<PixelBuffer>& frames(int width, int height) {
  static std::map<std::pair<int, int>, std::vector<PixelBuffer>> cache;
  auto& buffers = cache[{width, height}];
  if (buffers.empty()) {
    for (const auto& photo : vorla::testing::makeDocumentPhotoSet(width, height, 24, 8, 4242)) {
      buffers.emplace_back(photo.image.storage());
    }
  }
  return buffers;
}

void detectInFrames(benchmark::State& state, int width, int height) {
  cv::setNumThreads(1);
  const auto& buffers = frames(width, height);
  size_t i = 0;
  int found = 0;
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vorla::detectRectangle(
        buffers[i++ % buffers.size()],
        [&](const std::optional<vorla::Quadrilateral>& quad) { found += quad.has_value(); });
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(found);
  std::sort(milliseconds.begin(), milliseconds.end());
  if (!milliseconds.empty()) state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}

// The textbook document finder: a 500-pixel copy, grey, blur, Canny, contours, the largest four-cornered
// polygon.
std::vector<cv::Point> textbookOutline(const cv::Mat& bgra) {
  const double factor = 500.0 / std::max(bgra.cols, bgra.rows);
  cv::Mat small, gray, edges;
  cv::resize(bgra, small, cv::Size(), factor, factor, cv::INTER_AREA);
  cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
  cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
  cv::Canny(gray, edges, 75, 200);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  std::sort(contours.begin(), contours.end(),
            [](const auto& l, const auto& r) { return cv::contourArea(l) > cv::contourArea(r); });
  std::vector<cv::Point> polygon;
  for (size_t i = 0; i < std::min<size_t>(contours.size(), 5); ++i) {
    cv::approxPolyDP(contours[i], polygon, 0.02 * cv::arcLength(contours[i], true), true);
    if (polygon.size() == 4) return polygon;
  }
  return {};
}

void textbookInFrames(benchmark::State& state, int width, int height) {
  cv::setNumThreads(1);
  const auto& buffers = frames(width, height);
  size_t i = 0;
  size_t found = 0;
  for (auto _ : state)
    found += textbookOutline(vorla::platform::matView(buffers[i++ % buffers.size()])).size();
  benchmark::DoNotOptimize(found);
}

void BM_DetectRectangle640x480(benchmark::State& state) {
  detectInFrames(state, 640, 480);
}
void BM_TextbookOpenCV640x480(benchmark::State& state) {
  textbookInFrames(state, 640, 480);
}
void BM_DetectRectangle1920x1080(benchmark::State& state) {
  detectInFrames(state, 1920, 1080);
}
void BM_TextbookOpenCV1920x1080(benchmark::State& state) {
  textbookInFrames(state, 1920, 1080);
}

// Photo-like 12-megapixel stills, stored turned with their EXIF orientation.
const std::vector<Image>& stills() {
  static const std::vector<Image> images = [] {
    std::vector<Image> made;
    for (const auto& photo : vorla::testing::makeDocumentPhotoSet(4000, 3000, 3, 1, 99, true))
      made.push_back(photo.image);
    return made;
  }();
  return images;
}

void BM_DetectRectangleStill12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto& images = stills();
  size_t i = 0;
  int found = 0;
  for (auto _ : state) {
    const Image& image = images[i++ % images.size()];
    vorla::detectRectangle(
        image, vorla::exifOrientation(image.orientation()),
        [&](const std::optional<vorla::Quadrilateral>& quad) { found += quad.has_value(); });
  }
  benchmark::DoNotOptimize(found);
}
void BM_TextbookOpenCVStill12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto& images = stills();
  size_t i = 0;
  size_t found = 0;
  for (auto _ : state) found += textbookOutline(vorla::platform::matView(images[i++ % images.size()])).size();
  benchmark::DoNotOptimize(found);
}

// A 4000 x 3000 photo of a page.
const Image& twelveMegapixelPhoto() {
  static const Image photo = [] {
    vorla::testing::DocumentPhotoCanvas canvas(4000, 3000, vorla::testing::PhotoBackground::textured, 12);
    canvas.addDocument({{{700, 300}, {3300, 420}, {3450, 2750}, {560, 2650}}},
                       vorla::testing::DocumentShape::a4, 13);
    return canvas.finish(false);
  }();
  return photo;
}

// The whole frame, slightly skewed: a full-size 12-megapixel result.
const vorla::Quadrilateral kWholeFrame{{20, 10}, {3990, 0}, {4000, 3000}, {0, 2985}};

void BM_CorrectedPerspective12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(vorla::correctedPerspective(photo, kWholeFrame));
}

// cv::warpPerspective of the same photo to the same output size.
void BM_WarpPerspectiveOpenCV12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  const auto corrected = vorla::correctedPerspective(photo, kWholeFrame);
  const cv::Size size(corrected->pixelWidth(), corrected->pixelHeight());
  const cv::Point2f from[4] = {{20, 10}, {3990, 0}, {4000, 3000}, {0, 2985}};
  const cv::Point2f to[4] = {{0, 0},
                             {static_cast<float>(size.width), 0},
                             {static_cast<float>(size.width), static_cast<float>(size.height)},
                             {0, static_cast<float>(size.height)}};
  const cv::Mat homography = cv::getPerspectiveTransform(from, to);
  for (auto _ : state) {
    cv::Mat out;
    cv::warpPerspective(vorla::platform::matView(photo), out, homography, size, cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_BlackAndWhite12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(vorla::blackAndWhiteImage(photo));
}

// A grey conversion and a lookup table over the same photo.
void BM_GreyAndLookupTableOpenCV12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(i) = static_cast<uint8_t>(std::clamp((i - 64) * 2, 0, 255));
  for (auto _ : state) {
    cv::Mat grey, out;
    cv::cvtColor(vorla::platform::matView(photo), grey, cv::COLOR_BGRA2GRAY);
    cv::LUT(grey, table, out);
    benchmark::DoNotOptimize(out.data);
  }
}

BENCHMARK(BM_DetectRectangle640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextbookOpenCV640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectRectangle1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextbookOpenCV1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectRectangleStill12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextbookOpenCVStill12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CorrectedPerspective12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WarpPerspectiveOpenCV12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BlackAndWhite12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GreyAndLookupTableOpenCV12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints as usual and keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Large results are fresh allocations; by default glibc maps each one anew and the kernel faults its pages
  // in, which on virtualised machines costs more than the image work itself (about 3.5 ms a megabyte on
  // the CI machines). A running app reuses its heap, so measure that steady state.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_DetectRectangle640x480", "BM_TextbookOpenCV640x480"},
      {"BM_DetectRectangle1920x1080", "BM_TextbookOpenCV1920x1080"},
      {"BM_DetectRectangleStill12MP", "BM_TextbookOpenCVStill12MP"},
      {"BM_CorrectedPerspective12MP", "BM_WarpPerspectiveOpenCV12MP"},
      {"BM_BlackAndWhite12MP", "BM_GreyAndLookupTableOpenCV12MP"},
  };
  std::printf("\nRatio to plain OpenCV on the same inputs (lower is faster):\n");
  for (const auto& [ours, plain] : pairs) {
    const auto a = reporter.times.find(ours), b = reporter.times.find(plain);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    std::printf("  %-30s %8.2f ms  vs %-34s %8.2f ms   %.2fx\n", ours, a->second, plain, b->second,
                a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
