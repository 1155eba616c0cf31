#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorla::platform {

using HTTPHeaderList = std::vector<std::pair<std::string, std::string>>;

// One request for HTTPClient. Headers are sent in list order; a name may repeat.
struct HTTPRequest {
  std::string url;
  std::string method = "GET";
  HTTPHeaderList headers;
  // Sent for every method but GET and HEAD when present (an empty body is sent as Content-Length: 0).
  std::optional<std::vector<uint8_t>> body;
  // Idle timeout: the transfer fails when nothing moves for this long, connecting included.
  double timeoutSeconds = 60.0;
  // A reply body that grows past this many bytes ends the transfer with an error; 0 for no limit.
  size_t maximumReplyBytes = 0;
};

// The status and headers of a reply. Names keep the case the server used.
struct HTTPResponse {
  int statusCode = 0;
  HTTPHeaderList headers;
  std::string url;

  // First header of that name, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Timing of one finished transfer.
struct HTTPTaskMetrics {
  double totalSeconds = 0;
};

// Error codes of the URL error domain; the values follow the mobile platform's so logs read alike.
enum class HTTPErrorCode : int {
  unknown = -1,
  cancelled = -999,
  badURL = -1000,
  timedOut = -1001,
  unsupportedURL = -1002,
  cannotFindHost = -1003,
  cannotConnectToHost = -1004,
  networkConnectionLost = -1005,
  badServerResponse = -1011,
  dataLengthExceedsMaximum = -1103,
  secureConnectionFailed = -1200,
  serverCertificateUntrusted = -1202,
  invalidRequestHeader = -1020,
};

// A transport failure: no usable reply came.
struct HTTPError {
  static constexpr std::string_view kDomain = "URLErrorDomain";

  std::string domain = std::string(kDomain);
  int code = static_cast<int>(HTTPErrorCode::unknown);
  std::string description;

  static HTTPError make(HTTPErrorCode code, std::string description);
  // The platform's standard text of an error: Error Domain=<domain> Code=<code> "<description>",
  // with "(null)" in place of an empty description.
  std::string standardDescription() const;
};

// True for a header name made only of token characters and a value without CR, LF or NUL.
bool isValidHeaderName(std::string_view name);
bool isValidHeaderValue(std::string_view value);

}  // namespace vorla::platform
