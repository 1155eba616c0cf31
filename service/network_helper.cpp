#include "service/network_helper.h"

#include <memory>

#include "platform/console/console.h"
#include "platform/net/http_client.h"
#include "service/exchange_log.h"
#include "service/vorla.h"

namespace vorla {
namespace {

using platform::Console;

bool isSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

// What the reply handling needs of one exchange, from the moment it was sent.
struct Exchange {
  VorlaAPI endpoint;
  VorlaAPI::Snapshot snapshot;
  std::function<std::function<void()>(std::string_view)> decode;
  std::function<void()> fail;
  // The journey the request was sent in.
  uint64_t journey = 0;
};

std::string prefixed(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line += text;
  return line;
}

void printCommonLines(const Exchange& exchange, bool withMethod, const std::vector<std::string>& secrets) {
  exchange_log::print(prefixed("URL -----> ", exchange_log::maskedURL(exchange.snapshot.url.value_or(""))),
                      secrets);
  // A request may echo large values (an image identifier the service sent): cut like the body.
  exchange_log::print(
      prefixed("Parameters -----> ", exchange_log::cutForLog(exchange.endpoint.parametersDescription(
                                         exchange.snapshot.parameters))),
      secrets);
  if (withMethod)
    exchange_log::print(prefixed("headerMethod -----> ", exchange.snapshot.method.recordDescription()),
                        secrets);
  exchange_log::print(prefixed("header -----> ", exchange_log::describeHeaders(exchange.snapshot.headers)),
                      secrets);
}

void printFailureLines(const Exchange& exchange, const std::optional<std::vector<uint8_t>>& body,
                       const std::optional<platform::HTTPError>& error, int statusCode,
                       const std::vector<std::string>& secrets) {
  printCommonLines(exchange, true, secrets);
  exchange_log::print(prefixed("Data -----> ", body ? exchange_log::loggedBodyText(*body) : std::string()),
                      secrets);
  // Without a transport error the line describes the status as an error of its own.
  platform::HTTPError statusError;
  statusError.domain.clear();
  statusError.code = statusCode;
  exchange_log::print(prefixed("Error -----> ", (error ? *error : statusError).standardDescription()),
                      secrets);
}

// Posts the call to the main queue; the exchange (and with it both callbacks) goes with it, so
// whatever the callbacks hold is released on the main thread. A reply that comes after the host
// opened another journey answers a journey that was left: nobody hears of it.
void deliver(std::shared_ptr<Exchange> exchange, std::function<void()> call) {
  platform::DispatchQueue::main().async([exchange = std::move(exchange), call = std::move(call)]() mutable {
    if (Vorla::shared().isCurrentJourney(exchange->journey)) call();
    exchange.reset();
  });
}

void handleReply(std::shared_ptr<Exchange> exchange, std::optional<std::vector<uint8_t>> body,
                 std::optional<platform::HTTPResponse> response, std::optional<platform::HTTPError> error) {
  // The exchange holds the customer's answers and names: printed only when the host asked for it.
  const bool logged = Vorla::shared().needsLogging();
  // Secrets of the body are masked wherever they turn up in this exchange's lines.
  const std::vector<std::string> secrets =
      logged && body ? exchange_log::secretValues(*body) : std::vector<std::string>();
  if (response) {
    if (logged) {
      Console::print(exchange_log::kRule);
      Console::print("statusCode -----> " + std::to_string(response->statusCode));
    }
    if (!isSuccessStatus(response->statusCode)) {
      if (logged) printFailureLines(*exchange, body, error, response->statusCode, secrets);
      auto fail = std::move(exchange->fail);
      deliver(std::move(exchange), std::move(fail));
      return;
    }
  }
  if (error) {
    auto fail = std::move(exchange->fail);
    deliver(std::move(exchange), std::move(fail));
    return;
  }
  if (!body) return;

  if (logged) {
    printCommonLines(*exchange, false, secrets);
    exchange_log::print(prefixed("Data -----> ", exchange_log::loggedBodyText(*body)), secrets);
    Console::print(exchange_log::kRule);
  }
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  auto call = exchange->decode(text);
  deliver(std::move(exchange), std::move(call));
}

}  // namespace

void NetworkHelper::send(const VorlaAPI& endpoint, Decode decode, std::function<void()> fail) const {
  auto exchange = std::make_shared<Exchange>(Exchange{endpoint, endpoint.snapshot(), std::move(decode),
                                                      std::move(fail), Vorla::shared().journeyGeneration()});
  if (!exchange->snapshot.url) return;

  platform::HTTPRequest request;
  request.url = *exchange->snapshot.url;
  request.method = exchange->snapshot.method.rawValue();
  request.timeoutSeconds = options_.timeoutSeconds;
  request.maximumReplyBytes = options_.maximumReplyBytes;
  if (exchange->snapshot.method != HTTPMethod::get()) {
    try {
      const std::string json = exchange->snapshot.parameters.value_or(nlohmann::json::object())
                                   .dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
      request.body = std::vector<uint8_t>(json.begin(), json.end());
    } catch (const std::exception& e) {
      Console::print(e.what());
    }
  }
  request.headers = exchange->snapshot.headers;

  platform::HTTPClient& client = options_.client ? *options_.client : platform::HTTPClient::shared();
  client.send(std::move(request),
              [exchange = std::move(exchange)](auto body, auto response, auto error) mutable {
                handleReply(std::move(exchange), std::move(body), std::move(response), std::move(error));
              });
}

}  // namespace vorla
