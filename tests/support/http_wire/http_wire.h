#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The HTTP/1.1 wire format as our local servers speak it: the test server and the demo's service
// stand-in read requests and write responses through here, so both read the wire alike. No
// sockets here: callers feed the bytes they receive and send the bytes they are given.
namespace vorla::http_wire {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request off the wire.
struct Request {
  std::string method;
  std::string target;  // path and query, as sent
  Headers headers;     // in wire order, names as sent, values without leading blanks
  std::string body;    // de-chunked when sent in chunks

  // The target before and after "?" (the query is empty when there is none).
  std::string path() const;
  std::string query() const;
  // First header of that name, without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The raw value of a query field ("a" in "a=1&b=2"), if present.
  std::optional<std::string> queryValue(std::string_view name) const;
};

// Reads requests one after the other from the bytes of one connection.
class RequestParser {
 public:
  struct Limits {
    size_t maxHeaderBytes = 1024 * 1024;
    size_t maxBodyBytes = 256 * 1024 * 1024;
  };
  enum class Status {
    needMore,   // feed more bytes, then parse again
    complete,   // take() the request
    malformed,  // not HTTP we understand; close the connection
    headTooLarge,
    bodyTooLarge,
  };

  RequestParser();
  explicit RequestParser(Limits limits);

  void feed(std::string_view bytes);
  Status parse();
  // True once, when the head asked for "100-continue" and the body has not all arrived: the
  // caller then sends continueResponse().
  bool takeContinueRequest();
  // The complete request; bytes after it stay for the next one.
  Request take();

 private:
  enum class Stage { head, body, chunkSize, chunkData, done };
  Status parseHead();
  Status parseBody();
  Status parseChunks();

  Limits limits_;
  std::string buffer_;
  Request request_;
  Stage stage_ = Stage::head;
  size_t bodyLength_ = 0;
  size_t chunkLength_ = 0;
  bool continueWanted_ = false;
};

// "HTTP/1.1 100 Continue" and its blank line.
std::string_view continueResponse();
// The status line and headers of a response, then Content-Length when given, then the blank line.
std::string responseHead(int status, const Headers& headers, std::optional<size_t> contentLength);
std::string_view reasonPhrase(int status);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowered(std::string_view text);

}  // namespace vorla::http_wire
