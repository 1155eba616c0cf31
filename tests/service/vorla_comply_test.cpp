#include "service/vorla_comply.h"

#include <nlohmann/json.hpp>

#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

constexpr const char* kScreening =
    R"({"requestId":"R-1","requestStatus":"Clear","requestStatusDescription":"No matches found"})";

class RecordingComplyDelegate : public VorlaComplyDelegate {
 public:
  explicit RecordingComplyDelegate(CallLog& log) : log_(log) {}
  void screeningFinishedWithSuccess(const VorlaScreeningResponse& response) override {
    last = response;
    log_.record("screeningFinishedWithSuccess");
  }
  void screeningFinishedWithError(const VorlaError& message) override {
    log_.record("screeningFinishedWithError", message);
  }
  void emptyNamesError(const VorlaError& error) override { log_.record("emptyNamesError", error); }
  std::optional<VorlaScreeningResponse> last;

 private:
  CallLog& log_;
};

class ComplyTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    delegate = std::make_shared<RecordingComplyDelegate>(log);
    Vorla::comply()->setDelegate(delegate);
  }
  void TearDown() override {
    JourneyFixture::TearDown();
    Vorla::comply()->setDelegate(nullptr);
  }
  std::shared_ptr<RecordingComplyDelegate> delegate;
};

TEST_F(ComplyTest, ScreeningReportsEveryTokenStateAndReply) {
  constexpr auto kServer = VorlaErrorEnum::serverError;
  const std::string success = "screeningFinishedWithSuccess", failure = "screeningFinishedWithError";
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, VorlaErrorEnum::journeyIsNotGenerated,
       "Journey was not generated"},
      {Token::empty, Reply::good, true, success, std::nullopt, ""},
      {Token::valid, Reply::good, true, success, std::nullopt, ""},
      {Token::valid, Reply::emptyObject, true, success, std::nullopt, ""},
      {Token::valid, Reply::wrongShape, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server Error"},
  };
  for (const FeatureCase& c : cases) {
    checkCase(c, kScreening,
              [] { Vorla::comply()->screenCustomer("Amal", std::nullopt, std::nullopt, "Haddad"); });
  }
}

TEST_F(ComplyTest, EmptyNamesAreRefusedBeforeTheJourneyIsChecked) {
  struct Case {
    const char* first;
    const char* last;
    Token token;
  };
  const Case cases[] = {
      {"", "Haddad", Token::valid},
      {"Amal", "", Token::valid},
      {"", "", Token::absent},
      {"", "Haddad", Token::absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.first + "' '" + c.last + "' " + toString(c.token));
    log = CallLog();
    setToken(c.token);
    log.during([&] { Vorla::comply()->screenCustomer(c.first, "x", "y", c.last); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, "emptyNamesError");
    EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::emptyScreeningNameError);
    EXPECT_EQ(log.calls()[0].text, "Empty first or last name");
    EXPECT_TRUE(log.calls()[0].duringOperation);
  }
  waitForExchanges();
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ComplyTest, SendsBlankNamesAsTheyAreAndAbsentMiddleNamesAsEmpty) {
  server->enqueue(ScriptedResponse::json(200, kScreening));
  Vorla::comply()->screenCustomer(" ", std::nullopt, std::nullopt, " ");
  waitForExchanges();
  ASSERT_EQ(server->requestCount(), 1u);
  const auto request = server->requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path(), "/api/Screening");
  EXPECT_EQ(request.query(), "customerId=" + Vorla::shared().customerId() + "&referenceKey=");
  EXPECT_EQ(request.header("Transaction"), "Screening");
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body,
            (nlohmann::json{{"firstName", " "}, {"lastName", " "}, {"secondName", ""}, {"thirdName", ""}}));
  ASSERT_TRUE(delegate->last.has_value());
  EXPECT_EQ(delegate->last->requestID, "R-1");
  EXPECT_EQ(delegate->last->requestStatus, "Clear");
}

}  // namespace
}  // namespace vorla::testing
