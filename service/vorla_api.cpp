/*
 * Turns a VorlaAPI endpoint, a variant held in endpoint_ with one alternative per request kind,
 * into the parts of an HTTP request: address, method, JSON body and headers. Each builder visits
 * endpoint_ with an Overloaded set of lambdas, and the ones that need journey data read it from a
 * VorlaServiceState passed in. The forms without arguments fetch a fresh serviceState on each
 * call, so only snapshot(state) or snapshot() builds all four parts from one reading. The address
 * is checked against the configured base and rebuilt from its validated parts before use.
 */
#include "service/vorla_api.h"

#include "platform/net/http_url.h"
#include "service/exchange_log.h"

namespace vorla {
namespace {

using nlohmann::json;
using platform::HTTPHeaderList;
using platform::URLCharacterSet;

// The two content types differ only in the charset parameter; headerSetB uses the plain one.
constexpr std::string_view kJSONUTF8 = "application/json; charset=UTF-8";
constexpr std::string_view kJSON = "application/json";

// Combines lambdas into one callable so std::visit picks the lambda whose parameter matches the
// active alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The path and query after "api/": fixed text, with payload values between.
class Address {
 public:
  // Example: Address("ImageMatching").value("customerId", "a&b").value("referenceKey", "r") stores
  // the pieces "ImageMatching?customerId=" (fixed), "a&b" (value), "&referenceKey=" (fixed), "r"
  // (value); encoded() then adds the empty trailing fixed text.
  explicit Address(std::string_view path) : text_(path) {}
  // The first value opens the query with "?", each later one continues it with "&".
  Address& value(std::string_view name, std::string_view value) {
    text_ += std::string(hasQuery_ ? "&" : "?") + std::string(name) + "=";
    hasQuery_ = true;
    pieces_.push_back({text_, false});
    text_.clear();
    pieces_.push_back({std::string(value), true});
    return *this;
  }
  // The path and query: a payload value is encoded as a component, so "&", "=" or "+" in it
  // cannot change the query's structure.
  std::string encoded() && {
    // Flushes the fixed text written after the last value; the rvalue qualifier means an Address
    // is encoded once and then discarded.
    pieces_.push_back({text_, false});
    std::string out;
    for (const auto& [text, isValue] : pieces_) {
      out += platform::percentEncode(text, isValue ? URLCharacterSet::queryValue : URLCharacterSet::query);
    }
    return out;
  }

 private:
  struct Piece {
    std::string text;
    bool isValue;
  };
  std::string text_;
  std::vector<Piece> pieces_;
  bool hasQuery_ = false;
};

// Without a token the header is "Bearer " with nothing after it.
std::string bearer(const VorlaServiceState& state) {
  return "Bearer " + state.journeySession.value_or("");
}

HTTPHeaderList headerSetA(const VorlaServiceState& s) {
  return {{"Content-type", std::string(kJSONUTF8)}, {"Authorization", bearer(s)}};
}
HTTPHeaderList headerSetB(const VorlaServiceState& s) {
  return {{"Content-type", std::string(kJSON)}, {"Authorization", bearer(s)}};
}
// The key goes out under two header names, next to a Transaction label that names the request
// kind.
HTTPHeaderList headerSetC(const VorlaServiceState& s, std::string transaction) {
  return {{"Content-type", std::string(kJSONUTF8)},
          {"SubscriptionKey", s.serverKey},
          {"Transaction", std::move(transaction)},
          {"API-Key", s.serverKey},
          {"Authorization", bearer(s)}};
}
// Carries the key and no Authorization header.
HTTPHeaderList headerSetD(const VorlaServiceState& s) {
  return {
      {"Content-type", std::string(kJSONUTF8)}, {"API-Key", s.serverKey}, {"SubscriptionKey", s.serverKey}};
}

// An absent text becomes JSON null rather than being left out.
json optionalText(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

// value() returns Address&, so the chained lambdas std::move the result into the returned Address
// instead of copying it.
std::optional<std::string> VorlaAPI::urlFor(const VorlaServiceState& state) const {
  Address address = std::visit(
      Overloaded{
          [](const livenessCheck&) { return Address("LivenessCheck"); },
          [](const imageMatching& e) {
            return std::move(Address("ImageMatching")
                                 .value("customerId", e.customerId)
                                 .value("referenceKey", e.referenceKey));
          },
          [](const idDocumentVerification& e) {
            return std::move(Address("IdDocumentVerification")
                                 .value("customerId", e.customerId)
                                 .value("referenceKey", e.referenceKey));
          },
          [](const screening& e) {
            return std::move(
                Address("Screening").value("customerId", e.customerId).value("referenceKey", e.referenceKey));
          },
          [](const isSubscribed& e) {
            return std::move(Address("IsSubscribed").value("SubscriptionKey", e.subscriptionKey));
          },
          [](const createNewJourney& e) {
            return std::move(Address("CreateNewJourney")
                                 .value("subscriptionKey", e.subscriptionKey)
                                 .value("journeyType", std::to_string(e.journeyType)));
          },
          [](const closeJourney&) { return Address("CloseJourney"); },
          [](const GetCSPDInfo&) { return Address("GetCSPDInfo"); },
          [](const ProcessDocumentVerification&) { return Address("ProcessDocumentVerification"); },
          [](const getKYC&) { return Address("GetKYC"); },
          [](const updateKYC&) { return Address("UpdateKYC"); },
          [](const getFormInfoByProductId& e) {
            // An absent isOcrEnabled is sent as false. Example: productId 7 gives
            // "GetFormInfoByProductId?productId=7&isOcrEnabled=false".
            return std::move(Address("GetFormInfoByProductId")
                                 .value("productId", std::to_string(e.productId))
                                 .value("isOcrEnabled", e.isOcrEnabled.value_or(false) ? "true" : "false"));
          },
          [](const getNationalities&) { return Address("GetCountriesWithCities"); },
          [](const ProcessDocumentVerificationResult&) {
            return Address("ProcessDocumentVerificationResult");
          },
          [](const getProducts&) { return Address("GetProducts"); },
          [](const getKYCFormDetails&) { return Address("GetKYCFormDetails"); },
      },
      endpoint_);
  // Gives nullopt when the stored base fails the checks in address().
  return VorlaAPI::address(state.serverURLString, std::move(address).encoded());
}

bool VorlaAPI::isUsableBase(const platform::URL& base) {
  // A "%" in the host could be read as an escape by the loader and name another host than the one checked.
  return base.isHTTP() && base.hasLoadableAuthority() && !base.hasUserInfo() && !base.hasQuery() &&
         !base.hasFragment() && base.writtenHost().find('%') == std::string::npos;
}

std::optional<std::string> VorlaAPI::address(std::string_view base, std::string_view endpointPathAndQuery) {
  // Rebuilt from the parts that were checked, so the request goes to the host the settings validated.
  const std::optional<platform::URL> url = platform::URL::parse(base);
  if (!url || !isUsableBase(*url)) return std::nullopt;
  std::string text = url->writtenScheme() + "://" + url->writtenHost();
  if (!url->port().empty()) text += ":" + url->port();
  text += url->path();
  if (!text.ends_with('/')) text += '/';
  text += "api/";
  text += endpointPathAndQuery;
  // The joined address must parse again, otherwise no address is returned.
  if (!platform::URL::parse(text)) return std::nullopt;
  return text;
}

// Only these two alternatives use GET; every other endpoint is posted.
HTTPMethod VorlaAPI::method() const {
  const bool isGet = std::holds_alternative<getNationalities>(endpoint_) ||
                     std::holds_alternative<ProcessDocumentVerificationResult>(endpoint_);
  return isGet ? HTTPMethod::get() : HTTPMethod::post();
}

// The catch-all lambda gives no body to the alternatives without their own lambda, among them the
// two GET endpoints, getProducts, getKYCFormDetails and getFormInfoByProductId.
std::optional<json> VorlaAPI::parametersFor(const VorlaServiceState& state) const {
  return std::visit(
      Overloaded{
          [](const livenessCheck& e) -> std::optional<json> {
            return json{{"status", e.status}, {"images", e.images}};
          },
          [](const imageMatching& e) -> std::optional<json> {
            return json{{"SubscriptionKey", e.subscriptionKey}, {"ImagesId", e.imagesId}};
          },
          [](const idDocumentVerification& e) -> std::optional<json> {
            json body{{"DocumentType", e.documentType}, {"FrontImageId", e.frontImageId}};
            // An absent back image leaves the key out of the body instead of sending null.
            if (e.backImageId) body["BackImageId"] = *e.backImageId;
            return body;
          },
          [](const screening& e) -> std::optional<json> {
            return json{{"firstName", e.firstName},
                        {"lastName", e.lastName},
                        {"secondName", e.secondName},
                        {"thirdName", e.thirdName}};
          },
          [](const isSubscribed& e) -> std::optional<json> {
            return json{{"SDKVersion", e.SDKVersion}, {"OS", e.OS},
                        {"OSVersion", e.OSVersion},   {"Application", e.Application},
                        {"DeviceType", e.DeviceType}, {"UDID", e.UDID},
                        {"Longitude", e.Longitude},   {"Latitude", e.Latitude},
                        {"CustomerId", e.CustomerId}};
          },
          [](const createNewJourney& e) -> std::optional<json> {
            json body{{"Device",
                       {{"sdkVersion", e.SDKVersion},
                        {"os", e.OS},
                        {"osVersion", e.OSVersion},
                        {"application", e.Application},
                        {"deviceType", e.DeviceType},
                        {"udid", e.UDID},
                        {"longitude", e.Longitude},
                        {"latitude", e.Latitude}}},
                      // The service is always asked for a new journey; the payload's type is for the query.
                      {"JourneyType", 1}};
            // CustomerId is sent only together with a non-empty reference key, and as an empty
            // string when the payload has none.
            if (e.ReferenceKey && !e.ReferenceKey->empty()) {
              body["ReferenceKey"] = *e.ReferenceKey;
              body["CustomerId"] = e.CustomerId.value_or("");
            }
            if (!e.applicationName.empty()) body["ApplicationId"] = e.applicationName;
            return body;
          },
          [](const closeJourney& e) -> std::optional<json> {
            return json{{"customerId", e.customerId},
                        {"journeyGuid", e.journeyGuid},
                        {"featureCount", e.featureCount}};
          },
          [](const GetCSPDInfo& e) -> std::optional<json> {
            return json{{"nationalNumber", e.nationalNumber}};
          },
          [](const ProcessDocumentVerification& e) -> std::optional<json> {
            return json{{"documentType", e.documentType}, {"imageId", e.imageId}, {"NextStep", e.NextStep}};
          },
          [&state](const getKYC& e) -> std::optional<json> {
            json fields = json::array();
            for (const auto& f : e.fieldValues)
              fields.push_back({{"key", optionalText(f.key)}, {"value", optionalText(f.value)}});
            json body{{"fieldValues", std::move(fields)}, {"productId", e.ProductId}, {"isUser", true}};
            if (state.livenessImageId && !state.livenessImageId->empty())
              body["selfiImage"] = *state.livenessImageId;
            return body;
          },
          [](const updateKYC& e) -> std::optional<json> {
            json fields = json::array();
            for (const auto& r : e.updateKYCRequest)
              fields.push_back({{"fieldId", r.tag}, {"value", r.value}});
            return json{
                {"formId", e.kycId}, {"CustomerId", e.customerId}, {"dynamicFields", std::move(fields)}};
          },
          [](const auto&) -> std::optional<json> { return std::nullopt; },
      },
      endpoint_);
}

// The catch-all gives header set A, bearer token and JSON with charset, to the endpoints not
// listed, such as closeJourney, getKYC and updateKYC.
HTTPHeaderList VorlaAPI::headersFor(const VorlaServiceState& state) const {
  return std::visit(
      Overloaded{
          [&](const livenessCheck&) { return headerSetB(state); },
          [&](const imageMatching&) { return headerSetC(state, "Image Matching"); },
          [&](const idDocumentVerification&) { return headerSetC(state, "ID Verification"); },
          [&](const screening&) { return headerSetC(state, "Screening"); },
          [&](const isSubscribed&) { return headerSetD(state); },
          [&](const createNewJourney&) { return headerSetD(state); },
          [&](const ProcessDocumentVerification&) { return headerSetC(state, "ID Verification"); },
          [&](const ProcessDocumentVerificationResult&) { return headerSetC(state, "ID Verification"); },
          [&](const auto&) { return headerSetA(state); },
      },
      endpoint_);
}

// url(), parameters() and headers() each read the shared state anew, so calling them one after
// another can mix two moments; snapshot() reads it once.
std::optional<std::string> VorlaAPI::url() const {
  return urlFor(Vorla::shared().serviceState());
}

std::optional<json> VorlaAPI::parameters() const {
  return parametersFor(Vorla::shared().serviceState());
}

HTTPHeaderList VorlaAPI::headers() const {
  return headersFor(Vorla::shared().serviceState());
}

// Builds all four parts from the same state, for callers that send the request later.
VorlaAPI::Snapshot VorlaAPI::snapshot(const VorlaServiceState& state) const {
  return {urlFor(state), method(), parametersFor(state), headersFor(state)};
}

VorlaAPI::Snapshot VorlaAPI::snapshot() const {
  return snapshot(Vorla::shared().serviceState());
}

// Absent parameters are described as an empty object; for the customer-form request "fieldValues"
// is named to exchange_log::describe, because its values are optional texts that may be null.
std::string VorlaAPI::parametersDescription(const std::optional<json>& parameters) const {
  const json& dictionary = parameters ? *parameters : json::object();
  // The customer-form request's field values are optional texts.
  if (std::holds_alternative<getKYC>(endpoint_)) return exchange_log::describe(dictionary, "fieldValues");
  return exchange_log::describe(dictionary);
}

}  // namespace vorla
