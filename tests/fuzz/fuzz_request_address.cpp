// Every request and upload address, read back by libcurl's own URL parser, names the host and
// port of the base the settings accepted, with no user information and no fragment, whatever
// the identifiers and texts that go into it.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_url.h"
#include "service/vorla_api.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Lets unique_ptr free the libcurl URL handle with curl_url_cleanup when check returns.
struct CurlURLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Prints the reason and the address before aborting, so the crash output shows which address broke
// which rule.
[[noreturn]] void fault(const std::string& address, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, address.c_str());
  std::abort();
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Hosts compared as a loader sees them: names without case, IPv6 literals by their address.
bool sameHost(const std::string& a, const std::string& b) {
  // IPv6 literals are compared by their parsed 16 bytes, so "[::1]" matches "[0:0:0:0:0:0:0:1]". A
  // bracketed text that inet_pton rejects never matches.
  if (a.starts_with('[') && b.starts_with('[') && a.ends_with(']') && b.ends_with(']')) {
    in6_addr x{}, y{};
    return inet_pton(AF_INET6, a.substr(1, a.size() - 2).c_str(), &x) == 1 &&
           inet_pton(AF_INET6, b.substr(1, b.size() - 2).c_str(), &y) == 1 &&
           std::memcmp(&x, &y, sizeof x) == 0;
  }
  // Any other host is compared without case, so "H.Example" matches "h.example".
  return lowered(a) == lowered(b);
}

// Reads one component. Its status goes to `code`, and an absent component gives an empty string.
std::string part(CURLU* url, CURLUPart which, unsigned flags, CURLUcode& code) {
  char* text = nullptr;
  code = curl_url_get(url, which, &text, flags);
  std::string out = text ? text : "";
  curl_free(text);
  return out;
}

// An address passes only if libcurl parses it, its host and port equal the base's, and it carries
// no user, password or fragment.
void check(const std::string& address, const vorla::platform::URL& base) {
  std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
    fault(address, "libcurl refuses");
  CURLUcode code;
  const std::string host = part(url.get(), CURLUPART_HOST, 0, code);
  if (code != CURLUE_OK || !sameHost(host, base.writtenHost())) fault(address, "another host");
  const std::string port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, code);
  const int expected = base.port().empty() ? (base.scheme() == "https" ? 443 : 80) : std::stoi(base.port());
  if (code != CURLUE_OK || std::stoi(port) != expected) fault(address, "another port");
  // For user, password and fragment, only the status code matters and the text is discarded.
  part(url.get(), CURLUPART_USER, 0, code);
  if (code != CURLUE_NO_USER) fault(address, "user information");
  part(url.get(), CURLUPART_PASSWORD, 0, code);
  if (code != CURLUE_NO_PASSWORD) fault(address, "a password");
  part(url.get(), CURLUPART_FRAGMENT, 0, code);
  if (code != CURLUE_NO_FRAGMENT) fault(address, "a fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  // The input supplies three length-prefixed texts, then eight bytes read big-endian. Seven zero
  // bytes and then 01 give 1, and eight FF bytes give -1.
  const std::string a = input.text(), b = input.text(), c = input.text();
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | input.byte();
  const auto number = static_cast<int64_t>(bits);
  std::string base(input.restAsText());

  const auto parsedBase = platform::URL::parse(base);
  // Bases that fail to parse or that VorlaAPI rejects end the run without fault, since the
  // property covers accepted bases only.
  if (!parsedBase || !VorlaAPI::isUsableBase(*parsedBase)) return 0;
  if (!base.ends_with('/')) base += '/';
  VorlaServiceState state;
  state.serverURLString = base;
  state.serverKey = a;
  state.journeySession = b;

  // The same texts a, b, c and the same number fill every identifier field, so any input text can
  // reach any position in a path or query.
  const std::vector<VorlaAPI> endpoints = {
      VorlaAPI::livenessCheck{number, {a, b}},
      VorlaAPI::imageMatching{a, {b, c}, c, a},
      VorlaAPI::idDocumentVerification{number, a, b, c, a},
      VorlaAPI::screening{a, b, c, a, b, c},
      VorlaAPI::isSubscribed{.subscriptionKey = a, .CustomerId = b},
      VorlaAPI::createNewJourney{
          .subscriptionKey = a, .journeyType = number, .ReferenceKey = b, .CustomerId = c},
      VorlaAPI::closeJourney{a, b, number},
      VorlaAPI::GetCSPDInfo{a},
      VorlaAPI::ProcessDocumentVerification{number, a, true},
      VorlaAPI::getKYC{{}, number},
      VorlaAPI::updateKYC{number, a, {}},
      VorlaAPI::getFormInfoByProductId{number, true},
      VorlaAPI::getNationalities{},
      VorlaAPI::ProcessDocumentVerificationResult{},
      VorlaAPI::getProducts{},
      VorlaAPI::getKYCFormDetails{},
  };
  for (const VorlaAPI& endpoint : endpoints) {
    // Endpoints whose snapshot yields no url are skipped.
    if (const auto url = endpoint.snapshot(state).url) check(*url, *parsedBase);
  }
  const auto upload = VorlaAPI::address(base, "UploadImage");
  // Any accepted base must produce an upload address.
  if (!upload) fault(base, "no upload address for an accepted base");
  check(*upload, *parsedBase);
  return 0;
}
