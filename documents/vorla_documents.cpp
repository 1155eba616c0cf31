#include "documents/vorla_documents.h"

#include <memory>

#include "service/vorla.h"

namespace vorla {

std::shared_ptr<VorlaDocuments> Vorla::documentsCheck() {
  // Never destroyed, like the entry object.
  static const auto* instance = new std::shared_ptr<VorlaDocuments>(std::make_shared<VorlaDocuments>());
  return *instance;
}

}  // namespace vorla
