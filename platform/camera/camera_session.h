#pragma once

// A capture session: camera input -> outputs (video frames, photos) and preview layers.
//
//   auto session = CameraSession::create();
//   session->beginConfiguration();
//   CameraError error;
//   auto input = CameraDeviceInput::create(CameraDevice::defaultVideoDevice(), &error);
//   if (input && session->canAddInput(input)) session->addInput(input);
//   auto frames = CameraVideoDataOutput::create();
//   if (session->canAddOutput(frames)) session->addOutput(frames);
//   session->commitConfiguration();
//   session->startRunning();
//
// startRunning(), stopRunning() and isRunning() are safe from any thread and serialised against
// each other; stopRunning() may be called from a delegate's queue. Configuration calls are safe
// from any thread too. A frame that arrives after stopRunning() returned goes nowhere; frames
// already on their way to a delegate are still delivered.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/camera/camera_device.h"
#include "platform/camera/camera_types.h"
#include "platform/camera/sample_buffer.h"
#include "platform/geometry/geometry.h"

namespace vorla::platform {

class CameraSession;
class CameraPreviewLayer;

// Hands one camera's frames to a session.
class CameraDeviceInput {
 public:
  // Null (and the reason in `error` when given) for a null device or one that refuses inputs.
  static std::shared_ptr<CameraDeviceInput> create(const std::shared_ptr<CameraDevice>& device,
                                                   CameraError* error = nullptr);
  const std::shared_ptr<CameraDevice>& device() const { return device_; }

  explicit CameraDeviceInput(std::shared_ptr<CameraDevice> device) : device_(std::move(device)) {}

 private:
  std::shared_ptr<CameraDevice> device_;
};

// The link between a session's camera and one output or preview layer.
class CameraConnection {
 public:
  // Every orientation is supported.
  bool isVideoOrientationSupported() const { return true; }
  VideoOrientation videoOrientation() const { return orientation_.load(); }
  void setVideoOrientation(VideoOrientation orientation) { orientation_.store(orientation); }
  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  // Active while the session it belongs to has a camera input.
  bool isActive() const;

  explicit CameraConnection(VideoOrientation orientation, std::weak_ptr<CameraSession> session)
      : orientation_(orientation), session_(std::move(session)) {}

 private:
  std::atomic<VideoOrientation> orientation_;
  std::atomic<bool> enabled_{true};
  std::weak_ptr<CameraSession> session_;
};

// What the outputs share: their session and their video connection.
class CameraOutput : public std::enable_shared_from_this<CameraOutput> {
 public:
  virtual ~CameraOutput();
  // The video connection: null until the output is added to a session that has a camera input.
  std::shared_ptr<CameraConnection> connection() const;
  std::shared_ptr<CameraSession> session() const;

 protected:
  CameraOutput() = default;
  // A frame reached the session while it ran. `wait` asks to return after the frame's delegate
  // calls (none for outputs without delegates).
  virtual void handleFrame(const SampleBuffer& sample, bool wait) = 0;
  // The connection's orientation when the output joins a session.
  virtual VideoOrientation defaultOrientation() const = 0;
  // The connection, also while the session has no camera input.
  std::shared_ptr<CameraConnection> videoConnection() const;

 private:
  friend class CameraSession;
  void attach(const std::shared_ptr<CameraSession>& session);
  void detach();

  mutable std::mutex mutex_;
  std::weak_ptr<CameraSession> session_;
  std::shared_ptr<CameraConnection> connection_;
};

class CameraSession : public std::enable_shared_from_this<CameraSession> {
 public:
  static std::shared_ptr<CameraSession> create();
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Batches changes; they take effect at the outermost commit (the stand-in applies them at once,
  // so the pair only has to balance).
  void beginConfiguration();
  void commitConfiguration();
  bool isConfiguring() const;

  // The preset: high until set. Allowed when the camera (if any) supports it.
  CameraSessionPreset sessionPreset() const;
  bool canSetSessionPreset(CameraSessionPreset preset) const;
  bool setSessionPreset(CameraSessionPreset preset);
  // Nominal frame size of a preset in sensor orientation (width >= height).
  static Size nominalFrameSize(CameraSessionPreset preset);

  // One camera input per session.
  bool canAddInput(const std::shared_ptr<CameraDeviceInput>& input) const;
  bool addInput(const std::shared_ptr<CameraDeviceInput>& input);
  void removeInput(const std::shared_ptr<CameraDeviceInput>& input);
  std::vector<std::shared_ptr<CameraDeviceInput>> inputs() const;
  // The camera of the input, or null.
  std::shared_ptr<CameraDevice> device() const;

  // One output of each kind per session; an output already in another session is refused.
  bool canAddOutput(const std::shared_ptr<CameraOutput>& output) const;
  bool addOutput(const std::shared_ptr<CameraOutput>& output);
  void removeOutput(const std::shared_ptr<CameraOutput>& output);
  std::vector<std::shared_ptr<CameraOutput>> outputs() const;

  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // The size of the last frame, or of the source's frames, or the preset's nominal size.
  Size frameSize() const;
  // The last frame that carried pixels while the session ran (photos are taken from it).
  std::optional<SampleBuffer> latestFrame() const;

  // For tests: make every canAddInput / canAddOutput answer no.
  void setRefusesInputs(bool refuses);
  void setRefusesOutputs(bool refuses);

 private:
  friend class CameraDevice;
  friend class CameraPreviewLayer;
  CameraSession() = default;
  void handleFrame(const SampleBuffer& sample, FrameSource::Delivery delivery);
  void addPreviewLayer(const std::shared_ptr<CameraPreviewLayer>& layer);
  void removePreviewLayer(const CameraPreviewLayer* layer);

  mutable std::mutex mutex_;
  int configurationDepth_ = 0;
  CameraSessionPreset preset_ = CameraSessionPreset::high;
  std::vector<std::shared_ptr<CameraDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CameraOutput>> outputs_;
  std::vector<std::weak_ptr<CameraPreviewLayer>> previewLayers_;
  std::optional<SampleBuffer> latestFrame_;
  std::shared_ptr<CameraDevice> runningDevice_;
  bool refusesInputs_ = false;
  bool refusesOutputs_ = false;
  bool running_ = false;

  std::mutex runMutex_;  // serialises start and stop
};

}  // namespace vorla::platform
