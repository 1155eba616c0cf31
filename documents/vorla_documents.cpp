/*
 * Runs the document capture and verification flow behind a process-wide singleton.
 * captureDocuments presents the camera page, and didFinishCapturing stores the pages along with
 * the journey generation they were taken in. extractData starts a numbered chain that uploads each
 * page, waits until the number of collected identifiers equals the page count, sends the front
 * step, possibly a back step, and then requests the result. mutex_ guards every shared field. Each
 * asynchronous callback carries its chain number and is dropped unless it matches chain_. A
 * terminal outcome resets chain_ to 0, so a chain ends with at most one result or chain error sent
 * to the delegate.
 */
#include "documents/vorla_documents.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "documents/pages/capture_page_removal.h"
#include "documents/pages/document_scenes.h"
#include "documents/pages/new_camera_view_controller.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/font.h"
#include "platform/ui/bundle.h"
#include "platform/ui/view_controller.h"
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
constexpr const char* kFailedToUploadImage = "Failed to upload image";

// Replies of the front step that, for a document type of kOneSidedDocumentType, mean the service
// has what it needs.
constexpr std::string_view kSecondImageMessage = "Please Send the Second Image";
constexpr std::string_view kFinishMessage = "Finish";
constexpr int64_t kOneSidedDocumentType = 2;
// Used both for the stored current type and for a step's documentType whenever the chosen type has
// no id.
constexpr int64_t kDefaultDocumentType = 1;

// The capture screens go one at a time, with a pause after each.
constexpr int kCaptureScreenCount = 3;
// The delay between the dismissals of the three capture screens.
constexpr double kDismissPauseSeconds = 0.2;

constexpr double kDefaultFontSize = 13;

// Lowercases byte by byte through unsigned char, because std::tolower on a negative char is
// undefined. Used to compare the service's replies without regard to case.
std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string localized(const std::string& english) {
  return platform::localizedString(english);
}

// The configuration used when captureDocuments is given none. It shows every label and button,
// uses white text and the 13-point system font, and leaves the two other page configurations
// empty.
ConfigureScanDocumentsViews makeDefaultScanConfiguration() {
  using platform::Color;
  const auto font = platform::Font::systemFont(kDefaultFontSize);
  ConfigureDocumentsCameraPage camera(
      /*cameraViewBackgroundColor=*/Color::white(), /*topHintCameraLabelColor=*/Color::white(),
      /*topHintCameraLabelTitle=*/"kmdksmnkdnksmkdmdkmksmdkmdksmkmdkmkmdkmdk",
      /*topHintCameraIsHidden=*/false,
      /*topHintCameraLabelNumberOfLines=*/0, /*frontIDLabelColor=*/Color::white(),
      /*frontIDLabelTitle=*/localized("Scan your ID front face"), /*frontIDIsHidden=*/false,
      /*backIDLabelColor=*/Color::white(), /*backIDLabelTitle=*/localized("Scan your ID Back face"),
      /*backIDIsHidden=*/false, /*passportLabelColor=*/Color::white(),
      /*passportLabelTitle=*/localized("Scan your passport"), /*passportIsHidden=*/false,
      /*frontDrivingLicenseLabelColor=*/Color::white(),
      /*frontDrivingLicenseLabelTitle=*/localized("Scan your Driving front face"),
      /*frontDrivingLicenseIsHidden=*/false, /*backDrivingLicenseLabelColor=*/Color::white(),
      /*backDrivingLicenseLabelTitle=*/localized("Scan your Driving back face"),
      /*backDrivingLicenseIsHidden=*/false, /*documentTypeLabelNumberOfLines=*/0, /*fontNameAndSize=*/font,
      /*captureButtonImage=*/std::nullopt, /*captureButtonImageURL=*/"", /*captureButtonIsHidden=*/false,
      /*captureButtonTitle=*/"", /*captureButtonColor=*/Color::clear(),
      /*captureButtonFontColor=*/Color::white(),
      /*captureButtonFontNameAndSize=*/font, /*captureButtonImageTintColor=*/Color::white(),
      /*closeButtonImageURL=*/"", /*closeButtonImage=*/std::nullopt, /*closeButtonIsHidden=*/false,
      /*closeButtonTitle=*/"", /*closeButtonColor=*/Color::clear(), /*closeButtonFontColor=*/Color::white(),
      /*closeButtonFontNameAndSize=*/font, /*closeButtonImageTintColor=*/Color::white(),
      /*flashButtonImageURL=*/"", /*flashButtonImage=*/std::nullopt, /*flashButtonIsHidden=*/false,
      /*flashButtonTitle=*/"", /*flashButtonColor=*/Color::clear(), /*flashButtonFontColor=*/Color::white(),
      /*flashButtonFontNameAndSize=*/font, /*flashButtonImageTintColor=*/Color::white());
  return ConfigureScanDocumentsViews(std::move(camera), std::nullopt, std::nullopt);
}

}  // namespace

std::shared_ptr<VorlaDocuments> Vorla::documentsCheck() {
  // Never destroyed, like the entry object.
  static const auto* instance = new std::shared_ptr<VorlaDocuments>(new VorlaDocuments());
  return *instance;
}

// The scenes are registered once, together with the singleton, before presentCameraPage can
// instantiate the camera scene.
VorlaDocuments::VorlaDocuments() : ourScanConfiguration_(makeDefaultScanConfiguration()) {
  registerDocumentScenes();
}

// Each getter returns a copy taken under the lock, so later writes do not change what the caller
// already holds.
std::shared_ptr<VorlaDocumentsDelegate> VorlaDocuments::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaDocuments::setDelegate(std::shared_ptr<VorlaDocumentsDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::optional<std::vector<ServerImageDocument>> VorlaDocuments::imageIDs() const {
  std::lock_guard lock(mutex_);
  return imageIDs_;
}

std::optional<std::vector<VorlaDocument>> VorlaDocuments::capturedImages() const {
  std::lock_guard lock(mutex_);
  return capturedImages_;
}

std::optional<int64_t> VorlaDocuments::currentType() const {
  std::lock_guard lock(mutex_);
  return currentType_;
}

std::shared_ptr<platform::ViewController> VorlaDocuments::baseVC() const {
  std::lock_guard lock(mutex_);
  return baseVC_;
}

// lastChain_ is left alone, so chain numbers keep rising, and callbacks from a chain started
// before the reset still fail to match.
void VorlaDocuments::resetForTesting() {
  std::lock_guard lock(mutex_);
  delegate_.reset();
  imageIDs_.reset();
  capturedImages_.reset();
  captureJourney_ = 0;
  currentType_.reset();
  baseVC_.reset();
  chain_ = 0;
}

// The delegate is read under the lock and called outside it, so the delegate can call back into
// this object without deadlocking on the non-recursive mutex.
void VorlaDocuments::reportError(const VorlaError& error) {
  if (auto d = delegate()) d->didFinishWithError(error);
}

// ---- Capture ---------------------------------------------------------------------------------

void VorlaDocuments::captureDocuments(const NationalityIDType& documentType,
                                      std::optional<ConfigureScanDocumentsViews> configuration) {
  // Without a journey session, the delegate gets the error and no page is shown.
  if (!Vorla::shared().journeySession()) {
    reportError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  // A configuration passed for this call takes priority over the default one.
  presentCameraPage(documentType, configuration ? *configuration : ourScanConfiguration_);
}

void VorlaDocuments::presentCameraPage(const NationalityIDType& documentType,
                                       const ConfigureScanDocumentsViews& configuration) {
  {
    std::lock_guard lock(mutex_);
    // A type without a typeID is stored as 1. Any earlier pages, identifiers and active chain are
    // dropped before the new capture starts.
    currentType_ = documentType.typeID.value_or(kDefaultDocumentType);
    imageIDs_.reset();
    capturedImages_.reset();
    // Replies still on their way belong to the pages just forgotten.
    chain_ = 0;
  }
  auto page =
      Storyboard(kVorlaStoryboardName).instantiate<NewCameraViewController>(kNewCameraSceneIdentifier);
  // If the scene cannot be made, the state above stays reset and nothing is presented.
  if (!page) return;
  page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  // Every type name other than idCard is shown as a passport.
  page->documentType =
      documentType.name == NationalityIdTypeName::idCard ? DocumentTypeEnum::id : DocumentTypeEnum::passport;
  page->docTypeID = documentType;
  page->documentSide = DocumentSideEnum::front;
  page->baseVC = baseVC();
  page->delegate = shared_from_this();
  page->configureScanDocumetsViews = configuration;
  // If there is no top controller, the page is configured but never presented.
  if (auto top = topRootViewController()) top->present(page, true);
}

void VorlaDocuments::didCloseCamera() {
  if (auto d = delegate()) d->userDidCloseCamera();
  if (auto top = topRootViewController()) top->dismiss(false);
}

void VorlaDocuments::didFinishCapturing(const std::vector<VorlaDocument>& documents) {
  // The generation is recorded so that uploadCapturedImages can tell whether these pages belong to
  // the journey that is current then.
  const uint64_t journey = Vorla::shared().journeyGeneration();
  {
    std::lock_guard lock(mutex_);
    capturedImages_ = documents;
    captureJourney_ = journey;
  }
  Vorla::shared().setScannedDocuments(documents);
  // The review page calls from the top of the capture pages: it, the crop page and the camera page.
  removeCapturePages(capturePagesFrom(topRootViewController(), kCaptureScreenCount), kDismissPauseSeconds,
                     [self = shared_from_this(), documents] {
                       if (auto d = self->delegate()) d->userFinishCapturingDocument(documents);
                     });
}

// ---- Upload and verification -------------------------------------------------------------------

bool VorlaDocuments::isCurrentChain(uint64_t chain) const {
  std::lock_guard lock(mutex_);
  // Chain 0 means no chain is running, so it is never current.
  return chain != 0 && chain == chain_;
}

void VorlaDocuments::extractData() {
  if (!Vorla::shared().journeySession()) {
    reportError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  uint64_t chain = 0;
  {
    std::lock_guard lock(mutex_);
    // lastChain_ only grows, so each run gets a new nonzero number. Assigning it to chain_ makes
    // every callback of an earlier run stale.
    chain = ++lastChain_;
    chain_ = chain;
  }
  uploadCapturedImages(chain);
}

void VorlaDocuments::uploadCapturedImages(uint64_t chain) {
  std::optional<std::vector<VorlaDocument>> pages;
  const uint64_t journey = Vorla::shared().journeyGeneration();
  {
    std::lock_guard lock(mutex_);
    // Pages captured in a journey the host has left are that journey's customer's: forgotten.
    if (captureJourney_ != journey) {
      capturedImages_.reset();
      imageIDs_.reset();
    }
    pages = capturedImages_;
    // A new run collects its own identifiers; those of an earlier run would never add up.
    if (pages) imageIDs_.emplace();
  }
  if (!pages) {
    reportError({VorlaErrorEnum::imageLoadingError, kImageLoadingError});
    return;
  }
  // The uploads run independently, and identifiers arrive in the order they complete. Each one is
  // tagged with its page's side, so verification can find the front and the back whatever that
  // order is.
  for (const auto& page : *pages) {
    // A page without an image reports the error and is not uploaded.
    if (!page.image) {
      reportError({VorlaErrorEnum::imageLoadingError, kImageLoadingError});
      continue;
    }
    VorlaMultipartAPIClient().upload(
        *page.image,
        [weak = weak_from_this(), chain, side = page.documentSide](std::string imageId) {
          if (auto self = weak.lock()) self->onImageUploaded(chain, imageId, side);
        },
        [self = shared_from_this(), chain] { self->onImageUploadFailed(chain); });
  }
}

void VorlaDocuments::onImageUploaded(uint64_t chain, const std::string& imageId,
                                     std::optional<DocumentSideEnum> side) {
  {
    std::lock_guard lock(mutex_);
    // Replies from a superseded or finished chain are dropped before they can be added to the
    // current list.
    if (chain == 0 || chain != chain_ || !imageIDs_) return;
    imageIDs_->push_back({imageId, side});
  }
  checkAllImagesUploaded(chain);
}

void VorlaDocuments::onImageUploadFailed(uint64_t chain) {
  finishChainWithError(chain, {VorlaErrorEnum::failedToUploadImage, kFailedToUploadImage});
}

void VorlaDocuments::checkAllImagesUploaded(uint64_t chain) {
  std::optional<std::vector<ServerImageDocument>> uploaded;
  {
    std::lock_guard lock(mutex_);
    if (chain != chain_) return;
    // Both values are optionals, so two empty ones compare equal. With 2 pages and 1 identifier
    // the method waits; once the second identifier arrives, 2 equals 2 and it proceeds.
    const auto uploadedCount = imageIDs_ ? std::optional(imageIDs_->size()) : std::nullopt;
    const auto pageCount = capturedImages_ ? std::optional(capturedImages_->size()) : std::nullopt;
    if (uploadedCount != pageCount) return;
    uploaded = imageIDs_;
  }
  // The identifiers are handed to the shared entry object before the front step is sent.
  Vorla::shared().setImagesIds(uploaded);
  sendFrontVerification(chain);
}

void VorlaDocuments::sendVerificationStep(uint64_t chain, DocumentSideEnum side, bool nextStep) {
  VorlaAPI::ProcessDocumentVerification step;
  {
    std::lock_guard lock(mutex_);
    if (chain != chain_ || !imageIDs_) return;
    // Uses the first identifier tagged with the requested side. If there is none, or it has no id,
    // an empty imageId is sent.
    const auto page = std::find_if(imageIDs_->begin(), imageIDs_->end(),
                                   [side](const ServerImageDocument& d) { return d.documentSide == side; });
    step.documentType = currentType_.value_or(kDefaultDocumentType);
    step.imageId = page != imageIDs_->end() ? page->imageID.value_or("") : "";
    step.NextStep = nextStep;
  }
  auto weak = weak_from_this();
  NetworkHelper().request<ProcessDocumentVerificationResponse>(
      step,
      [weak, chain, nextStep](const std::optional<ProcessDocumentVerificationResponse>& reply, auto&&...) {
        const auto self = weak.lock();
        if (!self) return;
        if (nextStep) {
          self->onBackVerificationStep(chain);
        } else {
          self->onVerificationStep(chain, reply);
        }
      },
      [self = shared_from_this(), chain](auto&&...) { self->onVerificationFailure(chain); });
}

void VorlaDocuments::sendFrontVerification(uint64_t chain) {
  sendVerificationStep(chain, DocumentSideEnum::front, false);
}

void VorlaDocuments::sendBackVerification(uint64_t chain) {
  sendVerificationStep(chain, DocumentSideEnum::back, true);
}

void VorlaDocuments::onVerificationStep(uint64_t chain,
                                        const std::optional<ProcessDocumentVerificationResponse>& reply) {
  if (!isCurrentChain(chain)) return;
  // The comparison ignores case, so "FINISH" also matches.
  const auto message = reply && reply->message ? std::optional(lowercased(*reply->message)) : std::nullopt;
  const bool serviceHasAll =
      message && (*message == lowercased(kSecondImageMessage) || *message == lowercased(kFinishMessage));
  // Only a type of 2 whose reply matches one of the two messages skips to the result. Type 1 with
  // "Finish", for example, still sends the back step.
  if (serviceHasAll && currentType() == kOneSidedDocumentType) {
    requestVerificationResult(chain);
  } else {
    sendBackVerification(chain);
  }
}

void VorlaDocuments::onBackVerificationStep(uint64_t chain) {
  if (!isCurrentChain(chain)) return;
  requestVerificationResult(chain);
}

void VorlaDocuments::requestVerificationResult(uint64_t chain) {
  {
    std::lock_guard lock(mutex_);
    if (chain != chain_ || !imageIDs_) return;
  }
  NetworkHelper().request<IdDocumentVerificationResponse>(
      VorlaAPI::ProcessDocumentVerificationResult{},
      [weak = weak_from_this(), chain](const std::optional<IdDocumentVerificationResponse>& reply,
                                       auto&&...) {
        if (auto self = weak.lock()) self->onVerificationResult(chain, reply);
      },
      [self = shared_from_this(), chain](auto&&...) { self->onVerificationFailure(chain); });
}

void VorlaDocuments::onVerificationResult(uint64_t chain,
                                          const std::optional<IdDocumentVerificationResponse>& reply) {
  // The result counts only when a reply is present, isSuccess is true and a response is present.
  // Anything else ends the chain as a server error through the shared path, which checks the chain
  // itself.
  if (!(reply && reply->isSuccess.value_or(false) && reply->response)) {
    finishChainWithError(chain, {VorlaErrorEnum::serverError, kServerError});
    return;
  }
  std::optional<std::vector<VorlaDocument>> documents;
  {
    std::lock_guard lock(mutex_);
    // Checking and clearing the chain under one lock means the result is delivered once. A later
    // failure on the same chain then finds chain_ at 0 and is ignored.
    if (chain == 0 || chain != chain_) return;
    chain_ = 0;
    documents = capturedImages_;
  }
  auto d = delegate();
  // The delegate receives the stored captured pages, not the uploaded identifiers, together with
  // the service's response.
  if (documents && d) d->userFinishCapturingDocumentsWithResponse(*documents, *reply->response);
}

void VorlaDocuments::onVerificationFailure(uint64_t chain) {
  finishChainWithError(chain, {VorlaErrorEnum::serverError, kServerError});
}

// The shared terminal path for upload and verification failures. Like the success path, it ends
// the chain only if the chain is still current.
void VorlaDocuments::finishChainWithError(uint64_t chain, const VorlaError& error) {
  std::optional<std::vector<VorlaDocument>> documents;
  {
    std::lock_guard lock(mutex_);
    if (chain == 0 || chain != chain_) return;
    chain_ = 0;
    documents = capturedImages_;
  }
  auto d = delegate();
  if (documents && d) d->userFinishCapturingDocumentsWithError(*documents, error);
}

}  // namespace vorla
