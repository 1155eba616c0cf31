#pragma once

#include <string>

#include "platform/image/image.h"
#include "records/vorla_error.h"

namespace vorla {

class LivenessCheckViewController;

// How the liveness screen reports to its owner (the liveness feature). All calls come on the
// main thread.
class LivenessCheckDelegate {
 public:
  virtual ~LivenessCheckDelegate() = default;

  // Camera access was not authorised when the screen loaded.
  virtual void didDenyCameraAccess(const VorlaError& error) = 0;
  // The user tapped the close button.
  virtual void didCancelLiveness() = 0;
  // A step failed; the text is meant for the user.
  virtual void didFailLivenessStep(const std::string& errorMessage) = 0;
  // The photo taken after the last step.
  virtual void didCaptureLivenessImage(const platform::Image& image) = 0;

  // The same two outcomes naming the screen they come from, so that an owner of several screens
  // takes off the right one. By default they forward to the operations above.
  virtual void screenDidCancelLiveness(LivenessCheckViewController& screen) {
    (void)screen;
    didCancelLiveness();
  }
  virtual void screenDidCaptureLivenessImage(LivenessCheckViewController& screen,
                                             const platform::Image& image) {
    (void)screen;
    didCaptureLivenessImage(image);
  }
};

}  // namespace vorla
