#pragma once

namespace vorla {

// The liveness feature: the challenge screen, the user's photo, its upload and face matching.
// Its one object comes from Vorla::livenessCheck().
class VorlaLivenessCheck {
 public:
  VorlaLivenessCheck() = default;
};

}  // namespace vorla
