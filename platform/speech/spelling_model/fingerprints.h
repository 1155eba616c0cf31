// Written by scripts/make_spelling_model.
#pragma once

#include <cstdint>

namespace vorla::platform::spelling_model {

// Each value is a 64-bit constant fixed at compile time; inline constexpr gives every translation
// unit that includes this header the same single definition.
inline constexpr uint64_t kSourceDefinition = 0x4339c7e35507ce17u;
inline constexpr uint64_t kMeans = 0x8dac098729601d36u;
inline constexpr uint64_t kVariances = 0x1c3c6f657a4de1f0u;
inline constexpr uint64_t kTransitionMatrices = 0x1b458c4dff6e0c35u;
inline constexpr uint64_t kSendump = 0xb30a34fda6e50c8bu;

}  // namespace vorla::platform::spelling_model
