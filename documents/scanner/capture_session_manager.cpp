/*
 * The scanner's camera engine. make() builds the manager and then configures the default camera
 * with a photo output and a frame output. start() checks camera permission and starts the session
 * from the main queue. Each frame is run through rectangle detection on the frame queue and lands
 * in handleDetection or handleNoRectangle. These feed the funnel, record the outline on show under
 * a lock, and post it to the delegate; the funnel may also trigger an automatic capture. A
 * finished photo is decoded on a background queue with the outline on show carried onto it. Every
 * delegate call posted to the main queue holds the manager weakly and is dropped once the manager
 * is gone.
 */
#include "documents/scanner/capture_session_manager.h"

#include <numbers>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/rectangle_detection.h"
#include "platform/camera/camera_authorization.h"

namespace vorla {

using platform::DispatchQueue;
using platform::Size;

CaptureSessionManager::CaptureSessionManager(Token,
                                             std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer,
                                             std::weak_ptr<RectangleDetectionDelegateProtocol> delegate,
                                             std::shared_ptr<const platform::RectangleDetector> detector)
    : videoPreviewLayer_(std::move(videoPreviewLayer)),
      delegate_(std::move(delegate)),
      detector_(std::move(detector)) {}

CaptureSessionManager::~CaptureSessionManager() {
  // The last reference may go on the frame queue itself; a serial queue must not be released on its
  // own thread, so the session, its outputs and the queue go on another.
  if (videoOutput_) videoOutput_->setSampleBufferDelegate({}, nullptr);
  // The captures move the session, both outputs and the frame queue out of the members, so they
  // live until this block runs on a utility queue, where the session is stopped.
  DispatchQueue::global(platform::QoS::utility)
      .async([session = std::move(captureSession_), output = std::move(videoOutput_),
              photos = std::move(photoOutput_), queue = std::move(videoQueue_)] {
        if (session) session->stopRunning();
      });
}

std::shared_ptr<CaptureSessionManager> CaptureSessionManager::make(
    std::shared_ptr<platform::CameraPreviewLayer> videoPreviewLayer,
    std::weak_ptr<RectangleDetectionDelegateProtocol> delegate,
    std::shared_ptr<const platform::RectangleDetector> detector) {
  // The constructor takes a private Token, so only make() builds managers. It builds one owned by
  // a shared_ptr before configure() runs, because configure() needs weak_from_this() for the frame
  // delegate.
  auto manager = std::make_shared<CaptureSessionManager>(Token{}, std::move(videoPreviewLayer),
                                                         std::move(delegate), std::move(detector));
  const auto camera = platform::CameraDevice::defaultVideoDevice();
  // The error is reported while the manager still exists. From the main thread the delegate hears
  // it at once; a report posted from elsewhere would find the manager already released.
  if (!camera) {
    manager->reportError(ImageScannerControllerError::inputDevice);
    return nullptr;
  }
  // The result is ignored: a camera that cannot be configured still yields a manager, after
  // configure() has reported inputDevice.
  manager->configure(camera);
  return manager;
}

bool CaptureSessionManager::configure(const std::shared_ptr<platform::CameraDevice>& camera) {
  // Each path out of configure() goes through finish(), so this beginConfiguration is always
  // matched by a commitConfiguration.
  captureSession_->beginConfiguration();
  photoOutput_->setHighResolutionCaptureEnabled(true);
  videoOutput_ = platform::CameraVideoDataOutput::create();
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);

  bool locked = false;
  auto finish = [&](bool ready) {
    // Only a lock that was taken is given back.
    if (locked) camera->unlockForConfiguration();
    captureSession_->commitConfiguration();
    if (!ready) reportError(ImageScannerControllerError::inputDevice);
    return ready;
  };

  const auto input = platform::CameraDeviceInput::create(camera);
  // All checks come before anything is added, so a failed check leaves the session without the
  // input or either output.
  if (!input || !captureSession_->canAddInput(input) || !captureSession_->canAddOutput(photoOutput_) ||
      !captureSession_->canAddOutput(videoOutput_)) {
    return finish(false);
  }
  // The lock is taken only once the checks pass. If it fails, finish() skips the unlock because
  // locked stays false.
  locked = camera->lockForConfiguration();
  if (!locked) return finish(false);

  camera->setSubjectAreaChangeMonitoringEnabled(true);
  captureSession_->addInput(input);
  captureSession_->addOutput(photoOutput_);
  captureSession_->addOutput(videoOutput_);
  // The photo preset is used only where the session accepts it, and live photo capture is turned
  // on only under that preset.
  if (captureSession_->canSetSessionPreset(platform::CameraSessionPreset::photo)) {
    captureSession_->setSessionPreset(platform::CameraSessionPreset::photo);
    if (photoOutput_->isLivePhotoCaptureSupported()) photoOutput_->setLivePhotoCaptureEnabled(true);
  }
  if (videoPreviewLayer_) {
    videoPreviewLayer_->setSession(captureSession_);
    videoPreviewLayer_->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  }
  // The frame queue is made here and the delegate is held weakly, so frames stop reaching a
  // released manager.
  videoQueue_ = std::make_shared<DispatchQueue>(kVideoOutputQueueLabel);
  videoOutput_->setSampleBufferDelegate(weak_from_this(), videoQueue_);
  return finish(true);
}

void CaptureSessionManager::setDelegate(std::weak_ptr<RectangleDetectionDelegateProtocol> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<RectangleDetectionDelegateProtocol> CaptureSessionManager::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

std::optional<CaptureSessionManager::RectangleDetectorResult>
CaptureSessionManager::displayedRectangleResult() const {
  std::lock_guard lock(displayedMutex_);
  return displayedRectangleResult_;
}

void CaptureSessionManager::reportError(const ScannerError& error) {
  if (DispatchQueue::isMainThread()) {
    if (auto target = delegate()) target->captureSessionManagerDidFail(*this, error);
    return;
  }
  DispatchQueue::main().async([weak = weak_from_this(), error] {
    auto self = weak.lock();
    if (!self) return;
    if (auto target = self->delegate()) target->captureSessionManagerDidFail(*self, error);
  });
}

void CaptureSessionManager::start() {
  using platform::CameraAuthorization;
  using platform::CameraAuthorizationStatus;
  switch (CameraAuthorization::status()) {
    case CameraAuthorizationStatus::notDetermined:
      // Whatever the user answers, start() runs again on the main queue and lands in the
      // authorized or the refused branch.
      CameraAuthorization::requestAccess([weak = weak_from_this()](bool) {
        DispatchQueue::main().async([weak] {
          if (auto self = weak.lock()) self->start();
        });
      });
      return;
    case CameraAuthorizationStatus::authorized: {
      // Each start() and stop() increments runRequest_. For example, start() posts request 1 and a
      // stop() raises the counter to 2 before the block runs; the block then sees 2, not 1, and
      // does not start the session.
      const uint64_t request = ++runRequest_;
      DispatchQueue::main().async([self = shared_from_this(), request] {
        // A stop() made after this start() wins.
        if (self->runRequest_.load() == request) self->captureSession_->startRunning();
      });
      // Detection is switched on at once, although the session only starts when the posted block
      // runs.
      isDetecting_.store(true);
      return;
    }
    default:
      reportError(ImageScannerControllerError::authorization);
      return;
  }
}

void CaptureSessionManager::stop() {
  ++runRequest_;
  // Stops synchronously. Detection state, the funnel and the miss count are left as they are.
  captureSession_->stopRunning();
}

void CaptureSessionManager::capturePhoto() {
  // The shutter pressed while an automatic capture is on its way would take a second photo and open
  // a second edit screen.
  if (photoOnItsWay_.exchange(true)) return;
  const auto connection = photoOutput_->connection();
  // On a missing, disabled or inactive connection the flag is cleared again, so a later request
  // can still go through.
  if (!connection || !connection->isEnabled() || !connection->isActive()) {
    photoOnItsWay_.store(false);
    reportError(ImageScannerControllerError::capture);
    return;
  }
  // The orientation measurement is started before the capture is requested. The edit step later
  // reads it from CaptureSession.
  CaptureSession::shared().detectPhotoOrientation();
  platform::CameraPhotoSettings settings = platform::CameraPhotoSettings::make();
  settings.highResolutionPhotoEnabled = true;
  settings.autoStillImageStabilizationEnabled = true;
  photoOutput_->capturePhoto(settings, weak_from_this());
}

void CaptureSessionManager::didOutputSampleBuffer(platform::CameraVideoDataOutput&,
                                                  const platform::SampleBuffer& sampleBuffer,
                                                  platform::CameraConnection&) {
  // Frames are dropped while detection is off (from a finished photo until the next start()) and
  // when they carry no pixels.
  if (!isDetecting_.load() || !sampleBuffer.imageBuffer) return;
  const platform::PixelBuffer& pixels = *sampleBuffer.imageBuffer;
  const Size imageSize{static_cast<double>(pixels.width()), static_cast<double>(pixels.height())};
  const auto& detector = detector_ ? *detector_ : platform::RectangleDetector::standard();
  const bool performed = detectRectangle(
      pixels, [&](const std::optional<Quadrilateral>& quad) { handleDetection(quad, imageSize); }, detector);
  // A request that could not run counts as a frame without a rectangle.
  if (!performed) handleNoRectangle(imageSize);
}

void CaptureSessionManager::handleDetection(const std::optional<Quadrilateral>& quad, Size imageSize) {
  if (!quad) {
    handleNoRectangle(imageSize);
    return;
  }
  // Any found rectangle ends a run of misses.
  noRectangleCount_.store(0);
  const auto displayed = displayedRectangleResult();
  std::optional<Quadrilateral> onScreen;
  if (displayed) onScreen = displayed->rectangle;
  // The funnel compares the new rectangle with the one on screen. Automatic capture needs a
  // displayAndCapture result, auto scan on and no photo being edited; capturePhoto() then still
  // refuses if a photo is already on its way.
  rectangleFunnel_.add(*quad, onScreen, [&](FunnelResult result, const Quadrilateral& rectangle) {
    displayResult({rectangle, imageSize});
    const CaptureSession& shared = CaptureSession::shared();
    if (result == FunnelResult::displayAndCapture && shared.isAutoScanEnabled() && !shared.isEditing()) {
      capturePhoto();
    }
  });
}

void CaptureSessionManager::handleNoRectangle(Size imageSize) {
  // Counted on the frame queue, where every frame is seen in order, so no frame is lost to a reset.
  const int64_t count = noRectangleCount_.load() + 1;
  noRectangleCount_.store(count);
  // With the threshold at 3, misses one to three change nothing. The fourth clears the outline,
  // and each further miss posts "none" again.
  if (count <= noRectangleThreshold) return;
  // The funnel's pass count restarts, so automatic capture has to be earned again.
  rectangleFunnel_.currentAutoScanPassCount.store(0);
  {
    std::lock_guard lock(displayedMutex_);
    // Once cleared, a photo taken now carries no outline to the edit screen.
    displayedRectangleResult_.reset();
  }
  DispatchQueue::main().async([weak = weak_from_this(), imageSize] {
    auto self = weak.lock();
    if (!self) return;
    if (auto target = self->delegate())
      target->captureSessionManagerDidDetectQuad(*self, std::nullopt, imageSize);
  });
}

Quadrilateral CaptureSessionManager::displayResult(const RectangleDetectorResult& result) {
  {
    std::lock_guard lock(displayedMutex_);
    displayedRectangleResult_ = result;
  }
  // The stored result keeps y up. The delegate gets it flipped to y down within the frame height,
  // and that flipped copy is also returned.
  const Quadrilateral display = result.rectangle.flippedVertically(result.imageSize.height);
  DispatchQueue::main().async([weak = weak_from_this(), display, imageSize = result.imageSize] {
    auto self = weak.lock();
    if (!self) return;
    if (auto target = self->delegate()) target->captureSessionManagerDidDetectQuad(*self, display, imageSize);
  });
  return display;
}

double CaptureSessionManager::rotationAngle(platform::ImageOrientation orientation) {
  // up gives π, right gives π/2, and every other orientation gives no turn.
  switch (orientation) {
    case platform::ImageOrientation::up:
      return std::numbers::pi;
    case platform::ImageOrientation::right:
      return std::numbers::pi / 2;
    default:
      return 0;
  }
}

void CaptureSessionManager::didFinishProcessingPhoto(platform::CameraPhotoOutput&,
                                                     const std::optional<platform::CameraPhoto>& photo,
                                                     const std::optional<platform::CameraError>& error) {
  // On a capture error detection carries on, and only the flag is cleared.
  if (error) {
    photoOnItsWay_.store(false);
    reportError(*error);
    return;
  }
  // Detection stops for the photo and stays off until the next start(). The pass count is reset so
  // the next session starts over.
  isDetecting_.store(false);
  rectangleFunnel_.currentAutoScanPassCount.store(0);
  // Posted before the decode starts, so the screen hears of the photo before its result.
  DispatchQueue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (auto target = self->delegate()) target->captureSessionManagerDidStartProcessingPhoto(*self);
  });
  // A photo without file data counts as a capture failure.
  if (!photo || !photo->fileDataRepresentation()) {
    photoOnItsWay_.store(false);
    reportError(ImageScannerControllerError::capture);
    return;
  }
  processPhotoData(*photo->fileDataRepresentation());
}

void CaptureSessionManager::processPhotoData(std::vector<uint8_t> data) {
  DispatchQueue::global(platform::QoS::background).async([weak = weak_from_this(), data = std::move(data)] {
    // Set before decoding, so automatic capture pauses while this photo is decoded and edited.
    CaptureSession::shared().setEditing(true);
    const auto picture = platform::Image::decode(data);
    // A decode failure goes straight to the delegate on the main queue and clears the flag there.
    if (!picture) {
      DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->photoOnItsWay_.store(false);
        if (auto target = self->delegate()) {
          target->captureSessionManagerDidFail(*self, ImageScannerControllerError::capture);
        }
      });
      return;
    }
    const double angle = rotationAngle(picture->orientation());
    std::optional<Quadrilateral> quad;
    if (auto self = weak.lock()) {
      // The outline on show (y up, frame pixels) is handed to the delegate again. The y-down copy
      // that displayResult returns is then scaled from frame size to photo size and turned by the
      // photo's angle.
      if (const auto displayed = self->displayedRectangleResult()) {
        const Quadrilateral display = self->displayResult(*displayed);
        quad = display.scaled(displayed->imageSize, picture->size(), angle);
      }
    }
    // The picture is copied into the block. The flag is cleared on the main thread just before the
    // delegate receives the photo.
    DispatchQueue::main().async([weak, picture = *picture, quad] {
      auto self = weak.lock();
      if (!self) return;
      self->photoOnItsWay_.store(false);
      if (auto target = self->delegate())
        target->captureSessionManagerDidCapturePicture(*self, picture, quad);
    });
  });
}

}  // namespace vorla
