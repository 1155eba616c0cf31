#pragma once

// Where a camera's frames come from. A device owns one source; the source runs while a running
// session uses the device, and hands each frame to the device, which routes it to those sessions.
//
// Frames are in the sensor's orientation: landscape, as a phone's back camera reads them. Pictures
// of a scene as the user sees it holding the phone upright (photos, webcam images) are turned a
// quarter turn counter-clockwise into that orientation by sensorFrameFromUprightImage(); a
// connection or preview in portrait turns them back.
//
// ScriptedFrameSource is the source for tests: push() hands one frame to every running session and
// returns once each video data output's delegate has handled it (or been told it was dropped), so a
// test runs frame by frame without waiting or sleeping:
//
//   source->push(PixelBuffer::fromBGRA(...), 0.0);   // delegate has run didOutputSampleBuffer
//   source->post(frame, 0.1);                        // does not wait: lets a test make frames late
//
// Never push from a delegate's own queue (it would wait for itself). When a delegate's queue is the
// main queue and push() runs on the main thread, push() does not wait; runUntilIdle() delivers.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/camera/sample_buffer.h"
#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::platform {

// An upright picture (as seen holding the phone in portrait) as the back camera's sensor reads it.
PixelBuffer sensorFrameFromUprightImage(const Image& image);

class FrameSource {
 public:
  // waitUntilHandled: the frame's delegate calls have returned when the sink returns.
  enum class Delivery { waitUntilHandled, noWait };
  using Sink = std::function<void(const SampleBuffer&, Delivery)>;

  virtual ~FrameSource() = default;

  // Begins producing frames into the sink; the sink may be called on any thread until stop()
  // returns (or, when stop() is called on the source's own thread, until that call's frame ends).
  virtual void start(Sink sink) = 0;
  virtual void stop() = 0;
  // The size of the frames in sensor orientation when known before the first frame.
  virtual std::optional<Size> frameSize() const { return std::nullopt; }
  // What it reads, for logs: "scripted", "still:/path", "webcam:/dev/video0"...
  virtual std::string description() const = 0;
};

// Frames that a test (or a host) hands in one by one, on the caller's thread.
class ScriptedFrameSource : public FrameSource {
 public:
  ScriptedFrameSource() = default;
  explicit ScriptedFrameSource(Size frameSize) : frameSize_(frameSize) {}

  // Hands a frame to every running session and waits until its delegates have handled it.
  // False when no session was running (the frame went nowhere).
  bool push(const SampleBuffer& sample);
  bool push(const PixelBuffer& frame, double presentationSeconds);
  // An upright picture turned into the sensor's orientation first.
  bool pushUpright(const Image& image, double presentationSeconds);
  // Like push() without waiting: the frame may find a delegate still busy and be dropped.
  bool post(const SampleBuffer& sample);
  bool post(const PixelBuffer& frame, double presentationSeconds);

  // True while a running session uses the source.
  bool isStarted() const;
  // Frames handed in while a session ran.
  size_t deliveredCount() const { return delivered_.load(); }

  void start(Sink sink) override;
  void stop() override;
  std::optional<Size> frameSize() const override { return frameSize_; }
  std::string description() const override { return "scripted"; }

 private:
  bool send(const SampleBuffer& sample, Delivery delivery);

  std::optional<Size> frameSize_;
  mutable std::mutex mutex_;
  Sink sink_;
  std::atomic<size_t> delivered_{0};
};

}  // namespace vorla::platform
