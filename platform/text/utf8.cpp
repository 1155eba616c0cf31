/*
 * Repairs and checks UTF-8 byte strings. validSequenceLength() decides whether one well-formed
 * sequence starts the text. validUTF8() first scans for the longest valid prefix and returns the
 * input unchanged when that prefix covers it all. Otherwise it copies good sequences and turns
 * each rejected byte into U+FFFD. displayableUTF8() walks that repaired text with firstCodePoint()
 * and swaps noncharacters for U+FFFD too.
 */
#include "platform/text/utf8.h"

#include <cstdint>

namespace vorla::platform {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 if it is not one.
size_t validSequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The lead byte narrows only the second byte's range; for example E0 80 80 fails because 0x80 <
  // 0xA0, which rejects an overlong three-byte form.
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // Keeps the byte() reads below inside a sequence cut off at the end of the text.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string validUTF8(std::string_view text) {
  std::string_view rest = text;
  size_t valid = 0;
  while (valid < rest.size()) {
    const size_t length = validSequenceLength(rest.substr(valid));
    if (length == 0) break;
    valid += length;
  }
  if (valid == rest.size()) return std::string(text);

  std::string repaired(rest.substr(0, valid));
  rest.remove_prefix(valid);
  while (!rest.empty()) {
    const size_t length = validSequenceLength(rest);
    if (length == 0) {
      repaired += kReplacement;
      // Only one byte is skipped per failure, so E2 82 followed by 'A' becomes two U+FFFD and then
      // 'A'.
      rest.remove_prefix(1);
    } else {
      repaired += rest.substr(0, length);
      rest.remove_prefix(length);
    }
  }
  return repaired;
}

char32_t firstCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || length > text.size()) return 0;
  if (length == 1) return lead;
  // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
  return code;
}

std::string displayableUTF8(std::string_view text) {
  std::string valid = validUTF8(text);
  std::string shown;
  size_t copied = 0;
  for (size_t at = 0; at < valid.size();) {
    const std::string_view rest = std::string_view(valid).substr(at);
    const size_t length = validSequenceLength(rest);
    const char32_t code = firstCodePoint(rest);
    // Masking with 0xFFFE matches U+xFFFE and U+xFFFF in every plane, for example U+1FFFF. The
    // text is already valid here, so length is never 0.
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
      shown.append(valid, copied, at - copied).append(kReplacement);
      copied = at + length;
    }
    at += length;
  }
  // copied stays 0 only when nothing was replaced, because any replacement moves it past its
  // sequence.
  if (copied == 0) return valid;
  return shown.append(valid, copied);
}

}  // namespace vorla::platform
