#pragma once

#include <string>

#include "platform/image/image.h"
#include "records/vorla_error.h"

namespace vorla {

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
};

}  // namespace vorla
