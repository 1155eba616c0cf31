#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/kyc_records.h"
#include "records/request_records.h"
#include "records/vorla_error.h"

namespace vorla {

// Receives the customer form and the outcome of its update.
class VorlaKYCDelegate {
 public:
  virtual ~VorlaKYCDelegate() = default;
  // Fetching the form failed.
  virtual void kycFinishedWithError(const VorlaError& error) = 0;
  // The form's items.
  virtual void kycFields(const std::vector<VorlaKYCFieldItem>& fields) = 0;
  // The service accepted the update; `id` is the number it answered, when it answered one.
  virtual void didUpdateKYCSuccessfully(std::optional<int64_t> id) = 0;
  // The service refused the update with this message, a file of the update could not be uploaded,
  // or the update failed or its reply could not be read ("Server Error").
  virtual void updateKYCFinishedWithError(const std::string& error) = 0;
};

// The service's dynamic customer form: fetched for a product, then submitted with the user's
// answers, file and image answers uploaded first. The one object comes from Vorla::kyc(); call it
// on the main thread.
class VorlaKYC : public std::enable_shared_from_this<VorlaKYC> {
 public:
  static constexpr const char* kUploadFailedMessage =
      "A file or image of the form could not be uploaded; the form was not sent";

  // Fetches the customer form of a product. Without a journey token (absent only) the delegate
  // hears journeyIsNotGenerated at once; the reply's form identifier becomes Vorla's kycId.
  void getKYCFields(const std::vector<formDataValueFields>& fieldValues, int64_t productId);
  // The same operation under its second name.
  void getOCRKYCFields(const std::vector<formDataValueFields>& fieldValues, int64_t productId);

  // Uploads the file and image answers, puts the service's identifiers in their place and sends
  // all answers. Each call works on its own copy of the items; only the newest call is sent, and a
  // failed upload is reported once through updateKYCFinishedWithError without sending anything.
  void updateKYC(const std::vector<VorlaKYCFieldItem>& kycFields);

  std::shared_ptr<VorlaKYCDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VorlaKYCDelegate> delegate);

  // The answers the update sends for these items, in order (exposed for hosts that preview them).
  static std::vector<UpdateKYCRequest> answers(const std::vector<VorlaKYCFieldItem>& kycFields);

 private:
  friend class Vorla;
  VorlaKYC() = default;

  struct Batch;
  void onUploadAnswer(const std::shared_ptr<Batch>& batch, size_t item, size_t field,
                      const std::optional<std::string>& imageId);
  void sendUpdateKYC(const std::vector<VorlaKYCFieldItem>& kycFields);
  bool isNewest(const Batch& batch) const;

  mutable std::mutex mutex_;
  std::shared_ptr<VorlaKYCDelegate> delegate_;
  uint64_t newestBatch_ = 0;
};

}  // namespace vorla
