#pragma once

#include <optional>
#include <vector>

#include "platform/image/image.h"
#include "records/enums.h"
#include "records/vorla_document.h"

// What confirming a page on the review page does to the capture: the page that enters the list, the list
// afterwards and where the capture goes next. No views, no timers.

namespace vorla {

enum class ReviewPath {
  backSide,  // the front of a two-sided document: capture the back next
  finish,    // the last side: hand the list to the documents feature
};

struct ReviewConfirmation {
  platform::Image page;                                      // stored pixels at scale 1, orientation up
  std::optional<std::vector<VorlaDocument>> capturedImages;  // the list with the page appended, if any
  ReviewPath path = ReviewPath::finish;
};

// None when there is no page image with a bitmap: confirming then does nothing at all.
std::optional<ReviewConfirmation> confirmReviewedPage(
    const std::optional<platform::Image>& croppedImage,
    std::optional<std::vector<VorlaDocument>> capturedImages, std::optional<DocumentTypeEnum> documentType,
    std::optional<DocumentSideEnum> documentSide);

// Whether a document of this kind and side has a back still to capture.
bool hasBackSideToCapture(std::optional<DocumentTypeEnum> documentType,
                          std::optional<DocumentSideEnum> documentSide);

}  // namespace vorla
