/*
 * Runs the liveness challenge as a small state machine on the main thread. setupDetectionSteps
 * builds the ordered step list and shows the first prompt. Each analysed frame reaches
 * handleDetectedFaces, which drops stale or blocked answers and hands a single face to evaluate. A
 * passed step leaves its code in completedSteps_ and calls nextStep, which advances, starts the
 * countdown and, after the last step, asks for the photo. Failures go through failLiveness, which
 * shows the error panel and starts a new attempt, or resetLiveness, which starts over quietly. The
 * frame queue reads only the three atomics; the rest belongs to the main thread.
 */
#include "liveness/liveness_challenge_sequence.h"

#include <algorithm>

#include "liveness/spoken_code.h"
#include "platform/console/console.h"

namespace vorla {

// The codes differ per kind, so hasCode can tell which kinds have passed; 0 comes only from a
// value outside the enumerators.
int stepCode(DetectionOptions option) {
  switch (option) {
    case DetectionOptions::singleFaceDetect:
      return 1;
    case DetectionOptions::blink:
      return 2;
    case DetectionOptions::lookLeft:
      return 3;
    case DetectionOptions::lookRight:
      return 4;
    case DetectionOptions::smile:
      return 5;
    case DetectionOptions::speechRecognition:
      return 6;
  }
  return 0;
}

// Only the speech step uses spokenCode, appended after a space; the other kinds ignore it.
std::string stepPrompt(DetectionOptions option, const std::string& spokenCode) {
  switch (option) {
    case DetectionOptions::blink:
      return "Blink \U0001F440";
    case DetectionOptions::lookRight:
      return "Look right \u27A1\uFE0F";
    case DetectionOptions::lookLeft:
      return "Look left \u2B05\uFE0F";
    case DetectionOptions::singleFaceDetect:
      return "Make sure there is only one Face in the camera";
    case DetectionOptions::smile:
      return "Smile \U0001F60A";
    case DetectionOptions::speechRecognition:
      return "Read this number in a loud voice " + spokenCode;
  }
  return {};
}

// Example: host list [smile, blink, blink, lookLeft] with sorted true dedupes to [smile, blink,
// lookLeft], gains the one-face check in front, then has the smile moved to the end:
// [singleFaceDetect, blink, lookLeft, smile]. An absent host list gives [singleFaceDetect, smile].
std::vector<DetectionOptions> buildDetectionSteps(
    const std::optional<std::vector<DetectionOptions>>& hostOptions,
    std::optional<bool> isDetectionOptionsSorted, RandomSource& random) {
  std::vector<DetectionOptions> steps;
  if (hostOptions) {
    // A kind listed twice could never pass its second step: its code is already held.
    for (const auto option : *hostOptions) {
      if (std::find(steps.begin(), steps.end(), option) == steps.end()) steps.push_back(option);
    }
  }
  // Both false and an absent flag shuffle; only an explicit true keeps the host's order.
  if (isDetectionOptionsSorted != true) shuffleForward(steps, random);
  // Erasing before inserting leaves exactly one one-face step even when the host listed it, and
  // the same holds for the smile below.
  std::erase(steps, DetectionOptions::singleFaceDetect);
  steps.insert(steps.begin(), DetectionOptions::singleFaceDetect);
  std::erase(steps, DetectionOptions::smile);
  steps.push_back(DetectionOptions::smile);
  return steps;
}

std::shared_ptr<LivenessChallengeSequence> LivenessChallengeSequence::make(
    std::weak_ptr<LivenessChallengeOutput> output, std::shared_ptr<SpokenCodeListener> spokenCode,
    std::shared_ptr<RandomSource> random) {
  // An explicit null source falls back to the secure one, so random_ is never null where setup and
  // nextStep dereference it.
  if (!random) random = secureRandomSource();
  // Every sequence is built here into a shared_ptr, which weak_from_this in the timer and
  // listening callbacks relies on.
  return std::shared_ptr<LivenessChallengeSequence>(
      new LivenessChallengeSequence(std::move(output), std::move(spokenCode), std::move(random)));
}

LivenessChallengeSequence::LivenessChallengeSequence(std::weak_ptr<LivenessChallengeOutput> output,
                                                     std::shared_ptr<SpokenCodeListener> spokenCode,
                                                     std::shared_ptr<RandomSource> random)
    : output_(std::move(output)), spokenCode_(std::move(spokenCode)), random_(std::move(random)) {}

LivenessChallengeSequence::~LivenessChallengeSequence() {
  // The queue would otherwise keep a repeating timer alive for nothing.
  if (timer_) timer_->invalidate();
  // Listening is cancelled too; its verdict callback holds only a weak pointer and would find no
  // sequence anyway.
  if (spokenCode_) spokenCode_->cancel();
}

void LivenessChallengeSequence::setupDetectionSteps(
    const std::optional<std::vector<DetectionOptions>>& arrayOfDetectOptions,
    std::optional<bool> isDetectionOptionsSorted) {
  detectionOptions_ = buildDetectionSteps(arrayOfDetectOptions, isDetectionOptionsSorted, *random_);
  // Codes and position reset here, so a second call starts a fresh sequence; the attempt counter
  // is not advanced, so frames ticketed before the call still count.
  clearCodes();
  currentStep_ = 0;
  // The current step is empty until this first call, which is why earlier frames are ignored.
  currentStepEnum_ = DetectionOptions::singleFaceDetect;

  std::string listed = "[";
  for (size_t i = 0; i < detectionOptions_.size(); ++i) {
    if (i > 0) listed += ", ";
    listed += toString(detectionOptions_[i]);
  }
  // Prints e.g. [singleFaceDetect, blink, smile].
  platform::Console::print(listed + "]");

  // No timer starts for the first step; it lasts until a single face is judged.
  if (auto output = output_.lock()) output->setRequestText(firstPrompt());
}

void LivenessChallengeSequence::handleDetectedFaces(FrameTicket ticket,
                                                    const platform::FaceDetectionResult& result) {
  // A gone screen means there is nobody to report to.
  if (output_.expired()) return;
  // Nothing but the current attempt counts: not a finished sequence, not a frame behind the error
  // panel, not an answer about a frame taken before the last start-over.
  if (closed_ || needToTakePhoto_.load() || errorShown_ || !currentStepEnum_ || ticket != attempt_.load())
    return;
  // A detector error neither passes nor fails the step; the next frame is judged instead.
  if (result.error) return;
  if (!result.faces || result.faces->empty()) {
    // Absent or empty faces mean the user left the frame: a quiet start-over without the error
    // panel.
    resetLiveness();
  } else if (result.faces->size() == 1) {
    evaluate(result.faces->front());
  } else {
    // The message is localised once and used both for the delegate and for the panel.
    const std::string message = localized(kOneFaceOnlyMessage);
    if (auto output = output_.lock()) output->didFailLivenessStep(message);
    failLiveness(message);
  }
}

void LivenessChallengeSequence::evaluate(const platform::Face& face) {
  // The same guards as the frame path, for callers that reach evaluate directly.
  if (!currentStepEnum_ || closed_ || needToTakePhoto_.load() || errorShown_) return;
  // Every comparison is strict, so NaN (no classification) passes nothing.
  switch (*currentStepEnum_) {
    case DetectionOptions::blink: {
      // Either eye below 0.4 counts as closed, e.g. left 0.3 and right 0.9 is a closed-eyes frame.
      const bool eyeClosed = face.leftEyeOpenProbability < kEyeClosedProbabilityThreshold ||
                             face.rightEyeOpenProbability < kEyeClosedProbabilityThreshold;
      // Open-eye frames return without disarming, so the two closed-eyes frames need not be
      // consecutive.
      if (!eyeClosed || hasCode(stepCode(DetectionOptions::blink))) return;
      // The first closed-eyes frame only arms the step; a blink is the second one.
      if (!initialEyeDetect_) {
        // The stored text only marks the step as armed; its content is not read here.
        initialEyeDetect_ = localized("Blink");
        return;
      }
      appendCode(stepCode(DetectionOptions::blink));
      nextStep();
      return;
    }
    case DetectionOptions::lookRight:
      // Right is a yaw below -35 degrees and left one above +35; a yaw of exactly 35 passes
      // neither.
      if (!hasCode(stepCode(DetectionOptions::lookRight)) &&
          face.headEulerAngleY < -kLookYawThresholdDegrees) {
        appendCode(stepCode(DetectionOptions::lookRight));
        nextStep();
      }
      return;
    case DetectionOptions::lookLeft:
      if (!hasCode(stepCode(DetectionOptions::lookLeft)) && face.headEulerAngleY > kLookYawThresholdDegrees) {
        appendCode(stepCode(DetectionOptions::lookLeft));
        nextStep();
      }
      return;
    case DetectionOptions::singleFaceDetect:
      // Any single face passes this step on the first frame judged.
      if (!hasCode(stepCode(DetectionOptions::singleFaceDetect))) {
        appendCode(stepCode(DetectionOptions::singleFaceDetect));
        nextStep();
      }
      return;
    // A smile needs a probability above 0.8; being last in every list, its code makes passed equal
    // total in nextStep.
    case DetectionOptions::smile:
      if (face.smilingProbability > kSmileProbabilityThreshold &&
          !hasCode(stepCode(DetectionOptions::smile))) {
        appendCode(stepCode(DetectionOptions::smile));
        nextStep();
      }
      return;
    case DetectionOptions::speechRecognition:
      // The code is held from the first face on, so later frames of the step leave the listening alone;
      // the step ends with the spoken-code verdict or the countdown.
      if (!hasCode(stepCode(DetectionOptions::speechRecognition))) {
        appendCode(stepCode(DetectionOptions::speechRecognition));
        startListening();
      }
      return;
  }
}

void LivenessChallengeSequence::nextStep() {
  if (closed_ || needToTakePhoto_.load()) return;
  auto output = output_.lock();
  // passed counts held codes and total counts steps; they match only once the last step's code is
  // appended.
  const size_t passed = completedSteps_.size();
  const size_t total = detectionOptions_.size();

  if (passed == total) {
    // Completion: the step stays on smile, and needToTakePhoto_ is set before requestPhoto, so
    // every later frame, tick and verdict is dropped.
    currentStep_ = total;
    currentStepEnum_ = DetectionOptions::smile;
    if (output) {
      output->setStepNumberHidden(true);
      output->setStepNumberText("");
      output->setTimerHidden(true);
      output->setRequestText(localized(kLivenessCompletedText));
    }
    stopTimer();
    endAttempt();
    needToTakePhoto_.store(true);
    if (output) output->requestPhoto();
    return;
  }

  // Only a verdict of an abandoned attempt could push past the last step; it is dropped before here.
  if (currentStep_ + 1 >= total) return;

  if (output) {
    output->setStepNumberHidden(false);
    // Example: with [singleFaceDetect, blink, lookLeft, smile], passing the one-face check shows
    // Step 1/3, since the one-face step is left out of the total.
    output->setStepNumberText(localized("Step") + " " + std::to_string(passed) + "/" +
                              std::to_string(total - 1));
  }
  // Leaving the speech step ends its listening before the next step begins.
  if (currentStepEnum_ == DetectionOptions::speechRecognition && spokenCode_) spokenCode_->cancel();
  ++currentStep_;
  currentStepEnum_ = detectionOptions_[currentStep_];

  std::string prompt;
  if (currentStepEnum_ == DetectionOptions::speechRecognition) {
    // Every speech step reached gets a new code, so a retried attempt never reuses the old number.
    randomStr_ = makeSpokenCode(*random_);
    prompt = stepPrompt(DetectionOptions::speechRecognition, *randomStr_);
  } else {
    // A closed-eyes frame from an earlier attempt must not count as half of this blink.
    if (currentStepEnum_ == DetectionOptions::blink) initialEyeDetect_.reset();
    prompt = stepPrompt(*currentStepEnum_);
  }
  if (output) output->setRequestText(prompt);
  // Every step after the first gets a fresh countdown.
  startTimer();
}

void LivenessChallengeSequence::startTimer() {
  // 10 seconds for most steps, 30 for the speech step.
  remainingTime_ = currentStepEnum_ == DetectionOptions::speechRecognition ? kSpokenCodeCountdownSeconds
                                                                           : kStepCountdownSeconds;
  if (auto output = output_.lock()) output->setTimerText(std::to_string(remainingTime_));
  // Stopping first keeps at most one repeating timer alive.
  stopTimer();
  timer_ = platform::Timer::scheduledTimer(kCountdownTickSeconds, true,
                                           [weak = weak_from_this()](platform::Timer&) {
                                             if (auto self = weak.lock()) self->timerTick();
                                           });
}

void LivenessChallengeSequence::timerTick() {
  // A closed sequence or a gone screen stops the countdown on its next tick.
  auto output = output_.lock();
  if (!output || closed_) {
    stopTimer();
    return;
  }
  --remainingTime_;
  output->setTimerText(std::to_string(remainingTime_));
  // Example: from 10 the label shows 9, 8, and so on, and the tenth tick reaches 0 and fails the
  // step; failLiveness then stops the timer.
  if (remainingTime_ <= 0) {
    const std::string message = localized(kTimeEndedMessage);
    output->didFailLivenessStep(message);
    failLiveness(message);
  }
}

void LivenessChallengeSequence::failLiveness(const std::string& message) {
  // A finished or closed sequence no longer starts over.
  if (closed_ || needToTakePhoto_.load()) return;
  auto output = output_.lock();
  // Position and prompt go back to the first step while the panel is up.
  currentStep_ = 0;
  currentStepEnum_ = DetectionOptions::singleFaceDetect;
  if (output) output->setRequestText(firstPrompt());
  stopTimer();
  // The new attempt number drops answers for frames taken before the failure.
  endAttempt();
  // Frames stay ignored until errorDismissed.
  errorShown_ = true;
  if (output) {
    output->didFailLivenessStep(message);
    output->showError(message);
  }
  // Clearing the codes makes wantsFrames true again, so the camera queue resumes sending frames.
  clearCodes();
  if (output) output->setStepNumberText("");
}

void LivenessChallengeSequence::resetLiveness() {
  if (closed_ || needToTakePhoto_.load()) return;
  auto output = output_.lock();
  // Starting over from the first step with nothing passed changes nothing, so frames already on
  // their way still count.
  const bool leavesAttempt = currentStep_ != 0 || !completedSteps_.empty();
  currentStep_ = 0;
  currentStepEnum_ = DetectionOptions::singleFaceDetect;
  if (output) output->setRequestText(firstPrompt());
  stopTimer();
  if (leavesAttempt) endAttempt();
  // The don't-move hint comes only when at least two codes were held, e.g. the one-face check and
  // the blink passed before the face was lost.
  if (completedSteps_.size() >= 2 && output) output->didFailLivenessStep(localized(kDontMoveMessage));
  clearCodes();
  if (output) output->setStepNumberText("");
}

void LivenessChallengeSequence::errorDismissed() {
  // Only the flag changes here; failLiveness already reset the position and the codes.
  errorShown_ = false;
}

void LivenessChallengeSequence::close() {
  // closed_ is permanent; no member clears it.
  closed_ = true;
  stopTimer();
  endAttempt();
}

bool LivenessChallengeSequence::hasCode(int code) const {
  // A linear search is enough: a code is appended only when not yet held, so the list holds at
  // most six.
  return std::find(completedSteps_.begin(), completedSteps_.end(), code) != completedSteps_.end();
}

void LivenessChallengeSequence::appendCode(int code) {
  completedSteps_.push_back(code);
  // When the last code is appended, wantsFrames turns false and the camera queue stops sending
  // frames to the detector.
  stepsComplete_.store(completedSteps_.size() == detectionOptions_.size());
}

void LivenessChallengeSequence::clearCodes() {
  completedSteps_.clear();
  // stepsComplete_ is true only for an empty list, as before setup, when no frames are wanted.
  stepsComplete_.store(detectionOptions_.empty());
}

void LivenessChallengeSequence::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void LivenessChallengeSequence::endAttempt() {
  // Any ticket taken earlier now differs from attempt_, so its answers are dropped.
  attempt_.fetch_add(1);
  if (spokenCode_) spokenCode_->cancel();
}

void LivenessChallengeSequence::startListening() {
  if (!spokenCode_) return;
  // The ticket is taken now, so a verdict that arrives after a start-over is rejected by
  // handleSpokenCodeVerdict.
  spokenCode_->listen(randomStr_.value_or(""),
                      [weak = weak_from_this(), ticket = attempt_.load()](bool matches) {
                        if (auto self = weak.lock()) self->handleSpokenCodeVerdict(ticket, matches);
                      });
}

void LivenessChallengeSequence::handleSpokenCodeVerdict(FrameTicket ticket, bool matches) {
  // Besides the usual guards, the current step must still be the speech step.
  if (output_.expired() || closed_ || needToTakePhoto_.load() || errorShown_ || ticket != attempt_.load() ||
      currentStepEnum_ != DetectionOptions::speechRecognition) {
    return;
  }
  if (matches) {
    nextStep();
  } else {
    // A wrong reading starts over quietly, like a lost face, without the error panel.
    resetLiveness();
  }
}

std::string LivenessChallengeSequence::localized(const std::string& text) const {
  // Without a screen the English text is used as it is.
  if (auto output = output_.lock()) return output->localizedString(text);
  return text;
}

std::string LivenessChallengeSequence::firstPrompt() const {
  // Empty before setup; after it, the first step is always the one-face check.
  return detectionOptions_.empty() ? std::string() : stepPrompt(detectionOptions_.front());
}

}  // namespace vorla
