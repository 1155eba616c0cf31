// The settings operation and journey creation of the entry object.
#include <atomic>

#include "platform/device/device.h"
#include "platform/net/http_url.h"
#include "records/journey_responses.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_api.h"
#include "service/vorla_utilities.h"

namespace vorla {
namespace {

constexpr const char* kServerURLIsNil = "Server URL is nil";
constexpr const char* kServerURLIsEmpty = "Server URL is empty";
constexpr const char* kServerIsNotValid = "Server is not valid";
constexpr const char* kUnknownJourneyError = "Unknown error while fetching journey id and creating session";
constexpr const char* kServerError = "Server error";

constexpr const char* kSDKVersion = "1.0.0";
// The service knows the library by its mobile operating system; it receives that name unchanged.
constexpr const char* kOperatingSystem = "iOS";
constexpr int64_t kRequestedJourneyType = 1;

// Numbers every journey request; a reply is applied only while its request is the newest, so a late
// answer for a superseded journey cannot replace the current journey's token.
std::atomic<uint64_t>& journeyGeneration() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

bool isCurrentJourney(uint64_t generation) {
  return journeyGeneration().load() == generation;
}

}  // namespace

void Vorla::setSettings(const std::string& serverKey, const std::optional<std::string>& serverURLString,
                        bool needsLogging, VorlaJourneyType journeyType,
                        const std::optional<std::string>& referenceKey,
                        const std::optional<std::string>& /*customerId*/,
                        const std::string& applicationName) {
  if (!serverURLString) throw VorlaError(VorlaErrorEnum::severURLIsNil, kServerURLIsNil);
  if (serverURLString->empty()) throw VorlaError(VorlaErrorEnum::emptyServerURL, kServerURLIsEmpty);
  // Only an absolute http or https address with a host can serve as the base of every request.
  const std::optional<platform::URL> url = platform::URL::parse(*serverURLString);
  if (!url || !url->isHTTP()) throw VorlaError(VorlaErrorEnum::nonValidServerURL, kServerIsNotValid);

  std::string base = *serverURLString;
  if (base.back() != '/') base += '/';

  // The old service's token must never travel to another service. Before any service was set there
  // is none to protect: a token the host set itself stays.
  if (const std::string previous = this->serverURLString(); !previous.empty() && base != previous) {
    setJourneySession(std::nullopt);
    setJourneyGuid(std::nullopt);
  }
  setServerURLString(std::move(base));
  setServerKey(serverKey);
  setNeedsLogging(needsLogging);
  setJourneyType(journeyType);

  createJourney(referenceKey.value_or(""), applicationName);
}

void Vorla::createJourney(const std::string& referenceKey, const std::string& applicationName) {
  setScannedDocuments(std::nullopt);
  setLivenessImage(std::nullopt);
  setLivenessImageId(std::nullopt);
  setImagesIds(std::nullopt);

  VorlaAPI::createNewJourney endpoint;
  endpoint.subscriptionKey = serverKey();
  endpoint.journeyType = kRequestedJourneyType;
  endpoint.SDKVersion = kSDKVersion;
  endpoint.OS = kOperatingSystem;
  endpoint.OSVersion = platform::Device::systemVersion();
  endpoint.Application = platform::Device::applicationIdentifier();
  endpoint.DeviceType = deviceModelName();
  endpoint.UDID = vendorIdentifier().value_or("");
  endpoint.Longitude = "";
  endpoint.Latitude = "";
  endpoint.ReferenceKey = referenceKey;
  endpoint.CustomerId = customerId();
  endpoint.applicationName = applicationName;

  const uint64_t generation = ++journeyGeneration();
  NetworkHelper().request<SubscriptionResponse>(
      std::move(endpoint),
      [this, generation](const std::optional<SubscriptionResponse>& reply, auto&&...) {
        if (!isCurrentJourney(generation)) return;
        if (!reply) {
          setKeyIsValid(false);
          if (auto d = delegate())
            d->didFinishCreatingJourneyWithError({VorlaErrorEnum::createJourneyError, kUnknownJourneyError});
          return;
        }
        if (reply->isSubscriped.value_or(false)) {
          setKeyIsValid(true);
          setJourneySession(reply->token);
          setJourneyGuid(reply->journeyGuid);
          if (auto d = delegate()) d->didFinishCreatingJourneyWithSuccess(reply->journeyGuid.value_or(""));
          return;
        }
        setKeyIsValid(false);
        if (auto d = delegate())
          d->didFinishCreatingJourneyWithError({VorlaErrorEnum::serverError, kServerError});
      },
      [this, generation](auto&&...) {
        if (!isCurrentJourney(generation)) return;
        if (auto d = delegate())
          d->didFinishCreatingJourneyWithError({VorlaErrorEnum::createJourneyError, kUnknownJourneyError});
      });
}

}  // namespace vorla
