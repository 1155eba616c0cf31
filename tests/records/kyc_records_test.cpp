/*
 * Checks the JSON mapping of the customer form records and of the update reply. The first test
 * decodes a fixture holding every key, re-encodes it through expectRoundTrip and compares JSON
 * values, so a key dropped or renamed in either direction fails. The second builds records on the
 * host and checks that unset optionals leave their keys out. The third runs a table of reply
 * bodies through decodeJSON<DynamicResponse>, and each body maps to one response kind or to one
 * shared failure text.
 */
#include "records/kyc_records.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

// The fixture uses edge values throughout: empty strings, zero and negative ids, the lowest 64-bit
// transactionID, and fileData "AAH/", whose base64 holds the bytes 00 01 FF. The second step
// carries only dynamicFields, so its other keys must still be absent after re-encoding.
constexpr const char* kFormFixture = R"({
  "formId": 0, "productId": -5, "isFormReadOnly": false, "isUpdated": true, "tenantId": 3,
  "transactionID": -9223372036854775808, "journeyGuid": "", "createdDate": "2024-01-01", "expiredDate": "",
  "isNewValue": false, "isModelNeedUpdate": true, "isApprovedByUser": false, "modificationTime": "t",
  "isReturnedToClient": true, "isNewFieldAdded": false, "isHint": true, "placeHolder": "",
  "isContractApproved": false, "formType": 2, "isSuccess": true, "errors": ["", "warn"],
  "steps": [
    {"tag": "", "fieldLabel": "Personal", "description": "", "code": -1, "id": 0, "dynamicFields": [
      {"id": 0, "tag": "t", "fieldLabel": "", "fieldMin": -10, "fieldMax": 0, "dateMin": "", "dateMax": "2030",
       "dataType": 7, "value": "", "valueAr": "v", "currentValue": "", "newValue": "n",
       "isRequired": false, "isReadOnly": true,
       "enumeratedValues": [{"key": "", "value": "", "isSelected": false}, {"key": "k", "value": "K", "isSelected": true}],
       "documentID": -2, "validationRegEx": "", "regExErrorMessage": "bad", "hint": "", "helperText": "h",
       "dependsOnItem": "", "isBusiness": false, "fileData": "AAH/", "selectedFileName": "",
       "imageData": "", "selectedImageName": "a.jpg", "isNeedUpdate": true, "isNewField": false,
       "isAPIIntegration": true, "isRowNeedUpdate": false, "isNewRow": true, "isNeedVerfication": false,
       "isHint": true, "requiredToApproved": false, "placeHolder": "", "enable24Hours": true,
       "enableSeconds": false}
    ]},
    {"dynamicFields": []}
  ]
})";

TEST(CustomerForm, EveryKeyRoundTrips) {
  auto form = expectRoundTrip<VorlaKYCFieldModel>(kFormFixture);
  EXPECT_EQ(form.formId, 0);
  EXPECT_EQ(form.transactionID, INT64_MIN);
  ASSERT_TRUE(form.steps);
  ASSERT_EQ(form.steps->size(), 2u);
  const VorlaKYCDynamicField& field = form.steps->front().dynamicFields->front();
  // The fixture's dataType 7 reads as file, while encoding image in the next test writes 8.
  EXPECT_EQ(field.dataType, VorlaKYCFieldType::file);
  EXPECT_EQ(field.documentID, -2);
  EXPECT_EQ(field.fileData, (Bytes{0x00, 0x01, 0xFF}));
  // An empty string in the fixture decodes to an empty byte list rather than failing.
  EXPECT_EQ(field.imageData, Bytes{});
  EXPECT_EQ(field.isNeedVerfication, false);
  EXPECT_EQ(field.enumeratedValues->at(1).isSelected, true);
  EXPECT_TRUE(form.steps->at(1).dynamicFields->empty());
  // A key missing from the fixture leaves its field unset.
  EXPECT_FALSE(form.steps->at(1).tag);
}

TEST(CustomerForm, HostChangesAreWrittenBack) {
  VorlaKYCDynamicFieldEnumeratedValue option{"k", std::nullopt, true};
  // The option's nullopt value is left out rather than written as null, and a default-built item
  // encodes as an empty object.
  EXPECT_EQ(encodeJSON(option), nlohmann::json::parse(R"({"key":"k","isSelected":true})"));
  EXPECT_EQ(encodeJSON(VorlaKYCFieldItem{}), nlohmann::json::object());

  VorlaKYCDynamicField field;
  field.imageData = Bytes{'h', 'i'};
  field.dataType = VorlaKYCFieldType::image;
  // The bytes 'h','i' are written as base64 "aGk=", and only the two fields that were set appear.
  EXPECT_EQ(encodeJSON(field), nlohmann::json::parse(R"({"imageData":"aGk=","dataType":8})"));
}

// Integers within int64 and whole floats such as 5.0 decode as integers, while 1.5, values one
// past either int64 end and 1e300 fail. The empty string has its own kind. Any other string, even
// "42", is an error message, as is a string under "error" in an object, whose other keys are
// ignored.
TEST(CustomerForm, UpdateReplyDecodesEachKindOfValue) {
  using R = DynamicResponse;
  struct Case {
    std::string body;
    std::optional<DynamicResponse> expected;  // absent: fails with "Unexpected response format"
  } cases[] = {
      {"42", R::makeInteger(42)},
      {"-1", R::makeInteger(-1)},
      {"0", R::makeInteger(0)},
      {"9223372036854775807", R::makeInteger(INT64_MAX)},
      {"5.0", R::makeInteger(5)},
      {"null", R::makeNullValue()},
      {R"("")", R::makeEmptyString()},
      {R"("x")", R::makeErrorMessage("x")},
      {R"("42")", R::makeErrorMessage("42")},
      {R"({"error":""})", R::makeErrorMessage("")},
      {R"({"error":"Field is required","code":3})", R::makeErrorMessage("Field is required")},
      {R"({"error":5})", std::nullopt},
      {R"({"error":null})", std::nullopt},
      {R"({"message":""})", std::nullopt},
      {"{}", std::nullopt},
      {"[1]", std::nullopt},
      {"[]", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"1.5", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.body);
    JSONDecodeError error;
    std::optional<DynamicResponse> decoded = decodeJSON<DynamicResponse>(row.body, error);
    EXPECT_EQ(decoded, row.expected);
    if (!row.expected) {
      EXPECT_EQ(error.description, "Unexpected response format");
    }
  }
  // These calls use the overload without an error record: an empty body fails, and so does
  // trailing content after a value.
  EXPECT_FALSE(decodeJSON<DynamicResponse>(""));
  EXPECT_FALSE(decodeJSON<DynamicResponse>("42 43"));
}

}  // namespace
}  // namespace vorla
