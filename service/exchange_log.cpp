#include "service/exchange_log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/console/console.h"
#include "records/json_codec.h"

namespace vorla::exchange_log {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are ill-formed.
// `consumed` is set to the length of the maximal ill-formed subpart, so each one becomes one U+FFFD.
size_t sequenceLength(std::string_view s, size_t at, size_t& consumed) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  consumed = 1;
  if (b0 < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[at + i]);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    consumed = i + 1;
  }
  return length;
}

std::string hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

std::string describeImpl(const nlohmann::json& value, std::string_view optionalMembersUnder,
                         bool optionalMembers, bool masked, size_t depth);

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void appendUTF8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The text between a JSON string's quotes with its escapes resolved; a broken escape stays as written.
std::string unescapedJSONText(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        uint32_t code = 0;
        bool ok = i + 4 < raw.size();
        for (size_t k = 1; ok && k <= 4; ++k) {
          const int v = hexValue(raw[i + k]);
          ok = v >= 0;
          code = code << 4 | static_cast<uint32_t>(ok ? v : 0);
        }
        if (!ok) {
          out.append("\\u");
          break;
        }
        i += 4;
        appendUTF8(out, code);
        break;
      }
      default: out.push_back(e);
    }
  }
  return out;
}

std::string describeMember(const nlohmann::json& value, std::string_view optionalMembersUnder,
                           bool asOptional, bool masked, size_t depth) {
  if (asOptional) {
    if (value.is_null()) return "nil";
    return "Optional(" + describeImpl(value, optionalMembersUnder, false, masked, depth) + ")";
  }
  return describeImpl(value, optionalMembersUnder, false, masked, depth);
}

std::string describeImpl(const nlohmann::json& value, std::string_view optionalMembersUnder,
                         bool optionalMembers, bool masked, size_t depth) {
  // No reply gets this deep (they are refused when parsed); a value the host built might.
  if (value.is_structured() && depth >= json_codec::kMaximumNestingDepth) return "[...]";
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "nil";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return value.dump();
    case nlohmann::json::value_t::string: {
      if (masked && !value.get_ref<const std::string&>().empty()) return quotedText(kMask);
      return quotedText(value.get_ref<const std::string&>());
    }
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        out += describeImpl(element, optionalMembersUnder, optionalMembers, masked, depth + 1);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      if (value.empty()) return "[:]";
      std::string out = "[";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        const bool under = !optionalMembersUnder.empty() && key == optionalMembersUnder;
        out += quotedText(key) + ": ";
        if (under) {
          // The objects listed here hold optional values.
          out += describeImpl(member, {}, true, masked || isSecretName(key), depth + 1);
        } else {
          out += describeMember(member, optionalMembersUnder, optionalMembers, masked || isSecretName(key),
                                depth + 1);
        }
      }
      return out + "]";
    }
    default:
      return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    size_t consumed = 0;
    const size_t length = sequenceLength(bytes, at, consumed);
    if (length == 0) {
      out += kReplacement;
      at += consumed;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string utf8Lossy(std::span<const uint8_t> bytes) {
  return utf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string quotedText(std::string_view text) {
  const std::string valid = utf8Lossy(text);
  std::string out = "\"";
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{" + hex(c) + "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

std::string describe(const nlohmann::json& value) {
  return describeImpl(value, {}, false, false, 0);
}

std::string describe(const nlohmann::json& value, std::string_view optionalMembersUnder) {
  return describeImpl(value, optionalMembersUnder, false, false, 0);
}

bool isSecretName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"authorization", "api-key", "subscriptionkey",
                                                             "token", "serverkey"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view n) { return equalsIgnoringCase(n, name); });
}

std::string describeHeaders(const platform::HTTPHeaderList& headers) {
  if (headers.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first) out += ", ";
    first = false;
    std::string shown = value;
    if (isSecretName(name) && !value.empty()) {
      constexpr std::string_view kBearer = "Bearer ";
      if (equalsIgnoringCase(name, "Authorization") && value.starts_with(kBearer)) {
        if (value.size() > kBearer.size()) shown = std::string(kBearer) + std::string(kMask);
      } else {
        shown = kMask;
      }
    }
    out += quotedText(name) + ": " + quotedText(shown);
  }
  return out + "]";
}

std::string maskedURL(std::string_view url) {
  // Every field after a "?" or "&" is looked at, wherever the query seems to start: the address
  // may hold more than one "?".
  std::string out;
  out.reserve(url.size());
  size_t at = 0;
  while (at < url.size()) {
    const char c = url[at++];
    out.push_back(c);
    if (c != '?' && c != '&') continue;
    size_t nameEnd = at;
    while (nameEnd < url.size() && std::string_view("=&#?").find(url[nameEnd]) == std::string_view::npos) ++nameEnd;
    if (nameEnd >= url.size() || url[nameEnd] != '=' || !isSecretName(percentDecoded(url.substr(at, nameEnd - at))))
      continue;
    size_t valueEnd = nameEnd + 1;
    while (valueEnd < url.size() && url[valueEnd] != '&' && url[valueEnd] != '#') ++valueEnd;
    out.append(url.substr(at, nameEnd + 1 - at));
    if (valueEnd > nameEnd + 1) out.append(kMask);
    at = valueEnd;
  }
  return out;
}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One past the closing quote of the JSON string whose opening quote is at `at`; the end of the
// text when it is cut short.
size_t stringEnd(std::string_view text, size_t at) {
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

// One past the end of the JSON value that starts at `at`, read leniently: a string to its closing
// quote, an array or object to its matching bracket (texts inside skipped, depth only counted),
// anything else to the next delimiter; the end of the text when it is cut short.
size_t valueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return stringEnd(text, at);
  if (text[at] != '[' && text[at] != '{') {
    size_t i = at;
    while (i < text.size() && std::string_view(",}] \t\r\n").find(text[i]) == std::string_view::npos) ++i;
    return i;
  }
  size_t depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = stringEnd(text, i) - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// Calls found(begin, end) for the text of every value that follows a key named like a secret, in
// order; keys inside such a value are part of it. Keys are compared as the JSON reader sees them:
// "\u0074oken" is "token". The text need not be valid JSON.
template <class Found>
void forEachSecretValue(std::string_view text, Found found) {
  size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    const size_t keyEnd = stringEnd(text, at);
    if (keyEnd >= text.size()) break;
    size_t next = keyEnd;
    while (next < text.size() && isBlank(text[next])) ++next;
    if (next >= text.size() || text[next] != ':' ||
        !isSecretName(unescapedJSONText(text.substr(at + 1, keyEnd - at - 2)))) {
      at = keyEnd;
      continue;
    }
    ++next;
    while (next < text.size() && isBlank(text[next])) ++next;
    const size_t end = valueEnd(text, next);
    found(next, end);
    at = std::max(end, next + 1);
  }
}

// What a secret value is shown as: a text keeps its quotes, a number or a container becomes the
// mask; empty texts, null and booleans tell nothing and stay.
std::string maskedValue(std::string_view value) {
  if (value.empty() || value == "\"\"" || value == "null" || value == "true" || value == "false")
    return std::string(value);
  if (value.front() == '"')
    return "\"" + std::string(kMask) + (value.size() > 1 && value.back() == '"' ? "\"" : "");
  return std::string(kMask);
}

}  // namespace

std::string maskedBodyText(std::span<const uint8_t> body) {
  const std::string text = utf8Lossy(body);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  forEachSecretValue(text, [&](size_t begin, size_t end) {
    out.append(text, copied, begin - copied);
    out += maskedValue(std::string_view(text).substr(begin, end - begin));
    copied = end;
  });
  out.append(text, copied);
  return out;
}

std::string cutForLog(std::string text) {
  if (text.size() <= kLoggedBodyLimitBytes) return text;
  const size_t fullSize = text.size();
  size_t cut = kLoggedBodyLimitBytes;
  // Never inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + " [... " + std::to_string(fullSize) + " bytes in all, the first " + std::to_string(cut) +
         " shown]";
}

std::string loggedBodyText(std::span<const uint8_t> body) {
  if (body.size() <= kLoggedBodyLimitBytes) return maskedBodyText(body);
  // A cut inside a secret's value still masks it: the unterminated value is masked to the end.
  return maskedBodyText(body.first(kLoggedBodyLimitBytes)) + " [... " + std::to_string(body.size()) +
         " bytes in all, the first " + std::to_string(kLoggedBodyLimitBytes) + " shown]";
}

std::vector<std::string> secretValues(std::span<const uint8_t> body) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // Read as the log prints it: the shown part, ill-formed bytes replaced.
  const std::string shown = utf8Lossy(body.first(std::min(body.size(), kLoggedBodyLimitBytes)));
  const std::string_view text = shown;
  auto add = [&](std::string value) {
    if (!value.empty() && seen.insert(value).second) out.push_back(std::move(value));
  };
  forEachSecretValue(text, [&](size_t begin, size_t end) {
    // Every text inside the value, as the JSON reader sees it and as written; keys inside are not values.
    for (size_t at = begin; (at = text.find('"', at)) < end;) {
      const size_t close = stringEnd(text, at);
      size_t next = close;
      while (next < end && isBlank(text[next])) ++next;
      if (next >= end || text[next] != ':') {
        const bool closed = close > at + 1 && text[close - 1] == '"';
        const std::string_view raw = text.substr(at + 1, close - at - 1 - (closed ? 1 : 0));
        add(unescapedJSONText(raw));
        add(std::string(raw));
      }
      at = close;
    }
  });
  return out;
}

std::string maskedWith(std::string_view line, const std::vector<std::string>& secrets) {
  // Found by their first bytes, so a body with thousands of secrets costs one pass over the line.
  std::unordered_map<std::string_view, std::vector<std::string_view>> byStart;
  for (const std::string& secret : secrets) {
    if (secret.size() >= kMinimumEchoMaskedBytes)
      byStart[std::string_view(secret).substr(0, kMinimumEchoMaskedBytes)].push_back(secret);
  }
  if (byStart.empty()) return std::string(line);
  for (auto& [start, candidates] : byStart) {
    std::sort(candidates.begin(), candidates.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  }
  std::string out;
  out.reserve(line.size());
  size_t at = 0;
  while (at < line.size()) {
    bool masked = false;
    if (line.size() - at >= kMinimumEchoMaskedBytes) {
      if (const auto found = byStart.find(line.substr(at, kMinimumEchoMaskedBytes)); found != byStart.end()) {
        for (const std::string_view secret : found->second) {
          if (line.substr(at).starts_with(secret)) {
            out += kMask;
            at += secret.size();
            masked = true;
            break;
          }
        }
      }
    }
    if (!masked) out.push_back(line[at++]);
  }
  return out;
}

void print(std::string_view line, const std::vector<std::string>& secrets) {
  platform::Console::print(maskedWith(line, secrets));
}

}  // namespace vorla::exchange_log
