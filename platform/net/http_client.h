// Internal header: not installed; hosts never include it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/http_request.h"

namespace vorla::platform {

// The URL loader: HTTP/1.1 over libcurl, every transfer of a client on one network thread.
// TLS peer and host verification are always on, with the system's CA store; only http and https
// are spoken; redirects come back as they are (never followed); nothing is cached.
class HTTPClient {
 public:
  // body: present whenever a reply came (empty when it had none); response: the status and headers
  // of the reply, when one came; error: why the transfer failed, when it did. A reply can come with
  // an error (e.g. a body cut short).
  using Completion =
      std::function<void(std::optional<std::vector<uint8_t>> body, std::optional<HTTPResponse> response,
                         std::optional<HTTPError> error)>;

  // The process's shared loader; never destroyed.
  static HTTPClient& shared();

  HTTPClient();
  // Ends the network thread; transfers still running are dropped without their completion.
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Starts the transfer and returns at once; may be called from any thread. The completion runs
  // once, on the network thread, one completion at a time.
  void send(HTTPRequest request, Completion completion);

  // Transfers started whose completion has not yet returned.
  size_t transfersInFlight() const;
  // The thread every completion runs on.
  std::thread::id networkThreadId() const;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace vorla::platform
