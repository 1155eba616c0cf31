#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorla::platform {

// Which characters percentEncode leaves as they are.
enum class URLCharacterSet {
  // The query set of RFC 3986: unreserved marks, sub-delimiters, ":", "@", "/" and "?".
  query,
  // The query set without "&", "=" and "+", so a value cannot end its field or add another.
  queryValue,
};

// Percent-encodes every byte outside the set as "%" and two upper-case hex digits ("%" included).
std::string percentEncode(std::string_view text, URLCharacterSet allowed);

// A URL reference checked against RFC 3986: only legal characters, well-formed escapes, a valid
// scheme and port. Relative references parse too; isHTTP() tells the ones a request can use.
class URL {
 public:
  static std::optional<URL> parse(std::string_view text);

  const std::string& string() const { return text_; }
  // Lower-cased scheme; empty for a relative reference.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // An absolute http or https URL with a host.
  bool isHTTP() const { return (scheme_ == "http" || scheme_ == "https") && !host_.empty(); }

  // The parts as written (host with its brackets for an IPv6 literal, port without its colon).
  const std::string& writtenScheme() const { return writtenScheme_; }
  const std::string& writtenHost() const { return writtenHost_; }
  const std::string& port() const { return port_; }
  const std::string& path() const { return path_; }
  // True when a loader can reach the authority as written: the host a name of letters, digits,
  // "-" and ".", an IPv4 address in dotted decimal or a bracketed IPv6 literal, and the port, when
  // given, 1 to 65535. A name ending in a numeric label must be a dotted-decimal address, since
  // loaders read other numeric forms ("0x7f.1") as addresses of their own.
  bool hasLoadableAuthority() const;
  bool hasUserInfo() const { return hasUserInfo_; }
  bool hasQuery() const { return hasQuery_; }
  bool hasFragment() const { return hasFragment_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string writtenScheme_;
  std::string writtenHost_;
  std::string port_;
  std::string path_;
  bool hasUserInfo_ = false;
  bool hasQuery_ = false;
  bool hasFragment_ = false;
};

}  // namespace vorla::platform
