/*
 * Round-trips the reference-data replies through expectRoundTrip, using empty, negative and
 * extreme 64-bit values so that nothing is lost or reshaped. It then checks that a host-built
 * document kind encodes its name as text.
 */
#include "records/reference_data.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

TEST(ReferenceData, CountriesRoundTrip) {
  // The "result" key fills countries and "__abp" fills abp, and the round trip proves both are
  // written back under those same keys.
  auto reply = expectRoundTrip<CountriesAndCitiesResponse>(R"({
    "result": [
      {"id": 0, "iso": "", "isO3": "JOR", "isoNumaric": -400, "name": "Jordan", "phoneCode": "+962",
       "cities": [{"id": -1, "name": "", "countryId": 0}, {"id": 9223372036854775807, "name": "Irbid",
                   "countryId": -9223372036854775808}]},
      {"id": 2, "iso": "SA", "isO3": "", "isoNumaric": 682, "name": "", "phoneCode": "", "cities": []}
    ],
    "targetUrl": "", "success": false, "error": "none", "unAuthorizedRequest": true, "__abp": false
  })");
  ASSERT_TRUE(reply.countries);
  ASSERT_EQ(reply.countries->size(), 2u);
  const Country& jordan = reply.countries->front();
  EXPECT_EQ(jordan.iso, "");
  EXPECT_EQ(jordan.isO3, "JOR");
  EXPECT_EQ(jordan.isoNumaric, -400);
  EXPECT_EQ(jordan.cities->at(1).countryId, INT64_MIN);
  EXPECT_EQ(reply.abp, false);
  EXPECT_EQ(reply.unAuthorizedRequest, true);
}

TEST(ReferenceData, NationalitiesAndProductsRoundTrip) {
  auto nationalities = expectRoundTrip<GetNationalities>(R"({
    "nationalities": [
      {"nationalityId": 0, "isoCode": "", "name": "Jordanian",
       "nationalityIdTypes": [{"typeId": 1, "name": "ID Card", "numberOfImages": 2},
                              {"typeId": -2, "name": "Passport", "numberOfImages": 0}]},
      {"nationalityId": 5, "isoCode": "SA", "name": "", "nationalityIdTypes": []}
    ],
    "isSuccess": false, "errors": []
  })");
  const Nationality& first = nationalities.nationalities->front();
  // The "ID Card" text decodes to the idCard case, and the "nationalityIdTypes" and "typeId" keys
  // fill fields spelled differently from them.
  EXPECT_EQ(first.nationalityIDTypes->at(0).name, NationalityIdTypeName::idCard);
  EXPECT_EQ(first.nationalityIDTypes->at(1).typeID, -2);

  // A top-level JSON array decodes straight into a vector.
  auto products = expectRoundTrip<std::vector<ProductsResponseElement>>(
      R"([{"name": "", "id": 0}, {"name": "Savings", "id": -7}])");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[1].id, -7);
}

TEST(ReferenceData, HostBuiltDocumentKindEncodesItsText) {
  NationalityIDType kind{1, NationalityIdTypeName::idCard, std::nullopt};
  // The unset third member is left out, and the enum case is written as its text.
  EXPECT_EQ(encodeJSON(kind), nlohmann::json::parse(R"({"typeId":1,"name":"ID Card"})"));
}

}  // namespace
}  // namespace vorla
