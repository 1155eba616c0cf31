#include "platform/camera/camera_video_data_output.h"

#include <condition_variable>
#include <opencv2/core.hpp>
#include <utility>

#include "platform/image/image_cv.h"

namespace vorla::platform {
namespace {

// Signalled once a frame's delegate call has returned.
struct Handled {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  void signal() {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return done; });
  }
};

// The sensor's picture turned as the connection asks.
SampleBuffer oriented(const SampleBuffer& sample, VideoOrientation orientation) {
  if (orientation == VideoOrientation::landscapeRight || !sample.imageBuffer || sample.imageBuffer->empty()) {
    return sample;
  }
  int code = cv::ROTATE_90_CLOCKWISE;
  if (orientation == VideoOrientation::landscapeLeft) code = cv::ROTATE_180;
  if (orientation == VideoOrientation::portraitUpsideDown) code = cv::ROTATE_90_COUNTERCLOCKWISE;
  const cv::Mat sensor = matView(*sample.imageBuffer);
  const bool quarterTurn = code != cv::ROTATE_180;
  return {PixelBuffer(storageWrittenBy(quarterTurn ? sensor.rows : sensor.cols,
                                       quarterTurn ? sensor.cols : sensor.rows,
                                       [&](cv::Mat& turned) { cv::rotate(sensor, turned, code); })),
          sample.presentationTime};
}

}  // namespace

std::shared_ptr<CameraVideoDataOutput> CameraVideoDataOutput::create() {
  return std::shared_ptr<CameraVideoDataOutput>(new CameraVideoDataOutput());
}

CameraVideoDataOutput::~CameraVideoDataOutput() {
  // The last frame task may end this output on the delegate's queue, which must not end there.
  if (queue_) DispatchQueue::global(QoS::utility).async([queue = std::move(queue_)] {});
}

void CameraVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<CameraVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<DispatchQueue> queue) {
  std::shared_ptr<DispatchQueue> old;
  {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    old = std::exchange(queue_, std::move(queue));
  }
  if (old) DispatchQueue::global(QoS::utility).async([old = std::move(old)] {});
}

std::shared_ptr<CameraVideoDataOutputSampleBufferDelegate> CameraVideoDataOutput::sampleBufferDelegate()
    const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

std::shared_ptr<DispatchQueue> CameraVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

void CameraVideoDataOutput::handleFrame(const SampleBuffer& sample, bool wait) {
  const std::shared_ptr<CameraConnection> connection = videoConnection();
  if (!connection || !connection->isEnabled()) return;
  std::weak_ptr<CameraVideoDataOutputSampleBufferDelegate> delegate;
  std::shared_ptr<DispatchQueue> queue;
  bool late;
  bool mayWait;
  {
    std::unique_lock lock(mutex_);
    if (delegate_.expired() || !queue_) return;
    delegate = delegate_;
    queue = queue_;
    // Waiting for the main queue on the main thread would never end; runUntilIdle() delivers it.
    mayWait = wait && !(queue.get() == &DispatchQueue::main() && DispatchQueue::isMainThread());
    // A frame whose sender waits is paced by the delegate: it comes once the earlier one is done.
    if (mayWait) idle_.wait(lock, [this] { return !busy_; });
    late = busy_ && discardsLate_.load();
    if (!late) busy_ = true;
  }
  if (late) ++dropped_;
  auto handled = mayWait ? std::make_shared<Handled>() : nullptr;
  // Late frames are reported as they came; delivered ones are turned first.
  const SampleBuffer frame = late ? sample : oriented(sample, connection->videoOrientation());
  auto self = std::static_pointer_cast<CameraVideoDataOutput>(shared_from_this());
  queue->async([self, delegate, frame, connection, late, handled] {
    if (auto target = delegate.lock()) {
      if (late) {
        target->didDropSampleBuffer(*self, frame, *connection);
      } else {
        ++self->delivered_;
        target->didOutputSampleBuffer(*self, frame, *connection);
      }
    }
    if (!late) {
      std::lock_guard lock(self->mutex_);
      self->busy_ = false;
      self->idle_.notify_all();
    }
    if (handled) handled->signal();
  });
  if (handled) handled->wait();
}

}  // namespace vorla::platform
