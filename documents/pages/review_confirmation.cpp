#include "documents/pages/review_confirmation.h"

namespace vorla {

bool hasBackSideToCapture(std::optional<DocumentTypeEnum> documentType,
                          std::optional<DocumentSideEnum> documentSide) {
  const bool twoSided =
      documentType == DocumentTypeEnum::id || documentType == DocumentTypeEnum::drivingLicense;
  return twoSided && documentSide == DocumentSideEnum::front;
}

std::optional<ReviewConfirmation> confirmReviewedPage(
    const std::optional<platform::Image>& croppedImage,
    std::optional<std::vector<VorlaDocument>> capturedImages, std::optional<DocumentTypeEnum> documentType,
    std::optional<DocumentSideEnum> documentSide) {
  if (!croppedImage || croppedImage->empty()) return std::nullopt;
  ReviewConfirmation confirmation;
  // The list holds plain bitmaps: whatever scale and orientation the shown page had is dropped.
  confirmation.page = croppedImage->withScale(1.0, platform::ImageOrientation::up);
  // A front (or a page of no known side) starts a list; a back side only continues the front's list.
  if (!capturedImages && documentSide != DocumentSideEnum::back) capturedImages.emplace();
  if (capturedImages) capturedImages->push_back(VorlaDocument{confirmation.page, documentSide});
  confirmation.capturedImages = std::move(capturedImages);
  confirmation.path =
      hasBackSideToCapture(documentType, documentSide) ? ReviewPath::backSide : ReviewPath::finish;
  return confirmation;
}

}  // namespace vorla
