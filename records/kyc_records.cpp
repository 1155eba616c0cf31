/*
 * Gives the customer-form records their JSON key tables, instantiates their codecs, and decodes
 * the update reply, whose kind varies. The records decode by the shared table walk, which stops at
 * the first failing key and prefixes that key to the error path. DynamicResponse has no table and
 * is only read: its decoder sorts one bare JSON value into one of its cases, trying them in a
 * fixed order.
 */
#include "records/kyc_records.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

template <>
struct RecordFields<VorlaKYCDynamicFieldEnumeratedValue> {
  using R = VorlaKYCDynamicFieldEnumeratedValue;
  static constexpr auto value = std::tuple{
      field("key", &R::key),
      field("value", &R::value),
      field("isSelected", &R::isSelected),
  };
};
template struct Codec<VorlaKYCDynamicFieldEnumeratedValue>;

template <>
struct RecordFields<VorlaKYCDynamicField> {
  using R = VorlaKYCDynamicField;
  // Each key must match the reply's spelling exactly, "isNeedVerfication" included: a table key
  // spelt otherwise is looked up, not found, and treated as missing, while the reply's real key is
  // ignored.
  static constexpr auto value = std::tuple{
      field("id", &R::id),
      field("tag", &R::tag),
      field("fieldLabel", &R::fieldLabel),
      field("fieldMin", &R::fieldMin),
      field("fieldMax", &R::fieldMax),
      field("dateMin", &R::dateMin),
      field("dateMax", &R::dateMax),
      field("dataType", &R::dataType),
      field("value", &R::value),
      field("valueAr", &R::valueAr),
      field("currentValue", &R::currentValue),
      field("newValue", &R::newValue),
      field("isRequired", &R::isRequired),
      field("isReadOnly", &R::isReadOnly),
      field("enumeratedValues", &R::enumeratedValues),
      field("documentID", &R::documentID),
      field("validationRegEx", &R::validationRegEx),
      field("regExErrorMessage", &R::regExErrorMessage),
      field("hint", &R::hint),
      field("helperText", &R::helperText),
      field("dependsOnItem", &R::dependsOnItem),
      field("isBusiness", &R::isBusiness),
      field("fileData", &R::fileData),
      field("selectedFileName", &R::selectedFileName),
      field("imageData", &R::imageData),
      field("selectedImageName", &R::selectedImageName),
      field("isNeedUpdate", &R::isNeedUpdate),
      field("isNewField", &R::isNewField),
      field("isAPIIntegration", &R::isAPIIntegration),
      field("isRowNeedUpdate", &R::isRowNeedUpdate),
      field("isNewRow", &R::isNewRow),
      field("isNeedVerfication", &R::isNeedVerfication),
      field("isHint", &R::isHint),
      field("requiredToApproved", &R::requiredToApproved),
      field("placeHolder", &R::placeHolder),
      field("enable24Hours", &R::enable24Hours),
      field("enableSeconds", &R::enableSeconds),
  };
};
template struct Codec<VorlaKYCDynamicField>;

template <>
struct RecordFields<VorlaKYCFieldItem> {
  using R = VorlaKYCFieldItem;
  static constexpr auto value = std::tuple{
      field("tag", &R::tag),
      field("fieldLabel", &R::fieldLabel),
      field("dynamicFields", &R::dynamicFields),
      field("description", &R::description),
      field("code", &R::code),
      field("id", &R::id),
  };
};
template struct Codec<VorlaKYCFieldItem>;

template <>
struct RecordFields<VorlaKYCFieldModel> {
  using R = VorlaKYCFieldModel;
  static constexpr auto value = std::tuple{
      field("formId", &R::formId),
      field("productId", &R::productId),
      field("isFormReadOnly", &R::isFormReadOnly),
      field("isUpdated", &R::isUpdated),
      field("tenantId", &R::tenantId),
      field("transactionID", &R::transactionID),
      field("journeyGuid", &R::journeyGuid),
      field("createdDate", &R::createdDate),
      field("expiredDate", &R::expiredDate),
      field("isNewValue", &R::isNewValue),
      field("isModelNeedUpdate", &R::isModelNeedUpdate),
      field("isApprovedByUser", &R::isApprovedByUser),
      field("modificationTime", &R::modificationTime),
      field("isReturnedToClient", &R::isReturnedToClient),
      field("isNewFieldAdded", &R::isNewFieldAdded),
      field("isHint", &R::isHint),
      field("placeHolder", &R::placeHolder),
      field("isContractApproved", &R::isContractApproved),
      field("formType", &R::formType),
      field("steps", &R::steps),
      field("isSuccess", &R::isSuccess),
      field("errors", &R::errors),
  };
};
template struct Codec<VorlaKYCFieldModel>;

// Tried in order: null, a 64-bit integer, a text, an object with a text under "error".
bool Codec<DynamicResponse>::decode(const nlohmann::json& value, DynamicResponse& out,
                                    JSONDecodeError& error) {
  // A JSON null is a valid reply of its own here, not a missing value.
  if (value.is_null()) {
    out = DynamicResponse::makeNullValue();
    return true;
  }
  // The integer reader writes its description here and it is discarded, so a number that is not an
  // integer falls through to the final failure instead of reporting its own reason.
  JSONDecodeError ignored;
  // Integral doubles count: 5.0 and 1e2 give 5 and 100, while 1.5 or 9223372036854775808 are
  // refused by the integer reader and end in failure.
  if (int64_t integer = 0; value.is_number() && decodeValue(value, integer, ignored)) {
    out = DynamicResponse::makeInteger(integer);
    return true;
  }
  if (const auto* text = value.get_ptr<const nlohmann::json::string_t*>()) {
    // An empty text has its own case; any other text, whatever it says, is taken as an error
    // message.
    out = text->empty() ? DynamicResponse::makeEmptyString() : DynamicResponse::makeErrorMessage(*text);
    return true;
  }
  if (value.is_object()) {
    const auto found = value.find("error");
    // The key must hold a string; an object whose "error" is a number or missing falls to the
    // failure below, as do arrays and booleans.
    if (found != value.end() && found->is_string()) {
      out = DynamicResponse::makeErrorMessage(found->get_ref<const nlohmann::json::string_t&>());
      return true;
    }
  }
  // fail clears the path, so the error reports only the unexpected format at the top value.
  fail(error, kUnexpectedResponseFormat);
  return false;
}

}  // namespace vorla::json_codec
