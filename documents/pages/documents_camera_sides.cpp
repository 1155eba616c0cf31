/*
 * Turns each usable photo into a page for the current side. After that, an identity card or
 * driving licence moves on to its back; otherwise the camera stops and every page is reported.
 */
#include "documents/pages/documents_camera_sides.h"

namespace vorla {

const char* DocumentsCameraSides::frontDirections(std::optional<DocumentTypeEnum> documentType) {
  // An absent type compares unequal to every enumerator, so it gets the identity card's front
  // text, like an identity card does.
  if (documentType == DocumentTypeEnum::drivingLicense) return kScanDrivingFrontText;
  if (documentType == DocumentTypeEnum::passport) return kScanPassportText;
  return kScanIdFrontText;
}

void DocumentsCameraSides::appeared() {
  if (auto output = output_.lock()) output->setDirectionsText(frontDirections(documentType));
}

void DocumentsCameraSides::photoTaken(const std::optional<platform::Image>& photo) {
  if (!photo || photo->empty()) return;
  // The page keeps the pixels as the sensor read them: with the device held landscape right they
  // are upright already.
  const platform::Image page = photo->withScale(1.0, platform::ImageOrientation::up);
  if (!capturedImages) capturedImages.emplace();
  capturedImages->push_back(VorlaDocument{page, documentSide});

  auto output = output_.lock();
  if (output) output->playSuccessHaptic();

  const bool twoSided =
      documentType == DocumentTypeEnum::id || documentType == DocumentTypeEnum::drivingLicense;
  // Example for an identity card: the first photo turns the side to back and returns. The second
  // photo finds the side is back, so both pages are reported.
  if (twoSided && documentSide == DocumentSideEnum::front) {
    documentSide = DocumentSideEnum::back;
    if (output) {
      output->setDirectionsText(documentType == DocumentTypeEnum::drivingLicense ? kScanDrivingBackText
                                                                                 : kScanIdBackText);
    }
    return;
  }
  if (!output) return;
  output->stopCamera();
  output->didCaptureDocuments(*capturedImages);
}

}  // namespace vorla
