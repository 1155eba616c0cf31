#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/rectangle_features_funnel.h"
#include "platform/camera/camera_photo_output.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/camera/camera_session.h"
#include "platform/camera/camera_video_data_output.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/image/image.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

class CaptureSessionManager;

// What the capture session manager tells its screen. Every call comes on the main thread.
class RectangleDetectionDelegateProtocol {
 public:
  virtual ~RectangleDetectionDelegateProtocol() = default;

  // A photo arrived and is being decoded; the result follows.
  virtual void captureSessionManagerDidStartProcessingPhoto(CaptureSessionManager& manager) = 0;
  // The outline to show, in pixels of the camera frame with y down, or none after frames without one.
  virtual void captureSessionManagerDidDetectQuad(CaptureSessionManager& manager,
                                                  const std::optional<Quadrilateral>& quad,
                                                  platform::Size imageSize) = 0;
  // The decoded photo, with the outline on show carried onto it (none when none was shown).
  virtual void captureSessionManagerDidCapturePicture(CaptureSessionManager& manager,
                                                      const platform::Image& picture,
                                                      const std::optional<Quadrilateral>& quad) = 0;
  virtual void captureSessionManagerDidFail(CaptureSessionManager& manager, const ScannerError& error) = 0;
};

// The scanner's camera engine: runs the camera with a photo output and a frame output, finds the
// document outline in every frame, steadies it through the funnel, hands the outline to show to its
// delegate, and takes the photo on request or by itself once the outline has stood still. Frames are
// handled on its serial queue "video_ouput_queue"; photos are decoded on a background queue; the
// delegate hears everything on the main thread.
class CaptureSessionManager : public platform::CameraVideoDataOutputSampleBufferDelegate,
                              public platform::CameraPhotoCaptureDelegate,
                              public std::enable_shared_from_this<CaptureSessionManager> {
 public:
  static constexpr const char* kVideoOutputQueueLabel = "video_ouput_queue";
  static constexpr int64_t noRectangleThreshold = 3;

  // A manager driving the preview layer, or none when the machine has no camera (after inputDevice
  // went to the delegate). A camera that cannot be configured still gives a manager, after the same
  // report. Call on the main thread. The detector is the standard one unless a test gives its own.
  static std::shared_ptr<CaptureSessionManager> make(
      std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer,
      std::weak_ptr<RectangleDetectionDelegateProtocol> delegate = {},
      std::shared_ptr<const platform::RectangleDetector> detector = nullptr);
  ~CaptureSessionManager() override;
  CaptureSessionManager(const CaptureSessionManager&) = delete;
  CaptureSessionManager& operator=(const CaptureSessionManager&) = delete;

  // Held weakly. Main thread.
  void setDelegate(std::weak_ptr<RectangleDetectionDelegateProtocol> delegate);
  std::shared_ptr<RectangleDetectionDelegateProtocol> delegate() const;

  // Starts the camera and detection once the user allows the camera (asking when not asked yet);
  // reports authorization otherwise. Main thread.
  void start();
  // Stops the camera; a start still waiting for the main queue is called off. Detection keeps its state.
  void stop();
  // Takes a photo now. From the shutter on the main thread, or from the frame queue for automatic
  // capture. One photo at a time: a request while one is on its way does nothing.
  void capturePhoto();

  const std::shared_ptr<platform::CameraPreviewLayer>& videoPreviewLayer() const {
    return videoPreviewLayer_;
  }
  const std::shared_ptr<platform::CameraSession>& captureSession() const { return captureSession_; }
  const std::shared_ptr<platform::CameraPhotoOutput>& photoOutput() const { return photoOutput_; }
  RectangleFeaturesFunnel& rectangleFunnel() { return rectangleFunnel_; }
  bool isDetecting() const { return isDetecting_.load(); }
  int64_t noRectangleCount() const { return noRectangleCount_.load(); }
  // The outline last handed over for display, in frame pixels with y up, and the frame size.
  struct RectangleDetectorResult {
    Quadrilateral rectangle;
    platform::Size imageSize;
  };
  std::optional<RectangleDetectorResult> displayedRectangleResult() const;

  // The turn that brings a decoded photo's outline into the photo, by the photo's orientation.
  static double rotationAngle(platform::ImageOrientation orientation);

  // Platform callbacks: a frame on the frame queue, a finished photo on the photo callback queue.
  void didOutputSampleBuffer(platform::CameraVideoDataOutput& output,
                             const platform::SampleBuffer& sampleBuffer,
                             platform::CameraConnection& connection) override;
  void didFinishProcessingPhoto(platform::CameraPhotoOutput& output,
                                const std::optional<platform::CameraPhoto>& photo,
                                const std::optional<platform::CameraError>& error) override;

 private:
  struct Token {};

 public:
  CaptureSessionManager(Token, std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer,
                        std::weak_ptr<RectangleDetectionDelegateProtocol> delegate,
                        std::shared_ptr<const platform::RectangleDetector> detector);

 private:
  // Returns whether the camera is ready; reports inputDevice when it is not.
  bool configure(const std::shared_ptr<platform::CameraDevice>& camera);
  void handleDetection(const std::optional<Quadrilateral>& quad, platform::Size imageSize);
  void handleNoRectangle(platform::Size imageSize);
  Quadrilateral displayResult(const RectangleDetectorResult& result);
  void processPhotoData(std::vector<uint8_t> data);
  // Calls the delegate now when on the main thread, else from the main queue while the manager lives.
  void reportError(const ScannerError& error);

  const std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer_;
  std::shared_ptr<platform::CameraSession> captureSession_ = platform::CameraSession::create();
  RectangleFeaturesFunnel rectangleFunnel_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<RectangleDetectionDelegateProtocol> delegate_;
  mutable std::mutex displayedMutex_;
  std::optional<RectangleDetectorResult> displayedRectangleResult_;
  std::shared_ptr<platform::CameraPhotoOutput> photoOutput_ = platform::CameraPhotoOutput::create();
  std::shared_ptr<platform::CameraVideoDataOutput> videoOutput_;
  std::shared_ptr<platform::DispatchQueue> videoQueue_;
  const std::shared_ptr<const platform::RectangleDetector> detector_;
  std::atomic<bool> isDetecting_{true};
  // Written on the frame queue only; atomic so that others may read it.
  std::atomic<int64_t> noRectangleCount_{0};
  // From a photo request until its picture or its failure reaches the delegate's queue.
  std::atomic<bool> photoOnItsWay_{false};
  // Every start() and stop() moves it on, so a start waiting for the main queue knows it was called off.
  std::atomic<uint64_t> runRequest_{0};
};

}  // namespace vorla
