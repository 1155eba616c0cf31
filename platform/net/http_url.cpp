/*
 * Checks and splits URL references, and percent-encodes text for queries. parse first rejects any
 * text with an illegal character or a malformed escape. It then peels off the fragment, the query
 * mark, the scheme and the authority in that order, keeping the scheme and host both as written
 * and lower-cased. hasLoadableAuthority later judges the split-out host and port with the
 * host-shape helpers, and percentEncode relies on isAllowed to choose between the two query
 * character sets.
 */
#include "platform/net/http_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vorla::platform {
namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isGenDelimiter(unsigned char c) {
  return std::string_view(":/?#[]@").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isHex(unsigned char c) {
  return std::isxdigit(c) != 0;
}

// Bytes of 0x80 and above are never allowed, so UTF-8 is always escaped. For queryValue the
// sub-delimiters "&", "=" and "+" are escaped as well, e.g. "a=b&c" becomes "a%3Db%26c". "%" is in
// neither set, so it always becomes "%25".
bool isAllowed(unsigned char c, URLCharacterSet set) {
  if (c >= 0x80) return false;
  if (isUnreserved(c)) return true;
  if (c == ':' || c == '@' || c == '/' || c == '?') return true;
  if (!isSubDelimiter(c)) return false;
  return set == URLCharacterSet::query || (c != '&' && c != '=' && c != '+');
}

// Every character legal somewhere in a URL, and every "%" starting an escape.
bool hasOnlyLegalCharacters(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // An escape needs two hex digits after the "%": "a%2F" passes, while "a%2" fails because i + 2
    // reaches the end. Skipping two places keeps the digits from being checked as ordinary
    // characters.
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[i + 1])) ||
          !isHex(static_cast<unsigned char>(text[i + 2]))) {
        return false;
      }
      i += 2;
      continue;
    }
    if (c >= 0x80 || !(isUnreserved(c) || isSubDelimiter(c) || isGenDelimiter(c))) return false;
  }
  return true;
}

bool isScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text, URLCharacterSet allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAllowed(c, allowed)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low one, e.g. a space (0x20) becomes "%20".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

namespace {

bool isDottedDecimalIPv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const size_t dot = std::min(host.find('.'), host.size());
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++parts > 4) return false;
    if (dot == host.size()) return parts == 4;
    host.remove_prefix(dot + 1);
  }
}

bool isHostName(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  std::string_view last = host;
  if (last.ends_with('.')) last.remove_suffix(1);
  last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  // Only a name whose last label starts with a digit must be a dotted-decimal address. "0x7f.1"
  // fails because "0x7f" is not a decimal part, while "example.com" passes on the first check
  // alone.
  if (!last.empty() && std::isdigit(static_cast<unsigned char>(last[0]))) return isDottedDecimalIPv4(host);
  return true;
}

bool isBracketedIPv6(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string literal(host.substr(1, host.size() - 2));
  in6_addr address{};
  // inet_pton needs a NUL-terminated string, hence the copy without the brackets.
  return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
}

}  // namespace

bool URL::hasLoadableAuthority() const {
  if (!isHostName(writtenHost_) && !isBracketedIPv6(writtenHost_)) return false;
  if (port_.empty()) return true;
  // More than five digits is rejected before stoi, so the conversion cannot overflow. The parser
  // has already checked that every character of the port is a digit.
  if (port_.size() > 5) return false;
  const int port = std::stoi(port_);
  return port >= 1 && port <= 65535;
}

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty() || !hasOnlyLegalCharacters(text)) return std::nullopt;
  const size_t fragment = text.find('#');
  // "#" is legal once, as the fragment mark. A second "#" leaves the text with no single reading.
  if (fragment != std::string_view::npos && text.find('#', fragment + 1) != std::string_view::npos) {
    return std::nullopt;
  }

  URL url;
  url.text_ = std::string(text);
  url.hasFragment_ = fragment != std::string_view::npos;
  std::string_view rest = text.substr(0, fragment);
  if (const size_t query = rest.find('?'); query != std::string_view::npos) {
    url.hasQuery_ = true;
  }

  // A scheme ends at the first ":" that comes before any "/", "?" or "#".
  const size_t colon = rest.find(':');
  // The fragment is already cut off, so only "/" and "?" can come first. "a/b:c" has no scheme.
  // "localhost:8080" takes "localhost" as its scheme and is left with no host, so isHTTP() is
  // false for it.
  const size_t firstDelimiter = rest.find_first_of("/?");
  if (colon != std::string_view::npos &&
      (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
    const std::string_view scheme = rest.substr(0, colon);
    if (!isScheme(scheme)) return std::nullopt;
    url.scheme_ = lowered(scheme);
    url.writtenScheme_ = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    // Brackets may appear only around a host literal. Any bracket in the path or query fails the
    // parse.
    if (rest.substr(authorityEnd).find_first_of("[]") != std::string_view::npos) return std::nullopt;
    // The last "@" ends the user info, so an "@" inside the user info cannot move the host. The
    // user info itself is dropped; only the flag keeps it.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.hasUserInfo_ = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else {
      if (authority.find_first_of("[]") != std::string_view::npos) return std::nullopt;
      // The last colon separates the port. "host:" leaves an empty port, which later reads as no
      // port.
      if (const size_t c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
      }
      // Only a bracketed literal may hold a colon; anything else has no one reading.
      if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    url.host_ = lowered(host);
    url.writtenHost_ = std::string(host);
    url.port_ = std::string(port);
    rest.remove_prefix(authorityEnd);
    // The path runs from the end of the authority to the query mark. A reference without "//"
    // keeps an empty path.
    url.path_ = std::string(rest.substr(0, rest.find('?')));
  } else if (rest.find_first_of("[]") != std::string_view::npos) {
    return std::nullopt;
  }
  return url;
}

}  // namespace vorla::platform
