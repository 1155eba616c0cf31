/*
 * Converts bytes to base64 text and back with one alphabet for both ways. Encoding packs each
 * three bytes into a 24-bit number and writes it as four six-bit digits, finishing a last group of
 * one or two bytes with '=' padding; decoding runs the same steps backwards through a table built
 * from that alphabet and gives nothing at all for any malformed text.
 */
#include "records/base64.h"

#include <array>

namespace vorla {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

// Built at compile time; every byte outside the alphabet, '=' included, keeps kInvalid, so one
// lookup both maps a digit and rejects a stranger.
constexpr std::array<int8_t, 256> kDecodeTable = [] {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}();

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  // Exact length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += kAlphabet[(n >> 6) & 63];
    text += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One leftover byte 0x4D gives n = 0x4D0000, digits 19 and 16, so "TQ==".
    const uint32_t n = uint32_t{bytes[i]} << 16;
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += kAlphabet[(n >> 6) & 63];
    text += '=';
  }
  return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // A nonempty size is a multiple of four here, so text[size - 2] exists.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t digits = last ? 4 - padding : 4;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      n <<= 6;
      if (k >= digits) continue;  // padding, checked by the position rule above
      const int8_t v = kDecodeTable[static_cast<uint8_t>(text[i + k])];
      if (v == kInvalid) return std::nullopt;  // also catches '=' before the end
      n |= static_cast<uint32_t>(v);
    }
    bytes.push_back(static_cast<uint8_t>(n >> 16));
    if (digits == 2) {
      if ((n & 0xFFFF) != 0) return std::nullopt;  // non-canonical: unused bits set
      break;
    }
    bytes.push_back(static_cast<uint8_t>(n >> 8));
    if (digits == 3) {
      if ((n & 0xFF) != 0) return std::nullopt;
      break;
    }
    bytes.push_back(static_cast<uint8_t>(n));
  }
  return bytes;
}

}  // namespace vorla
