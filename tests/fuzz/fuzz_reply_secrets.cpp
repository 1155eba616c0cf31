// A reply body with values of any shape under keys named like a secret, printed the way an
// exchange is printed (the body's secrets, the console's masking, the logged body): no secret is
// ever printed, neither where it stands nor where the body repeats it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "service/exchange_log.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr int kDeepestLevel = 40;
constexpr size_t kLargestBody = 60'000;

// Keys as a service might write them; `secret` tells how the JSON reader sees them.
struct Key {
  const char* written;
  bool secret;
};
constexpr Key kKeys[] = {
    {"token", true},           {"Token", true},     {"TOKEN", true},         {"API-Key", true},
    {"SubscriptionKey", true}, {"serverKey", true}, {"authorization", true}, {"\\u0074oken", true},
    {"API\\u002dKey", true},   {"name", false},     {"status", false},       {"tokens", false},
    {"api\\/key", false},      {"", false}};

// Writes a JSON-like body from the input, remembering every secret it places.
class BodyWriter {
 public:
  explicit BodyWriter(vorla::fuzz::Input& input) : in_(input) {}

  std::string write() {
    value(false, 0);
    return out_;
  }
  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  void blank() {
    static const char* const kBlanks[] = {"", " ", "\n  ", "\t", "\r\n    "};
    out_ += kBlanks[in_.byte() % 5];
  }

  // A secret, sometimes with one letter written as an escape, as another encoder might.
  void secretText() {
    char marker[32];
    std::snprintf(marker, sizeof marker, "Zq9SECRET%03zuKx", secrets_.size());
    secrets_.push_back(marker);
    std::string written = marker;
    if (const uint8_t b = in_.byte(); b & 1) {
      char escaped[8];
      const size_t at = b % written.size();
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(written[at]));
      written.replace(at, 1, escaped);
    }
    out_ += "\"" + written + "\"";
  }

  void ordinaryText() {
    static constexpr char kLetters[] = "abc 019_-\\\"[]{}:,";
    out_ += '"';
    for (size_t n = in_.byte() % 12; n > 0; --n) {
      const char c = kLetters[in_.byte() % (sizeof kLetters - 1)];
      out_ += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
    }
    out_ += '"';
  }

  void value(bool underSecret, int depth) {
    if (out_.size() > kLargestBody) return;
    const uint8_t kind = depth >= kDeepestLevel ? 2 : in_.byte() % 8;
    switch (kind) {
      case 0: {
        out_ += '{';
        for (size_t n = in_.byte() % 4, i = 0; i < n; ++i) {
          if (i > 0) out_ += ',';
          blank();
          const Key& key = kKeys[in_.byte() % std::size(kKeys)];
          out_ += "\"" + std::string(key.written) + "\"";
          blank();
          out_ += ':';
          blank();
          value(underSecret || key.secret, depth + 1);
          blank();
        }
        out_ += '}';
        break;
      }
      case 1: {
        out_ += '[';
        for (size_t n = in_.byte() % 4, i = 0; i < n; ++i) {
          if (i > 0) out_ += ',';
          blank();
          value(underSecret, depth + 1);
        }
        out_ += ']';
        break;
      }
      case 2:
      case 3:
        if (underSecret) {
          secretText();
        } else {
          ordinaryText();
        }
        break;
      case 4:
        out_ += std::to_string(in_.byte() * 1009);
        break;
      case 5: {
        static const char* const kWords[] = {"null", "true", "false"};
        out_ += kWords[in_.byte() % 3];
        break;
      }
      default:
        // A copy of a secret placed before, wherever the service repeats it.
        if (!secrets_.empty()) {
          out_ += "\"" + secrets_[in_.byte() % secrets_.size()] + "\"";
        } else {
          ordinaryText();
        }
    }
  }

  vorla::fuzz::Input& in_;
  std::string out_;
  std::vector<std::string> secrets_;
};

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  fuzz::Input input(data, size);
  const uint8_t cut = input.byte();
  BodyWriter writer(input);
  std::string body = writer.write();
  // A body cut anywhere, as a dropped connection or the log's limit might.
  if (cut & 0x80) body.resize(body.size() * (cut & 0x7F) / 128);

  std::string printed;
  auto previous =
      platform::Console::setSink([&](std::string_view line) { printed.append(line).push_back('\n'); });
  const std::vector<std::string> secrets = exchange_log::secretValues(bytes(body));
  exchange_log::print("Data -----> " + exchange_log::loggedBodyText(bytes(body)), secrets);
  exchange_log::print("URL -----> https://h.example/api/Echo?id=" + body.substr(0, 200), secrets);
  platform::Console::setSink(std::move(previous));

  for (const std::string& secret : writer.secrets()) {
    if (printed.find(secret) != std::string::npos) {
      std::fprintf(stderr, "secret %s printed\nbody: %s\nprinted: %s\n", secret.c_str(), body.c_str(),
                   printed.c_str());
      std::abort();
    }
  }
  return 0;
}
