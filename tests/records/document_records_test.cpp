/*
 * Checks the document upload and verification reply records against JSON, including keys that
 * differ from the fields they fill. frontImageId and backImageId fill the ID-suffixed fields, and
 * description fills errorDescription or alert.
 */
#include "records/document_records.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

TEST(DocumentRecords, VerificationResultRoundTrips) {
  auto reply = expectRoundTrip<IdDocumentVerificationResponse>(R"({
    "response": {
      "extractedFields": [{"name": "", "value": "JOHN"}, {"name": "dob", "value": ""}],
      "validationResult": {"result": "", "validationChecks": [
        {"name": "mrz", "value": "", "result": "passed"}, {"name": "", "value": "x", "result": ""}]},
      "frontImageId": "f-1", "backImageId": ""
    },
    "isSuccess": false,
    "errors": [{"code": 0, "description": ""}, {"code": -7, "description": "expired"}]
  })");
  ASSERT_TRUE(reply.response);
  // An empty backImageId must decode as an empty text, not as absent.
  EXPECT_EQ(reply.response->frontImageID, "f-1");
  EXPECT_EQ(reply.response->backImageID, "");
  EXPECT_EQ(reply.response->validationResult->validationChecks->at(0).result, "passed");
  // Negative codes such as -7 are kept as sent.
  EXPECT_EQ(reply.errors->at(1).code, -7);
  EXPECT_EQ(reply.errors->at(1).errorDescription, "expired");
}

TEST(DocumentRecords, SmallRepliesRoundTrip) {
  EXPECT_EQ(expectRoundTrip<UploadImageResponse>(R"({"imageId":"img-1"})").imageId, "img-1");
  EXPECT_EQ(expectRoundTrip<ProcessDocumentVerificationResponse>(R"({"message":""})").message, "");
  // VorlaAPIFailed reads its text from the description key into alert.
  auto failed = expectRoundTrip<VorlaAPIFailed>(R"({"description":"","code":-1})");
  EXPECT_EQ(failed.alert, "");
  EXPECT_EQ(failed.code, -1);
}

TEST(DocumentRecords, DescriptionIsWrittenUnderItsKey) {
  VorlaAPIError error;
  error.code = 5;
  // With only code set, the unset description is left out entirely.
  EXPECT_EQ(encodeJSON(error), nlohmann::json::parse(R"({"code":5})"));
  error.errorDescription = "bad";
  EXPECT_EQ(encodeJSON(error), nlohmann::json::parse(R"({"code":5,"description":"bad"})"));
  VorlaAPIFailed failed;
  failed.alert = "down";
  // Encoding maps alert back to the description key, and the unset code is not written.
  EXPECT_EQ(encodeJSON(failed), nlohmann::json::parse(R"({"description":"down"})"));
  EXPECT_EQ(encodeJSON(VorlaDocumentVerificationResponse{}), nlohmann::json::object());
}

}  // namespace
}  // namespace vorla
