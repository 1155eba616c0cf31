// The exchange log never prints a secret: not in a body, however its key is written, nor in an
// address or a header table.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "service/exchange_log.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr std::string_view kSecret = "Zq9SECRETneverShown7Kx";

bool shows(std::string_view text) {
  return text.find(kSecret) != std::string_view::npos;
}

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::exchange_log;
  // Where the input itself carries the secret in the clear, showing it is no fault.
  if (shows(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  vorla::fuzz::Input input(data, size);
  const uint8_t style = input.byte();
  const std::string field = input.text();
  const std::string_view rest = input.restAsText();

  // Whatever the text, the log forms of it stay well formed enough to print.
  (void)maskedBodyText(input.rest());
  (void)loggedBodyText(input.rest());
  (void)maskedURL(rest);
  (void)secretValues(input.rest());

  // A body with the secret under a key named like one, the rest of the object from the input.
  nlohmann::json object = nlohmann::json::parse(rest, nullptr, false);
  if (object.is_discarded() || !object.is_object()) object = nlohmann::json::object();
  static const char* const kKeys[] = {"token", "Token", "API-Key", "SubscriptionKey", "serverKey", "authorization"};
  const std::string key = kKeys[style % 6];
  object[key] = std::string(kSecret);
  std::string body = object.dump(style & 0x80 ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (style & 0x20) {
    // The same key written with an escape, as another encoder might.
    const std::string plain = "\"" + key + "\"";
    if (const size_t at = body.rfind(plain); at != std::string::npos) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(key[0])));
      body.replace(at + 1, 1, escaped);
    }
  }
  if (shows(maskedBodyText(bytes(body))) || shows(loggedBodyText(bytes(body)))) std::abort();
  if (shows(describe(object)) || shows(describe(object, field))) std::abort();

  // An address with the key in its query, wherever the query seems to start.
  const std::string url = "https://h.example/" + field + "?SubscriptionKey=" + std::string(kSecret) + "&x=" +
                          std::string(rest.substr(0, 64));
  if (shows(maskedURL(url))) std::abort();
  if (shows(describeHeaders({{"Authorization", "Bearer " + std::string(kSecret)},
                             {"API-Key", std::string(kSecret)},
                             {field, "v"}}))) {
    std::abort();
  }
  return 0;
}
