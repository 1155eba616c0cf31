/*
 * Maps the JSON keys of the document upload and verification replies and of the service's error
 * bodies onto their records, and instantiates Codec for each here. Unlike the registry records,
 * some keys differ from member names: frontImageId and backImageId fill frontImageID and
 * backImageID, and description fills errorDescription in VorlaAPIError but alert in
 * VorlaAPIFailed.
 */
#include "records/document_records.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

template <>
struct RecordFields<UploadImageResponse> {
  using R = UploadImageResponse;
  // A one-member tuple; the same form serves any record with a single key.
  static constexpr auto value = std::tuple{field("imageId", &R::imageId)};
};
template struct Codec<UploadImageResponse>;

template <>
struct RecordFields<ProcessDocumentVerificationResponse> {
  using R = ProcessDocumentVerificationResponse;
  static constexpr auto value = std::tuple{field("message", &R::message)};
};
template struct Codec<ProcessDocumentVerificationResponse>;

template <>
struct RecordFields<ExtractedField> {
  using R = ExtractedField;
  static constexpr auto value = std::tuple{
      field("name", &R::name),
      field("value", &R::value),
  };
};
template struct Codec<ExtractedField>;

template <>
struct RecordFields<ValidationCheck> {
  using R = ValidationCheck;
  // ExtractedField's name and value keys, plus result.
  static constexpr auto value = std::tuple{
      field("name", &R::name),
      field("value", &R::value),
      field("result", &R::result),
  };
};
template struct Codec<ValidationCheck>;

template <>
struct RecordFields<ValidationResult> {
  using R = ValidationResult;
  static constexpr auto value = std::tuple{
      field("result", &R::result),
      field("validationChecks", &R::validationChecks),
  };
};
template struct Codec<ValidationResult>;

template <>
struct RecordFields<VorlaDocumentVerificationResponse> {
  using R = VorlaDocumentVerificationResponse;
  static constexpr auto value = std::tuple{
      field("extractedFields", &R::extractedFields),
      field("validationResult", &R::validationResult),
      field("frontImageId", &R::frontImageID),
      field("backImageId", &R::backImageID),
  };
};
template struct Codec<VorlaDocumentVerificationResponse>;

template <>
struct RecordFields<VorlaAPIError> {
  using R = VorlaAPIError;
  static constexpr auto value = std::tuple{
      field("code", &R::code),
      field("description", &R::errorDescription),
  };
};
template struct Codec<VorlaAPIError>;

template <>
struct RecordFields<IdDocumentVerificationResponse> {
  using R = IdDocumentVerificationResponse;
  // response, isSuccess and errors under their own member names.
  static constexpr auto value = std::tuple{
      field("response", &R::response),
      field("isSuccess", &R::isSuccess),
      field("errors", &R::errors),
  };
};
template struct Codec<IdDocumentVerificationResponse>;

template <>
struct RecordFields<VorlaAPIFailed> {
  using R = VorlaAPIFailed;
  // The reverse order of VorlaAPIError's table, with the same two keys.
  static constexpr auto value = std::tuple{
      field("description", &R::alert),
      field("code", &R::code),
  };
};
template struct Codec<VorlaAPIFailed>;

}  // namespace vorla::json_codec
