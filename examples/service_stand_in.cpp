/*
 * Runs a small HTTP service on a kernel-chosen loopback port that answers the verification
 * endpoints with fixed or lightly computed JSON. The constructor binds the listener and starts an
 * accept thread. Each accepted connection gets its own thread, which parses requests with the
 * http_wire parser, hands each to route and writes the reply, keeping the connection open for more
 * requests. Journey creation issues a bearer token into the shared token set, and every endpoint
 * other than journey creation and the subscription check requires one. All threads share the
 * mutex-guarded State, and the destructor sets stopping, then joins the accept thread before the
 * connection threads.
 */
#include "examples/service_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/uuid/uuid.h"
#include "tests/support/http_wire/http_wire.h"

namespace vorla::examples {
namespace {

using nlohmann::json;

// Limits handed to the request parser; a body over kMaxBodyBytes gets a 413 reply and the
// connection closes.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
// How long each poll waits before stopping is checked again, so threads notice shutdown within
// about this long.
constexpr int kPollMilliseconds = 200;

struct Request {
  std::string method;
  std::string path;  // without the query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Case-insensitive lookup that returns the first matching header; an absent header and an empty
  // one both give an empty string.
  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (http_wire::equalsIgnoringCase(key, name)) return value;
    }
    return {};
  }

  // The raw value of one query field (the stand-in needs no decoding of its own).
  std::string queryValue(std::string_view name) const {
    // Fields are split on '&' and compared exactly, so case matters and a field without '=' never
    // matches. For query "a=1&subscriptionKey=k" and name "subscriptionKey", the second field
    // gives "k". The loop runs while start <= size so that the last field, which has no trailing
    // '&', is still checked; an empty query yields one empty field and an empty result.
    size_t start = 0;
    while (start <= query.size()) {
      const size_t end = std::min(query.find('&', start), query.size());
      const std::string_view field(query.data() + start, end - start);
      if (field.substr(0, name.size()) == name && field.size() > name.size() && field[name.size()] == '=') {
        return std::string(field.substr(name.size() + 1));
      }
      start = end + 1;
    }
    return {};
  }
};

struct Response {
  int status = 200;
  std::string body;
};

Response jsonReply(int status, const json& value) {
  return {status, value.dump()};
}

// The wire request's target is split into path and query, and its headers and body are moved over.
Request fromWire(http_wire::Request wire) {
  Request request;
  request.method = std::move(wire.method);
  request.path = wire.path();
  request.query = wire.query();
  request.headers = std::move(wire.headers);
  request.body = std::move(wire.body);
  return request;
}

// Fixed catalogue sent under "result" by GetCountriesWithCities; each city's countryId equals its
// country's id.
json countries() {
  return json::array({
      {{"id", 1},
       {"iso", "SA"},
       {"isO3", "SAU"},
       {"isoNumaric", 682},
       {"name", "Saudi Arabia"},
       {"phoneCode", "+966"},
       {"cities", json::array({{{"id", 11}, {"name", "Riyadh"}, {"countryId", 1}},
                               {{"id", 12}, {"name", "Jeddah"}, {"countryId", 1}}})}},
      {{"id", 2},
       {"iso", "AE"},
       {"isO3", "ARE"},
       {"isoNumaric", 784},
       {"name", "United Arab Emirates"},
       {"phoneCode", "+971"},
       {"cities", json::array({{{"id", 21}, {"name", "Dubai"}, {"countryId", 2}},
                               {{"id", 22}, {"name", "Abu Dhabi"}, {"countryId", 2}}})}},
      {{"id", 3},
       {"iso", "JO"},
       {"isO3", "JOR"},
       {"isoNumaric", 400},
       {"name", "Jordan"},
       {"phoneCode", "+962"},
       {"cities", json::array({{{"id", 31}, {"name", "Amman"}, {"countryId", 3}}})}},
  });
}

json formInfo() {
  return {
      {"integrationInfos",
       json::array({{{"integrationName", "Personal details"},
                     {"integrationType", 1},
                     {"integrationFields",
                      json::array({{{"isRequired", true}, {"fieldTypes", 1}, {"fieldName", "Full name"}},
                                   {{"isRequired", true},
                                    {"fieldTypes", 5},
                                    {"fieldName", "Date of birth"},
                                    {"dateTypeEnum", 2}},
                                   {{"isRequired", false},
                                    {"fieldTypes", 2},
                                    {"fieldName", "Employment"},
                                    {"enumeratedValues",
                                     json::array({{{"key", "employed"}, {"value", "Employed"}},
                                                  {{"key", "self"}, {"value", "Self-employed"}}})}}})}}})}};
}

// The form id passed in is echoed back, so each GetKYC reply shows the id that call was allotted.
json customerForm(int64_t formId, int64_t productId) {
  return {{"formId", formId},
          {"productId", productId},
          {"isSuccess", true},
          {"steps",
           json::array(
               {{{"tag", "personal"},
                 {"fieldLabel", "Personal details"},
                 {"id", 1},
                 {"dynamicFields",
                  json::array(
                      {{{"id", 11}, {"fieldLabel", "Full name"}, {"dataType", 1}, {"isRequired", true}},
                       {{"id", 12},
                        {"fieldLabel", "Employment"},
                        {"dataType", 2},
                        {"enumeratedValues", json::array({{{"key", "employed"}, {"value", "Employed"}},
                                                          {{"key", "self"}, {"value", "Self-employed"}}})}},
                       {{"id", 13}, {"fieldLabel", "Proof of address"}, {"dataType", 7}}})}}})}};
}

}  // namespace

// Holds everything the threads share. Threads use raw pointers into it, so it must outlive them,
// which the destructor's joins ensure.
struct ServiceStandIn::State {
  int listener = -1;
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  // Count of routed requests; requestCount reads it without taking the mutex.
  std::atomic<size_t> answered{0};
  std::thread acceptThread;

  std::mutex mutex;  // guards everything below
  std::vector<std::thread> connections;
  std::set<std::string> tokens;
  // Next id for GetKYC: the first form gets 101, and each later form gets the next integer.
  int64_t nextFormId = 101;

  void acceptLoop();
  void serve(int fd);
  Response route(const Request& request);
  bool authorised(const Request& request);
};

bool ServiceStandIn::State::authorised(const Request& request) {
  const std::string authorization = request.header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // rfind at position 0 is a prefix test: only a header starting with "Bearer " passes, and the
  // rest must exactly equal an issued token.
  if (authorization.rfind(kBearer, 0) != 0) return false;
  // The lock is needed because route runs on every connection's thread while CreateNewJourney
  // inserts into the set.
  std::lock_guard lock(mutex);
  return tokens.count(authorization.substr(kBearer.size())) > 0;
}

Response ServiceStandIn::State::route(const Request& request) {
  const std::string& path = request.path;
  // Parses without exceptions. A malformed or empty body yields a discarded value, whose is_object
  // is false, so each handler falls back to its defaults.
  auto parsedBody = [&]() -> json { return json::parse(request.body, nullptr, false); };

  if (path == "/api/CreateNewJourney") {
    // A missing or empty subscriptionKey still gets status 200, but with isSuccess false and no
    // token.
    if (request.queryValue("subscriptionKey").empty()) {
      return jsonReply(200, {{"isSubscriped", false},
                             {"isSuccess", false},
                             {"errors", json::array({"The subscription key is not valid"})}});
    }
    const std::string token = platform::makeUUID();
    const std::string journeyGuid = platform::makeUUID();
    {
      std::lock_guard lock(mutex);
      tokens.insert(token);
    }
    return jsonReply(200, {{"isSubscriped", true},
                           {"token", token},
                           {"isSuccess", true},
                           {"errors", json::array()},
                           {"journeyGuid", journeyGuid}});
  }
  if (path == "/api/IsSubscribed") {
    // This reads SubscriptionKey with a capital S, while journey creation reads subscriptionKey;
    // queryValue matches case exactly.
    return jsonReply(200, {{"isSubscriped", !request.queryValue("SubscriptionKey").empty()}});
  }

  // Every path below needs a token from CreateNewJourney, so an unknown path without one gets 401
  // rather than 404.
  if (!authorised(request)) return jsonReply(401, {{"error", "Unauthorized"}});

  if (path == "/api/GetCountriesWithCities") {
    return jsonReply(
        200, {{"result", countries()}, {"success", true}, {"unAuthorizedRequest", false}, {"__abp", true}});
  }
  if (path == "/api/GetProducts") {
    return jsonReply(200, json::array({{{"name", "Current account"}, {"id", 1}},
                                       {{"name", "Savings account"}, {"id", 2}},
                                       {{"name", "Personal finance"}, {"id", 3}}}));
  }
  if (path == "/api/GetFormInfoByProductId") {
    // Only the literal "0" gets an empty object; any other value, or none, gets the fixed form.
    if (request.queryValue("productId") == "0") return jsonReply(200, json::object());
    return jsonReply(200, formInfo());
  }
  if (path == "/api/GetKYC") {
    const json body = parsedBody();
    // productId falls back to 0 when the body is not an object or the field is missing or not an
    // integer. Calling value with a json() default avoids an exception on a missing key.
    const int64_t productId = body.is_object() && body.value("productId", json()).is_number_integer()
                                  ? body["productId"].get<int64_t>()
                                  : 0;
    int64_t formId;
    {
      std::lock_guard lock(mutex);
      formId = nextFormId++;
    }
    return jsonReply(200, customerForm(formId, productId));
  }
  if (path == "/api/UpdateKYC") {
    const json body = parsedBody();
    if (!body.is_object() || !body.contains("dynamicFields") || !body["dynamicFields"].is_array()) {
      // Both a malformed body and an empty dynamicFields array get status 200 with a JSON string
      // rather than an object.
      return jsonReply(200, "The update carried no answers");
    }
    if (body["dynamicFields"].empty()) return jsonReply(200, "The update carried no answers");
    // Echoes formId, or -1 when the body has none.
    return jsonReply(200, body.value("formId", json(-1)));
  }
  if (path == "/api/UploadImage") {
    // Only the multipart part header naming Image is looked for; the image bytes themselves are
    // not read.
    if (request.body.find("Content-Disposition: form-data; name=\"Image\"") == std::string::npos) {
      return jsonReply(400, {{"error", "No image part"}});
    }
    return jsonReply(200, {{"imageId", platform::makeUUID()}});
  }
  if (path == "/api/Screening") {
    const json body = parsedBody();
    const std::string lastName = body.is_object() ? body.value("lastName", std::string()) : std::string();
    // Exact, case-sensitive match: lastName "Sanctioned" gives Hit, and anything else, or no
    // usable body, gives Clear.
    const bool hit = lastName == "Sanctioned";
    return jsonReply(
        200, {{"requestId", platform::makeUUID()},
              {"requestStatus", hit ? "Hit" : "Clear"},
              {"requestStatusDescription", hit ? "The name matches a watch list" : "No matches found"}});
  }
  if (path == "/api/CloseJourney") return jsonReply(200, {{"status", "Closed"}});
  if (path == "/api/LivenessCheck") return jsonReply(200, {{"isSuccess", true}});
  if (path == "/api/ImageMatching") return jsonReply(200, {{"isIdentical", true}, {"confidence", 0.97}});
  if (path == "/api/ProcessDocumentVerification") {
    const json body = parsedBody();
    const bool nextStep = body.is_object() && body.value("NextStep", false);
    const int64_t documentType = body.is_object() && body.value("documentType", json()).is_number_integer()
                                     ? body["documentType"].get<int64_t>()
                                     : 1;
    // documentType defaults to 1, and only type 2 counts as one-sided. Type 1 without NextStep
    // gets "Please Send the Second Image", type 1 with NextStep true gets "Finish", and type 2
    // gets "Finish" either way.
    const bool twoSided = documentType != 2;
    return jsonReply(200, {{"message", twoSided && !nextStep ? "Please Send the Second Image" : "Finish"}});
  }
  if (path == "/api/ProcessDocumentVerificationResult") {
    return jsonReply(
        200, {{"isSuccess", true},
              {"response",
               {{"extractedFields", json::array({{{"name", "Full name"}, {"value", "Sample Customer"}},
                                                 {{"name", "Document number"}, {"value", "X1234567"}}})},
                {"validationResult",
                 {{"result", "Passed"},
                  {"validationChecks",
                   json::array({{{"name", "Expiry"}, {"value", "2031-01-01"}, {"result", "Passed"}}})}}}}}});
  }
  if (path == "/api/IdDocumentVerification") return jsonReply(200, {{"isSuccess", true}});
  if (path == "/api/GetCSPDInfo") return jsonReply(200, json::object());
  if (path == "/api/GetKYCFormDetails") return jsonReply(200, json::object());
  return jsonReply(404, {{"error", "No such endpoint"}});
}

void ServiceStandIn::State::serve(int fd) {
  // Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a closed peer return
  // an error instead of raising SIGPIPE.
  auto sendAll = [&](std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  // Waits for bytes while the stand-in runs; false when the peer closed or it stops.
  auto readMore = [&](http_wire::RequestParser& parser) -> bool {
    char chunk[16384];
    // Returns after one successful recv so serve can parse what arrived; a poll timeout only
    // rechecks stopping.
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollMilliseconds);
      if (ready < 0) return false;
      if (ready == 0) continue;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      parser.feed({chunk, static_cast<size_t>(n)});
      return true;
    }
    return false;
  };

  http_wire::RequestParser parser({kMaxHeaderBytes, kMaxBodyBytes});
  while (!stopping) {
    auto status = parser.parse();
    // The interim continue response goes out as soon as the parser flags one, before any more
    // reading, so a client waiting on it before sending its body is not left stalled.
    if (parser.takeContinueRequest() && !sendAll(http_wire::continueResponse())) break;
    // An oversized body is answered with 413 and Connection: close, and the connection is dropped
    // without reading the rest.
    if (status == http_wire::RequestParser::Status::bodyTooLarge) {
      const Response tooLarge = jsonReply(413, {{"error", "Body too large"}});
      sendAll(http_wire::responseHead(413, {{"Content-Type", "application/json"}, {"Connection", "close"}},
                                      tooLarge.body.size()) +
              tooLarge.body);
      break;
    }
    if (status == http_wire::RequestParser::Status::needMore) {
      if (!readMore(parser)) break;
      continue;
    }
    // Any other parser status ends the connection with no reply.
    if (status != http_wire::RequestParser::Status::complete) break;

    // take hands over the parsed request and the loop parses again, so several requests can share
    // one connection.
    const Response response = route(fromWire(parser.take()));
    // Counted before the reply is written, so requestCount includes requests whose reply failed to
    // send.
    ++answered;
    if (!sendAll(http_wire::responseHead(response.status,
                                         {{"Content-Type", "application/json; charset=utf-8"}},
                                         response.body.size()) +
                 response.body)) {
      break;
    }
  }
  ::close(fd);
}

void ServiceStandIn::State::acceptLoop() {
  while (!stopping) {
    pollfd p{listener, POLLIN, 0};
    // A timeout or a poll error only rechecks stopping.
    if (::poll(&p, 1, kPollMilliseconds) <= 0) continue;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    // Each connection gets its own thread, stored under the mutex so the destructor can join it.
    connections.emplace_back([this, fd] { serve(fd); });
  }
}

ServiceStandIn::ServiceStandIn() : state_(std::make_shared<State>()) {
  // SOCK_CLOEXEC keeps the listener out of child processes.
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listener < 0) throw std::runtime_error("service stand-in: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname below reads back.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 16) != 0 ||
      ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(state_->listener);
    throw std::runtime_error("service stand-in: cannot listen on 127.0.0.1");
  }
  state_->port = ntohs(address.sin_port);
  // The thread gets a raw pointer; the destructor joins it before state_ can go away.
  state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

ServiceStandIn::~ServiceStandIn() {
  state_->stopping = true;
  // The accept thread is joined first, so no connection thread can be added after the swap.
  state_->acceptThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(state_->mutex);
    // The threads are joined outside the lock because connection threads take the same mutex in
    // authorised and route, so joining while holding it could deadlock.
    connections.swap(state_->connections);
  }
  for (auto& connection : connections) connection.join();
  ::close(state_->listener);
}

uint16_t ServiceStandIn::port() const {
  return state_->port;
}

std::string ServiceStandIn::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

size_t ServiceStandIn::requestCount() const {
  // Counts every routed request, including 401 and 404 replies, but not 413 replies or requests
  // that fail to parse.
  return state_->answered;
}

}  // namespace vorla::examples
