#pragma once

// Video frames to a delegate, on the queue the caller gives.
//
//   auto frames = CameraVideoDataOutput::create();
//   frames->setSampleBufferDelegate(myDelegate, std::make_shared<DispatchQueue>("video_output_queue"));
//
// Frames are 32-bit BGRA; each is turned from the sensor's orientation to the connection's
// (landscapeRight, the default, leaves it as read; portrait turns it upright). The delegate is held
// weakly: once it is gone frames are simply not delivered. Every delegate call runs on the given
// queue, one at a time, in frame order. With alwaysDiscardsLateVideoFrames (the default) a frame
// that arrives while the delegate is still busy with an earlier one is not queued: it is counted
// and reported through didDropSampleBuffer on the same queue. A frame pushed with
// ScriptedFrameSource::push() is never late: it waits for the delegate to finish the earlier one.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/camera/camera_session.h"
#include "platform/camera/sample_buffer.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

class CameraVideoDataOutput;

class CameraVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CameraVideoDataOutputSampleBufferDelegate() = default;
  virtual void didOutputSampleBuffer(CameraVideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                     CameraConnection& connection) = 0;
  // A frame discarded because the delegate was busy.
  virtual void didDropSampleBuffer(CameraVideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                   CameraConnection& connection) {
    (void)output, (void)sampleBuffer, (void)connection;
  }
};

enum class PixelFormat { bgra32 };

class CameraVideoDataOutput : public CameraOutput {
 public:
  static std::shared_ptr<CameraVideoDataOutput> create();
  ~CameraVideoDataOutput() override;

  // A null delegate or queue stops delivery. The queue must be serial (or the main queue).
  void setSampleBufferDelegate(std::weak_ptr<CameraVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<DispatchQueue> queue);
  std::shared_ptr<CameraVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

  bool alwaysDiscardsLateVideoFrames() const { return discardsLate_.load(); }
  void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_.store(discards); }
  // Only BGRA exists; kept so configuration code reads like the platform's.
  PixelFormat pixelFormat() const { return PixelFormat::bgra32; }
  void setPixelFormat(PixelFormat) {}

  // Frames handed to the delegate, and frames dropped as late, so far.
  size_t deliveredFrameCount() const { return delivered_.load(); }
  size_t droppedFrameCount() const { return dropped_.load(); }

 protected:
  CameraVideoDataOutput() = default;
  void handleFrame(const SampleBuffer& sample, bool wait) override;
  VideoOrientation defaultOrientation() const override { return VideoOrientation::landscapeRight; }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<CameraVideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<DispatchQueue> queue_;
  bool busy_ = false;  // a frame is queued to or running in the delegate
  std::condition_variable idle_;
  std::atomic<bool> discardsLate_{true};
  std::atomic<size_t> delivered_{0};
  std::atomic<size_t> dropped_{0};
};

}  // namespace vorla::platform
