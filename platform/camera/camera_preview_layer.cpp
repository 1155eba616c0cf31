/*
 * Turns a session's frames into layer contents and maps points between the layer and the sensor's
 * unit square. The session calls frameArrived on its frame thread. The newest frame waits in
 * pendingFrame_ under frameMutex_, and one main-queue task takes it, so frames that come faster
 * than the main queue runs replace each other and only the latest is drawn. The picture's size
 * comes from the shown frame, else the session, else the high preset; it is turned by the
 * connection's orientation and placed in the bounds by the gravity, and both point conversions go
 * through that rectangle.
 */
#include "platform/camera/camera_preview_layer.h"

#include <utility>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

// Tells how the sensor image must be rotated for display; landscapeRight (the sensor's own
// orientation) and any unlisted value give up.
ImageOrientation displayOrientation(VideoOrientation orientation) {
  switch (orientation) {
    case VideoOrientation::portrait:
      return ImageOrientation::right;
    case VideoOrientation::portraitUpsideDown:
      return ImageOrientation::left;
    case VideoOrientation::landscapeLeft:
      return ImageOrientation::down;
    case VideoOrientation::landscapeRight:
      break;
  }
  return ImageOrientation::up;
}

bool isPortrait(VideoOrientation orientation) {
  return orientation == VideoOrientation::portrait || orientation == VideoOrientation::portraitUpsideDown;
}

// resizeAspect and any unlisted gravity become aspect fit.
ContentMode contentMode(VideoGravity gravity) {
  switch (gravity) {
    case VideoGravity::resize:
      return ContentMode::scaleToFill;
    case VideoGravity::resizeAspectFill:
      return ContentMode::scaleAspectFill;
    case VideoGravity::resizeAspect:
      break;
  }
  return ContentMode::scaleAspectFit;
}

}  // namespace

std::shared_ptr<CameraPreviewLayer> CameraPreviewLayer::create() {
  return std::make_shared<CameraPreviewLayer>();
}

std::shared_ptr<CameraPreviewLayer> CameraPreviewLayer::create(
    const std::shared_ptr<CameraSession>& session) {
  auto layer = create();
  layer->setSession(session);
  return layer;
}

CameraPreviewLayer::CameraPreviewLayer() {
  // Clipping keeps the overflow of aspect fill inside the bounds.
  setMasksToBounds(true);
  setContentsGravity(contentMode(gravity_));
}

CameraPreviewLayer::~CameraPreviewLayer() {
  // Unregisters by address, which still works here even though the layer can no longer be locked
  // through a weak pointer.
  if (auto session = session_.lock()) session->removePreviewLayer(this);
}

std::shared_ptr<CameraSession> CameraPreviewLayer::session() const {
  return session_.lock();
}

// Leaves the old session first, then clears the connection, contents and shown size so nothing of
// the old session lingers. shared_from_this needs the layer to be owned by a shared_ptr, as
// create() ensures.
void CameraPreviewLayer::setSession(const std::shared_ptr<CameraSession>& session) {
  if (auto old = session_.lock()) old->removePreviewLayer(this);
  session_ = session;
  connection_.reset();
  setContents(std::nullopt);
  shownFrameSize_.reset();
  if (!session) return;
  connection_ = std::make_shared<CameraConnection>(VideoOrientation::portrait, session);
  session->addPreviewLayer(std::static_pointer_cast<CameraPreviewLayer>(shared_from_this()));
}

void CameraPreviewLayer::setVideoGravity(VideoGravity gravity) {
  gravity_ = gravity;
  setContentsGravity(contentMode(gravity));
}

// connection_ exists as soon as a session is set, but it is reported only while that session has a
// camera.
std::shared_ptr<CameraConnection> CameraPreviewLayer::connection() const {
  auto session = session_.lock();
  if (!session || !session->device()) return nullptr;
  return connection_;
}

// Each frame replaces the pending one, and only the first frame after a drain schedules a task, so
// at most one task waits. The weak capture lets the layer die before the task runs.
void CameraPreviewLayer::frameArrived(const SampleBuffer& sample) {
  if (!sample.imageBuffer || sample.imageBuffer->empty()) return;
  {
    std::lock_guard lock(frameMutex_);
    pendingFrame_ = *sample.imageBuffer;
    if (updateScheduled_) return;
    updateScheduled_ = true;
  }
  std::weak_ptr<Layer> weakSelf = weak_from_this();
  DispatchQueue::main().async([weakSelf] {
    if (auto self = weakSelf.lock()) static_cast<CameraPreviewLayer&>(*self).showLatestFrame();
  });
}

// Taking the frame and clearing the flag under one lock means any later frame schedules a fresh
// task. With no connection (no session) the frame is dropped.
void CameraPreviewLayer::showLatestFrame() {
  std::optional<PixelBuffer> frame;
  {
    std::lock_guard lock(frameMutex_);
    frame = std::exchange(pendingFrame_, std::nullopt);
    updateScheduled_ = false;
  }
  if (!frame || !connection_) return;
  setContents(Image::fromPixelBuffer(*frame, 1.0, displayOrientation(connection_->videoOrientation())));
  // Stores the sensor dimensions before rotation, because displayedPictureSize applies the
  // rotation.
  shownFrameSize_ = Size{static_cast<double>(frame->width()), static_cast<double>(frame->height())};
  ++displayed_;
}

// Example: a 1920×1080 frame with a portrait connection gives 1080×1920.
Size CameraPreviewLayer::displayedPictureSize() const {
  Size sensor;
  if (shownFrameSize_) {
    sensor = *shownFrameSize_;
  } else if (auto session = session_.lock()) {
    sensor = session->frameSize();
  } else {
    sensor = CameraSession::nominalFrameSize(CameraSessionPreset::high);
  }
  const VideoOrientation orientation =
      connection_ ? connection_->videoOrientation() : VideoOrientation::portrait;
  return isPortrait(orientation) ? Size{sensor.height, sensor.width} : sensor;
}

Rect CameraPreviewLayer::pictureRect() const {
  return contentRect(contentMode(gravity_), displayedPictureSize(), bounds());
}

// Normalises the point into the picture (u, v run from 0 to 1 across it), then rotates into sensor
// coordinates. Portrait example: the picture's top right (u 1, v 0) gives device point (0, 0). An
// empty picture gives the centre.
Point CameraPreviewLayer::captureDevicePointOfInterestForPoint(Point layerPoint) const {
  const Rect picture = pictureRect();
  if (picture.isEmpty()) return {0.5, 0.5};
  const double u = (layerPoint.x - picture.minX()) / picture.width();
  const double v = (layerPoint.y - picture.minY()) / picture.height();
  switch (connection_ ? connection_->videoOrientation() : VideoOrientation::portrait) {
    case VideoOrientation::portrait:
      return {v, 1 - u};
    case VideoOrientation::portraitUpsideDown:
      return {1 - v, u};
    case VideoOrientation::landscapeLeft:
      return {1 - u, 1 - v};
    case VideoOrientation::landscapeRight:
      break;
  }
  return {u, v};
}

// Undoes the rotation first and then scales into the picture. Portrait example: device (0, 0)
// gives u 1, v 0, the picture's top right.
Point CameraPreviewLayer::pointForCaptureDevicePointOfInterest(Point devicePoint) const {
  const double x = devicePoint.x, y = devicePoint.y;
  double u = x, v = y;
  switch (connection_ ? connection_->videoOrientation() : VideoOrientation::portrait) {
    case VideoOrientation::portrait:
      u = 1 - y, v = x;
      break;
    case VideoOrientation::portraitUpsideDown:
      u = y, v = 1 - x;
      break;
    case VideoOrientation::landscapeLeft:
      u = 1 - x, v = 1 - y;
      break;
    case VideoOrientation::landscapeRight:
      break;
  }
  const Rect picture = pictureRect();
  return {picture.minX() + u * picture.width(), picture.minY() + v * picture.height()};
}

}  // namespace vorla::platform
