#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorla::testing {

// One request as the test server read it off the wire.
struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target: path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order, names as sent
  std::string body;

  // The target before and after "?" (the query is empty when there is none).
  std::string path() const;
  std::string query() const;
  // First header of that name, without regard to case; values keep trailing blanks.
  std::optional<std::string> header(std::string_view name) const;
  // Every header name, lower-cased, sorted: for checking the exact header set.
  std::vector<std::string> headerNames() const;
};

// What the server does with one request.
struct ScriptedResponse {
  enum class Kind {
    respond,     // status line, headers, Content-Length and the whole body
    stall,       // reads the request, then says nothing until released or stopped
    closeEarly,  // reads the request, then closes without a byte
    shortBody,   // announces declaredLength bytes of body, sends the body given, then closes
  };

  Kind kind = Kind::respond;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  size_t declaredLength = 0;

  static ScriptedResponse json(int status, std::string body);
  static ScriptedResponse text(int status, std::string body);
  static ScriptedResponse empty(int status);
  static ScriptedResponse stall();
  static ScriptedResponse closeEarly();
  static ScriptedResponse shortBody(int status, std::string body, size_t declaredLength);
};

// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port. Each request takes the next
// queued response, else the handler's answer, else the default response (200, "{}").
// Connections are kept alive; every method is safe from any thread.
class HTTPTestServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  enum class Loopback { ipv4, ipv6 };

  HTTPTestServer();
  // On ::1 for ipv6; baseURL() is then "http://[::1]:<port>/".
  explicit HTTPTestServer(Loopback loopback);
  // Stops accepting, releases stalled exchanges and closes every connection.
  ~HTTPTestServer();
  HTTPTestServer(const HTTPTestServer&) = delete;
  HTTPTestServer& operator=(const HTTPTestServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>/"
  std::string baseURL() const;

  void setDefaultResponse(ScriptedResponse response);
  void setHandler(Handler handler);
  // Answers the next requests in order, before the handler and the default.
  void enqueue(ScriptedResponse response);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // Forgets the requests read so far (counts start again from none): a long test keeps no history.
  void forgetRequests();
  // Waits (real time) until at least count requests have been read; false on timeout.
  bool waitForRequests(size_t count, double timeoutSeconds = 10.0) const;
  // Lets stalled exchanges end: their connections close without a reply.
  void releaseStalled();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorla::testing
