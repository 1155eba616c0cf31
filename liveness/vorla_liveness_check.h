#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "liveness/detection_options.h"
#include "liveness/liveness_check_delegate.h"
#include "platform/image/image.h"
#include "records/journey_responses.h"
#include "records/vorla_error.h"

namespace vorla {

class LivenessCheckViewController;

// Receives the events of the liveness screen and the outcome of the photo's upload, result report
// and face matching. Every call comes on the main thread, except the guard reports, which come on
// the calling thread before the operation returns.
class VorlaLivenessCheckDelegate {
 public:
  virtual ~VorlaLivenessCheckDelegate() = default;

  // The user closed the liveness screen.
  virtual void didPressCancel() = 0;
  // The photo taken after the last challenge; it is already in Vorla::shared().livenessImage().
  virtual void didGetImageSuccessfully(const platform::Image& data) = 0;
  virtual void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse& response) = 0;
  // A challenge failed; the text is meant for the user.
  virtual void didGetError(const std::string& errorMessage) = 0;
  // An operation of the feature failed: no journey, no photo, a failed upload or request
  // (imageLoadingError), or a face-matching reply that could not be read (serverError).
  virtual void LivenessCheckPageError(const VorlaError& error) = 0;
  // The service accepted the liveness result.
  virtual void LivenessCheckDone() = 0;
  virtual void cameraAccessDeniedError(const VorlaError& error) = 0;
};

// The liveness feature: shows the challenge screen, keeps the user's photo, and on request uploads
// it, reports the result and has it matched against the front of the identity document. Its one
// object comes from Vorla::livenessCheck().
class VorlaLivenessCheck final : public LivenessCheckDelegate,
                                 public std::enable_shared_from_this<VorlaLivenessCheck> {
 public:
  static constexpr const char* kLivenessScene = "LivenessCheckViewController";

  // Presents a new liveness screen over the topmost controller, full screen and animated, with the
  // host's challenges; `isDetectionOptionsSorted` true keeps their order, otherwise they are
  // shuffled. `viewController` is not used: the events go to delegate(). Without a journey token
  // the delegate hears journeyIsNotGenerated at once and nothing is shown. Main thread.
  void checkLiveness(const std::shared_ptr<VorlaLivenessCheckDelegate>& viewController,
                     const std::vector<DetectionOptions>& detectOptions,
                     std::optional<bool> isDetectionOptionsSorted);

  // Uploads the photo of the last check, then at once sends the liveness result and the face
  // matching (first front page of the document against the photo) without waiting for either.
  // A missing journey token or photo is reported at once on the calling thread.
  void uploadLivenessCheckImage();

  std::shared_ptr<VorlaLivenessCheckDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaLivenessCheckDelegate> delegate);

  // The screen's reports (main thread).
  void didDenyCameraAccess(const VorlaError& error) override;
  void didCancelLiveness() override;
  void didFailLivenessStep(const std::string& errorMessage) override;
  void didCaptureLivenessImage(const platform::Image& image) override;
  // Each screen's outcome takes off that screen, even when a later check's screen is shown.
  void screenDidCancelLiveness(LivenessCheckViewController& screen) override;
  void screenDidCaptureLivenessImage(LivenessCheckViewController& screen,
                                     const platform::Image& image) override;

  // The screen shown by the latest checkLiveness, while it lives.
  std::shared_ptr<LivenessCheckViewController> currentScreen() const;

 private:
  friend class Vorla;
  VorlaLivenessCheck() = default;

  void onLivenessImageUploaded(const std::string& imageId);
  void matchImages();
  void onLivenessCheckReply();
  void onLivenessRequestFailure();
  void reportPageError(const VorlaError& error) const;
  void keepPhoto(const platform::Image& image);
  // Takes the screen off (the latest one when none is named), if it is still shown; never touches
  // what lies beneath it.
  void dismissScreen(LivenessCheckViewController* screen = nullptr);

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaLivenessCheckDelegate> delegate_;
  std::weak_ptr<LivenessCheckViewController> screen_;
};

}  // namespace vorla
