// Internal header: not installed; hosts never include it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/net/http_request.h"

namespace vorla {

// An error kind with no cases: no value of it can be made, so a response whose failure type it is
// can only hold a success.
class VorlaAFError final {
 private:
  VorlaAFError() = default;
};

// Everything one finished request could yield. The request executor declares it in its success
// callback and always passes it absent.
template <class Success, class Failure>
class VorlaDataResponse {
 public:
  // Alternative 0 is the success, alternative 1 the failure (they may be the same type).
  using Result = std::variant<Success, Failure>;

  VorlaDataResponse(std::optional<platform::HTTPRequest> request,
                    std::shared_ptr<const platform::HTTPResponse> response,
                    std::optional<std::vector<uint8_t>> data,
                    std::shared_ptr<const platform::HTTPTaskMetrics> metrics, double serializationDuration,
                    Result result)
      : request_(std::move(request)),
        response_(std::move(response)),
        data_(std::move(data)),
        metrics_(std::move(metrics)),
        serializationDuration_(serializationDuration),
        result_(std::move(result)) {}

  const std::optional<platform::HTTPRequest>& request() const { return request_; }
  const std::shared_ptr<const platform::HTTPResponse>& response() const { return response_; }
  const std::optional<std::vector<uint8_t>>& data() const { return data_; }
  const std::shared_ptr<const platform::HTTPTaskMetrics>& metrics() const { return metrics_; }
  double serializationDuration() const { return serializationDuration_; }
  const Result& result() const { return result_; }

  std::optional<Success> value() const {
    if (result_.index() != 0) return std::nullopt;
    return std::get<0>(result_);
  }
  std::optional<Failure> error() const {
    if (result_.index() != 1) return std::nullopt;
    return std::get<1>(result_);
  }

 private:
  std::optional<platform::HTTPRequest> request_;
  std::shared_ptr<const platform::HTTPResponse> response_;
  std::optional<std::vector<uint8_t>> data_;
  std::shared_ptr<const platform::HTTPTaskMetrics> metrics_;
  double serializationDuration_;
  Result result_;
};

// Scopes the data status that the request executor hands to its success callbacks.
struct VorlaAPIClient {
  enum class VorlaDataStatus { unknown, newData, cachedData, duplicateData, dataNotMatched };
};

}  // namespace vorla
