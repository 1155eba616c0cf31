// Internal header: not installed; hosts never include it.
#pragma once

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "records/document_records.h"
#include "records/json_codec.h"
#include "service/vorla_api.h"
#include "service/vorla_data_response.h"

namespace vorla::platform {
class HTTPClient;
}

namespace vorla {

// Sends one JSON request of the endpoint catalogue, prints the exchange when the host asked for
// logging (secrets masked, bodies cut at 64 KB), and hands the decoded
// reply (or the failure) to a callback on the main thread. Keeps no state: make one where you
// send, or share one.
//
//   NetworkHelper().request<CloseJourneyResponse>(
//       VorlaAPI::closeJourney{customerId, guid, 0},
//       [](std::optional<CloseJourneyResponse> reply, auto, auto) { ... },   // main thread
//       [](std::optional<VorlaAPIFailed>) { ... });                          // main thread
//
// Exactly one callback runs once, or none: no address could be formed; a 2xx reply came without a
// body; or the host opened another journey before the reply came (it belongs to the journey left).
// A 2xx body that does not decode gives success with an absent reply; any other status, a transport
// failure or a reply body over the size limit gives failure.
class NetworkHelper {
 public:
  using DataResponse = VorlaDataResponse<std::vector<uint8_t>, VorlaAFError>;
  template <class T>
  using Success = std::function<void(std::optional<T> reply, std::optional<DataResponse> response,
                                     VorlaAPIClient::VorlaDataStatus status)>;
  using Failure = std::function<void(std::optional<VorlaAPIFailed> failure)>;

  // Nothing moving for this long ends a request (connecting included).
  static constexpr double kRequestTimeoutSeconds = 60.0;

  // A reply body larger than this fails the exchange as a transport failure.
  static constexpr size_t kMaximumReplyBytes = 32 * 1024 * 1024;

  struct Options {
    // The loader to send on; null for the shared one.
    platform::HTTPClient* client = nullptr;
    double timeoutSeconds = kRequestTimeoutSeconds;
    size_t maximumReplyBytes = kMaximumReplyBytes;
  };

  NetworkHelper() = default;
  explicit NetworkHelper(Options options) : options_(options) {}

  // T is a reply record, a list of records, or std::string (a JSON string value).
  template <class T>
  void request(const VorlaAPI& endpoint, Success<T> success, Failure failure) const;

 private:
  // Runs on the network thread with the reply body; returns the call to make on the main thread.
  using Decode = std::function<std::function<void()>(std::string_view body)>;

  void send(const VorlaAPI& endpoint, Decode decode, std::function<void()> fail) const;

  template <class T>
  static std::optional<T> decodeReply(std::string_view body);

  Options options_;
};

template <class T>
std::optional<T> NetworkHelper::decodeReply(std::string_view body) {
  try {
    if constexpr (std::is_same_v<T, std::string>) {
      JSONDecodeError error;
      const auto value = json_codec::parse(body, error);
      if (!value || !value->is_string()) return std::nullopt;
      return value->template get<std::string>();
    } else {
      return decodeJSON<T>(body);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class T>
void NetworkHelper::request(const VorlaAPI& endpoint, Success<T> success, Failure failure) const {
  Decode decode = [success = std::move(success)](std::string_view body) mutable -> std::function<void()> {
    return [success = std::move(success), reply = decodeReply<T>(body)]() {
      if (success) success(reply, std::nullopt, VorlaAPIClient::VorlaDataStatus::cachedData);
    };
  };
  std::function<void()> fail = [failure = std::move(failure)]() {
    if (failure) failure(std::nullopt);
  };
  send(endpoint, std::move(decode), std::move(fail));
}

}  // namespace vorla
