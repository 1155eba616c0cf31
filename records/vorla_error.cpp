/*
 * Gives each error kind the text of its enumerator's name, for logs and test output.
 */
#include "records/vorla_error.h"

namespace vorla {

std::string_view toString(VorlaErrorEnum kind) {
  // Every enumerator has its own case and there is no default, so compilers that check switches
  // over enums can flag a newly added kind left out here.
  switch (kind) {
    case VorlaErrorEnum::failedToCreateSession:
      return "failedToCreateSession";
    case VorlaErrorEnum::nonValidServerURL:
      return "nonValidServerURL";
    case VorlaErrorEnum::emptyServerURL:
      return "emptyServerURL";
    case VorlaErrorEnum::severURLIsNil:
      return "severURLIsNil";
    case VorlaErrorEnum::createJourneyError:
      return "createJourneyError";
    case VorlaErrorEnum::journeyIsNotGenerated:
      return "journeyIsNotGenerated";
    case VorlaErrorEnum::complyError:
      return "complyError";
    case VorlaErrorEnum::failedToUploadImage:
      return "failedToUploadImage";
    case VorlaErrorEnum::idDocumentVerificationError:
      return "idDocumentVerificationError";
    case VorlaErrorEnum::cameraAccessDenied:
      return "cameraAccessDenied";
    case VorlaErrorEnum::serverError:
      return "serverError";
    case VorlaErrorEnum::imageLoadingError:
      return "imageLoadingError";
    case VorlaErrorEnum::emptyScreeningNameError:
      return "emptyScreeningNameError";
    case VorlaErrorEnum::emptyIdNumber:
      return "emptyIdNumber";
    case VorlaErrorEnum::emptyBirthdate:
      return "emptyBirthdate";
  }
  // Reached only for a value outside the listed enumerators, such as
  // static_cast<VorlaErrorEnum>(99), which matches no case.
  return "unknown";
}

}  // namespace vorla
