#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "liveness/detection_options.h"
#include "liveness/liveness_challenge_output.h"
#include "liveness/liveness_challenge_sequence.h"
#include "liveness/liveness_check_delegate.h"
#include "liveness/spoken_code_listener.h"
#include "liveness/vorla_camera_preview.h"
#include "platform/face/face_detector.h"
#include "platform/image/image.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace vorla {

// The liveness screen: the front camera's picture, the current instruction, the step counter, the
// countdown, an error panel with an OK button and a close button. The challenge logic lives in
// LivenessChallengeSequence; this controller shows what it says, feeds it the face detector's
// answers for the camera's frames and, once every step has passed, turns one frame into the
// user's photo for its delegate. Loaded from the "LivenessCheckViewController" scene; main thread,
// except didOutputFrame(), which the camera's frame queue calls.
class LivenessCheckViewController final : public platform::ViewController,
                                          public VorlaCameraPreviewDelegate,
                                          public LivenessChallengeOutput {
 public:
  // The screen analyses at most this many frames a second.
  static constexpr int kFramesPerSecond = 5;
  // The camera stops on the photo's frame; the photo is taken this long after.
  static constexpr double kPhotoDelaySeconds = 0.4;
  // Faces smaller than this fraction of the image are not reported.
  static constexpr double kMinimumFaceSize = 0.1;
  static constexpr const char* kUnsupportedLargeSessionModel = "iPhone X";

  // A screen with a spoken-code challenge of its own on the system's microphone and recogniser.
  static std::shared_ptr<LivenessCheckViewController> make();
  // The same with a spoken-code judge of the caller's (tests).
  static std::shared_ptr<LivenessCheckViewController> make(std::shared_ptr<SpokenCodeListener> spokenCode);
  ~LivenessCheckViewController() override;

  // Outlets, connected by loadView().
  std::shared_ptr<platform::View> cameraView;
  std::shared_ptr<platform::View> blurryView;
  std::shared_ptr<platform::Label> errorLabel;
  std::shared_ptr<platform::StackView> errorView;
  std::shared_ptr<platform::Button> errorOkButton;
  std::shared_ptr<platform::Button> closeButton;
  std::shared_ptr<platform::Label> requestLabel;
  std::shared_ptr<platform::Label> stepNumberLabel;
  std::shared_ptr<platform::Label> timerLabel;
  std::shared_ptr<platform::Label> warningLabel;
  std::shared_ptr<platform::View> faceBlurView;
  std::shared_ptr<platform::Label> keepSteadyLabel;

  // Set by the presenter before the screen loads.
  std::optional<std::vector<DetectionOptions>> arrayOfDetectOptions;
  std::optional<bool> isDetectionOptionsSorted;

  // Held strongly; none until the liveness feature sets itself.
  std::shared_ptr<LivenessCheckDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<LivenessCheckDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadView() override;
  void viewDidLoad() override;

  // Builds the steps, shows the first prompt, sets up the face detector and starts the camera.
  void setupDetectionSteps();
  void setupFaceDetector();
  void setupCamera();
  void layoutPreviewLayer();
  // Hides the error panel and starts the camera again; frames count from the first step.
  void errorOkButtonAction();
  // Tears everything down (countdown, camera, listening) and tells the delegate; nothing is
  // reported after it.
  void closeButtonAction();

  // One camera frame, on the camera's frame queue.
  void didOutputFrame(const std::optional<platform::PixelBuffer>& imageBuffer) override;

  // The sequence's output.
  void setRequestText(const std::string& text) override;
  void setStepNumberText(const std::string& text) override;
  void setStepNumberHidden(bool hidden) override;
  void setTimerText(const std::string& text) override;
  void setTimerHidden(bool hidden) override;
  void showError(const std::string& message) override;
  void didFailLivenessStep(const std::string& errorMessage) override;
  void requestPhoto() override;
  std::string localizedString(const std::string& key) override;

  const std::shared_ptr<LivenessChallengeSequence>& sequence() const { return sequence_; }
  std::shared_ptr<VorlaCameraPreview> videoCapture() const;
  std::shared_ptr<platform::FaceDetector> faceDetector() const;
  const platform::FaceDetectorOptions& options() const { return options_; }
  const std::optional<platform::Image>& currentImage() const { return currentImage_; }
  bool isClosed() const { return phase_.load() == FramePhase::closed; }
  // The camera's preset: 1920 x 1080 on a phone with a notch (the key window's top safe-area
  // inset above 24 points) other than the "iPhone X", 640 x 480 otherwise.
  static platform::CameraSessionPreset sessionPreset(bool windowHasSafeArea, const std::string& modelName);

 private:
  // Where the frame path stands. Frames are analysed until every step has passed; then the first
  // frame that arrives becomes the photo, once.
  enum class FramePhase { analysing, photoWanted, photoTaken, closed };

  explicit LivenessCheckViewController(std::shared_ptr<SpokenCodeListener> spokenCode);

  void detectFaces(const platform::Image& image);
  void handleDetectedFaces(LivenessChallengeSequence::FrameTicket ticket,
                           const platform::FaceDetectionResult& result);
  void takePhoto(const platform::PixelBuffer& buffer);
  void tearDown();

  std::shared_ptr<SpokenCodeListener> spokenCode_;
  std::shared_ptr<LivenessChallengeSequence> sequence_;
  std::shared_ptr<LivenessCheckDelegate> delegate_;
  platform::FaceDetectorOptions options_;
  std::optional<platform::Image> currentImage_;
  std::atomic<FramePhase> phase_{FramePhase::analysing};

  // Set on the main thread, read by the frame queue.
  mutable std::mutex frameMutex_;
  std::shared_ptr<VorlaCameraPreview> videoCapture_;
  std::shared_ptr<platform::FaceDetector> faceDetector_;
};

}  // namespace vorla
