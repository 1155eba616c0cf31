#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vorla {

// Integer-valued enumerations carry their raw values; rawValue() reads one back and
// fromRawValue<E>() checks an integer against the cases (absent for anything else).

enum class DocumentTypeEnum : int64_t { id = 1, passport = 2, drivingLicense = 3 };

enum class DocumentSideEnum : int64_t { front = 0, back = 1 };

// Declared iqama first, although its raw value is the larger.
enum class VorlaIDType : int64_t { iqama = 2, id = 1 };

// `new` is a C++ keyword, so the first case is spelt newJourney.
enum class VorlaJourneyType : int64_t { newJourney = 1, update = 2 };

// The kind of a customer-form field.
enum class VorlaKYCFieldType : int64_t {
  textField = 1,
  dropdown = 2,
  checkbox = 3,
  radioButton = 4,
  dateTime = 5,
  boolean = 6,
  file = 7,
  image = 8,
  country = 9,
  city = 10,
  table = 11,
  textArea = 12,
  email = 13,
  mobile = 14,
  number = 15,
  address = 16,
  textEditor = 17,
  yesNo = 18,
  countryandcity = 19,
};

// The calendar of a date field.
enum class VorlaDateFieldType : int64_t { Hijri = 1, Gregorian = 2 };

// Text-valued: the kind of identity document a nationality accepts.
enum class NationalityIdTypeName { idCard, passport };

// The cases of each integer-valued enumeration, in declaration order.
template <class E>
struct EnumCases;
template <>
struct EnumCases<DocumentTypeEnum> {
  static constexpr std::array all{DocumentTypeEnum::id, DocumentTypeEnum::passport,
                                  DocumentTypeEnum::drivingLicense};
};
template <>
struct EnumCases<DocumentSideEnum> {
  static constexpr std::array all{DocumentSideEnum::front, DocumentSideEnum::back};
};
template <>
struct EnumCases<VorlaIDType> {
  static constexpr std::array all{VorlaIDType::iqama, VorlaIDType::id};
};
template <>
struct EnumCases<VorlaJourneyType> {
  static constexpr std::array all{VorlaJourneyType::newJourney, VorlaJourneyType::update};
};
template <>
struct EnumCases<VorlaDateFieldType> {
  static constexpr std::array all{VorlaDateFieldType::Hijri, VorlaDateFieldType::Gregorian};
};
template <>
struct EnumCases<VorlaKYCFieldType> {
  static constexpr auto all = [] {
    std::array<VorlaKYCFieldType, 19> cases{};
    for (int64_t raw = 1; raw <= 19; ++raw) cases[raw - 1] = static_cast<VorlaKYCFieldType>(raw);
    return cases;
  }();
};

template <class E>
concept RawValueEnum = requires {
  EnumCases<E>::all;
};

template <RawValueEnum E>
constexpr int64_t rawValue(E value) {
  return static_cast<int64_t>(value);
}

template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(int64_t raw) {
  for (E value : EnumCases<E>::all) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

// The texts of each text-valued enumeration, in declaration order.
template <class E>
struct EnumTexts;
template <>
struct EnumTexts<NationalityIdTypeName> {
  static constexpr std::array<std::pair<NationalityIdTypeName, std::string_view>, 2> all{{
      {NationalityIdTypeName::idCard, "ID Card"},
      {NationalityIdTypeName::passport, "Passport"},
  }};
};

template <class E>
concept TextValueEnum = requires {
  EnumTexts<E>::all;
};

template <TextValueEnum E>
constexpr std::string_view toString(E value) {
  for (const auto& [candidate, text] : EnumTexts<E>::all) {
    if (candidate == value) return text;
  }
  return {};
}

// Exact, case-sensitive match of the text; absent for anything else.
template <TextValueEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
  for (const auto& [candidate, candidateText] : EnumTexts<E>::all) {
    if (candidateText == text) return candidate;
  }
  return std::nullopt;
}

}  // namespace vorla
