#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/capture_session_manager.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/scanner_camera_output.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/geometry/geometry.h"
#include "platform/vision/rectangle_detector.h"

namespace vorla {

// Where an outline of a camera frame (pixels, y down, a frame `imageSize` as the camera delivers it)
// shows in a view of `bounds` that the frame fills after a quarter turn: scaled to fill, turned,
// centred.
Quadrilateral quadrilateralInView(const Quadrilateral& quad, platform::Size imageSize,
                                  const platform::Rect& bounds);

// The camera behaviour the scanner's camera screens share: the capture session manager and its
// callbacks, starting and stopping with the screen, the torch, and focus at a tap or after a scene
// change. It tells its screen what to show through a ScannerCameraOutput. Main thread only; the
// manager calls it on the main thread too.
class ScannerCamera : public RectangleDetectionDelegateProtocol,
                      public std::enable_shared_from_this<ScannerCamera> {
 public:
  // The output is held weakly: it is the screen that owns this.
  static std::shared_ptr<ScannerCamera> make(std::weak_ptr<ScannerCameraOutput> output);

  // Makes the capture session manager for the preview layer. With `delegateAtCreation` the manager's
  // creation failures reach the output; otherwise the manager learns its delegate afterwards and they
  // go unheard. No manager exists without a camera. A null detector means the standard one.
  void loadCamera(std::shared_ptr<platform::CameraPreviewLayer> previewLayer, bool delegateAtCreation,
                  std::shared_ptr<const platform::RectangleDetector> detector = nullptr);
  const std::shared_ptr<CaptureSessionManager>& captureSessionManager() const {
    return captureSessionManager_;
  }

  // The screen comes on: automatic capture allowed again, old outline cleared, camera started, the
  // device kept awake.
  void willAppear();
  // The screen goes: the device may sleep again, the camera stops, a torch left on is switched off.
  void willDisappear();
  // While the screen is on: the camera runs and detects again after a photo that was not used.
  void resume();

  // Switches the torch; flashEnabled() follows.
  TorchState toggleFlash();
  bool flashEnabled() const { return flashEnabled_; }
  // A photo now, when there is a camera.
  void capture();
  // Focus at a tap, given as a point of the camera picture's unit square. A failure reaches the output
  // as inputDevice, only when a manager exists.
  void focus(platform::Point devicePoint);
  // The scene changed: focus back to automatic. True when the focus square should fade away; a failure
  // is reported like focus()'s and leaves the square.
  bool subjectAreaDidChange();

  void captureSessionManagerDidStartProcessingPhoto(CaptureSessionManager& manager) override;
  void captureSessionManagerDidDetectQuad(CaptureSessionManager& manager,
                                          const std::optional<Quadrilateral>& quad,
                                          platform::Size imageSize) override;
  void captureSessionManagerDidCapturePicture(CaptureSessionManager& manager, const platform::Image& picture,
                                              const std::optional<Quadrilateral>& quad) override;
  void captureSessionManagerDidFail(CaptureSessionManager& manager, const ScannerError& error) override;

 private:
  explicit ScannerCamera(std::weak_ptr<ScannerCameraOutput> output) : output_(std::move(output)) {}
  void reportFocusFailure();

  std::weak_ptr<ScannerCameraOutput> output_;
  std::shared_ptr<CaptureSessionManager> captureSessionManager_;
  bool flashEnabled_ = false;
  // Between willAppear() and willDisappear().
  bool onScreen_ = false;
  // A photo arrived and stopped the camera; its picture or its failure is still to come.
  bool photoArrived_ = false;
};

}  // namespace vorla
