#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Replies of the image upload and of document verification, and the verdict the host receives.
// Keys that differ from the member names: frontImageID "frontImageId", backImageID "backImageId",
// VorlaAPIError::errorDescription and VorlaAPIFailed::alert "description".

namespace vorla {

// Reply of one image upload.
struct UploadImageResponse {
  std::optional<std::string> imageId;
};

// Reply of a verification step: the service's instruction for the next one.
struct ProcessDocumentVerificationResponse {
  std::optional<std::string> message;
};

struct ExtractedField {
  std::optional<std::string> name;
  std::optional<std::string> value;
};

struct ValidationCheck {
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> result;
};

struct ValidationResult {
  std::optional<std::string> result;
  std::optional<std::vector<ValidationCheck>> validationChecks;
};

// The service's verdict on a document; handed to the host unchanged.
struct VorlaDocumentVerificationResponse {
  std::optional<std::vector<ExtractedField>> extractedFields;
  std::optional<ValidationResult> validationResult;
  std::optional<std::string> frontImageID;
  std::optional<std::string> backImageID;
};

// One error item of the service.
struct VorlaAPIError {
  std::optional<int64_t> code;
  std::optional<std::string> errorDescription;
};

// Reply of the verification result request.
struct IdDocumentVerificationResponse {
  std::optional<VorlaDocumentVerificationResponse> response;
  std::optional<bool> isSuccess;
  std::optional<std::vector<VorlaAPIError>> errors;
};

// The request executor's failure argument.
struct VorlaAPIFailed {
  std::optional<std::string> alert;
  std::optional<int64_t> code;
};

}  // namespace vorla
