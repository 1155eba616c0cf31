#pragma once

#include <optional>
#include <string>
#include <vector>

// Replies of journey creation, screening, face matching and close journey.

namespace vorla {

// Journey creation. The key really is spelt "isSubscriped".
struct SubscriptionResponse {
  std::optional<bool> isSubscriped;
  std::optional<std::string> token;
  std::optional<bool> isSuccess;
  std::optional<std::vector<std::string>> errors;
  std::optional<std::string> journeyGuid;
};

// Screening; handed to the host unchanged. `requestID` is read from "requestId".
struct VorlaScreeningResponse {
  std::optional<std::string> requestID;
  std::optional<std::string> requestStatus;
  std::optional<std::string> requestStatusDescription;
};

// Face matching of the liveness photo against the document photo; handed to the host unchanged.
struct ImageMatchingResponse {
  std::optional<bool> isIdentical;
  std::optional<float> confidence;
};

// Close journey; only its presence matters.
struct CloseJourneyResponse {
  std::optional<std::string> status;
};

}  // namespace vorla
