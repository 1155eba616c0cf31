/*
 * Sets up and drives a camera for still photos. prepare builds a session on a background queue,
 * picks the rear or else the front built-in camera, adds a JPEG photo output and starts the
 * session, then reports on the main queue. displayPreview shows the running session in a view, and
 * captureImage asks the output for a photo whose result reaches the stored completion through
 * didFinishProcessingPhoto. Fields that cross queues are read and written under one mutex. The
 * controller must be owned by a shared_ptr, since its tasks and the photo output reach it through
 * weak_from_this and shared_from_this.
 */
#include "documents/pages/vorla_camera_controller.h"

#include <utility>

namespace vorla {

using platform::CameraDevice;
using platform::CameraDeviceInput;
using platform::CameraDevicePosition;
using platform::CameraError;
using platform::CameraPhotoOutput;
using platform::CameraPhotoSettings;
using platform::CameraSession;
using platform::DispatchQueue;

std::shared_ptr<VorlaCameraController> VorlaCameraController::make() {
  return std::shared_ptr<VorlaCameraController>(new VorlaCameraController());
}

VorlaCameraController::~VorlaCameraController() = default;

void VorlaCameraController::prepare(PrepareCompletion completion) {
  auto queue = std::make_shared<DispatchQueue>(kPrepareQueueLabel);
  // Replacing the queue of an earlier preparation waits for that one to end.
  prepareQueue_ = queue;
  // The task keeps only a weak reference, so a controller released before the task runs is never
  // configured and its completion is never called.
  queue->async([weak = weak_from_this(), completion = std::move(completion)]() mutable {
    std::shared_ptr<VorlaCameraController> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      // A new session replaces any earlier one, so the input and output below are added to this
      // session.
      self->captureSession_ = CameraSession::create();
    }
    // The steps run in order: inputs need the devices found first, and the output step starts the
    // session, so it comes last; the first error skips what follows.
    std::optional<Error> error = self->configureCaptureDevices();
    if (!error) error = self->configureDeviceInputs();
    if (!error) error = self->configurePhotoOutput();
    // The controller goes with the main-queue task, never here: it owns this queue.
    DispatchQueue::main().async([self = std::move(self), completion = std::move(completion), error] {
      if (completion) completion(error);
    });
  });
}

std::optional<VorlaCameraController::Error> VorlaCameraController::configureCaptureDevices() {
  const std::vector<std::shared_ptr<CameraDevice>> devices = CameraDevice::discoverDevices(
      {platform::CameraDeviceType::builtInWideAngleCamera}, CameraDevicePosition::unspecified);
  // Only built-in wide-angle cameras at any position are searched; none found ends preparation
  // with noCamerasAvailable.
  if (devices.empty()) return CameraControllerError::noCamerasAvailable;

  // If two devices report the same position, the later one in the list is kept.
  for (const std::shared_ptr<CameraDevice>& device : devices) {
    if (device->position() == CameraDevicePosition::front) {
      std::lock_guard lock(mutex_);
      frontCamera_ = device;
    }
    if (device->position() == CameraDevicePosition::back) {
      {
        std::lock_guard lock(mutex_);
        rearCamera_ = device;
      }
      CameraError error;
      // A back camera that cannot be locked returns its CameraError at once, leaving any later
      // devices unexamined.
      if (!device->lockForConfiguration(&error)) return error;
      // A camera without continuous autofocus keeps the focus mode it has.
      if (device->isFocusModeSupported(platform::FocusMode::continuousAutoFocus)) {
        device->setFocusMode(platform::FocusMode::continuousAutoFocus);
      }
      device->unlockForConfiguration();
    }
  }
  return std::nullopt;
}

std::optional<VorlaCameraController::Error> VorlaCameraController::configureDeviceInputs() {
  std::shared_ptr<CameraSession> session;
  std::shared_ptr<CameraDevice> rear;
  std::shared_ptr<CameraDevice> front;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and used after it is released, so the camera calls below run without
    // holding the mutex.
    session = captureSession_;
    rear = rearCamera_;
    front = frontCamera_;
  }
  if (!session) return CameraControllerError::captureSessionIsMissing;

  // The rear camera wins whenever one was found; the front is used only without one. Example: a
  // list holding only a front camera takes the second branch and sets the position to front.
  if (rear) {
    CameraError error;
    std::shared_ptr<CameraDeviceInput> input = CameraDeviceInput::create(rear, &error);
    if (!input) return error;
    // A refused rear input is no error: the session runs without a camera.
    if (session->canAddInput(input)) session->addInput(input);
    std::lock_guard lock(mutex_);
    rearCameraInput_ = input;
    currentCameraPosition_ = CameraPosition::rear;
    return std::nullopt;
  }
  if (front) {
    CameraError error;
    std::shared_ptr<CameraDeviceInput> input = CameraDeviceInput::create(front, &error);
    if (!input) return error;
    {
      std::lock_guard lock(mutex_);
      frontCameraInput_ = input;
    }
    // Unlike the rear branch, a front input the session refuses ends preparation with
    // inputsAreInvalid, though the input is already stored.
    if (!session->canAddInput(input)) return CameraControllerError::inputsAreInvalid;
    session->addInput(input);
    std::lock_guard lock(mutex_);
    currentCameraPosition_ = CameraPosition::front;
    return std::nullopt;
  }
  // Reached when cameras were found but none reported a front or back position.
  return CameraControllerError::noCamerasAvailable;
}

std::optional<VorlaCameraController::Error> VorlaCameraController::configurePhotoOutput() {
  std::shared_ptr<CameraSession> session;
  {
    std::lock_guard lock(mutex_);
    session = captureSession_;
  }
  if (!session) return CameraControllerError::captureSessionIsMissing;

  std::shared_ptr<CameraPhotoOutput> output = CameraPhotoOutput::create();
  output->setPreparedPhotoSettings({CameraPhotoSettings::make(platform::PhotoCodec::jpeg)});
  {
    std::lock_guard lock(mutex_);
    photoOutput_ = output;
  }
  // An output the session refuses is still stored and the session started anyway; once a session
  // exists this step returns no error.
  if (session->canAddOutput(output)) session->addOutput(output);
  session->startRunning();
  return std::nullopt;
}

std::optional<VorlaCameraController::Error> VorlaCameraController::displayPreview(
    const std::shared_ptr<platform::View>& view) {
  std::shared_ptr<CameraSession> session = captureSession();
  // The preview needs a session that prepare has already started; calling this before prepare's
  // completion yields captureSessionIsMissing.
  if (!session || !session->isRunning()) return CameraControllerError::captureSessionIsMissing;

  auto layer = platform::CameraPreviewLayer::create(session);
  layer->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  if (auto connection = layer->connection()) {
    connection->setVideoOrientation(platform::VideoOrientation::landscapeRight);
  }
  {
    std::lock_guard lock(mutex_);
    previewLayer_ = layer;
  }
  if (view) {
    // Index 0 puts the preview beneath the view's other sublayers; with no view the layer is only
    // stored.
    view->layer()->insertSublayer(layer, 0);
    layer->setFrame(view->frame());
  }
  return std::nullopt;
}

void VorlaCameraController::captureImage(PhotoCompletion completion) {
  std::shared_ptr<CameraSession> session;
  std::shared_ptr<CameraPhotoOutput> output;
  CameraPhotoSettings settings = CameraPhotoSettings::make();
  {
    std::lock_guard lock(mutex_);
    session = captureSession_;
    output = photoOutput_;
    // Flash is read at capture time, so setFlashMode affects the next photo, not one already
    // requested.
    settings.flashMode = flashMode_;
    // With no running session it returns before storing, so the completion is dropped and never
    // called.
    if (!session || !session->isRunning()) return;
    // Stored before the photo is asked for, so even a photo that comes at once finds it.
    photoCaptureCompletionBlock_ = std::move(completion);
  }
  // The result comes back to this controller, through a weak reference, in
  // didFinishProcessingPhoto.
  if (output) output->capturePhoto(settings, weak_from_this());
}

void VorlaCameraController::didFinishProcessingPhoto(platform::CameraPhotoOutput&,
                                                     const std::optional<platform::CameraPhoto>& photo,
                                                     const std::optional<platform::CameraError>& error) {
  PhotoCompletion completion;
  {
    std::lock_guard lock(mutex_);
    // Copied out and called after the lock is released, so a completion that calls back into the
    // controller, for instance captureImage, does not run while the mutex is held.
    completion = photoCaptureCompletionBlock_;
  }
  if (completion) {
    if (error) {
      // Exactly one of image and error is set: a camera error is passed through, and a photo with
      // no file data, or data that does not decode, becomes unknown.
      completion(std::nullopt, Error{*error});
    } else {
      std::optional<platform::Image> image;
      if (photo && photo->fileDataRepresentation()) {
        image = platform::Image::decode(*photo->fileDataRepresentation());
      }
      if (image) {
        completion(std::move(image), std::nullopt);
      } else {
        completion(std::nullopt, Error{CameraControllerError::unknown});
      }
    }
  }
  // Should the page have let go of the controller meanwhile, it goes on the main thread, where its
  // preview layer lives, not on the photo queue.
  DispatchQueue::main().async([keep = shared_from_this()] {});
}

// Each accessor takes the mutex and returns a copy, so it may be called from any thread.
std::shared_ptr<CameraSession> VorlaCameraController::captureSession() const {
  std::lock_guard lock(mutex_);
  return captureSession_;
}

std::optional<VorlaCameraController::CameraPosition> VorlaCameraController::currentCameraPosition() const {
  std::lock_guard lock(mutex_);
  return currentCameraPosition_;
}

std::shared_ptr<CameraDevice> VorlaCameraController::frontCamera() const {
  std::lock_guard lock(mutex_);
  return frontCamera_;
}

std::shared_ptr<CameraDeviceInput> VorlaCameraController::frontCameraInput() const {
  std::lock_guard lock(mutex_);
  return frontCameraInput_;
}

std::shared_ptr<CameraPhotoOutput> VorlaCameraController::photoOutput() const {
  std::lock_guard lock(mutex_);
  return photoOutput_;
}

std::shared_ptr<CameraDevice> VorlaCameraController::rearCamera() const {
  std::lock_guard lock(mutex_);
  return rearCamera_;
}

std::shared_ptr<CameraDeviceInput> VorlaCameraController::rearCameraInput() const {
  std::lock_guard lock(mutex_);
  return rearCameraInput_;
}

std::shared_ptr<platform::CameraPreviewLayer> VorlaCameraController::previewLayer() const {
  std::lock_guard lock(mutex_);
  return previewLayer_;
}

platform::FlashMode VorlaCameraController::flashMode() const {
  std::lock_guard lock(mutex_);
  return flashMode_;
}

void VorlaCameraController::setFlashMode(platform::FlashMode mode) {
  std::lock_guard lock(mutex_);
  flashMode_ = mode;
}

bool VorlaCameraController::hasPhotoCaptureCompletion() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(photoCaptureCompletionBlock_);
}

std::string toString(const VorlaCameraController::Error& error) {
  using E = VorlaCameraController::CameraControllerError;
  // A camera error is spelled with its numeric code and message, e.g. code 3 with message "busy"
  // gives CameraError(code: 3, message: "busy").
  if (const auto* camera = std::get_if<CameraError>(&error)) {
    return "CameraError(code: " + std::to_string(static_cast<int>(camera->code)) + ", message: \"" +
           camera->message + "\")";
  }
  switch (std::get<E>(error)) {
    case E::captureSessionAlreadyRunning:
      return "captureSessionAlreadyRunning";
    case E::captureSessionIsMissing:
      return "captureSessionIsMissing";
    case E::inputsAreInvalid:
      return "inputsAreInvalid";
    case E::invalidOperation:
      return "invalidOperation";
    case E::noCamerasAvailable:
      return "noCamerasAvailable";
    case E::unknown:
      return "unknown";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

}  // namespace vorla
