// The settings operation and journey creation of the entry object.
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

}  // namespace

void Vorla::setSettings(const std::string& serverKey, const std::optional<std::string>& serverURLString,
                        bool needsLogging, VorlaJourneyType journeyType,
                        const std::optional<std::string>& referenceKey,
                        const std::optional<std::string>& /*customerId*/,
                        const std::string& applicationName) {
  if (!serverURLString) throw VorlaError(VorlaErrorEnum::severURLIsNil, kServerURLIsNil);
  if (serverURLString->empty()) throw VorlaError(VorlaErrorEnum::emptyServerURL, kServerURLIsEmpty);
  // Only an absolute http or https address with a host, and nothing that could lead a built
  // address elsewhere, can serve as the base of every request.
  const std::optional<platform::URL> url = platform::URL::parse(*serverURLString);
  if (!url || !VorlaAPI::isUsableBase(*url)) throw VorlaError(VorlaErrorEnum::nonValidServerURL, kServerIsNotValid);

  std::string base = *serverURLString;
  if (base.back() != '/') base += '/';

  // One step, so no request pairs the new address with the old key and no late reply of the old
  // service's journey can put its token back.
  applySettings(std::move(base), serverKey, needsLogging, journeyType);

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

  const uint64_t generation = beginJourney();
  NetworkHelper().request<SubscriptionResponse>(
      std::move(endpoint),
      [this, generation](const std::optional<SubscriptionResponse>& reply, auto&&...) {
        if (!reply) {
          if (!settleJourney(generation, false, std::nullopt, std::nullopt)) return;
          if (auto d = delegate())
            d->didFinishCreatingJourneyWithError({VorlaErrorEnum::createJourneyError, kUnknownJourneyError});
          return;
        }
        if (reply->isSubscriped.value_or(false)) {
          if (!settleJourney(generation, true, reply->token, reply->journeyGuid)) return;
          if (auto d = delegate()) d->didFinishCreatingJourneyWithSuccess(reply->journeyGuid.value_or(""));
          return;
        }
        if (!settleJourney(generation, false, std::nullopt, std::nullopt)) return;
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
