/*
 * Checks decodeJSON and encodeJSON across every record family. A body must be exactly one JSON
 * value, with only whitespace around it, no NUL byte, and nesting within
 * json_codec::kMaximumNestingDepth. A failed decode returns nothing and fills JSONDecodeError with
 * a description and a path to the bad value. Integer and float fields accept only numbers that
 * fit, floats are written in their shortest form, and invalid UTF-8 set by the host is repaired
 * when encoded. The last test is a table run by runDecodeCases, where each row pairs a body with
 * decodes<T>, plus a check on the result, or with fails<T>.
 */
#include "records/json_codec.h"

#include <gtest/gtest.h>

#include "records/cspd_info.h"
#include "records/document_records.h"
#include "records/form_info.h"
#include "records/journey_responses.h"
#include "records/kyc_records.h"
#include "records/reference_data.h"
#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::decodes;
using testing::fails;

TEST(JSONCodec, BodiesThatAreNotExactlyOneJSONValueFail) {
  // Rejected bodies include an empty or blank one, an unclosed object, text or a second value
  // after the first, comments, single quotes, a trailing comma, a bare prefix of null, and
  // malformed bytes.
  for (std::string_view body : {"", " ", "{", "{} x", "{}{}", "{} // note", "/* note */ {}", "{'token':'a'}",
                                "{\"token\":\"a\",}", "{\"token\":\"\xC3\x28\"}", "nul", "\xEF\xBB\xBF{}x"}) {
    SCOPED_TRACE(body);
    JSONDecodeError error;
    EXPECT_FALSE(decodeJSON<SubscriptionResponse>(body, error));
    // Every rejection must explain itself with a non-empty description.
    EXPECT_FALSE(error.description.empty());
  }
  // Spaces, newlines and tabs around the single value are allowed.
  EXPECT_TRUE(decodeJSON<SubscriptionResponse>(" \n{}\t "));
}

TEST(JSONCodec, BodiesHoldingANulByteFail) {
  using namespace std::string_view_literals;
  // The sv literals keep the NUL and what follows it inside the view, whereas a plain literal
  // would end at the NUL. Each body must fail, whether the NUL trails the value, precedes it,
  // separates two values or sits inside a string, so the decoder cannot stop reading at the first
  // NUL.
  for (std::string_view body : {"{}\0"sv, "{}\0garbage"sv, "{\"token\":\"a\"}\0{\"x\":1}"sv, "\0{}"sv,
                                "{\"token\":\"a\0b\"}"sv}) {
    // The body is printed through a std::string so the trace shows the whole body, NUL included.
    SCOPED_TRACE(::testing::PrintToString(std::string(body)));
    JSONDecodeError error;
    EXPECT_FALSE(decodeJSON<SubscriptionResponse>(body, error));
    EXPECT_FALSE(error.description.empty());
  }
}

// A reply nested deeper than any record could be is a bad reply, wherever the nesting sits
// (an unknown key included) and however deep: it must fail, never exhaust the stack.
TEST(JSONCodec, RepliesNestedBeyondTheLimitFail) {
  // Builds depth copies of open followed by depth copies of close; for example, depth 2 with [ and
  // ] gives [[]].
  auto nested = [](size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  constexpr size_t kLimit = json_codec::kMaximumNestingDepth;
  struct Case {
    const char* name;
    std::string body;
    bool decodes;
  };
  // With kLimit as the allowed depth, {"x": followed by kLimit - 1 arrays reaches exactly kLimit
  // levels and decodes, while kLimit arrays or objects go one level past and fail. Brackets inside
  // a string are text, so 3 * kLimit of them still decode. The 24,000 arrays sit at the top level,
  // with no record object around them.
  const std::vector<Case> cases = {
      // The record's own object is one level.
      {"arrays up to the limit", R"({"x":)" + nested(kLimit - 1, "[", "]") + "}", true},
      {"arrays one past the limit", R"({"x":)" + nested(kLimit, "[", "]") + "}", false},
      {"objects one past the limit", R"({"x":)" + nested(kLimit, R"({"a":)", "}") + "}", false},
      {"brackets inside texts do not count", R"({"x":")" + std::string(3 * kLimit, '[') + R"("})", true},
      {"24,000 arrays", nested(24'000, "[", "]"), false},
      {"100,000 objects", R"({"x":)" + nested(100'000, R"({"":)", "}") + "}", false},
      {"unclosed arrays", std::string(200'000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSONDecodeError error;
    // The description is printed when the outcome differs, so an unexpected failure shows its
    // reason.
    EXPECT_EQ(decodeJSON<SubscriptionResponse>(c.body, error).has_value(), c.decodes) << error.description;
  }
}

TEST(JSONCodec, FailureNamesThePathToTheBadValue) {
  JSONDecodeError error;
  // The path joins keys with dots and writes list positions in brackets. Here the second country's
  // second city has the name 7, giving result[1].cities[1].name, while the earlier city with only
  // an id is fine.
  EXPECT_FALSE(decodeJSON<CountriesAndCitiesResponse>(
      R"({"result":[{"cities":[]},{"cities":[{"id":1},{"name":7}]}]})", error));
  EXPECT_EQ(error.path, "result[1].cities[1].name");
  // The description names the expected JSON type and the one found.
  EXPECT_EQ(error.description, "expected a string, found number");

  // The same error object is reused. For a list at the top level the path is just the position, so
  // the null second element gives [1].
  EXPECT_FALSE(decodeJSON<std::vector<ProductsResponseElement>>(R"([{}, null])", error));
  EXPECT_EQ(error.path, "[1]");
}

// Integers: like the platform decoder, a JSON number that is exactly an integer is one, so 5.0
// and 1e2 are accepted; fractions, booleans, texts and values beyond the range are not. Written
// as a fraction or exponent, an integer must stay below 2^53, where doubles are still exact.
TEST(JSONCodec, IntegerFieldsTakeExactlyIntegralNumbersInRange) {
  // Worked rows: 1.5e1 is 15 and is accepted. 9007199254740991.0 is 2^53 - 1 and is accepted, but
  // 9007199254740992.0, exactly 2^53, is rejected. -9.223372036854775808e18 is INT64_MIN yet fails
  // because it is written with an exponent, while the same value in plain digits decodes.
  // 9223372036854775808 is one past INT64_MAX and fails.
  struct Case {
    std::string value;
    std::optional<int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"5.0", 5},
      {"1e2", 100},
      {"-0.0", 0},
      {"1.5e1", 15},
      {"9007199254740991.0", 9007199254740991},
      {"9007199254740992.0", std::nullopt},
      {"9007199254740993.0", std::nullopt},
      {"-9.223372036854775808e18", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"9.223372036854775808e18", std::nullopt},
      {"1e300", std::nullopt},
      {"1.9", std::nullopt},
      {"-0.5", std::nullopt},
      {"true", std::nullopt},
      {"\"5\"", std::nullopt},
      {"[5]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.value);
    // City's id serves as the integer field under test.
    auto city = decodeJSON<City>(R"({"id":)" + row.value + "}");
    // Acceptance is asserted first, so a wrongly accepted or rejected row stops before its value
    // is compared.
    ASSERT_EQ(city.has_value(), row.expected.has_value());
    if (city) {
      EXPECT_EQ(city->id, row.expected);
    }
  }
}

TEST(JSONCodec, FloatFieldsTakeAnyNumberWithinRange) {
  // A float field takes integers and fractions alike. 3.4e38 lies just under the largest float and
  // decodes, while 1e39 and -1e39 lie beyond it and fail, as do a boolean and a quoted number.
  struct Case {
    std::string value;
    std::optional<float> expected;
  } cases[] = {
      {"0.93", 0.93f},
      {"1", 1.0f},
      {"-2", -2.0f},
      {"0", 0.0f},
      {"3.4e38", 3.4e38f},
      {"1e39", std::nullopt},
      {"-1e39", std::nullopt},
      {"true", std::nullopt},
      {"\"0.9\"", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.value);
    // ImageMatchingResponse's confidence serves as the float field under test.
    auto reply = decodeJSON<ImageMatchingResponse>(R"({"confidence":)" + row.value + "}");
    ASSERT_EQ(reply.has_value(), row.expected.has_value());
    if (reply) {
      EXPECT_EQ(reply->confidence, row.expected);
    }
  }
}

TEST(JSONCodec, FloatsAreWrittenInTheirShortestForm) {
  // Each value, including 1/3 and 1e-7, must read back equal to the very same float, so no digits
  // may be lost when it is written.
  for (float value : {0.93f, 0.1f, 1.0f / 3.0f, 1e-7f, -2.5f, 3.4e38f}) {
    SCOPED_TRACE(value);
    ImageMatchingResponse reply;
    reply.confidence = value;
    const std::string text = encodeJSON(reply).dump();
    auto back = decodeJSON<ImageMatchingResponse>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->confidence, value);
  }
  ImageMatchingResponse reply;
  reply.confidence = 0.93f;
  // 0.93f is written as 0.93, the shortest text that reads back as that float, not as a longer
  // expansion of its exact value.
  EXPECT_EQ(encodeJSON(reply).dump(), R"({"confidence":0.93})");
}

TEST(JSONCodec, EncodingWritesOnlyPresentFields) {
  ImageMatchingResponse reply;
  reply.isIdentical = false;
  // A false boolean is written, while the unset confidence is not.
  EXPECT_EQ(encodeJSON(reply), nlohmann::json::parse(R"({"isIdentical":false})"));
  EXPECT_EQ(encodeJSON(CountriesAndCitiesResponse{}), nlohmann::json::object());
  Nationality nationality;
  nationality.nationalityID = 7;
  // nationalityID is written under the key nationalityId.
  EXPECT_EQ(encodeJSON(nationality), nlohmann::json::parse(R"({"nationalityId":7})"));
}

TEST(JSONCodec, InvalidUTF8FromTheHostIsRepairedNotThrown) {
  struct Case {
    // Valid text, including multi-byte sequences, passes unchanged. Each rejected byte becomes one
    // copy of the same three-byte replacement sequence, so the overlong pair gives two copies and
    // the four-byte case beyond the range gives four.
    std::string text, written;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                                  // truncated
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.written);
    CloseJourneyResponse reply;
    reply.status = row.text;
    nlohmann::json value;
    // nlohmann's dump throws on invalid UTF-8 by default, so encodeJSON has to do the repair for
    // dump to succeed.
    ASSERT_NO_THROW(value = encodeJSON(reply));
    std::string text;
    ASSERT_NO_THROW(text = value.dump());
    EXPECT_EQ(value["status"], row.written);
    // The repaired text must also be accepted by decodeJSON.
    EXPECT_TRUE(decodeJSON<CloseJourneyResponse>(text));
  }
}

// What each body decodes to, across the record families.
TEST(JSONCodec, DecodeOutcomes) {
  // Each row is a name, a body and an outcome: decodes<T>, given a check on the decoded record, or
  // fails<T>. Rows are grouped by record family and cover nulls, wrong JSON types, key spelling
  // and case, out-of-range enum numbers, unknown keys and bad elements inside lists.
  testing::runDecodeCases({
      // Journey, screening, matching, close journey.
      {"empty object: every field absent", "{}", decodes<SubscriptionResponse>([](const auto& r) {
         // Missing keys are not errors: an empty object leaves every field absent.
         EXPECT_FALSE(r.isSubscriped || r.token || r.isSuccess || r.errors || r.journeyGuid);
       })},
      {"isSubscriped as a string", R"({"isSubscriped":"true"})", fails<SubscriptionResponse>()},
      {"isSubscriped as a number", R"({"isSubscriped":1})", fails<SubscriptionResponse>()},
      {"the usual spelling is not the key", R"({"isSubscribed":true})",
       decodes<SubscriptionResponse>([](const auto& r) { EXPECT_FALSE(r.isSubscriped); })},
      {"null element of errors", R"({"errors":["a",null]})", fails<SubscriptionResponse>()},
      {"number in errors", R"({"errors":[1]})", fails<SubscriptionResponse>()},
      {"errors not a list", R"({"errors":"a"})", fails<SubscriptionResponse>()},
      {"empty errors list stays present", R"({"errors":[]})",
       decodes<SubscriptionResponse>([](const auto& r) { EXPECT_EQ(r.errors, std::vector<std::string>{}); })},
      {"requestId fills requestID", R"({"requestId":"r-1","requestStatus":null})",
       decodes<VorlaScreeningResponse>([](const auto& r) {
         // A null value counts as absent, just like a missing key.
         EXPECT_EQ(r.requestID, "r-1");
         EXPECT_FALSE(r.requestStatus);
         EXPECT_FALSE(r.requestStatusDescription);
       })},
      {"requestID is not the key", R"({"requestID":"r-1"})",
       decodes<VorlaScreeningResponse>([](const auto& r) { EXPECT_FALSE(r.requestID); })},
      {"confidence as a string", R"({"isIdentical":true,"confidence":"0.93"})",
       fails<ImageMatchingResponse>()},
      {"status as a number", R"({"status":1})", fails<CloseJourneyResponse>()},
      {"unknown keys are ignored", R"({"status":"closed","extra":{"deep":[1,2]},"Status":5})",
       decodes<CloseJourneyResponse>([](const auto& r) { EXPECT_EQ(r.status, "closed"); })},
      {"top-level array", "[]", fails<SubscriptionResponse>()},
      {"top-level string", R"("x")", fails<VorlaScreeningResponse>()},
      {"top-level null", "null", fails<ImageMatchingResponse>()},
      {"top-level number", "1", fails<CloseJourneyResponse>()},

      // Reference data.
      {"countries under result, flag under __abp",
       R"({"result":[{"cities":[{}]}],"success":true,"__abp":true})",
       decodes<CountriesAndCitiesResponse>([](const auto& r) {
         // The countries list is read from the result key and the abp flag from __abp; a city
         // given as {} still counts as one element.
         ASSERT_TRUE(r.countries);
         ASSERT_EQ(r.countries->size(), 1u);
         ASSERT_TRUE(r.countries->front().cities);
         EXPECT_EQ(r.countries->front().cities->size(), 1u);
         EXPECT_EQ(r.success, true);
         EXPECT_EQ(r.abp, true);
         EXPECT_FALSE(r.targetUrl || r.error || r.unAuthorizedRequest);
       })},
      {"countries is not the key", R"({"countries":[]})",
       decodes<CountriesAndCitiesResponse>([](const auto& r) { EXPECT_FALSE(r.countries); })},
      {"abp is not the key", R"({"abp":true})",
       decodes<CountriesAndCitiesResponse>([](const auto& r) { EXPECT_FALSE(r.abp); })},
      {"isoNumaric as text fails the reply", R"({"result":[{"isoNumaric":"400"}]})",
       fails<CountriesAndCitiesResponse>()},
      {"isoNumaric null", R"({"result":[{"isoNumaric":null,"isoNumeric":400}]})",
       decodes<CountriesAndCitiesResponse>(
           [](const auto& r) { EXPECT_FALSE(r.countries->front().isoNumaric); })},
      {"one bad city fails the reply", R"({"result":[{"cities":[{"id":1},{"id":"2"}]}]})",
       fails<CountriesAndCitiesResponse>()},
      {"cities as an object", R"({"result":[{"cities":{}}]})", fails<CountriesAndCitiesResponse>()},
      {"null country", R"({"result":[null]})", fails<CountriesAndCitiesResponse>()},
      {"empty product list", "[]",
       decodes<std::vector<ProductsResponseElement>>([](const auto& r) { EXPECT_TRUE(r.empty()); })},
      {"one empty product", "[{}]", decodes<std::vector<ProductsResponseElement>>([](const auto& r) {
         // A product list decodes from a top-level array, and an empty object inside it gives one
         // product with no fields.
         ASSERT_EQ(r.size(), 1u);
         EXPECT_FALSE(r[0].id || r[0].name);
       })},
      {"products wrapped in an object", R"({"result":[]})", fails<std::vector<ProductsResponseElement>>()},
      {"one bad product fails the list", R"([{"id":1},{"id":true}])",
       fails<std::vector<ProductsResponseElement>>()},
      {"document name Passport", R"({"typeId":2,"name":"Passport","numberOfImages":1})",
       decodes<NationalityIDType>([](const auto& r) {
         // typeId fills typeID, and the text Passport becomes NationalityIdTypeName::passport. The
         // rows after this one show that any other spelling of the name fails the record, and that
         // a bad document fails its whole nationality list.
         EXPECT_EQ(r.typeID, 2);
         EXPECT_EQ(r.name, NationalityIdTypeName::passport);
         EXPECT_EQ(r.numberOfImages, 1);
       })},
      {"document name in another case", R"({"name":"passport"})", fails<NationalityIDType>()},
      {"document name without its blank", R"({"name":"IDCard"})", fails<NationalityIDType>()},
      {"empty document name", R"({"name":""})", fails<NationalityIDType>()},
      {"document name as a number", R"({"name":1})", fails<NationalityIDType>()},
      {"bad document fails its nationality list",
       R"({"nationalities":[{"nationalityId":1,"nationalityIdTypes":[{"name":"ID card"}]}]})",
       fails<GetNationalities>()},

      // Form definitions.
      {"empty form info", "{}",
       decodes<FormInfoResponse>([](const auto& r) { EXPECT_FALSE(r.integrationInfos); })},
      {"null form info list", R"({"integrationInfos":null})",
       decodes<FormInfoResponse>([](const auto& r) { EXPECT_FALSE(r.integrationInfos); })},
      {"empty form info list", R"({"integrationInfos":[]})",
       decodes<FormInfoResponse>([](const auto& r) { EXPECT_TRUE(r.integrationInfos->empty()); })},
      {"field with only its name", R"({"fieldName":"n","id":4})",
       decodes<IntegrationField>([](const auto& r) {
         // The unknown id key is ignored, and every other field stays absent.
         EXPECT_EQ(r.fieldName, "n");
         EXPECT_FALSE(r.isRequired || r.fieldTypes || r.fieldNameAr || r.dateTypeEnum || r.enumeratedValues ||
                      r.validationRegEx || r.regExErrorMessage || r.fieldMin || r.fieldMax);
       })},
      {"fieldTypes 20 deep inside", R"({"integrationInfos":[{"integrationFields":[{"fieldTypes":20}]}]})",
       fails<FormInfoResponse>()},
      {"fieldTypes 0 deep inside", R"({"integrationInfos":[{"integrationFields":[{"fieldTypes":0}]}]})",
       fails<FormInfoResponse>()},
      {"fieldTypes 5.0 is kind 5", R"({"fieldTypes":5.0})", decodes<IntegrationField>([](const auto& r) {
         // 5.0 is an exact integer, so it decodes as raw value 5, dateTime. The next rows show
         // that dateTypeEnum 3 or a text fails, and that an option with a missing or null value
         // fails while an empty value decodes.
         EXPECT_EQ(r.fieldTypes, VorlaKYCFieldType::dateTime);
       })},
      {"dateTypeEnum 3", R"({"dateTypeEnum":3})", fails<IntegrationField>()},
      {"dateTypeEnum as text", R"({"dateTypeEnum":"Hijri"})", fails<IntegrationField>()},
      {"option without value",
       R"({"integrationInfos":[{"integrationFields":[{"enumeratedValues":[{"key":"A"}]}]}]})",
       fails<FormInfoResponse>()},
      {"option with null value", R"({"key":"A","value":null})", fails<EnumeratedValue>()},
      {"option with empty label", R"({"key":"A","value":""})",
       decodes<EnumeratedValue>([](const auto& r) { EXPECT_EQ(r.value, ""); })},
      {"fieldMin as text", R"({"fieldMin":"5"})", fails<IntegrationField>()},
      {"fieldMin null", R"({"fieldMin":null})",
       decodes<IntegrationField>([](const auto& r) { EXPECT_FALSE(r.fieldMin); })},

      // Customer form.
      {"empty form", "{}", decodes<VorlaKYCFieldModel>([](const auto& r) {
         // An empty customer form decodes with all fields absent. The rows after this one show
         // that dataType must be 1 to 19, and that a wrongly typed isHint fails the form even
         // alongside valid keys.
         EXPECT_FALSE(r.formId || r.steps || r.isSuccess || r.errors || r.transactionID);
       })},
      {"empty steps stay present", R"({"steps":[]})",
       decodes<VorlaKYCFieldModel>([](const auto& r) { EXPECT_TRUE(r.steps->empty()); })},
      {"dataType 7 is file", R"({"dataType":7})",
       decodes<VorlaKYCDynamicField>([](const auto& r) { EXPECT_EQ(r.dataType, VorlaKYCFieldType::file); })},
      {"dataType 0", R"({"steps":[{"dynamicFields":[{"dataType":0}]}]})", fails<VorlaKYCFieldModel>()},
      {"dataType 20", R"({"steps":[{"dynamicFields":[{"dataType":20}]}]})", fails<VorlaKYCFieldModel>()},
      {"dataType as text", R"({"steps":[{"dynamicFields":[{"dataType":"7"}]}]})",
       fails<VorlaKYCFieldModel>()},
      {"dataType null", R"({"dataType":null})",
       decodes<VorlaKYCDynamicField>([](const auto& r) { EXPECT_FALSE(r.dataType); })},
      {"isSelected as text",
       R"({"steps":[{"dynamicFields":[{"enumeratedValues":[{"isSelected":"true"}]}]}]})",
       fails<VorlaKYCFieldModel>()},
      {"isSelected null", R"({"key":"k","isSelected":null})",
       decodes<VorlaKYCDynamicFieldEnumeratedValue>([](const auto& r) { EXPECT_FALSE(r.isSelected); })},
      {"formId with a fraction", R"({"formId":1.5})", fails<VorlaKYCFieldModel>()},
      {"unused field with the wrong type", R"({"isHint":"yes","steps":[]})", fails<VorlaKYCFieldModel>()},
      {"null step", R"({"steps":[null]})", fails<VorlaKYCFieldModel>()},
      {"transactionID, not transactionId", R"({"transactionId":1,"transactionID":2})",
       decodes<VorlaKYCFieldModel>([](const auto& r) { EXPECT_EQ(r.transactionID, 2); })},
      {"documentID, not documentId", R"({"documentId":1})",
       decodes<VorlaKYCDynamicField>([](const auto& r) { EXPECT_FALSE(r.documentID); })},
      {"isNeedVerfication as spelt", R"({"isNeedVerification":true,"isNeedVerfication":false})",
       decodes<VorlaKYCDynamicField>([](const auto& r) { EXPECT_EQ(r.isNeedVerfication, false); })},

      // Base64 bytes.
      {"valid Base64", R"({"fileData":"aGVsbG8="})", decodes<VorlaKYCDynamicField>([](const auto& r) {
         // Standard Base64 with padding decodes to its bytes, here aGVsbG8= to hello. An empty
         // text gives empty bytes, while missing padding, a line break, the URL-safe alphabet or a
         // number array fail.
         EXPECT_EQ(r.fileData, (Bytes{'h', 'e', 'l', 'l', 'o'}));
       })},
      {"empty Base64", R"({"imageData":""})",
       decodes<VorlaKYCDynamicField>([](const auto& r) { EXPECT_EQ(r.imageData, Bytes{}); })},
      {"Base64 without padding", R"({"steps":[{"dynamicFields":[{"fileData":"aGVsbG8"}]}]})",
       fails<VorlaKYCFieldModel>()},
      {"Base64 with a line break", R"({"fileData":"aGVs\nbG8="})", fails<VorlaKYCDynamicField>()},
      {"URL-safe Base64", R"({"imageData":"-_8="})", fails<VorlaKYCDynamicField>()},
      {"Base64 as bytes array", R"({"imageData":[104,105]})", fails<VorlaKYCDynamicField>()},

      // Documents and verification.
      {"null imageId", R"({"imageId":null})",
       decodes<UploadImageResponse>([](const auto& r) { EXPECT_FALSE(r.imageId); })},
      {"numeric imageId", R"({"imageId":12})", fails<UploadImageResponse>()},
      {"empty response stays present", R"({"isSuccess":true,"response":{}})",
       decodes<IdDocumentVerificationResponse>([](const auto& r) {
         // An empty response object stays present, with each of its fields absent.
         ASSERT_TRUE(r.response);
         EXPECT_FALSE(r.response->extractedFields || r.response->validationResult ||
                      r.response->frontImageID || r.response->backImageID);
       })},
      {"isSuccess as quoted true", R"({"isSuccess":"true"})", fails<IdDocumentVerificationResponse>()},
      {"frontImageID is not the key", R"({"response":{"frontImageID":"f","backImageId":"b"}})",
       decodes<IdDocumentVerificationResponse>([](const auto& r) {
         // Only frontImageId is read, so the differently cased frontImageID leaves the field
         // absent.
         EXPECT_FALSE(r.response->frontImageID);
         EXPECT_EQ(r.response->backImageID, "b");
       })},
      {"error item code and description",
       R"({"errors":[{"code":7,"description":"d","errorDescription":"x"}]})",
       decodes<IdDocumentVerificationResponse>([](const auto& r) {
         // The item's text comes from description; an errorDescription key is ignored.
         EXPECT_EQ(r.errors->at(0).code, 7);
         EXPECT_EQ(r.errors->at(0).errorDescription, "d");
       })},
      {"error item code as text", R"({"errors":[{"code":"7"}]})", fails<IdDocumentVerificationResponse>()},
      {"one bad check fails the verdict",
       R"({"response":{"validationResult":{"validationChecks":[{"result":1}]}}})",
       fails<IdDocumentVerificationResponse>()},
      {"response as a list", R"({"response":[]})", fails<IdDocumentVerificationResponse>()},
      {"only an empty check list", R"({"validationChecks":[]})", decodes<ValidationResult>([](const auto& r) {
         // ValidationResult also decodes on its own; an empty check list stays present while
         // result stays absent.
         EXPECT_TRUE(r.validationChecks->empty());
         EXPECT_FALSE(r.result);
       })},
      {"empty message stays present", R"({"message":""})",
       decodes<ProcessDocumentVerificationResponse>([](const auto& r) { EXPECT_EQ(r.message, ""); })},
      {"failure alert from description", R"({"code":1,"description":"d","alert":"a"})",
       decodes<VorlaAPIFailed>([](const auto& r) {
         // alert is filled from description, and an alert key is ignored.
         EXPECT_EQ(r.alert, "d");
         EXPECT_EQ(r.code, 1);
       })},

      // Civil registry.
      {"empty registry entry", "{}", decodes<GetCSPDInfoResponse>([](const auto& r) {
         // A registry entry decoded from {} encodes back to an empty object.
         EXPECT_EQ(encodeJSON(r), nlohmann::json::object());
       })},
      {"isWanted null", R"({"isWanted":null})",
       decodes<GetCSPDInfoResponse>([](const auto& r) { EXPECT_FALSE(r.isWanted); })},
      {"isWanted as text", R"({"isWanted":"true"})", fails<GetCSPDInfoResponse>()},
      {"cardNumber as a number", R"({"cardNumber":123})", fails<GetCSPDInfoResponse>()},
      {"empty birthGovern stays present", R"({"birthGovern":{}})",
       decodes<GetCSPDInfoResponse>([](const auto& r) { EXPECT_TRUE(r.birthGovern); })},
      {"number inside an office", R"({"fileOffice":{"address":1}})", fails<GetCSPDInfoResponse>()},
      {"office as text", R"({"passportOffice":"x"})", fails<GetCSPDInfoResponse>()},
      {"key differing in case", R"({"CardNumber":"1","IsWanted":true})",
       decodes<GetCSPDInfoResponse>([](const auto& r) {
         // Keys are matched with their exact case, so CardNumber and IsWanted fill nothing.
         EXPECT_FALSE(r.cardNumber);
         EXPECT_FALSE(r.isWanted);
       })},
      {"number in errors", R"({"errors":["a",1]})", fails<GetCSPDInfoResponse>()},
  });
}

}  // namespace
}  // namespace vorla
