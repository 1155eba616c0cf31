/*
 * Turns capture requests into JPEG photos made from a session's frames and reports them to a
 * weakly held delegate on one shared serial queue. capturePhoto() checks for a running session
 * with an enabled, active connection and applies any error or data queued by a test. It then
 * either encodes the session's latest frame at once or parks the request until handleFrame() sees
 * a frame with pixels. finish() and fail() only post work to the callback queue, so encoding and
 * delegate calls happen there, off the caller's thread.
 */
#include "platform/camera/camera_photo_output.h"

#include <atomic>
#include <utility>

namespace vorla::platform {
namespace {

// Maps the connection's orientation to the EXIF tag stored in the JPEG: portrait gives right,
// landscapeLeft down, portraitUpsideDown left, and landscapeRight or any other value up.
ImageOrientation exifOrientation(VideoOrientation orientation) {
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

}  // namespace

CameraPhotoSettings CameraPhotoSettings::make(PhotoCodec codec) {
  // An atomic counter starting at 1, so settings made on any thread get distinct IDs, none equal
  // to the default 0.
  static std::atomic<int64_t> next{1};
  CameraPhotoSettings settings;
  settings.codec = codec;
  settings.uniqueID = next++;
  return settings;
}

std::shared_ptr<CameraPhotoOutput> CameraPhotoOutput::create() {
  // The constructor is protected, so make_shared cannot reach it and plain new is used.
  return std::shared_ptr<CameraPhotoOutput>(new CameraPhotoOutput());
}

CameraPhotoOutput::~CameraPhotoOutput() = default;

DispatchQueue& CameraPhotoOutput::callbackQueue() {
  static DispatchQueue queue("platform.camera.photo");
  return queue;
}

void CameraPhotoOutput::waitForCallbacks() {
  // An empty sync block on the serial queue returns only after every block posted before it has
  // run.
  callbackQueue().sync([] {});
}

void CameraPhotoOutput::capturePhoto(const CameraPhotoSettings& settings,
                                     std::weak_ptr<CameraPhotoCaptureDelegate> delegate) {
  Request request;
  request.settings = settings;
  request.delegate = std::move(delegate);
  const std::shared_ptr<CameraSession> session = this->session();
  const std::shared_ptr<CameraConnection> connection = this->connection();
  if (!session || !session->isRunning() || !connection || !connection->isEnabled() ||
      !connection->isActive()) {
    fail(std::move(request), {CameraError::Code::sessionNotRunning, "The camera is not running."});
    return;
  }
  request.orientation = connection->videoOrientation();
  const std::shared_ptr<CameraDevice> device = session->device();
  // No light sensor: only a flash asked for outright fires.
  request.flashFired = device && device->hasFlash() && settings.flashMode == FlashMode::on;

  std::optional<SampleBuffer> frame;
  {
    std::lock_guard lock(mutex_);
    if (nextError_) {
      // The queued error is consumed, so each failNextCapture() call fails exactly one capture.
      CameraError error = *std::exchange(nextError_, std::nullopt);
      fail(std::move(request), std::move(error));
      return;
    }
    // Taken even when the request then waits for a frame. The nested optional tells "no
    // replacement" apart from "replaced with no data".
    request.data = std::exchange(nextData_, std::nullopt);
    frame = session->latestFrame();
    if (!frame) {
      // Parked under the same lock that handleFrame() takes to swap the queue, so the request is
      // picked up by a later swap.
      waiting_.push_back(std::move(request));
      return;
    }
  }
  finish(std::move(request), *frame);
}

void CameraPhotoOutput::handleFrame(const SampleBuffer& sample, bool) {
  // A frame without pixels is ignored, and waiting requests stay parked.
  if (!sample.imageBuffer || sample.imageBuffer->empty()) return;
  std::deque<Request> ready;
  {
    std::lock_guard lock(mutex_);
    // Swaps the whole queue out under the lock and finishes outside it, so every parked request
    // gets this same frame.
    ready.swap(waiting_);
  }
  for (auto& request : ready) finish(std::move(request), sample);
}

void CameraPhotoOutput::finish(Request request, const SampleBuffer& frame) {
  // The block keeps the output alive until it runs, even if every other owner lets go meanwhile.
  auto self = std::static_pointer_cast<CameraPhotoOutput>(shared_from_this());
  callbackQueue().async([self, request = std::move(request), frame] {
    auto delegate = request.delegate.lock();
    if (!delegate) return;
    std::optional<std::vector<uint8_t>> data;
    if (request.data) {
      data = *request.data;
    } else {
      data = Image::fromPixelBuffer(*frame.imageBuffer, 1.0, exifOrientation(request.orientation))
                 .jpegData(kJpegQuality);
      // An encoding that yields no bytes becomes a photo without data rather than an error.
      if (data->empty()) data.reset();
    }
    const CameraPhoto photo(std::move(data), frame.imageBuffer, frame.presentationTime, request.settings,
                            request.flashFired);
    delegate->didFinishProcessingPhoto(*self, photo, std::nullopt);
  });
}

void CameraPhotoOutput::fail(Request request, CameraError error) {
  auto self = std::static_pointer_cast<CameraPhotoOutput>(shared_from_this());
  callbackQueue().async([self, delegate = std::move(request.delegate), error = std::move(error)] {
    if (auto target = delegate.lock()) target->didFinishProcessingPhoto(*self, std::nullopt, error);
  });
}

std::vector<CameraPhotoSettings> CameraPhotoOutput::preparedPhotoSettings() const {
  std::lock_guard lock(mutex_);
  return prepared_;
}

void CameraPhotoOutput::setPreparedPhotoSettings(std::vector<CameraPhotoSettings> settings) {
  std::lock_guard lock(mutex_);
  prepared_ = std::move(settings);
}

std::vector<FlashMode> CameraPhotoOutput::supportedFlashModes() const {
  const auto session = this->session();
  const auto device = session ? session->device() : nullptr;
  // Offers only off when there is no session, no device or no flash.
  if (device && device->hasFlash()) return {FlashMode::off, FlashMode::on, FlashMode::automatic};
  return {FlashMode::off};
}

void CameraPhotoOutput::failNextCapture(CameraError error) {
  std::lock_guard lock(mutex_);
  nextError_ = std::move(error);
}

void CameraPhotoOutput::replaceNextPhotoData(std::optional<std::vector<uint8_t>> data) {
  std::lock_guard lock(mutex_);
  nextData_ = std::move(data);
}

}  // namespace vorla::platform
