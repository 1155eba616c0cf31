/*
 * Tests of `Vorla::shared().setSettings`: how it rejects server addresses, how it stores the base
 * address, the journey request it sends, and how each reply updates the session token, journey
 * guid and key validity. `SettingsTest` clears the token and guid and binds a journey delegate
 * that records into the call log. `configure` calls `setSettings` with a fixed key and the update
 * journey type. `waitForCalls` waits for that many callbacks and then for the exchanges to finish.
 * Further tests cover when a token survives a change of service, what a new settings call forgets,
 * superseded replies, an IPv6 base and the customer identifier.
 */
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/device/device.h"
#include "service/vorla_multipart_api_client.h"
#include "service/vorla_utilities.h"
#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

using nlohmann::json;

// An error is logged with its kind and text. A success is logged with the journey identifier as
// its text.
class RecordingJourneyDelegate : public VorlaJourneyDelegate {
 public:
  explicit RecordingJourneyDelegate(CallLog& log) : log_(log) {}
  void didFinishCreatingJourneyWithError(const VorlaError& error) override {
    log_.record("didFinishCreatingJourneyWithError", error);
  }
  void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) override {
    log_.record("didFinishCreatingJourneyWithSuccess", std::nullopt, journeyId);
  }

 private:
  CallLog& log_;
};

class SettingsTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    // Clears any token and guid left by an earlier test, so each test starts with no journey.
    Vorla::shared().setJourneySession(std::nullopt);
    Vorla::shared().setJourneyGuid(std::nullopt);
    Vorla::shared().setDelegate(std::make_shared<RecordingJourneyDelegate>(log));
  }

  void configure(const std::optional<std::string>& address, const std::string& referenceKey = "",
                 const std::string& applicationName = "") {
    // The customer argument does not reach the request:
    // `EveryJourneyCarriesTheSameCustomerIdentifier` shows the body carries
    // `Vorla::shared().customerId()` instead.
    Vorla::shared().setSettings("key-123456789", address, false, VorlaJourneyType::update, referenceKey,
                                "ignored-customer", applicationName);
  }

  // Runs until the journey delegate has heard `count` calls in all.
  void waitForCalls(size_t count) {
    waitFor([&] { return log.size() >= count; });
    waitForExchanges();
  }
};

TEST_F(SettingsTest, RefusesAddressesThatCannotServeAsTheBase) {
  struct Case {
    std::optional<std::string> address;
    VorlaErrorEnum kind;
    const char* text;
  };
  // An absent address, an empty one and an unusable one each get a distinct error kind and text.
  const Case cases[] = {
      {std::nullopt, VorlaErrorEnum::severURLIsNil, "Server URL is nil"},
      {std::string(), VorlaErrorEnum::emptyServerURL, "Server URL is empty"},
      {std::string("not a url"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("/relative/path"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("localhost:8080"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("ftp://files.example/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://bad host/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      // Parts that would let the built addresses lead somewhere else than the host checked here.
      {std::string("https://good.example#@evil.example/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://good.example/#f"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://user@good.example/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://good.example/?SubscriptionKey=k"), VorlaErrorEnum::nonValidServerURL,
       "Server is not valid"},
      {std::string("https://evil%2Eexample/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      // Hosts and ports no loader can reach.
      {std::string("http://S=/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://$/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://a_b.example/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://good.example:99999/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://good.example:0/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("https://good.example:0000065536/"), VorlaErrorEnum::nonValidServerURL,
       "Server is not valid"},
      {std::string("http://256.1.1.1/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://0x7f.0.0.1/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://127.1/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://[::1/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://[fe80::1%25eth0]/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://[g::1]/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
      {std::string("http://[]/"), VorlaErrorEnum::nonValidServerURL, "Server is not valid"},
  };
  // A token and scanned documents are set beforehand, so a call that throws can be shown to leave
  // the stored state as it was.
  Vorla& vorla = Vorla::shared();
  vorla.setJourneySession(std::string(kToken));
  vorla.setScannedDocuments(std::vector<VorlaDocument>(1));
  const std::string address = vorla.serverURLString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.value_or("(absent)"));
    try {
      // An empty key and `newJourney` differ from the stored values, so any partly applied call
      // would show in the checks below.
      vorla.setSettings("", c.address, true, VorlaJourneyType::newJourney, std::nullopt, std::nullopt, "");
      ADD_FAILURE() << "no throw";
    } catch (const VorlaError& error) {
      EXPECT_EQ(error.error, c.kind);
      EXPECT_EQ(error.errorString, c.text);
      EXPECT_STREQ(error.what(), c.text);
    }
    // A throw changes nothing and sends nothing.
    EXPECT_EQ(vorla.serverURLString(), address);
    // The expected key is whatever the fixture set up, not the empty key passed in.
    EXPECT_EQ(vorla.serverKey(), "subscription-key-0123");
    EXPECT_EQ(vorla.journeySession(), std::string(kToken));
    EXPECT_TRUE(vorla.scannedDocuments().has_value());
  }
  waitForExchanges();
  // Rejection happens before any request is sent or any delegate is called.
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(log.size(), 0u);
  // Cleared so the scanned documents do not leak into later tests.
  vorla.setScannedDocuments(std::nullopt);
}

TEST_F(SettingsTest, StoresTheBaseAddressWithOneTrailingSlash) {
  const std::string base = server->baseURL();  // ends with "/"
  // Per the note above, the base ends in one slash, so this drops exactly that slash.
  const std::string withoutSlash = base.substr(0, base.size() - 1);
  struct Case {
    std::string given;
    std::string stored;
    std::string path;
  };
  // A missing trailing slash is added and an existing one kept. A path segment stays in the base,
  // so the journey path gains it as a prefix.
  const Case cases[] = {
      {withoutSlash, base, "/api/CreateNewJourney"},
      {base, base, "/api/CreateNewJourney"},
      {base + "tenant", base + "tenant/", "/tenant/api/CreateNewJourney"},
      {base + "tenant/", base + "tenant/", "/tenant/api/CreateNewJourney"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Each `configure` sends one journey request, so the count must rise by exactly one per case.
    const size_t before = server->requestCount();
    configure(c.given);
    EXPECT_EQ(Vorla::shared().serverURLString(), c.stored);
    waitForExchanges();
    ASSERT_EQ(server->requestCount(), before + 1);
    EXPECT_EQ(server->requests().back().path(), c.path);
  }
}

TEST_F(SettingsTest, JourneyRequestDescribesTheDeviceAndAlwaysAsksForTypeOne) {
  // Set before `configure` so the body picks it up, and reset right after the exchange.
  platform::Device::setApplicationIdentifier("com.example.bank");
  configure(server->baseURL(), "ref-1", "Example Bank");
  waitForExchanges();
  platform::Device::setApplicationIdentifier("");
  ASSERT_EQ(server->requestCount(), 1u);
  const RecordedRequest request = server->requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The query asks for journey type 1 although `configure` passes `update`. The stored type still
  // reads `update`.
  EXPECT_EQ(request.query(), "subscriptionKey=key-123456789&journeyType=1");
  EXPECT_EQ(request.header("API-Key"), "key-123456789");
  const json body = json::parse(request.body);
  // The expected device block uses the same platform helpers the code does, so the test holds on
  // any machine. Only the location fields are fixed, and they are empty.
  const json device{{"sdkVersion", "1.0.0"},
                    {"os", "iOS"},
                    {"osVersion", platform::Device::systemVersion()},
                    {"application", "com.example.bank"},
                    {"deviceType", deviceModelName()},
                    {"udid", vendorIdentifier().value_or("")},
                    {"longitude", ""},
                    {"latitude", ""}};
  EXPECT_EQ(body, (json{{"Device", device},
                        {"JourneyType", 1},
                        {"ReferenceKey", "ref-1"},
                        {"CustomerId", Vorla::shared().customerId()},
                        {"ApplicationId", "Example Bank"}}));
  EXPECT_EQ(Vorla::shared().journeyType(), VorlaJourneyType::update);
}

TEST_F(SettingsTest, AppliesTheJourneyReplyTable) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string call;
    std::optional<VorlaErrorEnum> kind;
    std::string text;  // the error text, or the journey identifier of a success
    std::optional<std::string> session;
    std::optional<std::string> guid;
    bool keyIsValid;
  };
  const std::string unknown = "Unknown error while fetching journey id and creating session";
  const std::string success = "didFinishCreatingJourneyWithSuccess",
                    failure = "didFinishCreatingJourneyWithError";
  const std::optional<std::string> old = std::string("old-token"), oldGuid = std::string("old-guid");
  // Accepted replies store their token and guid, and a missing token or guid is stored as absent.
  // A refusal or an empty object keeps the old values but marks the key invalid. A non-boolean
  // flag also marks the key invalid but reports the unknown journey error. An HTTP error status
  // keeps the key valid.
  const std::vector<Case> cases = {
      {"accepted", ScriptedResponse::json(200, R"({"isSubscriped":true,"token":"T-2","journeyGuid":"G-2"})"),
       success, std::nullopt, "G-2", std::string("T-2"), std::string("G-2"), true},
      {"accepted without token or guid", ScriptedResponse::json(200, R"({"isSubscriped":true})"), success,
       std::nullopt, "", std::nullopt, std::nullopt, true},
      {"refused with a token", ScriptedResponse::json(200, R"({"isSubscriped":false,"token":"T-3"})"),
       failure, VorlaErrorEnum::serverError, "Server error", old, oldGuid, false},
      {"empty object", ScriptedResponse::json(200, "{}"), failure, VorlaErrorEnum::serverError,
       "Server error", old, oldGuid, false},
      {"flag as text", ScriptedResponse::json(200, R"({"isSubscriped":"true","token":"T-4"})"), failure,
       VorlaErrorEnum::createJourneyError, unknown, old, oldGuid, false},
      {"status 401", ScriptedResponse::json(401, R"({"isSubscriped":true,"token":"T-5"})"), failure,
       VorlaErrorEnum::createJourneyError, unknown, old, oldGuid, true},
      {"status 500", ScriptedResponse::empty(500), failure, VorlaErrorEnum::createJourneyError, unknown, old,
       oldGuid, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    Vorla& vorla = Vorla::shared();
    // Reset for each case, so every row starts with old values and a valid key.
    vorla.setJourneySession(old);
    vorla.setJourneyGuid(oldGuid);
    vorla.setKeyIsValid(true);
    server->enqueue(c.response);
    configure(server->baseURL());
    waitForCalls(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, c.call);
    EXPECT_EQ(log.calls()[0].kind, c.kind);
    EXPECT_EQ(log.calls()[0].text, c.text);
    // Every reply must reach the delegate on the main thread, with `duringOperation` unset.
    EXPECT_FALSE(log.calls()[0].duringOperation);
    EXPECT_TRUE(log.calls()[0].onMainThread);
    EXPECT_EQ(vorla.journeySession(), c.session);
    EXPECT_EQ(vorla.journeyGuid(), c.guid);
    EXPECT_EQ(vorla.keyIsValid(), c.keyIsValid);
  }
}

TEST_F(SettingsTest, ATransportErrorReportsTheUnknownJourneyError) {
  Vorla::shared().setJourneySession(std::string("old-token"));
  // `closedPort()` gives a port nothing answers on, so the request fails at transport level.
  configure("http://127.0.0.1:" + std::to_string(closedPort()));
  waitForCalls(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::createJourneyError);
  // Another address: the old service's token is gone at once.
  EXPECT_EQ(Vorla::shared().journeySession(), std::nullopt);
}

TEST_F(SettingsTest, AnotherServiceNeverSeesTheOldServicesToken) {
  Vorla& vorla = Vorla::shared();
  vorla.setJourneySession(std::string("old-token"));
  vorla.setJourneyGuid(std::string("old-guid"));
  server->setDefaultResponse(ScriptedResponse::json(200, R"({"isSubscriped":false})"));
  // The same base as before, so `setSettings` keeps the token both before and after the refusing
  // reply.
  configure(server->baseURL());  // the same service: the token stays until replaced
  EXPECT_EQ(vorla.journeySession(), std::string("old-token"));
  waitFor([&] { return log.size() == 1; });
  EXPECT_EQ(vorla.journeySession(), std::string("old-token"));

  HTTPTestServer other;
  other.setDefaultResponse(ScriptedResponse::json(200, R"({"isSubscriped":false})"));
  // A different service drops the token and guid inside `setSettings` itself, before any reply
  // arrives.
  configure(other.baseURL());
  EXPECT_EQ(vorla.journeySession(), std::nullopt);
  EXPECT_EQ(vorla.journeyGuid(), std::nullopt);
  waitFor([&] { return log.size() == 2; });
  // `other` is a local server, so its exchange is waited out before it goes out of scope.
  waitForExchanges();
  EXPECT_EQ(vorla.journeySession(), std::nullopt);
}

TEST_F(SettingsTest, ATokenTheHostSetBeforeAnyServiceStays) {
  Vorla& vorla = Vorla::shared();
  // An empty address means no service was set yet, so the token the host set is not counted as
  // another service's.
  vorla.setServerURLString("");
  vorla.setJourneySession(std::string("host-token"));
  server->enqueue(ScriptedResponse::json(200, R"({"isSubscriped":false})"));
  configure(server->baseURL());
  EXPECT_EQ(vorla.journeySession(), std::string("host-token"));
  waitFor([&] { return log.size() == 1; });
}

TEST_F(SettingsTest, WithoutADelegateAnAcceptedReplyIsStillStored) {
  // With no delegate, the accepted reply below has no one to report to.
  Vorla::shared().setDelegate(nullptr);
  server->enqueue(ScriptedResponse::json(200, R"({"isSubscriped":true,"token":"T-9","journeyGuid":"G-9"})"));
  configure(server->baseURL());
  waitForExchanges();
  EXPECT_EQ(Vorla::shared().journeySession(), std::string("T-9"));
  EXPECT_EQ(Vorla::shared().journeyGuid(), std::string("G-9"));
}

TEST_F(SettingsTest, ANewSettingsCallForgetsCapturesAndKeepsTheTokenOfTheSameService) {
  Vorla& vorla = Vorla::shared();
  // This first call gets the server's default reply, so it also produces a callback.
  configure(server->baseURL());
  waitForExchanges();
  vorla.setJourneySession(std::string("kept-token"));
  vorla.setScannedDocuments(std::vector<VorlaDocument>(2));
  vorla.setLivenessImage(platform::Image::filled(2, 2, {}));
  vorla.setLivenessImageId(std::string("L-1"));
  vorla.setImagesIds(std::vector<ServerImageDocument>(1));
  vorla.setKycId(12);

  server->enqueue(ScriptedResponse::json(200, R"({"isSubscriped":false})"));
  configure(server->baseURL());
  // A new settings call clears captured documents, the liveness image and its id, and the image
  // ids at once, but keeps the KYC id.
  EXPECT_FALSE(vorla.scannedDocuments().has_value());
  EXPECT_FALSE(vorla.livenessImage().has_value());
  EXPECT_FALSE(vorla.livenessImageId().has_value());
  EXPECT_FALSE(vorla.imagesIds().has_value());
  EXPECT_EQ(vorla.kycId(), 12);
  // Two callbacks: one from each `configure`.
  waitForCalls(2);
  // Refused: the earlier token of the same service stays in use.
  EXPECT_EQ(vorla.journeySession(), std::string("kept-token"));
}

TEST_F(SettingsTest, ALateReplyOfASupersededJourneyIsIgnored) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int seen = 0;
  // Whatever happens below, the held exchange ends before the server goes.
  struct Releaser {
    std::mutex& mutex;
    std::condition_variable& released;
    bool& release;
    ~Releaser() {
      {
        std::lock_guard lock(mutex);
        release = true;
      }
      released.notify_all();
    }
  } releaser{mutex, released, release};
  server->setHandler([&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    // `seen` counts requests under the mutex. The first is held until `release`, so the second
    // journey starts and ends while the first is still open.
    if (++seen == 1) {
      released.wait(lock, [&] { return release; });
      return ScriptedResponse::json(200, R"({"isSubscriped":true,"token":"first","journeyGuid":"G-first"})");
    }
    return ScriptedResponse::json(200, R"({"isSubscriped":true,"token":"second","journeyGuid":"G-second"})");
  });

  configure(server->baseURL());
  waitFor([&] {
    std::lock_guard lock(mutex);
    return seen == 1;
  });
  configure(server->baseURL());
  // Only the second journey has been answered, so the one callback must be its success.
  waitFor([&] { return log.size() == 1; });
  EXPECT_EQ(log.calls()[0].text, "G-second");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  waitForExchanges();
  // The first reply arrives late and is dropped: no second callback, and the stored token and guid
  // stay those of the second journey.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(Vorla::shared().journeySession(), std::string("second"));
  EXPECT_EQ(Vorla::shared().journeyGuid(), std::string("G-second"));
  // The handler captures this test's locals by reference, so it is removed before they go away.
  server->setHandler(nullptr);
}

TEST_F(SettingsTest, AnIPv6LiteralBaseServesJSONRequestsAndUploadsAlike) {
  std::unique_ptr<HTTPTestServer> v6;
  try {
    // Throws when the machine has no IPv6 loopback, and the test is then skipped.
    v6 = std::make_unique<HTTPTestServer>(HTTPTestServer::Loopback::ipv6);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  v6->enqueue(ScriptedResponse::json(200, R"({"isSubscriped":true,"token":"T-v6-token","journeyGuid":"G-v6"})"));
  configure(v6->baseURL());
  waitForCalls(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].text, "G-v6");

  v6->enqueue(ScriptedResponse::json(200, R"({"imageId":"IMG-v6"})"));
  std::optional<std::string> imageId;
  // The upload goes through the multipart client to the same bracketed base address, and hands the
  // returned image id to the callback.
  VorlaMultipartAPIClient().uploadKYCFile({1, 2, 3}, [&](std::string id) { imageId = id; });
  waitFor([&] { return imageId.has_value(); });
  EXPECT_EQ(imageId, std::string("IMG-v6"));
  const auto requests = v6->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path(), "/api/CreateNewJourney");
  EXPECT_EQ(requests[1].path(), "/api/UploadImage");
  // The upload authenticates with the token taken from the journey reply.
  EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer T-v6-token"));
  waitForExchanges();
}

TEST_F(SettingsTest, EveryJourneyCarriesTheSameCustomerIdentifier) {
  configure(server->baseURL(), "ref-a");
  // Two journeys with different reference keys, to show the customer identifier does not change
  // between them.
  configure(server->baseURL(), "ref-b");
  waitForExchanges();
  ASSERT_EQ(server->requestCount(), 2u);
  for (const auto& request : server->requests()) {
    EXPECT_EQ(json::parse(request.body).at("CustomerId"), Vorla::shared().customerId());
  }
  EXPECT_NE(Vorla::shared().customerId(), "ignored-customer");
}

}  // namespace
}  // namespace vorla::testing
