#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/camera/camera_device.h"
#include "platform/camera/camera_photo_output.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/camera/camera_session.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace vorla {

// A plain photo camera: no video frames, no outline detection. Sets up the rear camera (the front
// one when there is no rear camera) with a photo output, shows its preview in a view and takes JPEG
// photos.
//
//   controller->prepare([=](auto error) {            // main queue
//     if (error) print(toString(*error));
//     (void)controller->displayPreview(cameraView);
//   });
//   controller->captureImage([](auto image, auto error) { ... });   // photo callback queue
//
// prepare() works on a serial queue "prepare" and answers on the main queue; displayPreview() and
// captureImage() are called on the main thread; the photo completion runs on the platform's photo
// callback queue (platform::CameraPhotoOutput::callbackQueue()), not on the main thread. The stored
// fields are guarded by one lock, so any thread may read them.
class VorlaCameraController : public platform::CameraPhotoCaptureDelegate,
                              public std::enable_shared_from_this<VorlaCameraController> {
 public:
  enum class CameraPosition { front, rear };

  // Only captureSessionIsMissing, inputsAreInvalid, noCamerasAvailable and unknown are raised.
  enum class CameraControllerError {
    captureSessionAlreadyRunning,
    captureSessionIsMissing,
    inputsAreInvalid,
    invalidOperation,
    noCamerasAvailable,
    unknown,
  };

  // The controller's own errors, or the camera's, passed on unchanged.
  using Error = std::variant<CameraControllerError, platform::CameraError>;
  using PrepareCompletion = std::function<void(std::optional<Error>)>;
  using PhotoCompletion = std::function<void(std::optional<platform::Image>, std::optional<Error>)>;

  static constexpr const char* kPrepareQueueLabel = "prepare";

  static std::shared_ptr<VorlaCameraController> make();
  ~VorlaCameraController() override;
  VorlaCameraController(const VorlaCameraController&) = delete;
  VorlaCameraController& operator=(const VorlaCameraController&) = delete;

  // Makes a new capture session and sets the camera up on a new serial queue "prepare"; the
  // completion comes on the main queue with the first error, or none. A failed preparation leaves
  // the new session made but not running. An earlier session is replaced, not stopped.
  void prepare(PrepareCompletion completion);

  // Shows the running session in the view, below everything else in the view's layer, over the
  // view's frame. captureSessionIsMissing without a running session. Main thread.
  [[nodiscard]] std::optional<Error> displayPreview(const std::shared_ptr<platform::View>& view);

  // Asks for one photo with the flash mode. Without a running session nothing happens and the
  // completion is never called. The completion replaces any earlier one and stays stored: photos
  // still on their way go to the newest completion. Main thread.
  void captureImage(PhotoCompletion completion);

  // The preparation steps, in the order prepare() runs them; each answers its error or none.
  std::optional<Error> configureCaptureDevices();
  std::optional<Error> configureDeviceInputs();
  std::optional<Error> configurePhotoOutput();

  // The photo arrived (or failed): hands it to the stored completion on the callback queue.
  void didFinishProcessingPhoto(platform::CameraPhotoOutput& output,
                                const std::optional<platform::CameraPhoto>& photo,
                                const std::optional<platform::CameraError>& error) override;

  // The stored fields; every one starts absent.
  std::shared_ptr<platform::CameraSession> captureSession() const;
  std::optional<CameraPosition> currentCameraPosition() const;
  std::shared_ptr<platform::CameraDevice> frontCamera() const;
  std::shared_ptr<platform::CameraDeviceInput> frontCameraInput() const;
  std::shared_ptr<platform::CameraPhotoOutput> photoOutput() const;
  std::shared_ptr<platform::CameraDevice> rearCamera() const;
  std::shared_ptr<platform::CameraDeviceInput> rearCameraInput() const;
  std::shared_ptr<platform::CameraPreviewLayer> previewLayer() const;
  // Off; nothing in the library changes it.
  platform::FlashMode flashMode() const;
  void setFlashMode(platform::FlashMode mode);
  bool hasPhotoCaptureCompletion() const;

 private:
  VorlaCameraController() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<platform::CameraSession> captureSession_;
  std::optional<CameraPosition> currentCameraPosition_;
  std::shared_ptr<platform::CameraDevice> frontCamera_;
  std::shared_ptr<platform::CameraDeviceInput> frontCameraInput_;
  std::shared_ptr<platform::CameraPhotoOutput> photoOutput_;
  std::shared_ptr<platform::CameraDevice> rearCamera_;
  std::shared_ptr<platform::CameraDeviceInput> rearCameraInput_;
  std::shared_ptr<platform::CameraPreviewLayer> previewLayer_;
  platform::FlashMode flashMode_ = platform::FlashMode::off;
  PhotoCompletion photoCaptureCompletionBlock_;
  // The queue of the latest preparation; main thread only.
  std::shared_ptr<platform::DispatchQueue> prepareQueue_;
};

// The error's name as the console shows it: the controller's case name ("noCamerasAvailable"), or
// the camera's code and message.
std::string toString(const VorlaCameraController::Error& error);

}  // namespace vorla
