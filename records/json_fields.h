// Internal header: not installed; hosts never include it.
#pragma once

// Internal to records/: the field tables behind json_codec.h. Only the records' sources include it.
//
// A record is its struct plus one table:
//
//   template <>
//   struct RecordFields<ImageMatchingResponse> {
//     static constexpr auto value = std::tuple{
//         field("isIdentical", &ImageMatchingResponse::isIdentical),
//         field("confidence", &ImageMatchingResponse::confidence),
//     };
//   };
//   template struct Codec<ImageMatchingResponse>;
//
// An std::optional member may be missing or null; any other member is required.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "records/base64.h"
#include "records/enums.h"
#include "records/json_codec.h"

namespace vorla::json_codec {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <class T>
struct RecordFields;

void prependKey(JSONDecodeError& error, std::string_view key);

// Scalars. Each fails, with a description, on a value of another JSON type or one out of range.
bool decodeValue(const nlohmann::json& value, bool& out, JSONDecodeError& error);
// Integers accept integral numbers within range, 5.0 and 1e2 included; never 1.5 or true.
bool decodeValue(const nlohmann::json& value, int64_t& out, JSONDecodeError& error);
// Any number within the float range; never true or "1".
bool decodeValue(const nlohmann::json& value, float& out, JSONDecodeError& error);
bool decodeValue(const nlohmann::json& value, std::string& out, JSONDecodeError& error);
bool decodeValue(const nlohmann::json& value, Bytes& out, JSONDecodeError& error);

nlohmann::json encodeValue(bool value);
nlohmann::json encodeValue(int64_t value);
// Shortest text that reads back as the same float: 0.93f is written 0.93.
nlohmann::json encodeValue(float value);
nlohmann::json encodeValue(const std::string& value);
nlohmann::json encodeValue(const Bytes& value);

template <RawValueEnum E>
bool decodeValue(const nlohmann::json& value, E& out, JSONDecodeError& error) {
  int64_t raw = 0;
  if (!decodeValue(value, raw, error)) return false;
  std::optional<E> decoded = fromRawValue<E>(raw);
  if (!decoded) {
    fail(error, "no case with the value " + std::to_string(raw));
    return false;
  }
  out = *decoded;
  return true;
}

template <RawValueEnum E>
nlohmann::json encodeValue(E value) {
  return rawValue(value);
}

template <TextValueEnum E>
bool decodeValue(const nlohmann::json& value, E& out, JSONDecodeError& error) {
  std::string text;
  if (!decodeValue(value, text, error)) return false;
  std::optional<E> decoded = fromString<E>(text);
  if (!decoded) {
    fail(error, "no case with the text \"" + text + "\"");
    return false;
  }
  out = *decoded;
  return true;
}

template <TextValueEnum E>
nlohmann::json encodeValue(E value) {
  return std::string(toString(value));
}

// Lists and nested records.
template <class T>
bool decodeValue(const nlohmann::json& value, std::vector<T>& out, JSONDecodeError& error);
template <class T>
nlohmann::json encodeValue(const std::vector<T>& values);

template <class T>
requires std::is_class_v<T>
bool decodeValue(const nlohmann::json& value, T& out, JSONDecodeError& error) {
  return Codec<T>::decode(value, out, error);
}

template <class T>
requires std::is_class_v<T> nlohmann::json encodeValue(const T& record) {
  return Codec<T>::encode(record);
}

template <class T>
bool decodeValue(const nlohmann::json& value, std::vector<T>& out, JSONDecodeError& error) {
  if (!value.is_array()) {
    fail(error, "expected an array");
    return false;
  }
  out.clear();
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (!decodeValue(value[i], out.emplace_back(), error)) {
      prependIndex(error, i);
      return false;
    }
  }
  return true;
}

template <class T>
nlohmann::json encodeValue(const std::vector<T>& values) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& value : values) array.push_back(encodeValue(value));
  return array;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record, class Member>
bool decodeField(const nlohmann::json& object, Record& out, const Field<Record, Member>& field,
                 JSONDecodeError& error) {
  const auto found = object.find(field.key);
  const bool absent = found == object.end() || found->is_null();
  Member& member = out.*field.member;
  if constexpr (IsOptional<Member>::value) {
    member.reset();
    if (absent) return true;
    if (decodeValue(*found, member.emplace(), error)) return true;
  } else {
    if (absent) {
      fail(error, "missing required key");
    } else if (decodeValue(*found, member, error)) {
      return true;
    }
  }
  prependKey(error, field.key);
  return false;
}

template <class Record, class Member>
void encodeField(nlohmann::json& object, const Record& record, const Field<Record, Member>& field) {
  const Member& member = record.*field.member;
  if constexpr (IsOptional<Member>::value) {
    if (member) object[std::string(field.key)] = encodeValue(*member);
  } else {
    object[std::string(field.key)] = encodeValue(member);
  }
}

template <class T>
bool Codec<T>::decode(const nlohmann::json& value, T& out, JSONDecodeError& error) {
  if (!value.is_object()) {
    fail(error, "expected an object");
    return false;
  }
  return std::apply([&](const auto&... fields) { return (decodeField(value, out, fields, error) && ...); },
                    RecordFields<T>::value);
}

template <class T>
nlohmann::json Codec<T>::encode(const T& record) {
  nlohmann::json object = nlohmann::json::object();
  std::apply([&](const auto&... fields) { (encodeField(object, record, fields), ...); },
             RecordFields<T>::value);
  return object;
}

}  // namespace vorla::json_codec
