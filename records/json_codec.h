// Internal header: not installed; hosts never include it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strict JSON reading and writing of the service records.
//
//   auto reply = vorla::decodeJSON<SubscriptionResponse>(body);      // absent on any failure
//   auto list = vorla::decodeJSON<std::vector<ProductsResponseElement>>(body);
//   nlohmann::json value = vorla::encodeJSON(reply.value());
//
// Decoding never yields a partly filled record: a value of the wrong type, a number that does
// not fit, an unknown enumeration value or bad Base64 anywhere inside fails the whole reply.
// A missing key or null leaves an optional field absent; unknown keys are ignored. Encoding
// writes only present fields and never throws.

namespace vorla {

// Where and why decoding stopped.
struct JSONDecodeError {
  std::string path;         // e.g. "result[0].cities[1].name"; empty when the top value was at fault
  std::string description;  // what was wrong there
};

struct DynamicResponse;

namespace json_codec {

// The deepest nesting of arrays and objects a body may hold. No record comes near it; deeper
// replies are refused before parsing, so no walk over a parsed value can exhaust the stack.
inline constexpr size_t kMaximumNestingDepth = 512;

// True when the JSON text opens more than `limit` arrays or objects inside one another (brackets
// inside strings do not count). Reads the text once, iteratively; the text need not be valid.
bool nestsDeeperThan(std::string_view text, size_t limit);

// Parses a whole body strictly: no comments, no trailing text, no NUL byte, no nesting deeper
// than kMaximumNestingDepth; empty is an error. Never throws.
std::optional<nlohmann::json> parse(std::string_view body, JSONDecodeError& error);

// Reads and writes one record. The members are instantiated per record in the records' sources,
// so including this header costs no field-table instantiation.
template <class T>
struct Codec {
  static bool decode(const nlohmann::json& value, T& out, JSONDecodeError& error);
  static nlohmann::json encode(const T& record);
};

// Failure bookkeeping for nested values: prefixes the path as the failure travels outwards.
void prependIndex(JSONDecodeError& error, size_t index);
void fail(JSONDecodeError& error, std::string description);

template <class T>
struct Codec<std::vector<T>> {
  static bool decode(const nlohmann::json& value, std::vector<T>& out, JSONDecodeError& error) {
    if (!value.is_array()) {
      fail(error, "expected an array");
      return false;
    }
    out.clear();
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      if (!Codec<T>::decode(value[i], out.emplace_back(), error)) {
        prependIndex(error, i);
        return false;
      }
    }
    return true;
  }
  static nlohmann::json encode(const std::vector<T>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const T& record : records) array.push_back(Codec<T>::encode(record));
    return array;
  }
};

// The customer-form update reply is a bare JSON value of varying kind; it is read only.
template <>
struct Codec<DynamicResponse> {
  static bool decode(const nlohmann::json& value, DynamicResponse& out, JSONDecodeError& error);
};

}  // namespace json_codec

// Decodes a parsed JSON value; absent on any failure, with the reason in `error`.
template <class T>
std::optional<T> decodeJSONValue(const nlohmann::json& value, JSONDecodeError& error) {
  std::optional<T> out{std::in_place};
  if (!json_codec::Codec<T>::decode(value, *out, error)) return std::nullopt;
  return out;
}

template <class T>
std::optional<T> decodeJSONValue(const nlohmann::json& value) {
  JSONDecodeError error;
  return decodeJSONValue<T>(value, error);
}

// Decodes a reply body; absent on a parse error, an empty body, trailing text or any rule broken.
template <class T>
std::optional<T> decodeJSON(std::string_view body, JSONDecodeError& error) {
  std::optional<nlohmann::json> value = json_codec::parse(body, error);
  if (!value) return std::nullopt;
  return decodeJSONValue<T>(*value, error);
}

template <class T>
std::optional<T> decodeJSON(std::string_view body) {
  JSONDecodeError error;
  return decodeJSON<T>(body, error);
}

// The record as a JSON value holding only its present fields. Texts that are not valid UTF-8
// are written with U+FFFD in place of the bad bytes, so dumping the value never throws.
template <class T>
nlohmann::json encodeJSON(const T& record) {
  return json_codec::Codec<T>::encode(record);
}

}  // namespace vorla
