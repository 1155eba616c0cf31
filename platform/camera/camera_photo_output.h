#pragma once

// Still photos as JPEG data.
//
//   photoOutput->capturePhoto(CameraPhotoSettings{}, myDelegate);
//
// The photo is the session's latest frame (or, when none came yet, the next one), encoded as JPEG
// with its pixels in the sensor's orientation and the EXIF orientation of the output's connection
// (portrait, the default, gives 6 = right; landscapeRight 1; landscapeLeft 3; portraitUpsideDown 8),
// so a decoded photo shows upright. The delegate is held weakly and called on one process-wide
// serial queue, CameraPhotoOutput::callbackQueue() ("platform.camera.photo"), never on the main
// thread: hop to the main queue yourself. A test waits for the callbacks with
// CameraPhotoOutput::waitForCallbacks(), then runs the main queue.
//
// Errors: capturing while the session does not run, or without an enabled and active connection,
// answers sessionNotRunning through the delegate. failNextCapture() and replaceNextPhotoData() let a
// test make the next photo fail or carry other data (none, or bytes that are no picture).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/camera/camera_session.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {

class CameraPhotoOutput;

enum class PhotoCodec { jpeg };

struct CameraPhotoSettings {
  FlashMode flashMode = FlashMode::off;
  PhotoCodec codec = PhotoCodec::jpeg;
  bool highResolutionPhotoEnabled = false;
  bool autoStillImageStabilizationEnabled = false;
  // Distinct for every settings object made by make().
  int64_t uniqueID = 0;

  static CameraPhotoSettings make(PhotoCodec codec = PhotoCodec::jpeg);
};

// A finished photo.
class CameraPhoto {
 public:
  CameraPhoto(std::optional<std::vector<uint8_t>> data, std::optional<PixelBuffer> pixels,
              MediaTime timestamp, CameraPhotoSettings resolvedSettings, bool flashFired)
      : data_(std::move(data)),
        pixels_(std::move(pixels)),
        timestamp_(timestamp),
        settings_(resolvedSettings),
        flashFired_(flashFired) {}

  // The JPEG file bytes; none when the photo has no data.
  const std::optional<std::vector<uint8_t>>& fileDataRepresentation() const { return data_; }
  // The pixels in the sensor's orientation.
  const std::optional<PixelBuffer>& pixelBuffer() const { return pixels_; }
  MediaTime timestamp() const { return timestamp_; }
  const CameraPhotoSettings& resolvedSettings() const { return settings_; }
  bool flashFired() const { return flashFired_; }

 private:
  std::optional<std::vector<uint8_t>> data_;
  std::optional<PixelBuffer> pixels_;
  MediaTime timestamp_;
  CameraPhotoSettings settings_;
  bool flashFired_;
};

class CameraPhotoCaptureDelegate {
 public:
  virtual ~CameraPhotoCaptureDelegate() = default;
  // The photo, or the error that stopped it (then no photo). A photo may still lack data (see
  // fileDataRepresentation()). Runs on CameraPhotoOutput::callbackQueue().
  virtual void didFinishProcessingPhoto(CameraPhotoOutput& output, const std::optional<CameraPhoto>& photo,
                                        const std::optional<CameraError>& error) = 0;
};

class CameraPhotoOutput : public CameraOutput {
 public:
  static constexpr double kJpegQuality = 0.9;

  static std::shared_ptr<CameraPhotoOutput> create();
  ~CameraPhotoOutput() override;

  // The one queue every photo callback runs on.
  static DispatchQueue& callbackQueue();
  // Returns once every photo asked for so far has been encoded and its callback has returned
  // (photos still waiting for a first frame excepted). Never call it on the callback queue.
  static void waitForCallbacks();

  void capturePhoto(const CameraPhotoSettings& settings, std::weak_ptr<CameraPhotoCaptureDelegate> delegate);

  // Settings kept as the platform keeps them; they do not change the stand-in's pictures.
  bool isHighResolutionCaptureEnabled() const { return highResolution_.load(); }
  void setHighResolutionCaptureEnabled(bool enabled) { highResolution_.store(enabled); }
  bool isLivePhotoCaptureSupported() const { return false; }
  bool isLivePhotoCaptureEnabled() const { return false; }
  void setLivePhotoCaptureEnabled(bool) {}
  std::vector<CameraPhotoSettings> preparedPhotoSettings() const;
  void setPreparedPhotoSettings(std::vector<CameraPhotoSettings> settings);
  // Flash modes the camera can use: off, plus on and automatic when it has a flash.
  std::vector<FlashMode> supportedFlashModes() const;

  // For tests: the next capture answers this error instead of a photo.
  void failNextCapture(CameraError error);
  // For tests: the next photo carries these bytes as its data (none: no data).
  void replaceNextPhotoData(std::optional<std::vector<uint8_t>> data);

 protected:
  CameraPhotoOutput() = default;
  void handleFrame(const SampleBuffer& sample, bool wait) override;
  VideoOrientation defaultOrientation() const override { return VideoOrientation::portrait; }

 private:
  struct Request {
    CameraPhotoSettings settings;
    std::weak_ptr<CameraPhotoCaptureDelegate> delegate;
    VideoOrientation orientation = VideoOrientation::portrait;
    bool flashFired = false;
    std::optional<std::optional<std::vector<uint8_t>>> data;  // replaces the encoded data when set
  };
  void finish(Request request, const SampleBuffer& frame);
  void fail(Request request, CameraError error);

  mutable std::mutex mutex_;
  std::deque<Request> waiting_;  // asked before the session's first frame
  std::vector<CameraPhotoSettings> prepared_;
  std::optional<CameraError> nextError_;
  std::optional<std::optional<std::vector<uint8_t>>> nextData_;
  std::atomic<bool> highResolution_{false};
};

}  // namespace vorla::platform
