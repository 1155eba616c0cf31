#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorla::examples {

// A small verification-service stand-in on 127.0.0.1 for the demo host: it opens journeys,
// answers the reference-data, customer-form, screening, upload, document and liveness endpoints
// with plausible bodies, and refuses requests without a journey token it issued (401).
class ServiceStandIn {
 public:
  // Binds an ephemeral port and starts serving at once; throws std::runtime_error when it cannot.
  ServiceStandIn();
  ~ServiceStandIn();
  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>/"
  std::string baseURL() const;
  // Requests answered so far.
  size_t requestCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorla::examples
