#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Values the library puts into customer-form request bodies. They have no JSON form of their
// own: the endpoint catalogue writes their fields under its keys.

namespace vorla {

// A value the host already knows, sent with the customer-form request. The type name begins
// with a lower-case letter, as hosts know it. Built with both texts; the host may clear either
// later, and a cleared field is sent as null.
struct formDataValueFields {
  formDataValueFields(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}

  std::optional<std::string> key;
  std::optional<std::string> value;
};

// One answer of the customer-form update: the answered field's id (0 when it has none) and the value.
struct UpdateKYCRequest {
  int64_t tag = 0;
  std::string value;

  friend bool operator==(const UpdateKYCRequest&, const UpdateKYCRequest&) = default;
};

}  // namespace vorla
