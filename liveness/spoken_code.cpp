/*
 * Builds the code one position at a time, drawing each character's alphabet index uniformly from
 * the random source.
 */
#include "liveness/spoken_code.h"

namespace vorla {

std::string makeSpokenCode(RandomSource& random) {
  std::string code;
  code.reserve(kSpokenCodeLength);
  for (size_t i = 0; i < kSpokenCodeLength; ++i)
    code += kSpokenCodeAlphabet[random.uniform(kSpokenCodeAlphabet.size())];
  return code;
}

}  // namespace vorla
