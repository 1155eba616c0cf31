#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "documents/pages/document_appearance.h"
#include "documents/pages/document_capture_delegates.h"
#include "records/document_records.h"
#include "records/reference_data.h"
#include "records/vorla_document.h"
#include "records/vorla_error.h"

namespace vorla::platform {
class ViewController;
}

namespace vorla {

// Receives the outcome of a capture and of the verification of its pages. Every call but the
// missing-journey report (made at once, on the calling thread) comes on the main thread.
class VorlaDocumentsDelegate {
 public:
  virtual ~VorlaDocumentsDelegate() = default;
  // The user closed the camera page.
  virtual void userDidCloseCamera() = 0;
  // The last side was confirmed and the capture screens are gone.
  virtual void userFinishCapturingDocument(const std::vector<VorlaDocument>& documents) = 0;
  // No journey yet, or nothing (or a page without its image) to upload.
  virtual void didFinishWithError(const VorlaError& error) = 0;
  virtual void userFinishCapturingDocumentsWithResponse(
      const std::vector<VorlaDocument>& documents, const VorlaDocumentVerificationResponse& response) = 0;
  // An upload, a verification step or the verdict failed, or the verdict was not a success.
  virtual void userFinishCapturingDocumentsWithError(const std::vector<VorlaDocument>& documents,
                                                     const VorlaError& error) = 0;
};

// The documents feature: capture of the document pages, their upload and verification.
// Its one object comes from Vorla::documentsCheck(). The host calls it on the main thread.
class VorlaDocuments : public CameraStepOneDelegate,
                       public CameraReviewDelegate,
                       public std::enable_shared_from_this<VorlaDocuments> {
 public:
  // Presents the camera page for the front side over the topmost screen. `documentType` comes
  // from the service's nationality list; without `configuration` the pages take
  // ourScanConfiguration().
  void captureDocuments(const NationalityIDType& documentType,
                        std::optional<ConfigureScanDocumentsViews> configuration);
  // Uploads the pages of the last capture and has the service verify them; the verdict reaches
  // the delegate. A new call supersedes the one before: late replies of that one are dropped.
  // Pages captured before the host opened another journey are not uploaded (imageLoadingError).
  void extractData();

  std::shared_ptr<VorlaDocumentsDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaDocumentsDelegate> delegate);

  // The state of the last capture and upload, for the library's own code and tests.
  std::optional<std::vector<ServerImageDocument>> imageIDs() const;
  std::optional<std::vector<VorlaDocument>> capturedImages() const;
  std::optional<int64_t> currentType() const;
  std::shared_ptr<platform::ViewController> baseVC() const;
  // The look the pages get when a capture starts without a configuration.
  const ConfigureScanDocumentsViews& ourScanConfiguration() const { return ourScanConfiguration_; }

  // Back to the state the object was made in: no delegate, no pages, no upload chain that counts.
  // For test suites, which share the one object.
  void resetForTesting();

  // From the pages (main thread).
  void didCloseCamera() override;
  void didFinishCapturing(const std::vector<VorlaDocument>& documents) override;

 private:
  friend class Vorla;
  VorlaDocuments();

  // The two halves of one extractData() run; `chain` numbers the run.
  void presentCameraPage(const NationalityIDType& documentType,
                         const ConfigureScanDocumentsViews& configuration);
  void uploadCapturedImages(uint64_t chain);
  void onImageUploaded(uint64_t chain, const std::string& imageId, std::optional<DocumentSideEnum> side);
  void onImageUploadFailed(uint64_t chain);
  void checkAllImagesUploaded(uint64_t chain);
  void sendFrontVerification(uint64_t chain);
  void onVerificationStep(uint64_t chain, const std::optional<ProcessDocumentVerificationResponse>& reply);
  void sendBackVerification(uint64_t chain);
  void onBackVerificationStep(uint64_t chain);
  void requestVerificationResult(uint64_t chain);
  void onVerificationResult(uint64_t chain, const std::optional<IdDocumentVerificationResponse>& reply);
  void onVerificationFailure(uint64_t chain);
  // Ends the chain with an error verdict, when it is still the current one.
  void finishChainWithError(uint64_t chain, const VorlaError& error);
  void sendVerificationStep(uint64_t chain, DocumentSideEnum side, bool nextStep);

  bool isCurrentChain(uint64_t chain) const;
  void reportError(const VorlaError& error);

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaDocumentsDelegate> delegate_;
  std::optional<std::vector<ServerImageDocument>> imageIDs_;
  std::optional<std::vector<VorlaDocument>> capturedImages_;
  // The journey the pages were captured in.
  uint64_t captureJourney_ = 0;
  std::optional<int64_t> currentType_;
  std::shared_ptr<platform::ViewController> baseVC_;
  // The number of the upload-and-verify run whose replies still count; 0 for none.
  uint64_t chain_ = 0;
  uint64_t lastChain_ = 0;
  const ConfigureScanDocumentsViews ourScanConfiguration_;
};

}  // namespace vorla
