// Internal header: not installed; hosts never include it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/http_request.h"
#include "platform/net/http_url.h"
#include "records/request_records.h"
#include "service/http_method.h"
#include "service/vorla.h"

namespace vorla {

// The verification service's JSON endpoints: every JSON request the library sends is one of these
// values. From a value follow the address, the method, the JSON body and the headers.
//
//   NetworkHelper().request<std::vector<ProductsResponseElement>>(VorlaAPI::getProducts{}, ...);
class VorlaAPI {
 public:
  struct livenessCheck {
    int64_t status = 0;
    std::vector<std::string> images{};
  };
  struct imageMatching {
    std::string subscriptionKey{};
    std::vector<std::string> imagesId{};
    std::string customerId{};
    std::string referenceKey{};
  };
  struct idDocumentVerification {
    int64_t documentType = 0;
    std::string frontImageId{};
    std::optional<std::string> backImageId{};
    std::string customerId{};
    std::string referenceKey{};
  };
  struct screening {
    std::string firstName{};
    std::string lastName{};
    std::string secondName{};
    std::string thirdName{};
    std::string customerId{};
    std::string referenceKey{};
  };
  struct isSubscribed {
    std::string subscriptionKey{};
    std::string SDKVersion{};
    std::string OS{};
    std::string OSVersion{};
    std::string Application{};
    std::string DeviceType{};
    std::string UDID{};
    std::string Longitude{};
    std::string Latitude{};
    std::string CustomerId{};
  };
  struct createNewJourney {
    std::string subscriptionKey{};
    int64_t journeyType = 1;  // goes to the query only; the body always asks for type 1
    std::string SDKVersion{};
    std::string OS{};
    std::string OSVersion{};
    std::string Application{};
    std::string DeviceType{};
    std::string UDID{};
    std::string Longitude{};
    std::string Latitude{};
    std::optional<std::string> ReferenceKey{};
    std::optional<std::string> CustomerId{};
    std::string applicationName{};
  };
  struct closeJourney {
    std::string customerId{};
    std::string journeyGuid{};
    int64_t featureCount = 0;
  };
  struct GetCSPDInfo {
    std::string nationalNumber{};
  };
  struct ProcessDocumentVerification {
    int64_t documentType = 0;
    std::string imageId{};
    bool NextStep = false;
  };
  struct getKYC {
    std::vector<formDataValueFields> fieldValues{};
    int64_t ProductId = 0;
  };
  struct updateKYC {
    int64_t kycId = 0;
    std::string customerId{};
    std::vector<UpdateKYCRequest> updateKYCRequest{};
  };
  struct getFormInfoByProductId {
    int64_t productId = 0;
    std::optional<bool> isOcrEnabled{};
  };
  struct getNationalities {};
  struct ProcessDocumentVerificationResult {};
  struct getProducts {};
  struct getKYCFormDetails {};

  using Endpoint = std::variant<livenessCheck, imageMatching, idDocumentVerification, screening, isSubscribed,
                                createNewJourney, closeJourney, GetCSPDInfo, ProcessDocumentVerification,
                                getKYC, updateKYC, getFormInfoByProductId, getNationalities,
                                ProcessDocumentVerificationResult, getProducts, getKYCFormDetails>;

  // Everything a request is made of, worked out once from one reading of the journey state.
  struct Snapshot {
    std::optional<std::string> url;
    HTTPMethod method = HTTPMethod::post();
    std::optional<nlohmann::json> parameters;
    platform::HTTPHeaderList headers;
  };

  template <class T>
  requires std::is_constructible_v<Endpoint, T> VorlaAPI(T endpoint) : endpoint_(std::move(endpoint)) {}

  const Endpoint& endpoint() const { return endpoint_; }

  // The four properties, each worked out afresh from the journey state of this moment.
  // url: the base address, "api/", the path and query, percent-encoded; absent when it cannot be
  // formed. parameters: the JSON body, absent for the endpoints without one.
  std::optional<std::string> url() const;
  HTTPMethod method() const;
  std::optional<nlohmann::json> parameters() const;
  platform::HTTPHeaderList headers() const;

  // True for a base address requests can be built on: http or https with a host and port a loader
  // can reach, and no user information, query or fragment that could change where the built
  // addresses lead.
  static bool isUsableBase(const platform::URL& base);
  // The base's scheme, host, port and path, then "api/" and the endpoint's path and query (already
  // encoded); absent when the base is not usable.
  static std::optional<std::string> address(std::string_view base, std::string_view endpointPathAndQuery);

  // All four from one reading of the given state.
  Snapshot snapshot(const VorlaServiceState& state) const;
  Snapshot snapshot() const;

  // The body dictionary as the request log shows it, secrets masked.
  std::string parametersDescription(const std::optional<nlohmann::json>& parameters) const;

 private:
  std::optional<std::string> urlFor(const VorlaServiceState& state) const;
  std::optional<nlohmann::json> parametersFor(const VorlaServiceState& state) const;
  platform::HTTPHeaderList headersFor(const VorlaServiceState& state) const;

  Endpoint endpoint_;
};

}  // namespace vorla
