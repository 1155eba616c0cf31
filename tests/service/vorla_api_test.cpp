#include "service/vorla_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/net/http_url.h"
#include "records/journey_responses.h"
#include "service/network_helper.h"
#include "tests/support/service_fixture.h"

namespace vorla {
namespace {

using nlohmann::json;
using testing::RecordedRequest;

using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kKey = "test-subscription-key-5F2C";
const std::string kBearer = "Bearer test-journey-token-91AE";

Headers setA(const std::string& bearer = kBearer) {
  return {{"Content-type", "application/json; charset=UTF-8"}, {"Authorization", bearer}};
}
Headers setB(const std::string& bearer = kBearer) {
  return {{"Content-type", "application/json"}, {"Authorization", bearer}};
}
Headers setC(const std::string& transaction, const std::string& bearer = kBearer) {
  return {{"Content-type", "application/json; charset=UTF-8"},
          {"SubscriptionKey", kKey},
          {"Transaction", transaction},
          {"API-Key", kKey},
          {"Authorization", bearer}};
}
Headers setD() {
  return {{"Content-type", "application/json; charset=UTF-8"}, {"API-Key", kKey}, {"SubscriptionKey", kKey}};
}

VorlaAPI::createNewJourney journey(std::optional<std::string> referenceKey, std::string applicationName,
                                   int64_t journeyType = 1) {
  return {.subscriptionKey = "payload-key",
          .journeyType = journeyType,
          .SDKVersion = "1.0.0",
          .OS = "iOS",
          .OSVersion = "17.2",
          .Application = "com.host.app",
          .DeviceType = "iPhone 13 Pro",
          .UDID = "UDID-1",
          .Longitude = "",
          .Latitude = "",
          .ReferenceKey = std::move(referenceKey),
          .CustomerId = "CUST-1",
          .applicationName = std::move(applicationName)};
}

const json kDevice = {{"sdkVersion", "1.0.0"},
                      {"os", "iOS"},
                      {"osVersion", "17.2"},
                      {"application", "com.host.app"},
                      {"deviceType", "iPhone 13 Pro"},
                      {"udid", "UDID-1"},
                      {"longitude", ""},
                      {"latitude", ""}};

struct EndpointCase {
  const char* name;
  VorlaAPI endpoint;
  const char* method;
  std::string target;        // after the base address
  std::optional<json> body;  // absent: no body on the wire
  Headers headers;
  std::optional<std::string> token = "test-journey-token-91AE";
  std::optional<std::string> livenessImageId = std::nullopt;
};

std::vector<EndpointCase> endpointCases() {
  return {
      {"livenessCheck", VorlaAPI::livenessCheck{1, {"IMG-1"}}, "POST", "api/LivenessCheck",
       json{{"status", 1}, {"images", {"IMG-1"}}}, setB()},
      {"imageMatching", VorlaAPI::imageMatching{"", {"FRONT", "SELFIE"}, "CUST-1", ""}, "POST",
       "api/ImageMatching?customerId=CUST-1&referenceKey=",
       json{{"SubscriptionKey", ""}, {"ImagesId", {"FRONT", "SELFIE"}}}, setC("Image Matching")},
      {"idDocumentVerification without back",
       VorlaAPI::idDocumentVerification{1, "F", std::nullopt, "CUST-1", "REF"}, "POST",
       "api/IdDocumentVerification?customerId=CUST-1&referenceKey=REF",
       json{{"DocumentType", 1}, {"FrontImageId", "F"}}, setC("ID Verification")},
      {"idDocumentVerification with empty back",
       VorlaAPI::idDocumentVerification{3, "F", "", "CUST-1", "REF"}, "POST",
       "api/IdDocumentVerification?customerId=CUST-1&referenceKey=REF",
       json{{"DocumentType", 3}, {"FrontImageId", "F"}, {"BackImageId", ""}}, setC("ID Verification")},
      {"screening", VorlaAPI::screening{"Ann", "Lee", "B", "C", "CUST-1", ""}, "POST",
       "api/Screening?customerId=CUST-1&referenceKey=",
       json{{"firstName", "Ann"}, {"lastName", "Lee"}, {"secondName", "B"}, {"thirdName", "C"}},
       setC("Screening")},
      {"isSubscribed",
       VorlaAPI::isSubscribed{"payload-key", "1.0.0", "iOS", "17.2", "app", "iPhone", "U", "1.5", "2.5",
                              "CUST-1"},
       "POST", "api/IsSubscribed?SubscriptionKey=payload-key",
       json{{"SDKVersion", "1.0.0"},
            {"OS", "iOS"},
            {"OSVersion", "17.2"},
            {"Application", "app"},
            {"DeviceType", "iPhone"},
            {"UDID", "U"},
            {"Longitude", "1.5"},
            {"Latitude", "2.5"},
            {"CustomerId", "CUST-1"}},
       setD()},
      {"createNewJourney, no reference key", journey(std::nullopt, ""), "POST",
       "api/CreateNewJourney?subscriptionKey=payload-key&journeyType=1",
       json{{"Device", kDevice}, {"JourneyType", 1}}, setD()},
      {"createNewJourney, empty reference key, application", journey("", "Host"), "POST",
       "api/CreateNewJourney?subscriptionKey=payload-key&journeyType=1",
       json{{"Device", kDevice}, {"JourneyType", 1}, {"ApplicationId", "Host"}}, setD()},
      {"createNewJourney, reference key, type 2 only in the query", journey("REF", "", 2), "POST",
       "api/CreateNewJourney?subscriptionKey=payload-key&journeyType=2",
       json{{"Device", kDevice}, {"JourneyType", 1}, {"ReferenceKey", "REF"}, {"CustomerId", "CUST-1"}},
       setD()},
      {"createNewJourney, all five keys", journey("REF", "Host"), "POST",
       "api/CreateNewJourney?subscriptionKey=payload-key&journeyType=1",
       json{{"Device", kDevice},
            {"JourneyType", 1},
            {"ReferenceKey", "REF"},
            {"CustomerId", "CUST-1"},
            {"ApplicationId", "Host"}},
       setD()},
      {"closeJourney", VorlaAPI::closeJourney{"CUST-1", "GUID-1", 3}, "POST", "api/CloseJourney",
       json{{"customerId", "CUST-1"}, {"journeyGuid", "GUID-1"}, {"featureCount", 3}}, setA()},
      {"GetCSPDInfo", VorlaAPI::GetCSPDInfo{"1234567890"}, "POST", "api/GetCSPDInfo",
       json{{"nationalNumber", "1234567890"}}, setA()},
      {"ProcessDocumentVerification", VorlaAPI::ProcessDocumentVerification{2, "IMG", true}, "POST",
       "api/ProcessDocumentVerification", json{{"documentType", 2}, {"imageId", "IMG"}, {"NextStep", true}},
       setC("ID Verification")},
      {"getKYC with selfie", VorlaAPI::getKYC{{formDataValueFields("name", "Ann")}, 5}, "POST", "api/GetKYC",
       json{{"fieldValues", {{{"key", "name"}, {"value", "Ann"}}}},
            {"productId", 5},
            {"isUser", true},
            {"selfiImage", "SELFIE"}},
       setA(), "test-journey-token-91AE", "SELFIE"},
      {"getKYC, empty selfie id, absent value, no token",
       VorlaAPI::getKYC{[] {
                          formDataValueFields f("k", "");
                          f.value.reset();
                          return std::vector<formDataValueFields>{f};
                        }(),
                        6},
       "POST", "api/GetKYC",
       json{{"fieldValues", {{{"key", "k"}, {"value", nullptr}}}}, {"productId", 6}, {"isUser", true}},
       setA("Bearer "), std::nullopt, ""},
      {"getKYC without values", VorlaAPI::getKYC{{}, 6}, "POST", "api/GetKYC",
       json{{"fieldValues", json::array()}, {"productId", 6}, {"isUser", true}}, setA()},
      {"updateKYC", VorlaAPI::updateKYC{42, "CUST-1", {UpdateKYCRequest{7, "x"}, UpdateKYCRequest{0, ""}}},
       "POST", "api/UpdateKYC",
       json{{"formId", 42},
            {"CustomerId", "CUST-1"},
            {"dynamicFields", {{{"fieldId", 7}, {"value", "x"}}, {{"fieldId", 0}, {"value", ""}}}}},
       setA()},
      {"updateKYC with no answers", VorlaAPI::updateKYC{42, "CUST-1", {}}, "POST", "api/UpdateKYC",
       json{{"formId", 42}, {"CustomerId", "CUST-1"}, {"dynamicFields", json::array()}}, setA()},
      {"getFormInfoByProductId, OCR on", VorlaAPI::getFormInfoByProductId{9, true}, "POST",
       "api/GetFormInfoByProductId?productId=9&isOcrEnabled=true", json::object(), setA()},
      {"getFormInfoByProductId, OCR absent", VorlaAPI::getFormInfoByProductId{9, std::nullopt}, "POST",
       "api/GetFormInfoByProductId?productId=9&isOcrEnabled=false", json::object(), setA()},
      {"getNationalities", VorlaAPI::getNationalities{}, "GET", "api/GetCountriesWithCities", std::nullopt,
       setA()},
      {"ProcessDocumentVerificationResult", VorlaAPI::ProcessDocumentVerificationResult{}, "GET",
       "api/ProcessDocumentVerificationResult", std::nullopt, setC("ID Verification")},
      {"getProducts without a token", VorlaAPI::getProducts{}, "POST", "api/GetProducts", json::object(),
       setA("Bearer "), std::nullopt},
      {"getKYCFormDetails", VorlaAPI::getKYCFormDetails{}, "POST", "api/GetKYCFormDetails", json::object(),
       setA()},
  };
}

// Headers the loader adds to every request, beside the endpoint's own.
const std::set<std::string> kTransportHeaders = {"host", "accept", "content-length"};

class VorlaAPITest : public testing::ServiceTest {};

TEST_F(VorlaAPITest, EveryEndpointGoesOnTheWireAsCatalogued) {
  for (const auto& c : endpointCases()) {
    SCOPED_TRACE(c.name);
    Vorla::shared().setJourneySession(c.token);
    Vorla::shared().setLivenessImageId(c.livenessImageId);
    const size_t before = server.requestCount();
    int calls = 0;
    NetworkHelper().request<CloseJourneyResponse>(
        c.endpoint, [&](auto, auto, auto) { ++calls; }, [&](auto) { ++calls; });
    runUntil([&] { return calls == 1; });
    ASSERT_EQ(server.requestCount(), before + 1);
    const RecordedRequest r = server.requests().back();

    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/" + c.target);
    if (c.body) {
      EXPECT_EQ(json::parse(r.body), *c.body);
    } else {
      EXPECT_EQ(r.body, "");
    }
    std::set<std::string> sent;
    for (const auto& name : r.headerNames()) {
      if (!kTransportHeaders.count(name)) sent.insert(name);
    }
    std::set<std::string> expected;
    for (const auto& [name, value] : c.headers) {
      std::string lowered = name;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      expected.insert(lowered);
      EXPECT_EQ(r.header(name), value) << name;
    }
    EXPECT_EQ(sent, expected);
  }
}

TEST_F(VorlaAPITest, PropertiesReadTheJourneyStateOfTheMoment) {
  const VorlaAPI endpoint = VorlaAPI::getKYC{{}, 1};
  Vorla::shared().setJourneySession(std::nullopt);
  Vorla::shared().setLivenessImageId(std::nullopt);
  EXPECT_EQ(endpoint.headers(), setA("Bearer "));
  EXPECT_FALSE(endpoint.parameters()->contains("selfiImage"));
  Vorla::shared().setJourneySession("T2");
  Vorla::shared().setLivenessImageId("S2");
  EXPECT_EQ(endpoint.headers(), setA("Bearer T2"));
  EXPECT_EQ(endpoint.parameters()->at("selfiImage"), "S2");
  EXPECT_EQ(endpoint.url(), server.baseURL() + "api/GetKYC");
  EXPECT_EQ(endpoint.method(), HTTPMethod::post());
  EXPECT_FALSE(VorlaAPI(VorlaAPI::getProducts{}).parameters());
  EXPECT_EQ(VorlaAPI(VorlaAPI::ProcessDocumentVerificationResult{}).method(), HTTPMethod::get());
}

TEST(VorlaAPIAddressTest, QueryValuesAreEncodedAsComponents) {
  struct Case {
    const char* name;
    std::string base;
    std::string customerId;
    std::string referenceKey;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"plain values", "https://h.example/", "C-1", "R_1.~",
       "https://h.example/api/Screening?customerId=C-1&referenceKey=R_1.~"},
      {"space", "https://h.example/", "a b", "",
       "https://h.example/api/Screening?customerId=a%20b&referenceKey="},
      {"query delimiters", "https://h.example/", "a&referenceKey=x", "1+1=2#f",
       "https://h.example/api/Screening?customerId=a%26referenceKey%3Dx&referenceKey=1%2B1%3D2%23f"},
      {"marks the query set keeps", "https://h.example/", "a/b?c:d@e!$'()*,;", "",
       "https://h.example/api/Screening?customerId=a/b?c:d@e!$'()*,;&referenceKey="},
      {"percent in base and value", "https://h.example/p%20q/", "100%", "",
       "https://h.example/p%20q/api/Screening?customerId=100%25&referenceKey="},
      {"port and path", "https://h.example:8443/base/", "C", "R",
       "https://h.example:8443/base/api/Screening?customerId=C&referenceKey=R"},
      {"IPv6 literal", "http://[::1]:8080/", "C", "R", "http://[::1]:8080/api/Screening?customerId=C&referenceKey=R"},
      {"fragment hiding another host", "https://good.example#@evil.example/", "C", "R", std::nullopt},
      {"user information", "https://user:pass@h.example/", "C", "R", std::nullopt},
      {"query in the base", "https://h.example/a?SubscriptionKey=k/", "C", "R", std::nullopt},
      {"escape in the host", "https://evil%2Eexample/", "C", "R", std::nullopt},
      {"UTF-8 and invalid bytes", "https://h.example/", "\xC3\xA9", "\xFF\xFE",
       "https://h.example/api/Screening?customerId=%C3%A9&referenceKey=%FF%FE"},
      {"base that is no address", "1bad:base/", "C", "R", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VorlaServiceState state;
    state.serverURLString = c.base;
    const VorlaAPI endpoint = VorlaAPI::screening{"f", "l", "s", "t", c.customerId, c.referenceKey};
    EXPECT_EQ(endpoint.snapshot(state).url, c.url);
  }
}

TEST(VorlaAPIAddressTest, BasesNeedAHostAndPortALoaderCanReach) {
  struct Case {
    const char* base;
    bool usable;
  };
  const Case cases[] = {
      {"https://api.example.com", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:8080/v1/", true},
      {"https://[2001:db8::1]/", true},
      {"https://[::ffff:10.0.0.1]/", true},
      {"https://example.com./", true},
      {"https://x-y.example:65535/", true},
      {"https://x.example:1/", true},
      {"https://host.example:/", true},
      {"https://1st.example/", true},
      {"http://S=/", false},
      {"https://$/", false},
      {"https://a_b.example/", false},
      {"https://x.example:65536/", false},
      {"https://x.example:0/", false},
      {"https://x.example:99999/", false},
      {"http://256.0.0.1/", false},
      {"http://127.1/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://010.0.0.1/", false},
      {"http://example.123/", false},
      {"http://[1:2:3]/", false},
      {"http://[v1.x]/", false},
      {"http://[]/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const auto url = platform::URL::parse(c.base);
    EXPECT_EQ(url && VorlaAPI::isUsableBase(*url), c.usable);
    EXPECT_EQ(VorlaAPI::address(c.base, "Screening").has_value(), c.usable);
  }
}

TEST(VorlaAPIAddressTest, InvalidUTF8InHostTextIsSentAndLoggedWithoutThrowing) {
  VorlaServiceState state;
  state.serverURLString = "https://h.example/";
  const VorlaAPI endpoint = VorlaAPI::screening{"\xFF", "\xC3", "ok", "", "c", "r"};
  const VorlaAPI::Snapshot snapshot = endpoint.snapshot(state);
  ASSERT_TRUE(snapshot.parameters);
  EXPECT_NO_THROW(snapshot.parameters->dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  EXPECT_EQ(endpoint.parametersDescription(snapshot.parameters),
            "[\"firstName\": \"\xEF\xBF\xBD\", \"lastName\": \"\xEF\xBF\xBD\", \"secondName\": \"ok\", "
            "\"thirdName\": \"\"]");
}

TEST(VorlaAPIDescriptionTest, LogFormOfBodiesMasksKeysAndShowsOptionals) {
  VorlaServiceState state;
  state.serverURLString = "https://h.example/";
  formDataValueFields absent("k2", "");
  absent.value.reset();
  const VorlaAPI kyc = VorlaAPI::getKYC{{formDataValueFields("k", "v"), absent}, 3};
  EXPECT_EQ(kyc.parametersDescription(kyc.snapshot(state).parameters),
            "[\"fieldValues\": [[\"key\": Optional(\"k\"), \"value\": Optional(\"v\")], [\"key\": "
            "Optional(\"k2\"), "
            "\"value\": nil]], \"isUser\": true, \"productId\": 3]");
  const VorlaAPI matching = VorlaAPI::imageMatching{"secret-key", {"a"}, "c", "r"};
  EXPECT_EQ(matching.parametersDescription(matching.snapshot(state).parameters),
            "[\"ImagesId\": [\"a\"], \"SubscriptionKey\": \"***\"]");
  const VorlaAPI products = VorlaAPI::getProducts{};
  EXPECT_EQ(products.parametersDescription(std::nullopt), "[:]");
}

}  // namespace
}  // namespace vorla
