/*
 * Fetches a product's KYC form and submits the customer's answers through one shared object.
 * getKYCFields stores the form's id in the shared Vorla state, and sendUpdateKYC later sends that
 * id with the answers. updateKYC copies the fields into a numbered Batch and uploads each file or
 * image field first. It writes every returned image id into that field's value and sends only
 * after all of a batch's uploads succeed. The batch number, taken under mutex_, lets a later
 * updateKYC supersede one that is still uploading.
 */
#include "service/vorla_kyc.h"

#include "platform/console/console.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"
#include "service/vorla_multipart_api_client.h"

namespace vorla {
namespace {

constexpr const char* kJourneyNotGenerated = "Journey was not generated";
constexpr const char* kServerError = "Server Error";
constexpr const char* kNullResponse = "Received null response from API";
constexpr const char* kInvalidResponse = "Error: Response is nil or invalid";
constexpr const char* kDocumentsLinePrefix = "(documentsArray = ) ";
// Stored as the kycId when the form reply carries no formId.
constexpr int64_t kNoFormId = -1;

// The bytes a field uploads before the update: a file field's file, an image field's image.
const std::optional<std::vector<uint8_t>>* uploadBytes(const VorlaKYCDynamicField& field) {
  // A file field's imageData and an image field's fileData are never uploaded. The pointer aims
  // into the field itself, so it is valid only while that field lives.
  if (field.dataType == VorlaKYCFieldType::file && field.fileData) return &field.fileData;
  if (field.dataType == VorlaKYCFieldType::image && field.imageData) return &field.imageData;
  return nullptr;
}

// Choice fields answer with the keys of their selected options instead of their value; an absent
// type is not a choice.
bool isChoice(const std::optional<VorlaKYCFieldType>& type) {
  if (!type) return false;
  switch (*type) {
    case VorlaKYCFieldType::dropdown:
    case VorlaKYCFieldType::checkbox:
    case VorlaKYCFieldType::radioButton:
    case VorlaKYCFieldType::country:
    case VorlaKYCFieldType::yesNo:
    case VorlaKYCFieldType::countryandcity:
      return true;
    default:
      return false;
  }
}

struct UploadPosition {
  size_t item;
  size_t field;
};

// Counts and field identifiers only: the values and bytes of a customer's form stay out of the log.
std::string describeDocuments(const std::vector<VorlaKYCFieldItem>& items,
                              const std::vector<UploadPosition>& list) {
  // For ids 5 (file) and absent (image), this gives "2 fields to upload [id 5 (file), id nil
  // (image)]". Only file and image fields reach this list.
  std::string text = std::to_string(list.size()) + (list.size() == 1 ? " field" : " fields") + " to upload [";
  for (size_t k = 0; k < list.size(); ++k) {
    const VorlaKYCDynamicField& field = (*items[list[k].item].dynamicFields)[list[k].field];
    if (k) text += ", ";
    text += "id ";
    text += field.id ? std::to_string(*field.id) : std::string("nil");
    text += field.dataType == VorlaKYCFieldType::file ? " (file)" : " (image)";
  }
  return text + "]";
}

}  // namespace

// One updateKYC call: its own copy of the items and its own upload counters.
struct VorlaKYC::Batch {
  uint64_t number = 0;
  std::vector<VorlaKYCFieldItem> items;
  size_t uploadsStarted = 0;
  // Counts failed uploads as well as successful ones.
  size_t uploadsAnswered = 0;
  // Set by the first failed upload, so only that failure reports and the batch is never sent.
  bool failed = false;
};

std::shared_ptr<VorlaKYC> Vorla::kyc() {
  static const std::shared_ptr<VorlaKYC> instance(new VorlaKYC());
  return instance;
}

std::shared_ptr<VorlaKYCDelegate> VorlaKYC::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void VorlaKYC::setDelegate(std::shared_ptr<VorlaKYCDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

bool VorlaKYC::isNewest(const Batch& batch) const {
  // Locked because updateKYC may advance newestBatch_ on another thread.
  std::lock_guard lock(mutex_);
  return batch.number == newestBatch_;
}

void VorlaKYC::getKYCFields(const std::vector<formDataValueFields>& fieldValues, int64_t productId) {
  if (!Vorla::shared().journeySession()) {
    if (auto d = delegate())
      d->kycFinishedWithError({VorlaErrorEnum::journeyIsNotGenerated, kJourneyNotGenerated});
    return;
  }
  NetworkHelper().request<VorlaKYCFieldModel>(
      VorlaAPI::getKYC{fieldValues, productId},
      [weak = weak_from_this()](const std::optional<VorlaKYCFieldModel>& reply, auto&&...) {
        const auto self = weak.lock();
        if (!self) return;
        // A reply without steps is treated like one that did not decode.
        if (reply && reply->steps) {
          // Stored before the delegate hears, so an updateKYC started from within kycFields
          // already sees the id.
          Vorla::shared().setKycId(reply->formId.value_or(kNoFormId));
          if (auto d = self->delegate()) d->kycFields(*reply->steps);
          return;
        }
        if (auto d = self->delegate()) d->kycFinishedWithError({VorlaErrorEnum::serverError, kServerError});
      },
      [self = shared_from_this()](auto&&...) {
        if (auto d = self->delegate()) d->kycFinishedWithError({VorlaErrorEnum::serverError, kServerError});
      });
}

void VorlaKYC::getOCRKYCFields(const std::vector<formDataValueFields>& fieldValues, int64_t productId) {
  getKYCFields(fieldValues, productId);
}

void VorlaKYC::updateKYC(const std::vector<VorlaKYCFieldItem>& kycFields) {
  auto batch = std::make_shared<Batch>();
  // A copy: the uploaded image ids are written into it, and the host's fields stay untouched.
  batch->items = kycFields;
  {
    std::lock_guard lock(mutex_);
    // Each call takes the next number; a batch is the newest only until another call takes one.
    batch->number = ++newestBatch_;
  }

  std::vector<UploadPosition> documents;
  for (size_t i = 0; i < batch->items.size(); ++i) {
    const auto& fields = batch->items[i].dynamicFields;
    if (!fields) continue;
    for (size_t j = 0; j < fields->size(); ++j) {
      if (uploadBytes((*fields)[j])) documents.push_back({i, j});
    }
  }
  platform::Console::print(kDocumentsLinePrefix + describeDocuments(batch->items, documents));

  if (documents.empty()) {
    // With nothing to upload, the answers go out at once, without a newest check.
    sendUpdateKYC(batch->items);
    return;
  }
  // Set before any upload starts, so the completion check always compares against the full count.
  batch->uploadsStarted = documents.size();
  for (const UploadPosition& position : documents) {
    const VorlaKYCDynamicField& field = (*batch->items[position.item].dynamicFields)[position.field];
    VorlaMultipartAPIClient().uploadKYCFile(
        **uploadBytes(field),
        [weak = weak_from_this(), batch, position](std::string imageId) {
          if (auto self = weak.lock())
            self->onUploadAnswer(batch, position.item, position.field, std::move(imageId));
        },
        [weak = weak_from_this(), batch, position] {
          if (auto self = weak.lock())
            self->onUploadAnswer(batch, position.item, position.field, std::nullopt);
        });
  }
}

void VorlaKYC::onUploadAnswer(const std::shared_ptr<Batch>& batch, size_t item, size_t field,
                              const std::optional<std::string>& imageId) {
  ++batch->uploadsAnswered;
  if (!imageId) {
    if (batch->failed) return;
    batch->failed = true;
    // A superseded call is never sent anyway; only the newest one's failure is news to the host.
    if (!isNewest(*batch)) return;
    if (auto d = delegate()) d->updateKYCFinishedWithError(kUploadFailedMessage);
    return;
  }
  (*batch->items[item].dynamicFields)[field].value = *imageId;
  // With 3 uploads, the first two answers return here; the third goes on to send if none has
  // failed.
  if (batch->failed || batch->uploadsAnswered != batch->uploadsStarted) return;
  // A superseded batch is dropped without a report.
  if (!isNewest(*batch)) return;
  sendUpdateKYC(batch->items);
}

// A text field with id 3 and no value yields {3, ""}. A dropdown with id 7 whose option "A" is
// selected and "B" is not yields {7, "A"}. A missing id becomes 0, and a choice field without
// options adds nothing.
std::vector<UpdateKYCRequest> VorlaKYC::answers(const std::vector<VorlaKYCFieldItem>& kycFields) {
  std::vector<UpdateKYCRequest> list;
  for (const VorlaKYCFieldItem& item : kycFields) {
    if (!item.dynamicFields) continue;
    for (const VorlaKYCDynamicField& field : *item.dynamicFields) {
      const int64_t tag = field.id.value_or(0);
      if (!isChoice(field.dataType)) {
        list.push_back({tag, field.value.value_or("")});
        continue;
      }
      if (!field.enumeratedValues) continue;
      for (const VorlaKYCDynamicFieldEnumeratedValue& option : *field.enumeratedValues) {
        if (option.isSelected.value_or(false)) list.push_back({tag, option.key.value_or("")});
      }
    }
  }
  return list;
}

void VorlaKYC::sendUpdateKYC(const std::vector<VorlaKYCFieldItem>& kycFields) {
  Vorla& vorla = Vorla::shared();
  // Shared by both callbacks, so a failed request and an undecodable reply are handled alike.
  auto handle = [self = shared_from_this()](const std::optional<DynamicResponse>& reply) {
    if (!reply) {
      platform::Console::print(kInvalidResponse);
      // The host would otherwise wait for an answer that never comes.
      if (auto d = self->delegate()) d->updateKYCFinishedWithError(kServerError);
      return;
    }
    // Only an errorMessage reply reaches the host as an error. A null or empty-string reply counts
    // as success without a number.
    switch (reply->kind) {
      case DynamicResponse::Case::integer:
        if (auto d = self->delegate()) d->didUpdateKYCSuccessfully(reply->integer);
        break;
      case DynamicResponse::Case::errorMessage:
        if (auto d = self->delegate()) d->updateKYCFinishedWithError(reply->errorMessage);
        break;
      case DynamicResponse::Case::nullValue:
        platform::Console::print(kNullResponse);
        if (auto d = self->delegate()) d->didUpdateKYCSuccessfully(std::nullopt);
        break;
      case DynamicResponse::Case::emptyString:
        if (auto d = self->delegate()) d->didUpdateKYCSuccessfully(std::nullopt);
        break;
    }
  };
  NetworkHelper().request<DynamicResponse>(
      VorlaAPI::updateKYC{vorla.kycId(), vorla.customerId(), answers(kycFields)},
      [handle](const std::optional<DynamicResponse>& reply, auto&&...) { handle(reply); },
      [handle](auto&&...) { handle(std::nullopt); });
}

}  // namespace vorla
