// The liveness screen in its main states.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "examples/face_picture.h"
#include "examples/gallery/gallery.h"
#include "liveness/liveness_check_view_controller.h"
#include "liveness/spoken_code_listener.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/face/face_detector.h"

namespace vorla::gallery {
namespace {

using D = DetectionOptions;

// Listens for nothing: the gallery never answers the spoken code.
class SilentListener final : public SpokenCodeListener {
 public:
  // Ignores the code and never calls the verdict, so no spoken-code result ever reaches the
  // screen.
  void listen(const std::string&, Verdict) override {}
  void cancel() override {}
};

// Defaults are both eyes at 0.9 open, smile 0.1 and head yaw 0; the shots change one value at a
// time.
platform::Face face(double eyes = 0.9, double smile = 0.1, double yaw = 0) {
  platform::Face f;
  f.leftEyeOpenProbability = eyes;
  f.rightEyeOpenProbability = eyes;
  f.smilingProbability = smile;
  f.headEulerAngleY = yaw;
  return f;
}

// The screen presented over a plain root, its camera allowed (or not), its steps in the given order.
std::shared_ptr<LivenessCheckViewController> present(platform::Window& window, std::vector<D> steps,
                                                     bool cameraAllowed = true) {
  // The status is process-wide and is set before anything is presented; the next shot's present()
  // sets it again.
  platform::CameraAuthorization::setStatus(cameraAllowed ? platform::CameraAuthorizationStatus::authorized
                                                         : platform::CameraAuthorizationStatus::denied);
  auto root = std::make_shared<platform::ViewController>();
  window.setRootViewController(root);
  auto screen = LivenessCheckViewController::make(std::make_shared<SilentListener>());
  screen->arrayOfDetectOptions = std::move(steps);
  // The flag is set together with the list so the steps keep the order each shot gives them.
  screen->isDetectionOptionsSorted = true;
  screen->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  auto camera = std::make_shared<platform::ScriptedFrameSource>();
  // Replaces every camera device with a single front camera on the scripted source, so the only
  // frame the screen gets is the one pushed below.
  platform::CameraDevice::setDevices(
      {std::make_shared<platform::CameraDevice>("front", platform::CameraDevicePosition::front,
                                                platform::CameraDeviceCapabilities::frontCamera(), camera)});
  root->present(screen, false);
  platform::DispatchQueue::main().runUntilIdle();
  // With the camera denied, no frame is pushed and the screen is returned as presented.
  if (!cameraAllowed) return screen;
  // The camera starts on a background queue; then one frame of the user shows in the preview.
  for (int i = 0; i < 200 && !camera->isStarted(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above is bounded at 200 × 5 ms, about one second; the frame is pushed even if the
  // camera has not started by then.
  camera->pushUpright(examples::facePicture(), 0.0);
  platform::DispatchQueue::main().runUntilIdle();
  return screen;
}

// One analysed frame's answer, as the detector would give it.
void see(const std::shared_ptr<LivenessCheckViewController>& screen, std::vector<platform::Face> faces) {
  const auto& sequence = screen->sequence();
  // Gives the sequence the faces directly, under its current frame ticket, without running a
  // detector.
  sequence->handleDetectedFaces(sequence->frameTicket(),
                                platform::FaceDetectionResult::found(std::move(faces)));
  // Drains the main queue so the screen reflects this result before the next see() or clock
  // advance.
  platform::DispatchQueue::main().runUntilIdle();
}

const Registration firstStep{{"liveness", "1-one-face", [](platform::Window& window) {
                                present(window, {D::blink, D::lookLeft, D::smile});
                              }}};

const Registration challenge{{"liveness", "2-blink-countdown", [](platform::Window& window) {
                                auto screen = present(window, {D::blink, D::lookLeft, D::smile});
                                see(screen, {face()});
                                // The manual clock then moves 3 seconds with no further frame.
                                platform::DispatchQueue::main().advance(3.0);
                              }}};

const Registration lookLeft{{"liveness", "3-look-left", [](platform::Window& window) {
                               auto screen = present(window, {D::blink, D::lookLeft, D::smile});
                               see(screen, {face()});
                               // An open-eyed frame comes first, then two frames with eyes at 0.1,
                               // then one second on the clock.
                               see(screen, {face(0.1)});
                               see(screen, {face(0.1)});
                               platform::DispatchQueue::main().advance(1.0);
                             }}};

const Registration spokenCode{{"liveness", "4-spoken-code", [](platform::Window& window) {
                                 auto screen = present(window, {D::speechRecognition});
                                 see(screen, {face()});
                                 // Only one face frame, then 5 seconds pass; the listener never
                                 // answers.
                                 platform::DispatchQueue::main().advance(5.0);
                               }}};

const Registration twoFaces{{"liveness", "5-error-two-faces", [](platform::Window& window) {
                               auto screen = present(window, {D::blink, D::smile});
                               see(screen, {face()});
                               // A frame with two faces follows one with a single face.
                               see(screen, {face(), face()});
                             }}};

const Registration timeEnded{{"liveness", "6-error-time-ended", [](platform::Window& window) {
                                auto screen = present(window, {D::lookRight});
                                see(screen, {face()});
                                // lookRight is never answered while 10 seconds pass on the manual
                                // clock.
                                platform::DispatchQueue::main().advance(10.0);
                              }}};

const Registration completed{{"liveness", "7-completed", [](platform::Window& window) {
                                auto screen = present(window, {D::lookLeft});
                                see(screen, {face()});
                                // A frame with yaw 40 for the look-left step, then a frame smiling
                                // at 0.95.
                                see(screen, {face(0.9, 0.1, 40)});
                                see(screen, {face(0.9, 0.95)});
                              }}};

// The camera is denied, so present() returns before any frame or face is given.
const Registration denied{
    {"liveness", "8-camera-denied", [](platform::Window& window) { present(window, {D::blink}, false); }}};

}  // namespace
}  // namespace vorla::gallery
