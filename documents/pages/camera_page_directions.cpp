/*
 * Chooses the document camera page's direction line from the document's kind and side.
 * directionStyle dresses the line from the appearance record's fields for that pair, while
 * fixedDirectionTitle gives a fixed line. Both follow one shape: a passport ignores the side, an
 * identity card or driving licence needs a front or back, and no kind gives none. Neither function
 * keeps state.
 */
#include "documents/pages/camera_page_directions.h"

#include "documents/pages/page_styling.h"

namespace vorla {

using pages::field;
using platform::Color;
using R = ConfigureDocumentsCameraPage;

// Each field is read from the optional record through pages::field, and a hidden flag the record
// does not set counts as shown.
std::optional<DirectionStyle> directionStyle(const std::optional<ConfigureDocumentsCameraPage>& record,
                                             std::optional<DocumentTypeEnum> documentType,
                                             std::optional<DocumentSideEnum> documentSide) {
  if (!documentType) return std::nullopt;
  switch (*documentType) {
    case DocumentTypeEnum::passport:
      return DirectionStyle{field(record, &R::passportLabelTitle), field(record, &R::passportLabelColor),
                            field(record, &R::passportIsHidden).value_or(false)};
    case DocumentTypeEnum::id:
      // A side of none, or any value other than front or back, fails both tests and falls through
      // to none below.
      if (documentSide == DocumentSideEnum::front) {
        return DirectionStyle{field(record, &R::frontIDLabelTitle), field(record, &R::frontIDLabelColor),
                              field(record, &R::frontIDIsHidden).value_or(false)};
      }
      if (documentSide == DocumentSideEnum::back) {
        return DirectionStyle{field(record, &R::backIDLabelTitle), Color::white(),
                              field(record, &R::backIDIsHidden).value_or(false)};
      }
      return std::nullopt;
    case DocumentTypeEnum::drivingLicense:
      if (documentSide == DocumentSideEnum::front) {
        return DirectionStyle{field(record, &R::frontDrivingLicenseLabelTitle),
                              field(record, &R::frontDrivingLicenseLabelColor),
                              field(record, &R::frontDrivingLicenseIsHidden).value_or(false)};
      }
      if (documentSide == DocumentSideEnum::back) {
        return DirectionStyle{field(record, &R::backDrivingLicenseLabelTitle), Color::white(),
                              field(record, &R::backDrivingLicenseIsHidden).value_or(false)};
      }
      return std::nullopt;
  }
  // Reached only for a kind outside the listed cases, such as a value cast into the enum.
  return std::nullopt;
}

std::optional<std::string> fixedDirectionTitle(std::optional<DocumentTypeEnum> documentType,
                                               std::optional<DocumentSideEnum> documentSide) {
  if (!documentType) return std::nullopt;
  // Example: an identity card with no side sets both flags false, so the id case returns none.
  const bool front = documentSide == DocumentSideEnum::front;
  const bool back = documentSide == DocumentSideEnum::back;
  switch (*documentType) {
    case DocumentTypeEnum::passport:
      // Passports get this line whatever the side.
      return "Scan your passport";
    case DocumentTypeEnum::id:
      if (front) return "Scan your ID front face";
      if (back) return "Scan your ID Back face";
      return std::nullopt;
    case DocumentTypeEnum::drivingLicense:
      if (front) return "Scan your Driving front face";
      if (back) return "Scan your Driving back face";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vorla
