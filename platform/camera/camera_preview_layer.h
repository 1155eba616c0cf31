#pragma once

// A layer that shows what a session's camera sees.
//
//   auto preview = CameraPreviewLayer::create(session);
//   preview->setVideoGravity(VideoGravity::resizeAspectFill);
//   view->layer()->addSublayer(preview);
//
// Each frame of the running session becomes the layer's contents (turned from the sensor's
// orientation to the connection's, portrait by default), so a render of the view tree to PNG shows
// the picture. Frames arrive on other threads; the contents change on the main queue, at most once
// per main-queue turn (a test runs the main queue, then renders). Like every layer, main thread
// only, except that frames may arrive from anywhere.
//
// Point conversion: a device point of interest is in the unit square of the sensor's picture
// ((0, 0) top left, (1, 1) bottom right with the phone held landscape right); a layer point is in
// the layer's coordinates. The two conversions are inverse to each other for every point of the
// visible picture.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/camera/camera_session.h"
#include "platform/ui/layer.h"

namespace vorla::platform {

class CameraPreviewLayer : public Layer {
 public:
  // A layer without a session shows nothing.
  static std::shared_ptr<CameraPreviewLayer> create();
  static std::shared_ptr<CameraPreviewLayer> create(const std::shared_ptr<CameraSession>& session);
  CameraPreviewLayer();
  ~CameraPreviewLayer() override;

  std::shared_ptr<CameraSession> session() const;
  void setSession(const std::shared_ptr<CameraSession>& session);

  VideoGravity videoGravity() const { return gravity_; }
  void setVideoGravity(VideoGravity gravity);

  // Null until the layer has a session with a camera input.
  std::shared_ptr<CameraConnection> connection() const;

  Point captureDevicePointOfInterestForPoint(Point layerPoint) const;
  Point pointForCaptureDevicePointOfInterest(Point devicePoint) const;
  // The rectangle of the layer the picture covers (larger than the bounds for aspect fill).
  Rect pictureRect() const;

  // Frames shown so far (contents updates on the main queue).
  size_t displayedFrameCount() const { return displayed_.load(); }

 private:
  friend class CameraSession;
  // Called on the session's frame thread.
  void frameArrived(const SampleBuffer& sample);
  void showLatestFrame();
  // The picture's size as displayed: the frame size turned to the connection's orientation.
  Size displayedPictureSize() const;

  std::weak_ptr<CameraSession> session_;
  std::shared_ptr<CameraConnection> connection_;
  VideoGravity gravity_ = VideoGravity::resizeAspect;

  mutable std::mutex frameMutex_;
  std::optional<PixelBuffer> pendingFrame_;
  bool updateScheduled_ = false;
  std::optional<Size> shownFrameSize_;  // sensor size of the frame in contents, main thread only
  std::atomic<size_t> displayed_{0};
};

}  // namespace vorla::platform
