#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "records/json_codec.h"

namespace vorla::testing {

// Decodes the fixture, re-encodes the record and expects the same JSON value back: every key of
// the fixture must land in a field and be written under the same key.
template <class T>
T expectRoundTrip(std::string_view fixture) {
  JSONDecodeError error;
  std::optional<T> decoded = decodeJSON<T>(fixture, error);
  if (!decoded) {
    ADD_FAILURE() << "fixture did not decode: " << error.path << ": " << error.description;
    return T{};
  }
  EXPECT_EQ(encodeJSON(*decoded), nlohmann::json::parse(fixture));
  return *decoded;
}

// One row of a decode-outcome table: a body and what decoding it as some record must give.
struct DecodeCase {
  std::string name;
  std::string body;
  std::function<void(std::string_view body)> expect;
};

// The body must fail to decode as T.
template <class T>
std::function<void(std::string_view)> fails() {
  return [](std::string_view body) {
    EXPECT_FALSE(decodeJSON<T>(body).has_value()) << "decoded, but should have failed";
  };
}

// The body must decode as T, and the check then runs on the record.
template <class T>
std::function<void(std::string_view)> decodes(std::function<void(const T&)> check = {}) {
  return [check](std::string_view body) {
    JSONDecodeError error;
    std::optional<T> decoded = decodeJSON<T>(body, error);
    ASSERT_TRUE(decoded.has_value()) << error.path << ": " << error.description;
    if (check) check(*decoded);
  };
}

inline void runDecodeCases(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.name + "  " + row.body);
    row.expect(row.body);
  }
}

}  // namespace vorla::testing
