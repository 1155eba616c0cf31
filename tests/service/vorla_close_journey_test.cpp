#include "service/vorla_close_journey.h"

#include <nlohmann/json.hpp>

#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

class RecordingCloseDelegate : public VorlaCloseJourneyDelegate {
 public:
  explicit RecordingCloseDelegate(CallLog& log) : log_(log) {}
  void didFinishCloseJourneyWithSuccess() override { log_.record("didFinishCloseJourneyWithSuccess"); }
  void didFinishCloseJourneyWithError(const VorlaError& error) override {
    log_.record("didFinishCloseJourneyWithError", error);
  }

 private:
  CallLog& log_;
};

class CloseJourneyTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    Vorla::closeJourney()->setDelegate(std::make_shared<RecordingCloseDelegate>(log));
  }
  void TearDown() override {
    JourneyFixture::TearDown();
    Vorla::closeJourney()->setDelegate(nullptr);
  }
};

TEST_F(CloseJourneyTest, ReportsEveryTokenStateAndReply) {
  constexpr auto kServer = VorlaErrorEnum::serverError;
  constexpr auto kNoJourney = VorlaErrorEnum::journeyIsNotGenerated;
  const std::string success = "didFinishCloseJourneyWithSuccess", failure = "didFinishCloseJourneyWithError";
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      {Token::empty, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      {Token::valid, Reply::good, true, success, std::nullopt, ""},
      {Token::valid, Reply::emptyObject, true, success, std::nullopt, ""},
      // Lower-case e here, unlike the other features.
      {Token::valid, Reply::wrongShape, true, failure, kServer, "Server error"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server error"},
  };
  for (const FeatureCase& c : cases) {
    checkCase(c, R"({"status":"Closed"})", [] { Vorla::closeJourney()->closeJourneyAPI("customer-7"); });
  }
}

TEST_F(CloseJourneyTest, SendsTheHostsCustomerAndTheJourneyAndChangesNoState) {
  Vorla::closeJourney()->closeJourneyAPI(std::nullopt);
  Vorla::shared().setJourneyGuid(std::nullopt);
  Vorla::closeJourney()->closeJourneyAPI("customer-7");
  waitForExchanges();
  ASSERT_EQ(server->requestCount(), 2u);
  auto requests = server->requests();
  std::vector<nlohmann::json> bodies;
  for (const auto& r : requests) {
    EXPECT_EQ(r.path(), "/api/CloseJourney");
    bodies.push_back(nlohmann::json::parse(r.body));
  }
  const nlohmann::json first{{"customerId", ""}, {"journeyGuid", kJourneyGuid}, {"featureCount", 0}};
  const nlohmann::json second{{"customerId", "customer-7"}, {"journeyGuid", ""}, {"featureCount", 0}};
  EXPECT_TRUE((bodies[0] == first && bodies[1] == second) || (bodies[0] == second && bodies[1] == first));
  EXPECT_EQ(Vorla::shared().journeySession(), std::string(kToken));
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace vorla::testing
