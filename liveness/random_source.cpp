/*
 * Provides the secure random source and the unbiased draw it uses: SecureRandomSource fills 64-bit
 * words from platform secure bytes, and uniformFromBytes rejects the top words that would skew the
 * modulo.
 */
#include "liveness/random_source.h"

#include <limits>

#include "platform/uuid/uuid.h"

namespace vorla {
namespace {

class SecureRandomSource final : public RandomSource {
 public:
  uint64_t uniform(uint64_t upperBound) override {
    return uniformFromBytes(upperBound,
                            [](void* buffer, size_t size) { platform::secureRandomBytes(buffer, size); });
  }
};

}  // namespace

std::shared_ptr<RandomSource> secureRandomSource() {
  static const auto source = std::make_shared<SecureRandomSource>();
  return source;
}

uint64_t uniformFromBytes(uint64_t upperBound,
                          const std::function<void(void* buffer, size_t size)>& fillBytes) {
  // Bounds 0 and 1 both give 0 without reading any bytes.
  if (upperBound <= 1) return 0;
  // 2^64 mod upperBound, computed without overflowing: words at or above 2^64 - this are rejected.
  const uint64_t rejectedCount = (std::numeric_limits<uint64_t>::max() - upperBound + 1) % upperBound;
  const uint64_t firstRejected = std::numeric_limits<uint64_t>::max() - rejectedCount + 1;
  for (;;) {
    uint64_t word = 0;
    fillBytes(&word, sizeof word);
    // For example, upperBound 3 gives rejectedCount 1, so only 2^64 - 1 is drawn again; a power of
    // two rejects nothing.
    if (rejectedCount == 0 || word < firstRejected) return word % upperBound;
  }
}

}  // namespace vorla
