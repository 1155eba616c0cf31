#include "liveness/vorla_liveness_check.h"

#include <memory>

#include "service/vorla.h"

namespace vorla {

std::shared_ptr<VorlaLivenessCheck> Vorla::livenessCheck() {
  // Never destroyed, like the entry object.
  static const auto* instance =
      new std::shared_ptr<VorlaLivenessCheck>(std::make_shared<VorlaLivenessCheck>());
  return *instance;
}

}  // namespace vorla
