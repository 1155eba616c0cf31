/*
 * Exercises the KYC service in three parts. The first is fetching the form with getKYCFields or
 * getOCRKYCFields. The second is turning filled field items into answers. The third is updateKYC,
 * which uploads file and image fields first and then sends one UpdateKYC request carrying their
 * identifiers. The fixture can hold selected uploads at the server behind a mutex and condition
 * variable, so tests decide the order in which uploads answer. TearDown releases any held upload
 * before the journey fixture shuts down.
 */
#include "service/vorla_kyc.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "records/json_codec.h"
#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

using nlohmann::json;

// The good form reply: a form identifier and one step holding one field.
constexpr const char* kForm =
    R"({"formId":12,"steps":[{"tag":"personal","dynamicFields":[{"id":1,"dataType":1}]}]})";

// Records each KYC callback by name. The update id is logged as text, "nil" when absent, so cases
// compare it as a string.
class RecordingKYCDelegate : public VorlaKYCDelegate {
 public:
  explicit RecordingKYCDelegate(CallLog& log) : log_(log) {}
  void kycFinishedWithError(const VorlaError& error) override { log_.record("kycFinishedWithError", error); }
  void kycFields(const std::vector<VorlaKYCFieldItem>& fields) override {
    lastFields = fields;
    log_.record("kycFields");
  }
  void didUpdateKYCSuccessfully(std::optional<int64_t> id) override {
    log_.record("didUpdateKYCSuccessfully", std::nullopt, id ? std::to_string(*id) : "nil");
  }
  void updateKYCFinishedWithError(const std::string& error) override {
    log_.record("updateKYCFinishedWithError", std::nullopt, error);
  }
  std::vector<VorlaKYCFieldItem> lastFields;

 private:
  CallLog& log_;
};

// Decodes field items from JSON text. On a decode failure the test fails with the text, and an
// empty list is returned so the test carries on.
std::vector<VorlaKYCFieldItem> items(const std::string& text) {
  auto decoded = decodeJSON<std::vector<VorlaKYCFieldItem>>(text);
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded.value_or(std::vector<VorlaKYCFieldItem>{});
}

// "aGVsbG8=" is "hello", "d29ybGQ=" is "world".
constexpr const char* kTwoFiles =
    R"([{"dynamicFields":[{"id":5,"dataType":1,"value":"Amal"},{"id":6,"dataType":7,"fileData":"aGVsbG8=","value":"a.pdf"}]},)"
    R"({"dynamicFields":[{"id":7,"dataType":8,"imageData":"d29ybGQ=","value":"me.jpg"}]}])";

class KYCTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    delegate = std::make_shared<RecordingKYCDelegate>(log);
    Vorla::kyc()->setDelegate(delegate);
  }
  void TearDown() override {
    // Releasing first wakes any handler still blocked in holdUploadsContaining, so the fixture's
    // teardown does not wait on a blocked server thread.
    releaseUploads();
    JourneyFixture::TearDown();
    Vorla::kyc()->setDelegate(nullptr);
  }

  // Returns the requests the server recorded for one path, in recorded order.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (const auto& r : server->requests()) {
      if (r.path() == path) found.push_back(r);
    }
    return found;
  }

  // Answers uploads whose content holds `held` only once released; every other upload at once,
  // each with an identifier made from its content.
  void holdUploadsContaining(std::string held) {
    // Requests other than uploads, such as UpdateKYC, are answered with the number 42.
    server->setHandler([this, held](const RecordedRequest& request) {
      if (request.path() != "/api/UploadImage") return ScriptedResponse::json(200, "42");
      // Counted before any hold, because a held upload is not yet in the server's request list.
      ++uploadsArrived;
      // An empty held text holds nothing, so holdUploadsContaining("") answers every upload at
      // once.
      const bool hold = !held.empty() && request.body.find(held) != std::string::npos;
      if (hold) {
        std::unique_lock lock(uploadMutex_);
        // Blocks this server handler thread until releaseUploads sets the flag. The predicate also
        // covers a release that happened before the wait began.
        uploadReleased_.wait(lock, [&] { return uploadsReleased_; });
      }
      // The identifier is "id-" plus the first of these words found in the body, so an upload
      // carrying hello answers {"imageId":"id-hello"}. A body with none of them gets an empty
      // object.
      for (const char* word : {"hello", "world", "third"}) {
        if (request.body.find(word) != std::string::npos) {
          return ScriptedResponse::json(200, std::string(R"({"imageId":"id-)") + word + "\"}");
        }
      }
      return ScriptedResponse::json(200, "{}");
    });
  }

  // The flag is set under the lock before notifying, so a handler cannot miss the release. It is
  // never reset, so later holds in the same test pass straight through.
  void releaseUploads() {
    {
      std::lock_guard lock(uploadMutex_);
      uploadsReleased_ = true;
    }
    uploadReleased_.notify_all();
  }

  // Parses an UpdateKYC body and returns its dynamicFields array. at throws if the member is
  // missing.
  static json dynamicFields(const RecordedRequest& request) {
    return json::parse(request.body).at("dynamicFields");
  }

  std::shared_ptr<RecordingKYCDelegate> delegate;
  // Uploads the handler has seen, held ones included (the server records a request once answered).
  std::atomic<size_t> uploadsArrived{0};

 private:
  std::mutex uploadMutex_;
  std::condition_variable uploadReleased_;
  bool uploadsReleased_ = false;
};

TEST_F(KYCTest, FormRequestReportsEveryTokenStateAndReply) {
  constexpr auto kServer = VorlaErrorEnum::serverError;
  const std::string failure = "kycFinishedWithError";
  // Unlike the countries guard, an empty token still sends the form request and succeeds. Only an
  // absent token is refused before sending.
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, VorlaErrorEnum::journeyIsNotGenerated,
       "Journey was not generated"},
      {Token::empty, Reply::good, true, "kycFields", std::nullopt, ""},
      {Token::valid, Reply::good, true, "kycFields", std::nullopt, ""},
      // Without "steps" the form is unusable.
      {Token::valid, Reply::emptyObject, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::wrongShape, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server Error"},
  };
  // Every case calls getKYCFields with no field values and product 3.
  for (const FeatureCase& c : cases) checkCase(c, kForm, [] { Vorla::kyc()->getKYCFields({}, 3); });
}

TEST_F(KYCTest, FormReplyKeepsTheFormIdentifier) {
  struct Case {
    const char* body;
    int64_t kycId;
    const char* call;
  };
  // Each case first sets kycId to 55. A usable reply stores its formId as kycId, or -1 when formId
  // is absent. A refused reply leaves 55 in place. Missing or null steps, or a field of dataType
  // 20, make the reply refused.
  const Case cases[] = {
      {R"({"formId":12,"steps":[]})", 12, "kycFields"},
      {R"({"steps":[]})", -1, "kycFields"},
      {R"({"formId":13})", 55, "kycFinishedWithError"},
      {R"({"formId":14,"steps":null})", 55, "kycFinishedWithError"},
      {R"({"formId":15,"steps":[{"dynamicFields":[{"dataType":20}]}]})", 55, "kycFinishedWithError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The log is reset for each case so the single-call check sees only this case.
    log = CallLog();
    Vorla::shared().setKycId(55);
    server->enqueue(ScriptedResponse::json(200, c.body));
    Vorla::kyc()->getKYCFields({}, 3);
    waitForExchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, c.call);
    EXPECT_EQ(Vorla::shared().kycId(), c.kycId);
  }
}

TEST_F(KYCTest, BothFormOperationsSendTheSameRequest) {
  // The liveness image id travels in the form request as selfiImage.
  Vorla::shared().setLivenessImageId(std::string("selfie-1"));
  const std::vector<formDataValueFields> values{{std::string("nationalId"), std::string("1234")}};
  Vorla::kyc()->getKYCFields(values, 9);
  waitForExchanges();
  Vorla::kyc()->getOCRKYCFields(values, 9);
  waitForExchanges();
  // Both operations post the same body to /api/GetKYC: the field values as key/value pairs,
  // productId, isUser true and the selfie id.
  const auto requests = requestsTo("/api/GetKYC");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(json::parse(requests[0].body),
            (json{{"fieldValues", json::array({{{"key", "nationalId"}, {"value", "1234"}}})},
                  {"productId", 9},
                  {"isUser", true},
                  {"selfiImage", "selfie-1"}}));
}

TEST_F(KYCTest, AnswersFollowTheFieldKind) {
  struct Case {
    const char* name;
    std::string items;
    std::vector<UpdateKYCRequest> expected;
  };
  // Each case maps field items to the expected fieldId/value answers. Text-like kinds send their
  // value, with a missing id and value becoming 0 and "". Choice kinds send one answer per option
  // whose isSelected is true, and a selected option without a key sends "". A choice with no
  // selected option sends nothing. The city kind sends its value even when it has options.
  const std::vector<Case> cases = {
      {"text field", R"([{"dynamicFields":[{"id":3,"dataType":1,"value":"Amal"}]}])", {{3, "Amal"}}},
      {"absent value and id", R"([{"dynamicFields":[{"dataType":13}]}])", {{0, ""}}},
      {"absent kind", R"([{"dynamicFields":[{"id":4,"value":"x"}]}])", {{4, "x"}}},
      {"checkbox: only true selects",
       R"([{"dynamicFields":[{"id":5,"dataType":3,"enumeratedValues":[{"key":"a","isSelected":true},{"key":"b"},{"key":"c","isSelected":false},{"isSelected":true}]}]}])",
       {{5, "a"}, {5, ""}}},
      {"dropdown without options", R"([{"dynamicFields":[{"id":6,"dataType":2,"value":"ignored"}]}])", {}},
      {"radio without a selection",
       R"([{"dynamicFields":[{"id":7,"dataType":4,"enumeratedValues":[{"key":"a"}]}]}])",
       {}},
      {"country, yes-no and country-and-city are choices",
       R"([{"dynamicFields":[{"id":8,"dataType":9,"enumeratedValues":[{"key":"SA","isSelected":true}]},)"
       R"({"id":9,"dataType":18,"enumeratedValues":[{"key":"yes","isSelected":true}]},)"
       R"({"id":10,"dataType":19,"enumeratedValues":[{"key":"SA-RUH","isSelected":true}]}]}])",
       {{8, "SA"}, {9, "yes"}, {10, "SA-RUH"}}},
      {"city sends its value",
       R"([{"dynamicFields":[{"id":11,"dataType":10,"value":"Riyadh","enumeratedValues":[{"key":"x","isSelected":true}]}]}])",
       {{11, "Riyadh"}}},
      {"items without fields are skipped",
       R"([{"tag":"a"},{"dynamicFields":[]},{"dynamicFields":[{"id":1,"value":"v"}]}])",
       {{1, "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // answers is static, so it is checked without any request.
    EXPECT_EQ(VorlaKYC::answers(items(c.items)), c.expected);
  }
}

TEST_F(KYCTest, UpdateWithoutFilesIsSentAtOnceWithTheFormIdentifier) {
  ConsoleCapture console;
  Vorla::shared().setKycId(12);
  // The dataType 7 field has no fileData, so its value is sent as it stands. With nothing to
  // upload, UpdateKYC goes out at once.
  Vorla::kyc()->updateKYC(items(
      R"([{"dynamicFields":[{"id":3,"dataType":7,"value":"kept"},{"id":4,"dataType":1,"value":"v"}]}])"));
  waitForExchanges();
  const auto updates = requestsTo("/api/UpdateKYC");
  ASSERT_EQ(updates.size(), 1u);
  // The body carries formId taken from kycId, CustomerId from the shared instance, and every
  // answer in field order.
  EXPECT_EQ(json::parse(updates[0].body),
            (json{{"formId", 12},
                  {"CustomerId", Vorla::shared().customerId()},
                  {"dynamicFields",
                   json::array({{{"fieldId", 3}, {"value", "kept"}}, {{"fieldId", 4}, {"value", "v"}}})}}));
  // The summary line is printed even when no field needs uploading.
  EXPECT_NE(console.text().find("(documentsArray = ) 0 fields to upload []"), std::string::npos)
      << console.text();
  EXPECT_TRUE(requestsTo("/api/UploadImage").empty());
}

TEST_F(KYCTest, AppliesTheUpdateReplyTable) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string call;  // empty for none
    std::string text;
    const char* consoleLine;
  };
  const std::string ok = "didUpdateKYCSuccessfully", refused = "updateKYCFinishedWithError";
  // Table of UpdateKYC replies and their results. A whole number is the saved id. A non-empty
  // string is a refusal text. An empty string or null is success without an id. An error member is
  // a refusal carrying its text. Any other shape, or status 500, is a Server Error. The last
  // column names the console line expected, if any.
  const std::vector<Case> cases = {
      {"number", ScriptedResponse::json(200, "7"), ok, "7", nullptr},
      {"text", ScriptedResponse::json(200, R"("Form is locked")"), refused, "Form is locked", nullptr},
      {"empty text", ScriptedResponse::json(200, R"("")"), ok, "nil", nullptr},
      {"null", ScriptedResponse::json(200, "null"), ok, "nil", "Received null response from API"},
      {"error member", ScriptedResponse::json(200, R"({"error":""})"), refused, "", nullptr},
      {"empty object", ScriptedResponse::json(200, "{}"), refused, "Server Error", "Error: Response is nil or invalid"},
      {"fraction", ScriptedResponse::json(200, "1.5"), refused, "Server Error", "Error: Response is nil or invalid"},
      {"boolean", ScriptedResponse::json(200, "true"), refused, "Server Error", "Error: Response is nil or invalid"},
      {"status 500", ScriptedResponse::json(500, "7"), refused, "Server Error", "Error: Response is nil or invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    ConsoleCapture console;
    server->enqueue(c.response);
    // An empty item list means nothing to upload, so each case sends its UpdateKYC at once.
    Vorla::kyc()->updateKYC({});
    waitForExchanges();
    if (c.call.empty()) {
      EXPECT_EQ(log.size(), 0u);
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log.calls()[0].name, c.call);
      EXPECT_EQ(log.calls()[0].text, c.text);
    }
    // Each diagnostic line must be printed exactly when the case names it, so a case naming none
    // checks that both are absent.
    for (const char* line : {"Received null response from API", "Error: Response is nil or invalid"}) {
      const bool printed = console.text().find(line) != std::string::npos;
      EXPECT_EQ(printed, c.consoleLine && std::string(c.consoleLine) == line) << line;
    }
  }
}

TEST_F(KYCTest, UploadsFilesFirstAndSendsTheirIdentifiersWhateverOrderTheyAnswerIn) {
  ConsoleCapture console;
  // The first file upload waits at the server while the second one answers.
  holdUploadsContaining("hello");  // the first upload answers last
  Vorla::kyc()->updateKYC(items(kTwoFiles));
  // The second upload has answered and its answer has been handled; the first is still held.
  waitFor([&] { return uploadsArrived == 2 && platform::HTTPClient::shared().transfersInFlight() == 1; });
  EXPECT_TRUE(requestsTo("/api/UpdateKYC").empty());
  releaseUploads();
  waitFor([&] { return log.size() == 1; });
  waitForExchanges();

  const auto updates = requestsTo("/api/UpdateKYC");
  ASSERT_EQ(updates.size(), 1u);
  // Identifiers are matched to fields, not to arrival order: field 6 gets id-hello even though its
  // upload answered last.
  EXPECT_EQ(dynamicFields(updates[0]), json::array({{{"fieldId", 5}, {"value", "Amal"}},
                                                    {{"fieldId", 6}, {"value", "id-hello"}},
                                                    {{"fieldId", 7}, {"value", "id-world"}}}));
  EXPECT_EQ(log.calls()[0].name, "didUpdateKYCSuccessfully");
  // The log names the fields, never their values or bytes.
  EXPECT_NE(console.text().find("(documentsArray = ) 2 fields to upload [id 6 (file), id 7 (image)]"),
            std::string::npos)
      << console.text();
  // Neither the file name nor the encoded content reaches the console.
  EXPECT_EQ(console.text().find("a.pdf"), std::string::npos);
  EXPECT_EQ(console.text().find("aGVsbG8="), std::string::npos);
}

TEST_F(KYCTest, AnUploadAnsweredWithoutIdentifierSendsAnEmptyValue) {
  // Uploads answer with an empty object, so no imageId; every other request gets 1.
  server->setHandler([](const RecordedRequest& request) {
    return request.path() == "/api/UploadImage" ? ScriptedResponse::json(200, "{}")
                                                : ScriptedResponse::json(200, "1");
  });
  // Even with empty fileData the field goes through an upload, and its missing imageId becomes the
  // empty value.
  Vorla::kyc()->updateKYC(
      items(R"([{"dynamicFields":[{"id":6,"dataType":7,"fileData":"","value":"a.pdf"}]}])"));
  waitFor([&] { return log.size() == 1; });
  const auto updates = requestsTo("/api/UpdateKYC");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(dynamicFields(updates[0]), json::array({{{"fieldId", 6}, {"value", ""}}}));
}

TEST_F(KYCTest, AFailedUploadIsReportedOnceAndLaterUpdatesStillGoOut) {
  // Every upload fails with status 500, while other requests would get 1.
  server->setHandler([](const RecordedRequest& request) {
    if (request.path() != "/api/UploadImage") return ScriptedResponse::json(200, "1");
    return ScriptedResponse::json(500, R"({"error":"storage full"})");
  });
  Vorla::kyc()->updateKYC(items(kTwoFiles));
  // Both uploads must be recorded and a callback logged. Draining the exchanges and the main queue
  // then gives any second failure report time to arrive before the count is checked.
  waitFor([&] { return requestsTo("/api/UploadImage").size() == 2 && log.size() >= 1; });
  waitForExchanges();
  mainQueue().runUntilIdle();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "updateKYCFinishedWithError");
  // Two failed uploads yield one kUploadFailedMessage, and UpdateKYC is never sent.
  EXPECT_EQ(log.calls()[0].text, VorlaKYC::kUploadFailedMessage);
  EXPECT_TRUE(requestsTo("/api/UpdateKYC").empty());

  // A failure leaves nothing behind: the next update with files is uploaded and sent.
  holdUploadsContaining("");
  Vorla::kyc()->updateKYC(items(kTwoFiles));
  waitFor([&] { return log.size() == 2; });
  EXPECT_EQ(log.calls()[1].name, "didUpdateKYCSuccessfully");
  ASSERT_EQ(requestsTo("/api/UpdateKYC").size(), 1u);
}

TEST_F(KYCTest, OnlyTheNewestOfTwoOverlappingUpdatesIsSent) {
  // The first update's hello upload is held, so it is still in flight when the second update
  // starts.
  holdUploadsContaining("hello");
  Vorla::kyc()->updateKYC(items(kTwoFiles));
  // Both of the first update's uploads have reached the handler.
  waitFor([&] { return uploadsArrived == 2; });

  // The second call has a single, shorter item list: the first call's answers cannot reach it.
  Vorla::kyc()->updateKYC(
      items(R"([{"dynamicFields":[{"id":9,"dataType":8,"imageData":"dGhpcmQ=","value":"x"}]}])"));
  // The second update's single upload answers at once, so its UpdateKYC and success callback come
  // before the held upload is released.
  waitFor([&] { return log.size() == 1; });
  releaseUploads();
  // After release, the first update's held upload finishes. Its answer must add neither an
  // UpdateKYC nor a callback.
  waitFor([&] { return requestsTo("/api/UploadImage").size() == 3; });
  waitForExchanges();

  const auto updates = requestsTo("/api/UpdateKYC");
  ASSERT_EQ(updates.size(), 1u);
  // Only field 9 is sent, with the identifier the handler gave its upload.
  EXPECT_EQ(dynamicFields(updates[0]), json::array({{{"fieldId", 9}, {"value", "id-third"}}}));
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace vorla::testing
