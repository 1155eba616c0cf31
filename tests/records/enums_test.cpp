/*
 * Checks the conversions between the reply enums and their raw numbers or texts. fromRawValue
 * returns a case only for a declared value and nothing otherwise, and rawValue gives the number
 * back. EnumCases lists cases in declaration order, and fromString and toString map
 * NationalityIdTypeName to and from its exact text.
 */
#include "records/enums.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorla {
namespace {

// Each enum is probed just below and just above its declared range, so a bad number yields no case
// rather than a neighbouring one.
TEST(RawValueEnums, FromRawValueAcceptsExactlyTheDeclaredValues) {
  EXPECT_EQ(fromRawValue<DocumentTypeEnum>(1), DocumentTypeEnum::id);
  EXPECT_EQ(fromRawValue<DocumentTypeEnum>(2), DocumentTypeEnum::passport);
  EXPECT_EQ(fromRawValue<DocumentTypeEnum>(3), DocumentTypeEnum::drivingLicense);
  EXPECT_FALSE(fromRawValue<DocumentTypeEnum>(0));
  EXPECT_FALSE(fromRawValue<DocumentTypeEnum>(4));

  // DocumentSideEnum starts at 0, unlike the enums around it, so here 0 is valid and -1 is the
  // value below the range.
  EXPECT_EQ(fromRawValue<DocumentSideEnum>(0), DocumentSideEnum::front);
  EXPECT_EQ(fromRawValue<DocumentSideEnum>(1), DocumentSideEnum::back);
  EXPECT_FALSE(fromRawValue<DocumentSideEnum>(2));
  EXPECT_FALSE(fromRawValue<DocumentSideEnum>(-1));

  EXPECT_EQ(fromRawValue<VorlaJourneyType>(1), VorlaJourneyType::newJourney);
  EXPECT_EQ(fromRawValue<VorlaJourneyType>(2), VorlaJourneyType::update);
  EXPECT_FALSE(fromRawValue<VorlaJourneyType>(0));
  EXPECT_FALSE(fromRawValue<VorlaJourneyType>(3));

  EXPECT_EQ(fromRawValue<VorlaDateFieldType>(1), VorlaDateFieldType::Hijri);
  EXPECT_EQ(fromRawValue<VorlaDateFieldType>(2), VorlaDateFieldType::Gregorian);
  EXPECT_FALSE(fromRawValue<VorlaDateFieldType>(3));

  // The int64 extremes must also come back empty.
  EXPECT_FALSE(fromRawValue<DocumentTypeEnum>(INT64_MIN));
  EXPECT_FALSE(fromRawValue<DocumentTypeEnum>(INT64_MAX));
}

TEST(RawValueEnums, IqamaIsDeclaredFirstButCarriesTwo) {
  // Declaration order and raw values disagree: iqama is listed first yet carries 2, while id
  // carries 1, so a raw value cannot be taken from a case's position.
  EXPECT_EQ(EnumCases<VorlaIDType>::all.front(), VorlaIDType::iqama);
  EXPECT_EQ(fromRawValue<VorlaIDType>(2), VorlaIDType::iqama);
  EXPECT_EQ(rawValue(VorlaIDType::id), 1);
  EXPECT_FALSE(fromRawValue<VorlaIDType>(0));
}

TEST(RawValueEnums, KYCFieldTypesRunFromOneToNineteen) {
  EXPECT_EQ(fromRawValue<VorlaKYCFieldType>(1), VorlaKYCFieldType::textField);
  EXPECT_EQ(fromRawValue<VorlaKYCFieldType>(7), VorlaKYCFieldType::file);
  EXPECT_EQ(fromRawValue<VorlaKYCFieldType>(8), VorlaKYCFieldType::image);
  EXPECT_EQ(fromRawValue<VorlaKYCFieldType>(19), VorlaKYCFieldType::countryandcity);
  EXPECT_FALSE(fromRawValue<VorlaKYCFieldType>(0));
  EXPECT_FALSE(fromRawValue<VorlaKYCFieldType>(20));
  // Every number from 1 to 19 must map to a case whose raw value is that same number, so the range
  // has no gaps.
  for (int64_t raw = 1; raw <= 19; ++raw) {
    auto kind = fromRawValue<VorlaKYCFieldType>(raw);
    ASSERT_TRUE(kind) << raw;
    EXPECT_EQ(rawValue(*kind), raw);
  }
}

TEST(RawValueEnums, CasesHashByValue) {
  // front is inserted twice, so three inserts leave two elements, showing that std::hash works for
  // the enum and that equal cases collide.
  std::unordered_set<DocumentSideEnum> sides{DocumentSideEnum::front, DocumentSideEnum::back,
                                             DocumentSideEnum::front};
  EXPECT_EQ(sides.size(), 2u);
}

TEST(NationalityIdTypeNames, MatchTheirTextsExactly) {
  EXPECT_EQ(fromString<NationalityIdTypeName>("ID Card"), NationalityIdTypeName::idCard);
  EXPECT_EQ(fromString<NationalityIdTypeName>("Passport"), NationalityIdTypeName::passport);
  // Only the exact texts match: a changed case, a missing or extra blank, or an empty text all
  // yield nothing.
  for (const char* text : {"IDCard", "id card", "ID card", "passport", "PASSPORT", "", " Passport"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(fromString<NationalityIdTypeName>(text));
  }
  EXPECT_EQ(toString(NationalityIdTypeName::idCard), "ID Card");
  EXPECT_EQ(toString(NationalityIdTypeName::passport), "Passport");
}

}  // namespace
}  // namespace vorla
