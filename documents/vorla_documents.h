#pragma once

namespace vorla {

// The documents feature: capture of the document pages, their upload and verification.
// Its one object comes from Vorla::documentsCheck().
class VorlaDocuments {
 public:
  VorlaDocuments() = default;
};

}  // namespace vorla
