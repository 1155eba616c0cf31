// Record decoders: any body decodes or is refused without harm, and what decodes survives an
// encode/decode round trip unchanged.
#include <cstdlib>
#include <vector>

#include "records/cspd_info.h"
#include "records/document_records.h"
#include "records/form_info.h"
#include "records/journey_responses.h"
#include "records/json_codec.h"
#include "records/kyc_records.h"
#include "records/reference_data.h"
#include "tests/fuzz/fuzz_input.h"

namespace vorla {
namespace {

// Decodes the body as T and stops quietly if it is refused; otherwise encodes the record, prints
// that JSON as text, decodes the text again, and aborts unless the second encoding equals the
// first.
template <class T>
void roundTrip(std::string_view body) {
  const std::optional<T> decoded = decodeJSON<T>(body);
  if (!decoded) return;
  const nlohmann::json encoded = encodeJSON(*decoded);
  const std::string text = encoded.dump();
  const std::optional<T> again = decodeJSON<T>(text);
  // Comparing the two encodings, not the encoding with the input body, lets the decoder drop or
  // normalize input fields; only what it keeps must stay stable through another pass.
  if (!again || encodeJSON(*again) != encoded) std::abort();
}

}  // namespace
}  // namespace vorla

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  // The first byte chooses the record type and all later bytes are the body. For example, byte 17
  // gives 17 % 14 = 3, a CloseJourneyResponse.
  const uint8_t kind = input.byte();
  const std::string_view body = input.restAsText();
  switch (kind % 14) {
    case 0: roundTrip<SubscriptionResponse>(body); break;
    case 1: roundTrip<VorlaScreeningResponse>(body); break;
    case 2: roundTrip<ImageMatchingResponse>(body); break;
    case 3: roundTrip<CloseJourneyResponse>(body); break;
    case 4: roundTrip<CountriesAndCitiesResponse>(body); break;
    case 5: roundTrip<std::vector<ProductsResponseElement>>(body); break;
    case 6: roundTrip<FormInfoResponse>(body); break;
    case 7: roundTrip<VorlaKYCFieldModel>(body); break;
    case 8: roundTrip<UploadImageResponse>(body); break;
    case 9: roundTrip<ProcessDocumentVerificationResponse>(body); break;
    case 10: roundTrip<IdDocumentVerificationResponse>(body); break;
    case 11: roundTrip<GetCSPDInfoResponse>(body); break;
    case 12: roundTrip<GetNationalities>(body); break;
    // Only kind 13 (bytes 13, 27, …) lands here: DynamicResponse is just decoded and is not
    // round-tripped.
    default: (void)decodeJSON<DynamicResponse>(body); break;
  }
  return 0;
}
