/*
 * Runs the liveness feature. checkLiveness presents the challenge screen and holds it weakly. The
 * screen's callbacks forward to the host's delegate and take the screen off; a captured photo is
 * stored in Vorla::shared() before the host hears of it. uploadLivenessCheckImage uploads that
 * photo, and its identifier starts two independent requests, the liveness result and the face
 * match, each answering the delegate on its own. mutex_ guards only delegate_ and screen_, and
 * delegates are called outside it.
 */
#include "liveness/vorla_liveness_check.h"

#include <memory>

#include "liveness/liveness_check_view_controller.h"
#include "liveness/liveness_scenes.h"
#include "platform/dispatch/dispatch_queue.h"
#include "resources/scene_registry.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"
#include "service/vorla_multipart_api_client.h"
#include "service/vorla_utilities.h"

namespace vorla {
namespace {

constexpr const char* kJourneyNotGenerated = "Journey was not generated";
constexpr const char* kImageLoadingError = "Image loading error";
constexpr const char* kServerError = "Server Error";
// The status the service expects for a check that passed on the device.
constexpr int64_t kLivenessPassedStatus = 1;

VorlaError imageLoadingError() {
  return {VorlaErrorEnum::imageLoadingError, kImageLoadingError};
}

}  // namespace

std::shared_ptr<VorlaLivenessCheck> Vorla::livenessCheck() {
  // Never destroyed, like the entry object.
  static const auto* instance = new std::shared_ptr<VorlaLivenessCheck>(new VorlaLivenessCheck());
  return *instance;
}

std::shared_ptr<VorlaLivenessCheckDelegate> VorlaLivenessCheck::delegate() const {
  // A strong copy is returned so callers invoke the delegate after mutex_ is released; a delegate
  // that calls setDelegate from inside a callback does not deadlock.
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaLivenessCheck::setDelegate(std::shared_ptr<VorlaLivenessCheckDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<LivenessCheckViewController> VorlaLivenessCheck::currentScreen() const {
  std::lock_guard lock(mutex_);
  // screen_ is weak, so this is null once the screen has been released.
  return screen_.lock();
}

void VorlaLivenessCheck::reportPageError(const VorlaError& error) const {
  // With no delegate set, the error is dropped.
  if (auto d = delegate()) d->LivenessCheckPageError(error);
}

void VorlaLivenessCheck::checkLiveness(const std::shared_ptr<VorlaLivenessCheckDelegate>& viewController,
                                       const std::vector<DetectionOptions>& detectOptions,
                                       std::optional<bool> isDetectionOptionsSorted) {
  (void)viewController;
  if (!Vorla::shared().journeySession()) {
    reportPageError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  // The library's own scene is there unless someone took it away; a replacement is respected.
  if (!SceneRegistry::contains(kVorlaStoryboardName, kLivenessScene)) registerLivenessScenes();
  auto screen = Storyboard(kVorlaStoryboardName).instantiate<LivenessCheckViewController>(kLivenessScene);
  // When the scene cannot be made, it returns with no report to the delegate.
  if (!screen) return;
  // The screen reports to this object, which forwards to delegate().
  screen->setDelegate(shared_from_this());
  screen->arrayOfDetectOptions = detectOptions;
  screen->isDetectionOptionsSorted = isDetectionOptionsSorted;
  screen->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  {
    std::lock_guard lock(mutex_);
    // Recorded before presenting, so a later checkLiveness replaces it and an unnamed
    // dismissScreen() targets the newest screen.
    screen_ = screen;
  }
  // The block holds a strong reference, so the screen survives until presented even though screen_
  // is weak.
  platform::DispatchQueue::main().async([screen] {
    if (auto top = topRootViewController()) top->present(screen, true);
  });
}

void VorlaLivenessCheck::didDenyCameraAccess(const VorlaError& error) {
  if (auto d = delegate()) d->cameraAccessDeniedError(error);
}

void VorlaLivenessCheck::didCancelLiveness() {
  // The host hears of the cancel before the screen is taken off.
  if (auto d = delegate()) d->didPressCancel();
  dismissScreen();
}

void VorlaLivenessCheck::didFailLivenessStep(const std::string& errorMessage) {
  if (auto d = delegate()) d->didGetError(errorMessage);
}

void VorlaLivenessCheck::didCaptureLivenessImage(const platform::Image& image) {
  // The screen is taken off before the photo is stored and reported.
  dismissScreen();
  keepPhoto(image);
}

void VorlaLivenessCheck::screenDidCancelLiveness(LivenessCheckViewController& screen) {
  if (auto d = delegate()) d->didPressCancel();
  // Naming the screen dismisses that very one, even when a newer check's screen is current.
  dismissScreen(&screen);
}

void VorlaLivenessCheck::screenDidCaptureLivenessImage(LivenessCheckViewController& screen,
                                                       const platform::Image& image) {
  dismissScreen(&screen);
  keepPhoto(image);
}

void VorlaLivenessCheck::keepPhoto(const platform::Image& image) {
  // Stored first, so a host that uploads from inside the callback sends this photo.
  Vorla::shared().setLivenessImage(image);
  if (auto d = delegate()) d->didGetImageSuccessfully(image);
}

void VorlaLivenessCheck::dismissScreen(LivenessCheckViewController* named) {
  std::shared_ptr<LivenessCheckViewController> screen;
  {
    std::lock_guard lock(mutex_);
    auto latest = screen_.lock();
    // screen_ is cleared only when it is the one being dismissed. For example, screen A then B are
    // shown and A cancels: the latest is B, so screen_ keeps B, and A is dismissed through the
    // fallback below.
    if (!named || latest.get() == named) {
      screen = latest;
      screen_.reset();
    }
  }
  if (named && !screen) {
    screen = std::static_pointer_cast<LivenessCheckViewController>(named->shared_from_this());
  }
  // An unnamed call with no live screen has nothing to take off.
  if (!screen) return;
  // Asking the presenter takes off the screen and anything the screen put over itself, and nothing
  // beneath it.
  if (auto presenter = screen->presentingViewController()) presenter->dismiss(false);
}

void VorlaLivenessCheck::uploadLivenessCheckImage() {
  Vorla& vorla = Vorla::shared();
  if (!vorla.journeySession()) {
    reportPageError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  // Whatever keepPhoto stored last; it is empty until a check has captured one.
  const std::optional<platform::Image> photo = vorla.livenessImage();
  if (!photo) {
    reportPageError(imageLoadingError());
    return;
  }
  VorlaMultipartAPIClient().upload(
      *photo,
      [self = shared_from_this()](const std::string& imageId) { self->onLivenessImageUploaded(imageId); },
      // Without a photo identifier neither request can be made; the host must hear of it.
      [self = shared_from_this()] { self->reportPageError(imageLoadingError()); });
}

void VorlaLivenessCheck::onLivenessImageUploaded(const std::string& imageId) {
  // Stored before the requests so matchImages reads it back through livenessImageId().
  Vorla::shared().setLivenessImageId(imageId);
  NetworkHelper().request<std::string>(
      VorlaAPI::livenessCheck{kLivenessPassedStatus, {imageId}},
      [weak = weak_from_this()](auto&&...) {
        if (auto self = weak.lock()) self->onLivenessCheckReply();
      },
      [self = shared_from_this()](auto&&...) { self->onLivenessRequestFailure(); });
  // Started at once, without waiting for the liveness request's answer.
  matchImages();
}

void VorlaLivenessCheck::onLivenessCheckReply() {
  // The service's body says nothing the host needs: any accepted reply is a done check.
  if (auto d = delegate()) d->LivenessCheckDone();
}

void VorlaLivenessCheck::onLivenessRequestFailure() {
  reportPageError(imageLoadingError());
}

void VorlaLivenessCheck::matchImages() {
  Vorla& vorla = Vorla::shared();
  const auto pages = vorla.imagesIds();
  const auto livenessImageId = vorla.livenessImageId();
  std::optional<std::string> frontImageId;
  if (pages) {
    // Takes the first page whose side is front. For pages [back, front "b", front "c"] it picks
    // "b".
    for (const ServerImageDocument& page : *pages) {
      if (page.documentSide == DocumentSideEnum::front) {
        frontImageId = page.imageID;
        break;
      }
    }
  }
  // Without either identifier no matching request is sent.
  if (!frontImageId || !livenessImageId) {
    reportPageError(imageLoadingError());
    return;
  }
  VorlaAPI::imageMatching endpoint;
  endpoint.subscriptionKey = "";
  // The order sent is the document's front first, then the liveness photo.
  endpoint.imagesId = {*frontImageId, *livenessImageId};
  endpoint.customerId = vorla.customerId();
  endpoint.referenceKey = "";
  NetworkHelper().request<ImageMatchingResponse>(
      std::move(endpoint),
      [weak = weak_from_this()](const std::optional<ImageMatchingResponse>& reply, auto&&...) {
        const auto self = weak.lock();
        // If the object is gone, the reply is dropped.
        if (!self) return;
        // An accepted reply the library cannot read is the service's fault, and the host must hear of it.
        if (!reply) {
          self->reportPageError({VorlaErrorEnum::serverError, kServerError});
          return;
        }
        if (auto d = self->delegate()) d->didGetImageMatchingResponseSuccessfully(*reply);
      },
      [self = shared_from_this()](auto&&...) { self->reportPageError(imageLoadingError()); });
}

}  // namespace vorla
