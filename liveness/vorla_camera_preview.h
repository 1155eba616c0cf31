#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/camera/camera_preview_layer.h"
#include "platform/camera/camera_session.h"
#include "platform/camera/camera_types.h"
#include "platform/camera/camera_video_data_output.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/image/image.h"

namespace vorla {

// What a capture asks a camera for.
enum class MediaType { video, audio };

// Receives the camera's thinned frames on the preview's frame queue.
class VorlaCameraPreviewDelegate {
 public:
  virtual ~VorlaCameraPreviewDelegate() = default;
  virtual void didOutputFrame(const std::optional<platform::PixelBuffer>& imageBuffer) = 0;
};

// A camera as a frame source: the capture session with its video output and preview layer, and a
// serial frame queue on which at most fps() frames a second, by presentation time, reach the
// delegate. Late frames are dropped by the output rather than queued.
class VorlaCameraPreview final : public platform::CameraVideoDataOutputSampleBufferDelegate,
                                 public std::enable_shared_from_this<VorlaCameraPreview> {
 public:
  static constexpr int kDefaultFramesPerSecond = 15;
  static constexpr const char* kQueueLabel = "camera.queue";

  using SetupCompletion = std::function<void(bool configured)>;

  static std::shared_ptr<VorlaCameraPreview> make();
  ~VorlaCameraPreview() override;
  VorlaCameraPreview(const VorlaCameraPreview&) = delete;
  VorlaCameraPreview& operator=(const VorlaCameraPreview&) = delete;

  // Made by setup(); null before, or when no camera was found.
  std::shared_ptr<platform::CameraPreviewLayer> previewLayer() const;
  // Held weakly.
  std::shared_ptr<VorlaCameraPreviewDelegate> delegate() const;
  void setDelegate(std::weak_ptr<VorlaCameraPreviewDelegate> delegate);
  int fps() const { return fps_.load(); }
  // At least 1.
  void setFps(int fps);
  const std::shared_ptr<platform::CameraSession>& captureSession() const { return captureSession_; }
  const std::shared_ptr<platform::CameraVideoDataOutput>& videoOutput() const { return videoOutput_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // Configures the session with the built-in wide-angle camera at the position, the preset, a
  // portrait preview layer and BGRA frames to this object on the frame queue, then calls
  // completion(true) before returning. Without such a camera, or an input for it, it returns
  // without calling the completion.
  void setup(MediaType mediaType, platform::CameraDevicePosition position,
             platform::CameraSessionPreset sessionPreset, const SetupCompletion& completion);
  // Starts the session on a background queue unless it runs already.
  void start();
  // Stops the session now, from any queue, the frame queue included. A start() asked for earlier
  // that has not run yet no longer starts it, so start and stop take effect in the order asked.
  void stop();
  bool isRunning() const { return captureSession_->isRunning(); }

  // The output's frames (frame queue): thinned by presentation time.
  void didOutputSampleBuffer(platform::CameraVideoDataOutput& output,
                             const platform::SampleBuffer& sampleBuffer,
                             platform::CameraConnection& connection) override;

 private:
  VorlaCameraPreview() = default;

  const std::shared_ptr<platform::CameraSession> captureSession_ = platform::CameraSession::create();
  const std::shared_ptr<platform::CameraVideoDataOutput> videoOutput_ =
      platform::CameraVideoDataOutput::create();
  const std::shared_ptr<platform::DispatchQueue> queue_ =
      std::make_shared<platform::DispatchQueue>(kQueueLabel);
  std::atomic<int> fps_{kDefaultFramesPerSecond};
  // Frame queue only.
  platform::MediaTime lastTimestamp_ = platform::MediaTime::invalid();
  uint64_t thinnedStarts_ = 0;
  // Counts the session's starts; the first frame after each start is delivered.
  std::atomic<uint64_t> sessionStarts_{0};

  mutable std::mutex mutex_;
  std::shared_ptr<platform::CameraPreviewLayer> previewLayer_;
  std::weak_ptr<VorlaCameraPreviewDelegate> delegate_;

  // Orders start and stop: a start runs only if no stop was asked for since it was.
  std::mutex runMutex_;
  uint64_t runRequests_ = 0;
};

}  // namespace vorla
