// Addresses: a base the settings accept yields request addresses on the same host, and query
// values cannot add fields or leave the query.
#include <cstdlib>

#include "platform/net/http_url.h"
#include "service/vorla_api.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  const std::string customerId = input.text();
  const std::string referenceKey = input.text();
  std::string base(input.restAsText());

  const auto parsedBase = platform::URL::parse(base);
  if (!parsedBase || !VorlaAPI::isUsableBase(*parsedBase)) return 0;
  if (!base.ends_with('/')) base += '/';
  VorlaServiceState state;
  state.serverURLString = base;
  const auto url = VorlaAPI(VorlaAPI::screening{"f", "l", "s", "t", customerId, referenceKey}).snapshot(state).url;
  if (!url) return 0;
  const auto parsed = platform::URL::parse(*url);
  if (!parsed || parsed->host() != parsedBase->host() || parsed->port() != parsedBase->port() ||
      parsed->hasFragment() || parsed->hasUserInfo()) {
    std::abort();
  }
  // Exactly the two fields, in order, after the "?" that starts the query (the base holds none).
  const size_t query = url->find('?');
  if (query == std::string::npos) std::abort();
  const std::string_view fields = std::string_view(*url).substr(query + 1);
  const size_t amp = fields.find('&');
  if (!fields.starts_with("customerId=") || amp == std::string_view::npos ||
      fields.find('&', amp + 1) != std::string_view::npos || !fields.substr(amp + 1).starts_with("referenceKey=")) {
    std::abort();
  }
  // Uploads go to the same host.
  const auto upload = VorlaAPI::address(base, "UploadImage");
  if (!upload || platform::URL::parse(*upload)->host() != parsedBase->host()) std::abort();
  return 0;
}
