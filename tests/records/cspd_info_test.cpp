/*
 * Checks GetCSPDInfoResponse against its JSON form. A body carrying every key, including the
 * nested birthGovern, office and socialStatus records, goes through expectRoundTrip, and sample
 * fields are read back from the result. decodeJSON and encodeJSON then show how null, empty and
 * missing nested records are handled. The body alternates empty strings with values suffixed by
 * their position, so an empty text and each distinct key can both be told apart in the result.
 */
#include "records/cspd_info.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

TEST(CivilRegistry, EveryKeyRoundTrips) {
  auto entry = expectRoundTrip<GetCSPDInfoResponse>(R"(
    {"arabicName1": "", "arabicName2": "arabicName2-1", "arabicName3": "arabicName3-2",
    "arabicName4": "arabicName4-3", "birthOrder": "birthOrder-4", "identityCardExpiryDate": "",
    "birthDate": "birthDate-6", "birthOffice": "birthOffice-7", "birthCountry": "birthCountry-8",
    "birthPSDate": "birthPSDate-9", "birthKada": "", "birthLiwa": "birthLiwa-11",
    "bookDate": "bookDate-12", "cardDate": "cardDate-13", "cardNumber": "cardNumber-14",
    "cardExpiryDate": "", "changeDateTime": "changeDateTime-16", "changeFlag": "changeFlag-17",
    "chkd": "chkd-18", "civilRegistrationNumber": "civilRegistrationNumber-19",
    "civilRegistrationOffice": "", "deathStatus": "deathStatus-21", "englishName1": "englishName1-22",
    "englishName2": "englishName2-23", "englishName3": "englishName3-24", "englishName4": "",
    "famno": "famno-26", "famsts": "famsts-27", "passportFileNumber": "passportFileNumber-28",
    "fatherNationalNumber": "fatherNationalNumber-29", "motherNationality": "",
    "motherNationalNumber": "motherNationalNumber-31", "motherName": "motherName-32",
    "nationality": "nationality-33", "nationalNumber": "nationalNumber-34", "passportNumber": "",
    "passportIssueDate": "passportIssueDate-36", "passportExpiryDate": "passportExpiryDate-37",
    "passportName1": "passportName1-38", "passportName2": "passportName2-39", "passportName3": "",
    "passportName4": "passportName4-41", "religionNumber": "religionNumber-42",
    "religionArabicName": "religionArabicName-43", "religionEnglishName": "religionEnglishName-44",
    "residenceCode": "", "residenceInfo": "residenceInfo-46", "sex": "sex-47", "isWanted": true,
    "birthGovern": {"cityNumber": "", "arabicCityName": "arabicCityName-1",
    "englishCityName": "englishCityName-2", "governNumber": "governNumber-3",
    "kadaNumber": "kadaNumber-4", "liwaNumber": ""}, "fileOffice": {"compOffice": "",
    "englishName": "englishName-1", "contractOfficeNumber": "contractOfficeNumber-2",
    "address": "address-3", "officeNumber": "officeNumber-4", "arabicName": ""},
    "fatherCivilOffice": {"compOffice": "", "englishName": "englishName-1",
    "contractOfficeNumber": "contractOfficeNumber-2", "address": "address-3",
    "officeNumber": "officeNumber-4", "arabicName": ""}, "passportOffice": {},
    "socialStatus": {"englishName": "", "arabicName": "arabicName-1", "statusNumber": "statusNumber-2",
    "statusName": "statusName-3"}, "message": "message-54", "isSuccess": false, "errors": ["", "e"]})");
  // EXPECT_EQ against an optional matches only when a value is held, so this shows that an empty
  // text decodes as present and empty, not as absent.
  EXPECT_EQ(entry.arabicName1, "");
  EXPECT_EQ(entry.birthPSDate, "birthPSDate-9");
  // Both booleans are checked so that a false value is seen to be kept rather than treated as
  // missing.
  EXPECT_EQ(entry.isWanted, true);
  EXPECT_EQ(entry.isSuccess, false);
  // The nested records are optional, so each is asserted present before its members are read
  // through ->.
  ASSERT_TRUE(entry.birthGovern);
  EXPECT_EQ(entry.birthGovern->englishCityName, "englishCityName-2");
  ASSERT_TRUE(entry.fatherCivilOffice);
  EXPECT_EQ(entry.fatherCivilOffice->address, "address-3");
  // passportOffice was sent as {}: the record exists, but its fields stay absent, as address
  // shows.
  ASSERT_TRUE(entry.passportOffice);
  EXPECT_FALSE(entry.passportOffice->address);
  EXPECT_EQ(entry.socialStatus->statusName, "statusName-3");
  // The empty string inside errors is kept as an element, in order, before "e".
  EXPECT_EQ(entry.errors, (std::vector<std::string>{"", "e"}));
}

TEST(CivilRegistry, AbsentNestedRecordsAreNotWritten) {
  // A null nested record decodes as absent and is left out when written back, while an empty
  // object and an empty list stay present and are written as {} and [].
  auto entry = decodeJSON<GetCSPDInfoResponse>(R"({"birthGovern":null,"fileOffice":{},"errors":[]})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(encodeJSON(*entry), nlohmann::json::parse(R"({"fileOffice":{},"errors":[]})"));
  // A default record has no fields set, so it encodes to an object with no keys at all.
  EXPECT_EQ(encodeJSON(GetCSPDInfoResponse{}), nlohmann::json::object());
}

}  // namespace
}  // namespace vorla
