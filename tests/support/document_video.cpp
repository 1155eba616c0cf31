#include "tests/support/document_video.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace vorla::testing {
namespace {

constexpr DocumentShape kShape = DocumentShape::a4;
constexpr PhotoBackground kBackground = PhotoBackground::plain;
constexpr double kSlidePixelsPerFrame = 6;

Corners shifted(const Corners& corners, double dx) {
  Corners moved = corners;
  for (auto& p : moved) p.x += dx;
  return moved;
}

platform::Image photo(int width, int height, const Corners& corners, uint32_t seed) {
  DocumentPhotoCanvas canvas(width, height, kBackground, seed);
  canvas.addDocument(corners, kShape, seed);
  return canvas.finish(false);
}

}  // namespace

DocumentVideo makeDocumentVideo(int width, int height, int movingFrames, int stillFrames, uint32_t seed) {
  DocumentVideo video;
  const double w = width, h = height;
  // An A4 page, upright with a slight tilt, filling most of the picture.
  video.corners = {platform::Point{0.28 * w, 0.1 * h}, platform::Point{0.74 * w, 0.13 * h},
                   platform::Point{0.71 * w, 0.9 * h}, platform::Point{0.24 * w, 0.87 * h}};
  for (int i = movingFrames; i > 0; --i)
    video.frames.push_back(photo(width, height, shifted(video.corners, i * kSlidePixelsPerFrame), seed));
  const platform::Image still = photo(width, height, video.corners, seed);
  for (int i = 0; i < stillFrames; ++i) video.frames.push_back(still);
  // The same page drawn flat over a whole canvas of its own: the generator's page as printed (the
  // paper colour depends on the canvas' seed and background, which are the same).
  const int pageWidth = 420, pageHeight = 594;
  video.page = photo(pageWidth, pageHeight,
                     {platform::Point{0, 0}, platform::Point{static_cast<double>(pageWidth), 0},
                      platform::Point{static_cast<double>(pageWidth), static_cast<double>(pageHeight)},
                      platform::Point{0, static_cast<double>(pageHeight)}},
                     seed);
  return video;
}

bool writeVideo(const std::filesystem::path& file, const std::vector<platform::Image>& frames,
                double framesPerSecond) {
  if (frames.empty()) return false;
  const cv::Size size(frames.front().pixelWidth(), frames.front().pixelHeight());
  cv::VideoWriter writer(file.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         framesPerSecond, size);
  if (!writer.isOpened()) return false;
  // One frame buffer for the whole film: each fresh one is costly under the sanitizers.
  cv::Mat bgr;
  for (const auto& frame : frames) {
    const platform::Image upright = frame.normalized();
    cv::Mat bgra(upright.pixelHeight(), upright.pixelWidth(), CV_8UC4, const_cast<uint8_t*>(upright.bytes()),
                 upright.bytesPerRow());
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    writer.write(bgr);
  }
  writer.release();
  return true;
}

}  // namespace vorla::testing
