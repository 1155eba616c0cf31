#pragma once

#include <optional>
#include <string>

#include "platform/image/image.h"
#include "records/enums.h"

namespace vorla {

// One captured page. Copies share the same image pixels.
struct VorlaDocument {
  std::optional<platform::Image> image;
  std::optional<DocumentSideEnum> documentSide;
};

// One uploaded page: the service's identifier for the image and the side it shows.
struct ServerImageDocument {
  std::optional<std::string> imageID;
  std::optional<DocumentSideEnum> documentSide;

  friend bool operator==(const ServerImageDocument&, const ServerImageDocument&) = default;
};

}  // namespace vorla
