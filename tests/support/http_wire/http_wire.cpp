/*
 * Parses HTTP/1.1 requests step by step from a connection's bytes and writes response heads.
 * RequestParser keeps one buffer and a stage: parse reads the head up to the blank line, then a
 * Content-Length body or chunks, and reports needMore until enough bytes are fed. take hands over
 * the request and goes back to the head stage, keeping any later bytes. Helpers compare and lower
 * text without regard to case.
 */
#include "tests/support/http_wire/http_wire.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vorla::http_wire {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Trailing spaces and tabs are cut, so "12 \t" gives 12. Everything left must be digits of the
// base, so "12x", "", " 12" or a value too big for size_t give nullopt.
std::optional<size_t> parseNumber(std::string_view text, int base) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // std::equal over both ranges treats texts of different lengths as unequal. The casts to
  // unsigned char keep tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Request::path() const {
  return target.substr(0, target.find('?'));
}

std::string Request::query() const {
  const size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Request::queryValue(std::string_view name) const {
  const std::string all = query();
  size_t start = 0;
  // Walks the "&"-separated fields and matches the name exactly, with case. For query "a=1&ab=2"
  // and name "ab", it skips "a=1" and returns "2". A bare "ab" with no "=" never matches, and
  // "ab=" gives an empty value. <= also examines the empty field after a trailing "&".
  while (start <= all.size()) {
    const size_t end = std::min(all.find('&', start), all.size());
    const std::string_view field(all.data() + start, end - start);
    if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == '=') {
      return std::string(field.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

RequestParser::RequestParser() : RequestParser(Limits{}) {}

RequestParser::RequestParser(Limits limits) : limits_(limits) {}

void RequestParser::feed(std::string_view bytes) {
  buffer_.append(bytes);
}

// A head that completes falls straight through to the body or chunk stage, which uses bytes
// already buffered. Once the stage is done, parse keeps returning complete until take.
RequestParser::Status RequestParser::parse() {
  if (stage_ == Stage::head) {
    if (Status s = parseHead(); s != Status::complete) return s;
  }
  if (stage_ == Stage::body) return parseBody();
  if (stage_ == Stage::chunkSize || stage_ == Stage::chunkData) return parseChunks();
  return Status::complete;
}

RequestParser::Status RequestParser::parseHead() {
  const size_t headEnd = buffer_.find(kHeadEnd);
  if (headEnd == std::string::npos) {
    // With no blank line yet, the head is rejected as soon as the buffer passes maxHeaderBytes,
    // instead of growing without bound.
    return buffer_.size() > limits_.maxHeaderBytes ? Status::headTooLarge : Status::needMore;
  }
  if (headEnd > limits_.maxHeaderBytes) return Status::headTooLarge;
  const std::string_view head(buffer_.data(), headEnd);
  request_ = {};

  size_t lineEnd = head.find(kLineEnd);
  const std::string_view requestLine = head.substr(0, lineEnd);
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = requestLine.rfind(' ');
  // The method ends at the first space and the version starts after the last one. For "GET /
  // HTTP/1.1", sp1 is 3 and sp2 is 5, giving target "/". A single space, or an empty target, fails
  // the sp2 <= sp1 + 1 test.
  if (sp1 == std::string_view::npos || sp2 <= sp1 + 1 || sp1 == 0) return Status::malformed;
  if (requestLine.substr(sp2 + 1).substr(0, 5) != "HTTP/") return Status::malformed;
  request_.method = requestLine.substr(0, sp1);
  request_.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + kLineEnd.size();
    lineEnd = head.find(kLineEnd, start);
    const std::string_view line =
        head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // not a header: skipped
    std::string_view value = line.substr(colon + 1);
    // Leading blanks are dropped and trailing ones kept. min covers an all-blank value, where
    // find_first_not_of returns npos.
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
    request_.headers.emplace_back(line.substr(0, colon), value);
  }
  buffer_.erase(0, headEnd + kHeadEnd.size());

  const auto encoding = request_.header("Transfer-Encoding");
  const bool chunked = encoding && lowered(*encoding) == "chunked";
  bodyLength_ = 0;
  if (!chunked) {
    if (auto length = request_.header("Content-Length")) {
      const auto parsed = parseNumber(*length, 10);
      if (!parsed) return Status::malformed;
      bodyLength_ = *parsed;
    }
    if (bodyLength_ > limits_.maxBodyBytes) return Status::bodyTooLarge;
  }
  const auto expect = request_.header("Expect");
  // The flag is set only when the body has not already arrived. For example, Content-Length 10
  // with 10 bytes buffered sets it false, while a chunked body always sets it.
  continueWanted_ = expect && lowered(*expect) == "100-continue" && (chunked || buffer_.size() < bodyLength_);
  stage_ = chunked ? Stage::chunkSize : Stage::body;
  return Status::complete;
}

RequestParser::Status RequestParser::parseBody() {
  if (buffer_.size() < bodyLength_) return Status::needMore;
  request_.body = buffer_.substr(0, bodyLength_);
  buffer_.erase(0, bodyLength_);
  stage_ = Stage::done;
  return Status::complete;
}

RequestParser::Status RequestParser::parseChunks() {
  for (;;) {
    if (stage_ == Stage::chunkSize) {
      const size_t end = buffer_.find(kLineEnd);
      if (end == std::string::npos) return Status::needMore;
      // Chunk extensions (";name=value") are allowed and ignored.
      const std::string_view line(buffer_.data(), std::min(end, buffer_.find(';')));
      const auto size = parseNumber(line, 16);
      if (!size) return Status::malformed;
      // Checked against the body so far before the chunk's bytes arrive, so an oversized size line
      // fails at once.
      if (request_.body.size() + *size > limits_.maxBodyBytes) return Status::bodyTooLarge;
      chunkLength_ = *size;
      buffer_.erase(0, end + kLineEnd.size());
      stage_ = Stage::chunkData;
    }
    if (buffer_.size() < chunkLength_ + kLineEnd.size()) return Status::needMore;
    // Each chunk's data must end with CRLF, including the zero-size last chunk. A trailer field
    // such as "X: y" there makes the request malformed.
    if (std::string_view(buffer_).substr(chunkLength_, kLineEnd.size()) != kLineEnd) return Status::malformed;
    request_.body.append(buffer_, 0, chunkLength_);
    buffer_.erase(0, chunkLength_ + kLineEnd.size());
    if (chunkLength_ == 0) {
      stage_ = Stage::done;
      return Status::complete;
    }
    stage_ = Stage::chunkSize;
  }
}

// exchange returns the flag and clears it, so each head asks at most once.
bool RequestParser::takeContinueRequest() {
  return std::exchange(continueWanted_, false);
}

Request RequestParser::take() {
  stage_ = Stage::head;
  continueWanted_ = false;
  return std::exchange(request_, {});
}

std::string_view continueResponse() {
  return "HTTP/1.1 100 Continue\r\n\r\n";
}

std::string responseHead(int status, const Headers& headers, std::optional<size_t> contentLength) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (contentLength) out += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
  return out + "\r\n";
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Codes not listed get the phrase "Status": 418 gives "HTTP/1.1 418 Status".
      return "Status";
  }
}

}  // namespace vorla::http_wire
