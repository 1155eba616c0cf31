// Base64: strict decoding of any text, and encoding that always decodes back to the same bytes.
#include <cstdlib>

#include "records/base64.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  const std::span<const uint8_t> bytes(data, size);
  // Whatever decodes is in canonical form: encoding it again gives the same text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = base64Decode(text); decoded && base64Encode(*decoded) != text) std::abort();
  const std::string encoded = base64Encode(bytes);
  const auto back = base64Decode(encoded);
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
