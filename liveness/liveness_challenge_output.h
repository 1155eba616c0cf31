#pragma once

#include <string>

namespace vorla {

// What the challenge sequence shows and reports, implemented by the liveness screen. Every call
// comes on the main thread.
class LivenessChallengeOutput {
 public:
  virtual ~LivenessChallengeOutput() = default;

  // The instruction label: the current prompt, or the completion text.
  virtual void setRequestText(const std::string& text) = 0;
  // The step counter label.
  virtual void setStepNumberText(const std::string& text) = 0;
  virtual void setStepNumberHidden(bool hidden) = 0;
  // The countdown label.
  virtual void setTimerText(const std::string& text) = 0;
  virtual void setTimerHidden(bool hidden) = 0;
  // Stops the camera and shows the error panel with the message. The sequence ignores detector
  // answers until the screen calls errorDismissed().
  virtual void showError(const std::string& message) = 0;
  // Passes a step failure to the screen's delegate, when one is set.
  virtual void didFailLivenessStep(const std::string& errorMessage) = 0;
  // Every step has passed: the user's photo is wanted. Called once per sequence.
  virtual void requestPhoto() = 0;
  // User-facing texts go through here with the English text as the key.
  virtual std::string localizedString(const std::string& key) { return key; }
};

}  // namespace vorla
