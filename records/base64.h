#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

using Bytes = std::vector<uint8_t>;

// Standard alphabet with padding.
std::string base64Encode(std::span<const uint8_t> bytes);

// Strict: standard alphabet only, length a multiple of four, padding only at the end, unused
// bits zero. No whitespace. Absent for anything else; "" gives no bytes.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace vorla
