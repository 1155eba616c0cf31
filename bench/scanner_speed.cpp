// Speed of the scanner's hot paths on one core: outline detection per camera frame, perspective correction
// and the black-and-white enhancement of a 12-megapixel photo.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <opencv2/core.hpp>
#include <vector>

#include "documents/scanner/rectangle_detection.h"
#include "documents/scanner/scan_image_processing.h"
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

void BM_DetectRectangle640x480(benchmark::State& state) {
  detectInFrames(state, 640, 480);
}
void BM_DetectRectangle1920x1080(benchmark::State& state) {
  detectInFrames(state, 1920, 1080);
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

void BM_CorrectedPerspective12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  // The whole frame, slightly skewed: a full-size 12-megapixel result.
  const vorla::Quadrilateral quad{{20, 10}, {3990, 0}, {4000, 3000}, {0, 2985}};
  for (auto _ : state) benchmark::DoNotOptimize(vorla::correctedPerspective(photo, quad));
}

void BM_BlackAndWhite12MP(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image& photo = twelveMegapixelPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(vorla::blackAndWhiteImage(photo));
}

BENCHMARK(BM_DetectRectangle640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectRectangle1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CorrectedPerspective12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BlackAndWhite12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Large results are fresh allocations; by default glibc maps each one anew and the kernel faults its pages
  // in, which on virtualised machines costs more than the image work itself (about 3.5 ms a megabyte on
  // the CI machines). A running app reuses its heap, so measure that steady state.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
