#pragma once

#include <string>
#include <string_view>

namespace vorla::platform {

// The text with every byte sequence that is not well-formed UTF-8 (a stray or cut-off byte, an
// overlong form, a surrogate, a code point past U+10FFFF) replaced by U+FFFD, one per bad byte.
// Libraries that take UTF-8 (the JSON writer, the text renderer) refuse such text outright.
std::string validUTF8(std::string_view text);

// The code point of the UTF-8 character at the start of `text`; 0 when it is not well formed.
char32_t firstCodePoint(std::string_view text);

// As validUTF8(), and each noncharacter (U+FDD0 to U+FDEF, and the last two code points of every
// plane) is replaced by U+FFFD too: well-formed, but the text renderer refuses them as it refuses
// malformed text.
std::string displayableUTF8(std::string_view text);

}  // namespace vorla::platform
