/*
 * Gives each customer-form record its JSON key table and instantiates its codec here, so the
 * decode and encode declared in json_codec.h exist for these records. Decoding walks a table in
 * order and stops at the first failing key; nested lists and records decode through their own
 * tables, so IntegrationInfo reaches IntegrationField and then EnumeratedValue.
 */
#include "records/form_info.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

// Both members are plain strings, so a missing or null "key" or "value" fails the option, its list
// and the whole reply.
template <>
struct RecordFields<EnumeratedValue> {
  using R = EnumeratedValue;
  static constexpr auto value = std::tuple{
      field("key", &R::key),
      field("value", &R::value),
  };
};
template struct Codec<EnumeratedValue>;

template <>
struct RecordFields<IntegrationField> {
  using R = IntegrationField;
  static constexpr auto value = std::tuple{
      field("isRequired", &R::isRequired),
      field("fieldTypes", &R::fieldTypes),
      field("fieldName", &R::fieldName),
      field("fieldNameAr", &R::fieldNameAr),
      field("dateTypeEnum", &R::dateTypeEnum),
      field("enumeratedValues", &R::enumeratedValues),
      field("validationRegEx", &R::validationRegEx),
      field("regExErrorMessage", &R::regExErrorMessage),
      field("fieldMin", &R::fieldMin),
      field("fieldMax", &R::fieldMax),
  };
};
template struct Codec<IntegrationField>;

template <>
struct RecordFields<IntegrationInfo> {
  using R = IntegrationInfo;
  static constexpr auto value = std::tuple{
      field("integrationName", &R::integrationName),
      field("integrationType", &R::integrationType),
      field("integrationFields", &R::integrationFields),
  };
};
template struct Codec<IntegrationInfo>;

template <>
struct RecordFields<FormInfoResponse> {
  using R = FormInfoResponse;
  static constexpr auto value = std::tuple{field("integrationInfos", &R::integrationInfos)};
};
template struct Codec<FormInfoResponse>;

}  // namespace vorla::json_codec
