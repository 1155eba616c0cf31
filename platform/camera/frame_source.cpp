/*
 * Turns upright pictures into sensor-oriented frames and lets tests hand in frames one at a time.
 * Every push and post overload builds a SampleBuffer and ends in send(). send() reads, under one
 * mutex, the sink that start() sets and stop() clears, then calls it with the chosen Delivery.
 */
#include "platform/camera/frame_source.h"

#include <opencv2/core.hpp>

#include "platform/image/image_cv.h"

namespace vorla::platform {

PixelBuffer sensorFrameFromUprightImage(const Image& image) {
  if (image.empty()) return {};
  // Only the up orientation matches the stored pixels, so other images are normalized first.
  const Image upright = image.orientation() == ImageOrientation::up ? image : image.normalized();
  const cv::Mat scene = matView(upright);
  // Displaying the sensor's picture turned clockwise (portrait) must give the upright scene back.
  return PixelBuffer(storageWrittenBy(scene.rows, scene.cols, [&](cv::Mat& sensor) {
    // An H-row, W-column scene becomes a W-row, H-column landscape frame.
    cv::rotate(scene, sensor, cv::ROTATE_90_COUNTERCLOCKWISE);
  }));
}

bool ScriptedFrameSource::push(const SampleBuffer& sample) {
  return send(sample, Delivery::waitUntilHandled);
}

bool ScriptedFrameSource::push(const PixelBuffer& frame, double presentationSeconds) {
  return push(SampleBuffer{frame, MediaTime::fromSeconds(presentationSeconds)});
}

bool ScriptedFrameSource::pushUpright(const Image& image, double presentationSeconds) {
  return push(sensorFrameFromUprightImage(image), presentationSeconds);
}

bool ScriptedFrameSource::post(const SampleBuffer& sample) {
  return send(sample, Delivery::noWait);
}

bool ScriptedFrameSource::post(const PixelBuffer& frame, double presentationSeconds) {
  return post(SampleBuffer{frame, MediaTime::fromSeconds(presentationSeconds)});
}

bool ScriptedFrameSource::isStarted() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(sink_);
}

void ScriptedFrameSource::start(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void ScriptedFrameSource::stop() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

bool ScriptedFrameSource::send(const SampleBuffer& sample, Delivery delivery) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    // The sink is copied under the lock and called outside it, so a sink may call stop() or
    // isStarted() without deadlocking on this mutex.
    sink = sink_;
  }
  if (!sink) return false;
  // A frame is counted only when a sink exists, and before the sink runs.
  ++delivered_;
  sink(sample, delivery);
  return true;
}

}  // namespace vorla::platform
