#include "records/json_codec.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/text/utf8.h"
#include "records/json_fields.h"

namespace vorla::json_codec {
namespace {

// Integral doubles are trusted below 2^53 only: above it a double no longer tells which integer
// the text held, and integer texts that overflow the parser's integers (-9223372036854775809)
// arrive as doubles that would round into range.
constexpr double kExactIntegerLimit = 9007199254740992.0;

const char* typeName(const nlohmann::json& value) {
  return value.type_name();
}

bool typeMismatch(const nlohmann::json& value, const char* expected, JSONDecodeError& error) {
  fail(error, std::string("expected ") + expected + ", found " + typeName(value));
  return false;
}

}  // namespace

bool nestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::optional<nlohmann::json> parse(std::string_view body, JSONDecodeError& error) {
  // JSON text never holds a raw NUL; the parser would take one for the end of the text.
  if (body.find('\0') != std::string_view::npos) {
    fail(error, "NUL byte in the body");
    return std::nullopt;
  }
  if (nestsDeeperThan(body, kMaximumNestingDepth)) {
    fail(error, "nested deeper than " + std::to_string(kMaximumNestingDepth) + " levels");
    return std::nullopt;
  }
  nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    fail(error, body.empty() ? "empty body" : "not a JSON text");
    return std::nullopt;
  }
  return value;
}

void fail(JSONDecodeError& error, std::string description) {
  error.path.clear();
  error.description = std::move(description);
}

namespace {
// Builds the new path by appending: GCC 12 takes inserts at the front of a string for overlapping
// copies (-Wrestrict) when they are inlined.
void prependSegment(JSONDecodeError& error, std::string_view segment) {
  std::string path;
  path.reserve(segment.size() + 1 + error.path.size());
  path.append(segment);
  if (!error.path.empty() && error.path.front() != '[') path.push_back('.');
  path.append(error.path);
  error.path = std::move(path);
}
}  // namespace

void prependIndex(JSONDecodeError& error, size_t index) {
  std::string segment = "[";
  segment.append(std::to_string(index)).push_back(']');
  prependSegment(error, segment);
}

void prependKey(JSONDecodeError& error, std::string_view key) {
  prependSegment(error, key);
}

bool decodeValue(const nlohmann::json& value, bool& out, JSONDecodeError& error) {
  if (!value.is_boolean()) return typeMismatch(value, "a boolean", error);
  out = *value.get_ptr<const nlohmann::json::boolean_t*>();
  return true;
}

// The parser keeps non-negative integers as unsigned, negative ones as signed, the rest as
// double. Checked by exact storage type: get_ptr for the signed type also answers for unsigned.
bool decodeValue(const nlohmann::json& value, int64_t& out, JSONDecodeError& error) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::number_integer:
      out = *value.get_ptr<const nlohmann::json::number_integer_t*>();
      return true;
    case Type::number_unsigned: {
      const uint64_t number = *value.get_ptr<const nlohmann::json::number_unsigned_t*>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        fail(error, "number out of the 64-bit integer range");
        return false;
      }
      out = static_cast<int64_t>(number);
      return true;
    }
    case Type::number_float: {
      // The platform decoder reads 5.0 or 1e2 as an integer when the value is exactly one.
      const double number = *value.get_ptr<const nlohmann::json::number_float_t*>();
      if (std::trunc(number) != number) {
        fail(error, "expected an integer, found a number with a fraction");
        return false;
      }
      if (!(std::fabs(number) < kExactIntegerLimit)) {
        fail(error, "number out of the 64-bit integer range");
        return false;
      }
      out = static_cast<int64_t>(number);
      return true;
    }
    default:
      return typeMismatch(value, "an integer", error);
  }
}

bool decodeValue(const nlohmann::json& value, float& out, JSONDecodeError& error) {
  using Type = nlohmann::json::value_t;
  double number = 0;
  switch (value.type()) {
    case Type::number_integer:
      number = static_cast<double>(*value.get_ptr<const nlohmann::json::number_integer_t*>());
      break;
    case Type::number_unsigned:
      number = static_cast<double>(*value.get_ptr<const nlohmann::json::number_unsigned_t*>());
      break;
    case Type::number_float:
      number = *value.get_ptr<const nlohmann::json::number_float_t*>();
      break;
    default:
      return typeMismatch(value, "a number", error);
  }
  if (!(std::fabs(number) <= std::numeric_limits<float>::max())) {
    fail(error, "number out of the 32-bit float range");
    return false;
  }
  out = static_cast<float>(number);
  return true;
}

bool decodeValue(const nlohmann::json& value, std::string& out, JSONDecodeError& error) {
  const auto* text = value.get_ptr<const nlohmann::json::string_t*>();
  if (!text) return typeMismatch(value, "a string", error);
  out = *text;
  return true;
}

bool decodeValue(const nlohmann::json& value, Bytes& out, JSONDecodeError& error) {
  const auto* text = value.get_ptr<const nlohmann::json::string_t*>();
  if (!text) return typeMismatch(value, "a Base64 string", error);
  std::optional<Bytes> bytes = base64Decode(*text);
  if (!bytes) {
    fail(error, "invalid Base64");
    return false;
  }
  out = std::move(*bytes);
  return true;
}

nlohmann::json encodeValue(bool value) {
  return value;
}

nlohmann::json encodeValue(int64_t value) {
  return value;
}

nlohmann::json encodeValue(float value) {
  if (!std::isfinite(value)) return value;  // JSON has no form for these; the writer emits null
  char text[32];
  const auto shortest = std::to_chars(text, text + sizeof text, value);
  double widened = value;
  std::from_chars(text, shortest.ptr, widened);
  return widened;
}

nlohmann::json encodeValue(const std::string& value) {
  return platform::validUTF8(value);
}

nlohmann::json encodeValue(const Bytes& value) {
  return base64Encode(value);
}

}  // namespace vorla::json_codec
