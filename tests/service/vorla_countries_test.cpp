/*
 * Drives the countries feature through the journey fixture. Each test queues or scripts a server
 * reply, calls getNationalities, waits for the exchange, then checks which delegate method the
 * CallLog recorded and what request went out. SetUp installs a recording delegate on the shared
 * countries service and TearDown clears it, so tests that want no delegate clear it themselves
 * first.
 */
#include "service/vorla_countries.h"

#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

constexpr const char* kCountries =
    R"({"result":[{"id":1,"iso":"SA","isO3":"SAU","isoNumaric":682,"name":"Saudi Arabia","phoneCode":"+966",)"
    R"("cities":[{"id":11,"name":"Riyadh","countryId":1}]}],"success":true,"__abp":true})";

// Keeps the last successful response for field checks and records every callback by name in the
// shared CallLog, with the error attached on failure.
class RecordingCountriesDelegate : public VorlaCountriesDelegate {
 public:
  explicit RecordingCountriesDelegate(CallLog& log) : log_(log) {}
  void didGetNationalitiesWithSuccess(const CountriesAndCitiesResponse& response) override {
    last = response;
    log_.record("didGetNationalitiesWithSuccess");
  }
  void didGetNationalitiesWithError(const VorlaError& error) override {
    log_.record("didGetNationalitiesWithError", error);
  }
  std::optional<CountriesAndCitiesResponse> last;

 private:
  CallLog& log_;
};

class CountriesTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    // The delegate writes into the fixture's log, which is the log checkCase and the tests
    // inspect.
    delegate = std::make_shared<RecordingCountriesDelegate>(log);
    Vorla::countries()->setDelegate(delegate);
  }
  void TearDown() override {
    JourneyFixture::TearDown();
    // Clearing the delegate leaves the shared countries service without this test's recorder once
    // the test ends.
    Vorla::countries()->setDelegate(nullptr);
  }
  std::shared_ptr<RecordingCountriesDelegate> delegate;
};

TEST_F(CountriesTest, ReportsEveryTokenStateAndReply) {
  constexpr auto kServer = VorlaErrorEnum::serverError;
  constexpr auto kNoJourney = VorlaErrorEnum::journeyIsNotGenerated;
  const std::string success = "didGetNationalitiesWithSuccess", failure = "didGetNationalitiesWithError";
  // Each case gives the token state, the scripted reply, whether a request should reach the
  // server, and the expected callback, error kind and text. An absent or empty token is refused
  // before sending. An empty object still counts as success, while a wrongly shaped reply gives
  // the empty-list message.
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      // The countries guard refuses an empty token too.
      {Token::empty, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      {Token::valid, Reply::good, true, success, std::nullopt, ""},
      {Token::valid, Reply::emptyObject, true, success, std::nullopt, ""},
      {Token::valid, Reply::wrongShape, true, failure, kServer,
       "The list of nationalities is empty.Please try again later"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server Error"},
  };
  // kCountries is passed as the good body, and the lambda is the action run for each case.
  for (const FeatureCase& c : cases) checkCase(c, kCountries, [] { Vorla::countries()->getNationalities(); });
}

TEST_F(CountriesTest, HandsTheWholeReplyOverAndSendsAGetWithTheToken) {
  server->enqueue(ScriptedResponse::json(200, kCountries));
  Vorla::countries()->getNationalities();
  waitForExchanges();
  ASSERT_TRUE(delegate->last.has_value());
  ASSERT_TRUE(delegate->last->countries.has_value());
  ASSERT_EQ(delegate->last->countries->size(), 1u);
  // Cities arrive nested inside their country, so the reply is handed over whole rather than
  // flattened.
  EXPECT_EQ((*delegate->last->countries)[0].cities->at(0).name, "Riyadh");
  // The __abp flag in kCountries surfaces as abp on the response.
  EXPECT_EQ(delegate->last->abp, true);

  const auto request = server->requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path(), "/api/GetCountriesWithCities");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(CountriesTest, ADelegateSetWhileTheRequestIsInFlightHearsTheReply) {
  // The delegate is absent when the call is made and set again before the reply is awaited, so
  // exactly one success is logged.
  Vorla::countries()->setDelegate(nullptr);
  server->enqueue(ScriptedResponse::json(200, kCountries));
  Vorla::countries()->getNationalities();
  Vorla::countries()->setDelegate(delegate);
  waitForExchanges();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "didGetNationalitiesWithSuccess");
}

TEST_F(CountriesTest, WithoutADelegateTheRequestIsStillSent) {
  Vorla::countries()->setDelegate(nullptr);
  Vorla::countries()->getNationalities();
  waitForExchanges();
  // The request goes out even with nobody to tell, and nothing is logged.
  EXPECT_EQ(server->requestCount(), 1u);
  EXPECT_EQ(log.size(), 0u);
}

}  // namespace
}  // namespace vorla::testing
