// Internal header: not installed; hosts never include it.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace vorla {

// An HTTP request method by its text, as it goes on the wire. Any text is a valid value; two
// values are equal when their texts are, case included.
class HTTPMethod {
 public:
  explicit HTTPMethod(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  static HTTPMethod connect() { return HTTPMethod("CONNECT"); }
  // "delete" is a C++ keyword.
  static HTTPMethod delete_() { return HTTPMethod("DELETE"); }
  static HTTPMethod get() { return HTTPMethod("GET"); }
  static HTTPMethod head() { return HTTPMethod("HEAD"); }
  static HTTPMethod options() { return HTTPMethod("OPTIONS"); }
  static HTTPMethod patch() { return HTTPMethod("PATCH"); }
  static HTTPMethod post() { return HTTPMethod("POST"); }
  static HTTPMethod put() { return HTTPMethod("PUT"); }
  static HTTPMethod trace() { return HTTPMethod("TRACE"); }

  // The value in record form, as the request log prints it: HTTPMethod(rawValue: "POST").
  std::string recordDescription() const { return "HTTPMethod(rawValue: \"" + rawValue_ + "\")"; }

  const std::string& rawValue() const { return rawValue_; }

  friend bool operator==(const HTTPMethod&, const HTTPMethod&) = default;

 private:
  std::string rawValue_;
};

}  // namespace vorla

template <>
struct std::hash<vorla::HTTPMethod> {
  size_t operator()(const vorla::HTTPMethod& method) const noexcept {
    return std::hash<std::string>()(method.rawValue());
  }
};
