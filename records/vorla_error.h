#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vorla {

// The kinds of failure the library reports. The order is part of the public interface.
enum class VorlaErrorEnum {
  failedToCreateSession,
  nonValidServerURL,
  emptyServerURL,
  severURLIsNil,
  createJourneyError,
  journeyIsNotGenerated,
  complyError,
  failedToUploadImage,
  idDocumentVerificationError,
  cameraAccessDenied,
  serverError,
  imageLoadingError,
  emptyScreeningNameError,
  emptyIdNumber,
  emptyBirthdate,
};

// The kind's name as written above, for logs and test output.
std::string_view toString(VorlaErrorEnum kind);

// The error every delegate failure receives; the settings operation throws it. Built once from a
// kind and a message, never changed afterwards.
struct VorlaError : std::exception {
  VorlaError(VorlaErrorEnum kind, std::string message) : error(kind), errorString(std::move(message)) {}

  const char* what() const noexcept override { return errorString.c_str(); }

  friend bool operator==(const VorlaError& a, const VorlaError& b) {
    return a.error == b.error && a.errorString == b.errorString;
  }

  VorlaErrorEnum error;
  std::string errorString;
};

}  // namespace vorla
