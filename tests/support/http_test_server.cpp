#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace vorla::testing {
namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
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
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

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
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int listenFd = -1;
  bool ipv6 = false;
  uint16_t port = 0;
  bool stopping = false;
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
      if (stopping) {
        ::close(fd);
        return;
      }
      openConnections.insert(fd);
      connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
  }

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

  // Reads until the buffer holds `wanted` bytes; false when the peer closed or failed.
  static bool readMore(int fd, std::string& buffer) {
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Reads one request; false when the connection ended first.
  static bool readRequest(int fd, std::string& buffer, RecordedRequest& request) {
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(fd, buffer)) return false;
    }
    const std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);

    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string::npos) {
      const size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line =
          head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size()
                                                                         : value.find_first_not_of(" \t"));
      request.headers.emplace_back(line.substr(0, colon), std::move(value));
    }

    if (auto expect = request.header("Expect"); expect && lowered(*expect) == "100-continue") {
      if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    if (auto encoding = request.header("Transfer-Encoding"); encoding && lowered(*encoding) == "chunked") {
      for (;;) {
        size_t sizeEnd;
        while ((sizeEnd = buffer.find("\r\n")) == std::string::npos) {
          if (!readMore(fd, buffer)) return false;
        }
        const size_t size = std::stoul(buffer.substr(0, sizeEnd), nullptr, 16);
        buffer.erase(0, sizeEnd + 2);
        while (buffer.size() < size + 2) {
          if (!readMore(fd, buffer)) return false;
        }
        request.body += buffer.substr(0, size);
        buffer.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (auto length = request.header("Content-Length")) {
      const size_t size = std::stoul(*length);
      while (buffer.size() < size) {
        if (!readMore(fd, buffer)) return false;
      }
      request.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }
    return true;
  }

  static std::string head(const ScriptedResponse& r, std::optional<size_t> contentLength) {
    std::string out =
        "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reasonPhrase(r.status)) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (contentLength) out += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    return out + "\r\n";
  }

  void serve(int fd) {
    std::string buffer;
    for (;;) {
      RecordedRequest request;
      if (!readRequest(fd, buffer, request)) break;
      const ScriptedResponse response = nextResponse(request);
      {
        std::lock_guard lock(mutex);
        recorded.push_back(request);
      }
      changed.notify_all();

      bool keepOpen = false;
      switch (response.kind) {
        case ScriptedResponse::Kind::respond: {
          const bool bodiless = response.status == 204 || response.status == 304 || response.status < 200;
          const bool sent = bodiless ? sendAll(fd, head(response, std::nullopt))
                                     : sendAll(fd, head(response, response.body.size()) + response.body);
          auto connection = request.header("Connection");
          keepOpen = sent && !(connection && lowered(*connection) == "close");
          break;
        }
        case ScriptedResponse::Kind::stall: {
          std::unique_lock lock(mutex);
          const uint64_t generation = releaseGeneration;
          changed.wait(lock, [&] { return stopping || releaseGeneration != generation; });
          break;
        }
        case ScriptedResponse::Kind::closeEarly:
          break;
        case ScriptedResponse::Kind::shortBody:
          sendAll(fd, head(response, response.declaredLength) + response.body);
          break;
      }
      if (!keepOpen) break;
    }
    std::lock_guard lock(mutex);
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
  s.acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mutex);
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

size_t HTTPTestServer::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded.size();
}

bool HTTPTestServer::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->recorded.size() >= count; });
}

void HTTPTestServer::releaseStalled() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
  }
  state_->changed.notify_all();
}

}  // namespace vorla::testing
