/*
 * Turns a capture session into a frame source. setup() joins the built-in camera input, a portrait
 * preview layer and a BGRA video output whose frames arrive on the serial queue_. start() and
 * stop() share a request counter so they take effect in the order asked. didOutputSampleBuffer
 * thins frames by presentation time to at most fps() a second and hands them to the weakly held
 * delegate. setup() calls shared_from_this(), so the object must come from make() and be set up
 * before it is started.
 */
#include "liveness/vorla_camera_preview.h"

#include <algorithm>

#include "platform/camera/camera_device.h"

namespace vorla {

using platform::VideoOrientation;

// The constructor is private, so std::make_shared cannot reach it. Ownership by a shared_ptr is
// what lets setup() and start() call shared_from_this() and weak_from_this().
std::shared_ptr<VorlaCameraPreview> VorlaCameraPreview::make() {
  return std::shared_ptr<VorlaCameraPreview>(new VorlaCameraPreview());
}

VorlaCameraPreview::~VorlaCameraPreview() {
  // The output stops naming this object as its delegate before the session is stopped.
  videoOutput_->setSampleBufferDelegate({}, nullptr);
  captureSession_->stopRunning();
}

std::shared_ptr<platform::CameraPreviewLayer> VorlaCameraPreview::previewLayer() const {
  std::lock_guard lock(mutex_);
  return previewLayer_;
}

std::shared_ptr<VorlaCameraPreviewDelegate> VorlaCameraPreview::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void VorlaCameraPreview::setDelegate(std::weak_ptr<VorlaCameraPreviewDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void VorlaCameraPreview::setFps(int fps) {
  // Values below 1 become 1, for example 0 or -5 become 1, which keeps the 1/fps interval in
  // didOutputSampleBuffer meaningful.
  fps_.store(std::max(fps, 1));
}

void VorlaCameraPreview::setup(MediaType mediaType, platform::CameraDevicePosition position,
                               platform::CameraSessionPreset sessionPreset,
                               const SetupCompletion& completion) {
  captureSession_->beginConfiguration();
  captureSession_->setSessionPreset(sessionPreset);
  // Only MediaType::video asks for a camera; audio leaves device null and ends at the early return
  // below.
  const auto device = mediaType == MediaType::video
                          ? platform::CameraDevice::defaultDevice(
                                platform::CameraDeviceType::builtInWideAngleCamera, position)
                          : nullptr;
  const auto input = device ? platform::CameraDeviceInput::create(device) : nullptr;
  if (!input) {
    // The configuration begun above is committed on this path too, so both ways out of setup pair
    // beginConfiguration with commitConfiguration.
    captureSession_->commitConfiguration();
    return;
  }
  // An input the session refuses is skipped, and setup still builds the layer and output.
  if (captureSession_->canAddInput(input)) captureSession_->addInput(input);

  auto layer = platform::CameraPreviewLayer::create(captureSession_);
  layer->setVideoGravity(platform::VideoGravity::resizeAspect);
  if (auto connection = layer->connection()) connection->setVideoOrientation(VideoOrientation::portrait);
  {
    // Published under mutex_ because previewLayer() may be read from other threads.
    std::lock_guard lock(mutex_);
    previewLayer_ = std::move(layer);
  }

  videoOutput_->setPixelFormat(platform::PixelFormat::bgra32);
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
  // Frames go to this object on queue_, the only queue that touches lastTimestamp_ and
  // thinnedStarts_.
  videoOutput_->setSampleBufferDelegate(
      std::static_pointer_cast<platform::CameraVideoDataOutputSampleBufferDelegate>(shared_from_this()),
      queue_);
  if (captureSession_->canAddOutput(videoOutput_)) captureSession_->addOutput(videoOutput_);
  if (auto connection = videoOutput_->connection())
    connection->setVideoOrientation(VideoOrientation::portrait);

  captureSession_->commitConfiguration();
  // Called synchronously and only on the path that found an input; it is never passed false.
  if (completion) completion(true);
}

void VorlaCameraPreview::start() {
  // A start that is asked for but has not yet run does not pass this check, so a second start()
  // still goes on. It takes a newer request number, and only the newest block starts the session.
  if (captureSession_->isRunning()) return;
  uint64_t request;
  {
    std::lock_guard lock(runMutex_);
    // Each request takes the next number. For example, start() takes 1 and then stop() bumps the
    // counter to 2, so the queued block sees 1 != 2 and does nothing.
    request = ++runRequests_;
  }
  // The block holds the preview weakly; if the preview is destroyed first, nothing is started.
  platform::DispatchQueue::global(platform::QoS::background).async([weak = weak_from_this(), request] {
    auto self = weak.lock();
    if (!self) return;
    // Holding the lock while starting keeps a stop asked for meanwhile from slipping in between.
    std::lock_guard lock(self->runMutex_);
    if (request != self->runRequests_) return;
    // A camera may number its frames anew on each start: thinning starts afresh with the session.
    self->sessionStarts_.fetch_add(1);
    self->captureSession_->startRunning();
  });
}

void VorlaCameraPreview::stop() {
  std::lock_guard lock(runMutex_);
  // Bumping the counter under the same mutex cancels any start still queued, and the session is
  // then stopped synchronously.
  ++runRequests_;
  captureSession_->stopRunning();
}

void VorlaCameraPreview::didOutputSampleBuffer(platform::CameraVideoDataOutput&,
                                               const platform::SampleBuffer& sampleBuffer,
                                               platform::CameraConnection&) {
  // A changed start count means the session restarted since the last frame. Clearing the timestamp
  // lets the first frame of the new run through.
  if (const uint64_t starts = sessionStarts_.load(); starts != thinnedStarts_) {
    thinnedStarts_ = starts;
    lastTimestamp_ = platform::MediaTime::invalid();
  }
  const platform::MediaTime now = sampleBuffer.presentationTime;
  // fps is read for each frame, so setFps takes effect on the next one. At 15 fps the interval is
  // about 66.7 ms: frames at 0, 33, 67 and 100 ms are delivered, dropped, delivered, dropped.
  const platform::MediaTime interval = platform::MediaTime::make(1, fps_.load());
  if (lastTimestamp_.isValid() && now - lastTimestamp_ < interval) return;
  lastTimestamp_ = now;
  // The timestamp has already moved on, so a frame with no live delegate still counts toward
  // thinning.
  auto receiver = delegate();
  if (!receiver) return;
  receiver->didOutputFrame(sampleBuffer.imageBuffer);
  // The receiver is a screen: should it have gone meanwhile, its last reference goes on the main
  // queue, where its views may be taken down.
  platform::DispatchQueue::main().async([receiver = std::move(receiver)] {});
}

}  // namespace vorla
