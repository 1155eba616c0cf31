#pragma once

#include <optional>
#include <string>

#include "documents/pages/document_appearance.h"
#include "platform/graphics/color.h"
#include "records/enums.h"

// Which line the document camera page shows under its hint, chosen by the document's kind and side.

namespace vorla {

// The direction line as the appearance record dresses it for one kind and side.
struct DirectionStyle {
  std::optional<std::string> title;
  std::optional<platform::Color> textColor;  // none: the label's default colour
  bool isHidden = false;
};

// None when the kind and side choose no row (an identity card or driving licence without a side, or no
// kind): the label then stays as it was. The backs of two-sided documents are always written in white.
std::optional<DirectionStyle> directionStyle(const std::optional<ConfigureDocumentsCameraPage>& record,
                                             std::optional<DocumentTypeEnum> documentType,
                                             std::optional<DocumentSideEnum> documentSide);

// The fixed English line the page shows once it has appeared (a key of the application's translations),
// or none where the page keeps its line.
std::optional<std::string> fixedDirectionTitle(std::optional<DocumentTypeEnum> documentType,
                                               std::optional<DocumentSideEnum> documentSide);

}  // namespace vorla
