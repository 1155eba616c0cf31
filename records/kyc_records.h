#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/base64.h"
#include "records/enums.h"

// The service's dynamic customer form: the reply of the form request, its steps, fields and
// options, and the reply of the form update. Every field of the form records may be changed by the
// host before the update.

namespace vorla {

// One option of a choice field. Only isSelected == true selects it.
struct VorlaKYCDynamicFieldEnumeratedValue {
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::optional<bool> isSelected;
};

// One field of a step. Keys are the member names, including "documentID" and "isNeedVerfication".
// fileData and imageData travel as Base64 text.
struct VorlaKYCDynamicField {
  std::optional<int64_t> id;
  std::optional<std::string> tag;
  std::optional<std::string> fieldLabel;
  std::optional<int64_t> fieldMin;
  std::optional<int64_t> fieldMax;
  std::optional<std::string> dateMin;
  std::optional<std::string> dateMax;
  std::optional<VorlaKYCFieldType> dataType;
  std::optional<std::string> value;
  std::optional<std::string> valueAr;
  std::optional<std::string> currentValue;
  std::optional<std::string> newValue;
  std::optional<bool> isRequired;
  std::optional<bool> isReadOnly;
  std::optional<std::vector<VorlaKYCDynamicFieldEnumeratedValue>> enumeratedValues;
  std::optional<int64_t> documentID;
  std::optional<std::string> validationRegEx;
  std::optional<std::string> regExErrorMessage;
  std::optional<std::string> hint;
  std::optional<std::string> helperText;
  std::optional<std::string> dependsOnItem;
  std::optional<bool> isBusiness;
  std::optional<Bytes> fileData;
  std::optional<std::string> selectedFileName;
  std::optional<Bytes> imageData;
  std::optional<std::string> selectedImageName;
  std::optional<bool> isNeedUpdate;
  std::optional<bool> isNewField;
  std::optional<bool> isAPIIntegration;
  std::optional<bool> isRowNeedUpdate;
  std::optional<bool> isNewRow;
  std::optional<bool> isNeedVerfication;
  std::optional<bool> isHint;
  std::optional<bool> requiredToApproved;
  std::optional<std::string> placeHolder;
  std::optional<bool> enable24Hours;
  std::optional<bool> enableSeconds;
};

// One step (section) of the form.
struct VorlaKYCFieldItem {
  std::optional<std::string> tag;
  std::optional<std::string> fieldLabel;
  std::optional<std::vector<VorlaKYCDynamicField>> dynamicFields;
  std::optional<std::string> description;
  std::optional<int64_t> code;
  std::optional<int64_t> id;
};

// Reply of the customer-form request. The key of transactionID is "transactionID".
struct VorlaKYCFieldModel {
  std::optional<int64_t> formId;
  std::optional<int64_t> productId;
  std::optional<bool> isFormReadOnly;
  std::optional<bool> isUpdated;
  std::optional<int64_t> tenantId;
  std::optional<int64_t> transactionID;
  std::optional<std::string> journeyGuid;
  std::optional<std::string> createdDate;
  std::optional<std::string> expiredDate;
  std::optional<bool> isNewValue;
  std::optional<bool> isModelNeedUpdate;
  std::optional<bool> isApprovedByUser;
  std::optional<std::string> modificationTime;
  std::optional<bool> isReturnedToClient;
  std::optional<bool> isNewFieldAdded;
  std::optional<bool> isHint;
  std::optional<std::string> placeHolder;
  std::optional<bool> isContractApproved;
  std::optional<int64_t> formType;
  std::optional<std::vector<VorlaKYCFieldItem>> steps;
  std::optional<bool> isSuccess;
  std::optional<std::vector<std::string>> errors;
};

// Reply of the form update: a bare JSON value of varying kind. Read only, never written.
//   42            -> integer 42
//   null          -> nullValue
//   ""            -> emptyString
//   "text"        -> errorMessage "text"
//   {"error": ""} -> errorMessage "" (any text under "error", empty included)
// Anything else fails with "Unexpected response format".
struct DynamicResponse {
  enum class Case { integer, errorMessage, emptyString, nullValue };

  static DynamicResponse makeInteger(int64_t value) { return {Case::integer, value, {}}; }
  static DynamicResponse makeErrorMessage(std::string text) {
    return {Case::errorMessage, 0, std::move(text)};
  }
  static DynamicResponse makeEmptyString() { return {Case::emptyString, 0, {}}; }
  static DynamicResponse makeNullValue() { return {Case::nullValue, 0, {}}; }

  Case kind = Case::nullValue;
  int64_t integer = 0;       // the payload of Case::integer
  std::string errorMessage;  // the payload of Case::errorMessage

  friend bool operator==(const DynamicResponse&, const DynamicResponse&) = default;
};

// The description of every DynamicResponse decoding failure.
inline constexpr const char* kUnexpectedResponseFormat = "Unexpected response format";

}  // namespace vorla
