#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveness/detection_options.h"
#include "liveness/liveness_challenge_output.h"
#include "liveness/random_source.h"
#include "liveness/spoken_code_listener.h"
#include "platform/dispatch/timer.h"
#include "platform/face/face_detector.h"

namespace vorla {

inline constexpr double kEyeClosedProbabilityThreshold = 0.4;
inline constexpr double kLookYawThresholdDegrees = 35.0;
inline constexpr double kSmileProbabilityThreshold = 0.8;
inline constexpr int kStepCountdownSeconds = 10;
inline constexpr int kSpokenCodeCountdownSeconds = 30;
inline constexpr double kCountdownTickSeconds = 1.0;

inline constexpr const char* kOneFaceOnlyMessage = "Make sure there is only one Face in the camera frame";
inline constexpr const char* kTimeEndedMessage =
    "Time ended, please perform the required action before the time ends";
inline constexpr const char* kDontMoveMessage = "Please don't move during the Liveness check";
inline constexpr const char* kLivenessCompletedText = "Liveness check completed successfully";

// The code a passed step leaves in completedSteps.
int stepCode(DetectionOptions option);
// The fixed instruction of a step; the spoken-code step shows its code after it.
std::string stepPrompt(DetectionOptions option, const std::string& spokenCode = {});

// The effective step list: the host's kinds, each kind once (the first occurrence counts), in the
// host's order when sorted is true and shuffled otherwise, then the one-face check moved to the
// front and the smile to the end, both added when absent.
std::vector<DetectionOptions> buildDetectionSteps(
    const std::optional<std::vector<DetectionOptions>>& hostOptions,
    std::optional<bool> isDetectionOptionsSorted, RandomSource& random);

// The liveness challenges: turns the host's kinds into steps, judges each analysed frame's faces
// against the current step, counts each step down, starts over on failures and, once every step
// has passed, asks for the photo. Runs on the main thread; the frame queue may only call the
// members marked "any thread".
class LivenessChallengeSequence : public std::enable_shared_from_this<LivenessChallengeSequence> {
 public:
  // Which attempt a frame belongs to. Taken when the frame goes to the detector, it lets the
  // sequence drop answers that come back after a start-over.
  using FrameTicket = uint64_t;

  // The output is held weakly: it is the screen that owns the sequence. A null listener leaves the
  // spoken-code step to end by its countdown.
  static std::shared_ptr<LivenessChallengeSequence> make(
      std::weak_ptr<LivenessChallengeOutput> output, std::shared_ptr<SpokenCodeListener> spokenCode = nullptr,
      std::shared_ptr<RandomSource> random = secureRandomSource());
  ~LivenessChallengeSequence();
  LivenessChallengeSequence(const LivenessChallengeSequence&) = delete;
  LivenessChallengeSequence& operator=(const LivenessChallengeSequence&) = delete;

  // Builds the step list, prints it and shows the first prompt. The first step has no countdown.
  void setupDetectionSteps(const std::optional<std::vector<DetectionOptions>>& arrayOfDetectOptions,
                           std::optional<bool> isDetectionOptionsSorted);

  // One analysed frame's outcome: an error is ignored, no face starts over quietly, one face is
  // judged, several faces fail the attempt.
  void handleDetectedFaces(FrameTicket ticket, const platform::FaceDetectionResult& result);
  void evaluate(const platform::Face& face);
  void nextStep();
  void startTimer();
  void timerTick();
  void failLiveness(const std::string& message);
  void resetLiveness();

  // The user acknowledged the error panel; frames count again from the first step.
  void errorDismissed();
  // The user closed the screen: listening and the countdown stop, nothing is reported any more.
  void close();

  // Any thread.
  FrameTicket frameTicket() const { return attempt_.load(); }
  // True until every step has passed; frames are worth analysing only then.
  bool wantsFrames() const { return !stepsComplete_.load(); }
  bool needToTakePhoto() const { return needToTakePhoto_.load(); }

  // Main thread.
  const std::vector<DetectionOptions>& detectionOptions() const { return detectionOptions_; }
  const std::vector<int>& completedSteps() const { return completedSteps_; }
  size_t currentStep() const { return currentStep_; }
  std::optional<DetectionOptions> currentStepEnum() const { return currentStepEnum_; }
  const std::optional<std::string>& initialEyeDetect() const { return initialEyeDetect_; }
  int remainingTime() const { return remainingTime_; }
  const std::optional<std::string>& randomStr() const { return randomStr_; }
  bool isErrorShown() const { return errorShown_; }
  bool isTimerRunning() const { return timer_ && timer_->isValid(); }

 private:
  LivenessChallengeSequence(std::weak_ptr<LivenessChallengeOutput> output,
                            std::shared_ptr<SpokenCodeListener> spokenCode,
                            std::shared_ptr<RandomSource> random);

  bool hasCode(int code) const;
  void appendCode(int code);
  void clearCodes();
  void stopTimer();
  // Leaves the attempt: answers and verdicts of it no longer count, and listening stops.
  void endAttempt();
  void startListening();
  void handleSpokenCodeVerdict(FrameTicket ticket, bool matches);
  std::string localized(const std::string& text) const;
  std::string firstPrompt() const;

  const std::weak_ptr<LivenessChallengeOutput> output_;
  const std::shared_ptr<SpokenCodeListener> spokenCode_;
  const std::shared_ptr<RandomSource> random_;

  std::vector<DetectionOptions> detectionOptions_;
  std::vector<int> completedSteps_;
  size_t currentStep_ = 0;
  std::optional<DetectionOptions> currentStepEnum_;
  std::optional<std::string> initialEyeDetect_;
  int remainingTime_ = 0;
  std::shared_ptr<platform::Timer> timer_;
  std::optional<std::string> randomStr_;
  bool errorShown_ = false;
  bool closed_ = false;

  std::atomic<FrameTicket> attempt_{0};
  std::atomic<bool> stepsComplete_{true};
  std::atomic<bool> needToTakePhoto_{false};
};

}  // namespace vorla
