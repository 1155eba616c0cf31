/*
 * Runs a loopback HTTP server for tests. The constructor binds a kernel-chosen port and starts an
 * acceptor thread, which starts one thread per connection. Each connection thread reads requests
 * with http_wire's RequestParser and picks a reply: the queue first, then the handler, then the
 * default. It records the request, wakes waiters and then acts on the reply's kind. The shared
 * state sits in one State behind one mutex, and one condition variable serves both waitForRequests
 * and stalled exchanges.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/http_wire/http_wire.h"

namespace vorla::testing {
namespace {

using http_wire::lowered;

// Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a peer that has closed
// into an error return instead of SIGPIPE. A zero or negative return ends the loop with false.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string RecordedRequest::path() const {
  return target.substr(0, target.find('?'));
}

std::string RecordedRequest::query() const {
  const size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Both sides are lowered, so "content-type" matches "Content-Type". The first match in wire order
// wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lowered(name);
  for (const auto& [key, value] : headers) {
    if (lowered(key) == wanted) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& [key, value] : headers) names.push_back(lowered(key));
  std::sort(names.begin(), names.end());
  return names;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

ScriptedResponse ScriptedResponse::empty(int status) {
  ScriptedResponse r;
  r.status = status;
  return r;
}

ScriptedResponse ScriptedResponse::stall() {
  ScriptedResponse r;
  r.kind = Kind::stall;
  return r;
}

ScriptedResponse ScriptedResponse::closeEarly() {
  ScriptedResponse r;
  r.kind = Kind::closeEarly;
  return r;
}

ScriptedResponse ScriptedResponse::shortBody(int status, std::string body, size_t declaredLength) {
  ScriptedResponse r = json(status, std::move(body));
  r.kind = Kind::shortBody;
  r.declaredLength = declaredLength;
  return r;
}

// ---------------------------------------------------------------------------------------------

struct HTTPTestServer::State {
  // Guards stopping, the connection set and threads, the recorded requests, the queue, the handler
  // and the default. It is mutable so the const accessors can lock it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int listenFd = -1;
  bool ipv6 = false;
  uint16_t port = 0;
  bool stopping = false;
  // Each releaseStalled call bumps this counter. A stalled connection waits for a change from the
  // value it read, so one release frees the stalls already waiting but not ones that start later.
  uint64_t releaseGeneration = 0;
  std::set<int> openConnections;
  std::vector<std::thread> connectionThreads;
  std::thread acceptor;

  std::vector<RecordedRequest> recorded;
  std::deque<ScriptedResponse> queued;
  Handler handler;
  ScriptedResponse defaultResponse = ScriptedResponse::json(200, "{}");

  void acceptLoop() {
    for (;;) {
      pollfd p{listenFd, POLLIN, 0};
      // Polls with a 50 ms timeout rather than blocking in accept, so the loop notices stopping
      // within about 50 ms even when no client connects.
      const int ready = ::poll(&p, 1, 50);
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      if (ready <= 0) continue;
      const int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex);
      // Checked again under the lock. If stopping is set, the destructor has already shut down the
      // open sockets, so a connection added now would never be woken from recv; the socket is
      // closed here instead.
      if (stopping) {
        ::close(fd);
        return;
      }
      openConnections.insert(fd);
      connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
  }

  // The handler is copied under the lock but called after the lock is released. A handler can
  // therefore call the server's locking methods, and a slow handler does not hold up other
  // connections.
  ScriptedResponse nextResponse(const RecordedRequest& request) {
    Handler h;
    {
      std::lock_guard lock(mutex);
      if (!queued.empty()) {
        ScriptedResponse r = std::move(queued.front());
        queued.pop_front();
        return r;
      }
      h = handler;
      if (!h) return defaultResponse;
    }
    return h(request);
  }

  // Reads one request; false when the connection ended first or sent what is not HTTP.
  static bool readRequest(int fd, http_wire::RequestParser& parser, RecordedRequest& request) {
    for (;;) {
      const auto status = parser.parse();
      // Checked after every parse, so a client that sent "Expect: 100-continue" gets its go-ahead
      // before this loop blocks in recv waiting for the body.
      if (parser.takeContinueRequest() && !sendAll(fd, http_wire::continueResponse())) return false;
      if (status == http_wire::RequestParser::Status::complete) break;
      if (status != http_wire::RequestParser::Status::needMore) return false;
      char chunk[16384];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      parser.feed({chunk, static_cast<size_t>(n)});
    }
    // take sends the parser back to reading a head and keeps any bytes already received past this
    // request, so a pipelined request is read on the next call.
    http_wire::Request wire = parser.take();
    request.method = std::move(wire.method);
    request.target = std::move(wire.target);
    request.headers = std::move(wire.headers);
    request.body = std::move(wire.body);
    return true;
  }

  static std::string head(const ScriptedResponse& r, std::optional<size_t> contentLength) {
    return http_wire::responseHead(r.status, r.headers, contentLength);
  }

  void serve(int fd) {
    // One parser serves the whole connection, so bytes of a next request that arrived with this
    // one are kept.
    http_wire::RequestParser parser;
    for (;;) {
      RecordedRequest request;
      if (!readRequest(fd, parser, request)) break;
      // The response is taken before the request is recorded. Once waitForRequests sees this
      // request, its queued response has already left the queue.
      const ScriptedResponse response = nextResponse(request);
      {
        std::lock_guard lock(mutex);
        recorded.push_back(request);
      }
      changed.notify_all();

      bool keepOpen = false;
      switch (response.kind) {
        case ScriptedResponse::Kind::respond: {
          // A 1xx, 204 or 304 response carries no body, so its head goes out without
          // Content-Length.
          const bool bodiless = response.status == 204 || response.status == 304 || response.status < 200;
          const bool sent = bodiless ? sendAll(fd, head(response, std::nullopt))
                                     : sendAll(fd, head(response, response.body.size()) + response.body);
          auto connection = request.header("Connection");
          // The connection stays open unless the send failed or the client asked to close.
          // "Connection: Close" also closes, since the value is lowered.
          keepOpen = sent && !(connection && lowered(*connection) == "close");
          break;
        }
        case ScriptedResponse::Kind::stall: {
          // Waits for releaseStalled or the destructor. keepOpen stays false, so the connection
          // then closes with no reply.
          std::unique_lock lock(mutex);
          const uint64_t generation = releaseGeneration;
          changed.wait(lock, [&] { return stopping || releaseGeneration != generation; });
          break;
        }
        case ScriptedResponse::Kind::closeEarly:
          break;
        case ScriptedResponse::Kind::shortBody:
          // When declaredLength exceeds the body's size, the client sees the connection close
          // before the announced body ends.
          sendAll(fd, head(response, response.declaredLength) + response.body);
          break;
      }
      if (!keepOpen) break;
    }
    std::lock_guard lock(mutex);
    // The fd is removed and closed under the same lock the destructor holds while shutting sockets
    // down. The destructor therefore never shuts down an fd number that has already been closed
    // and possibly reused.
    if (openConnections.erase(fd)) ::close(fd);
  }
};

HTTPTestServer::HTTPTestServer() : HTTPTestServer(Loopback::ipv4) {}

HTTPTestServer::HTTPTestServer(Loopback loopback) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.ipv6 = loopback == Loopback::ipv6;
  s.listenFd = ::socket(s.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listenFd < 0) throw std::runtime_error("test server: no socket");
  const int one = 1;
  ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (s.ipv6) {
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address6;
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 ||
        ::listen(s.listenFd, 256) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address6), &length) != 0) {
      ::close(s.listenFd);
      throw std::runtime_error("test server: cannot listen on ::1");
    }
    s.port = ntohs(address6.sin6_port);
    // The lambda holds a reference into the heap-held State. The destructor joins this thread
    // before State can go away.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listenFd, 256) != 0) {
    ::close(s.listenFd);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

HTTPTestServer::~HTTPTestServer() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    // Wakes readers blocked in recv; each connection thread closes its own socket.
    for (int fd : s.openConnections) ::shutdown(fd, SHUT_RDWR);
  }
  s.changed.notify_all();
  // The acceptor is joined before the thread list is taken, so no connection thread can be added
  // after the swap.
  s.acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mutex);
    // The threads are swapped out under the lock and joined without it, because each exiting
    // thread takes the mutex to erase its fd.
    threads.swap(s.connectionThreads);
  }
  for (auto& t : threads) t.join();
  ::close(s.listenFd);
}

uint16_t HTTPTestServer::port() const {
  return state_->port;
}

std::string HTTPTestServer::baseURL() const {
  return (state_->ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port()) + "/";
}

void HTTPTestServer::setDefaultResponse(ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->defaultResponse = std::move(response);
}

void HTTPTestServer::setHandler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void HTTPTestServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->queued.push_back(std::move(response));
}

std::vector<RecordedRequest> HTTPTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

void HTTPTestServer::forgetRequests() {
  std::lock_guard lock(state_->mutex);
  state_->recorded.clear();
  // shrink_to_fit also gives back the vector's capacity, so a long test's heap does not keep
  // growing with request history.
  state_->recorded.shrink_to_fit();
}

size_t HTTPTestServer::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded.size();
}

bool HTTPTestServer::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(state_->mutex);
  // Returns the predicate's final value, so it returns true at once when count is already reached.
  // Each recorded request wakes it to check again.
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->recorded.size() >= count; });
}

void HTTPTestServer::releaseStalled() {
  {
    std::lock_guard lock(state_->mutex);
    // Only stalls already waiting see the change. A stall that starts later reads the new value
    // and waits for the next release.
    ++state_->releaseGeneration;
  }
  state_->changed.notify_all();
}

}  // namespace vorla::testing
