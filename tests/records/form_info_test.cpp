/*
 * Checks FormInfoResponse, with its nested integration infos, fields and enumerated options,
 * against JSON. It also checks that encoding omits unset fields while an option always writes both
 * of its texts.
 */
#include "records/form_info.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

TEST(FormInfo, EveryKeyRoundTrips) {
  // The body covers edge values: a negative integrationType and fieldMax, fieldTypes 19 at the top
  // of its range, an empty option, and an info with an empty field list.
  auto reply = expectRoundTrip<FormInfoResponse>(R"({
    "integrationInfos": [
      {"integrationName": "", "integrationType": -3, "integrationFields": [
        {"isRequired": false, "fieldTypes": 19, "fieldName": "city", "fieldNameAr": "",
         "dateTypeEnum": 2, "enumeratedValues": [{"key": "", "value": ""}, {"key": "A", "value": "Amman"}],
         "validationRegEx": "^[0-9]+$", "regExErrorMessage": "", "fieldMin": 0, "fieldMax": -1}
      ]},
      {"integrationName": "b", "integrationType": 0, "integrationFields": []}
    ]
  })");
  ASSERT_TRUE(reply.integrationInfos);
  const IntegrationField& field = reply.integrationInfos->at(0).integrationFields->at(0);
  // Raw numbers decode to cases: fieldTypes 19 is countryandcity and dateTypeEnum 2 is Gregorian.
  EXPECT_EQ(field.fieldTypes, VorlaKYCFieldType::countryandcity);
  EXPECT_EQ(field.dateTypeEnum, VorlaDateFieldType::Gregorian);
  EXPECT_EQ(field.enumeratedValues->at(1).value, "Amman");
  EXPECT_EQ(field.fieldMax, -1);
}

TEST(FormInfo, EncodingWritesOnlyPresentFieldsButAlwaysBothOptionTexts) {
  EXPECT_EQ(encodeJSON(FormInfoResponse{}), nlohmann::json::object());
  IntegrationField field;
  field.fieldName = "name";
  EXPECT_EQ(encodeJSON(field), nlohmann::json::parse(R"({"fieldName":"name"})"));
  // Even a default option writes both key and value, as empty texts.
  EXPECT_EQ(encodeJSON(EnumeratedValue{}), nlohmann::json::parse(R"({"key":"","value":""})"));
}

}  // namespace
}  // namespace vorla
