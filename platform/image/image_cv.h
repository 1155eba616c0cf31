// Internal header: not installed; hosts never include it.
#pragma once

// Internal to platform/: OpenCV views of images, for the stand-ins that process pixels.

#include <functional>
#include <opencv2/core.hpp>

#include "platform/image/image.h"

namespace vorla::platform {

// A read-only CV_8UC4 view of the stored pixels (no copy); empty for an empty image.
inline cv::Mat matView(const PixelStorage* storage) {
  if (!storage || storage->width == 0 || storage->height == 0) return {};
  return cv::Mat(storage->height, storage->width, CV_8UC4, const_cast<uint8_t*>(storage->bytes.data()),
                 storage->bytesPerRow);
}
inline cv::Mat matView(const Image& image) { return matView(image.storage().get()); }
inline cv::Mat matView(const PixelBuffer& buffer) { return matView(buffer.storage().get()); }

// Takes the pixels of a CV_8UC4 matrix (copied when it does not own a continuous buffer).
std::shared_ptr<const PixelStorage> storageFromMat(const cv::Mat& bgra);

// Pixels of width x height that `write` fills through a CV_8UC4 view before they are shared: one
// buffer per camera frame where making a matrix and taking its pixels would take two (each large
// buffer is fresh memory in the sanitizer builds, and a 640 x 480 frame costs milliseconds there).
std::shared_ptr<const PixelStorage> storageWrittenBy(int width, int height,
                                                     const std::function<void(cv::Mat& bgra)>& write);

inline Image imageFromMat(const cv::Mat& bgra, double scale = 1.0,
                          ImageOrientation orientation = ImageOrientation::up) {
  return Image::fromStorage(storageFromMat(bgra), scale, orientation);
}

}  // namespace vorla::platform
