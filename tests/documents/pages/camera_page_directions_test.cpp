/*
 * Checks directionStyle and fixedDirectionTitle over a table of document kind and side. Each
 * combination must pick its own row from a record whose fields all differ, and back sides must
 * come out white. Kinds that need a side must yield nothing when the side is missing. A second
 * test expects a style even with no record, with no title, no colour and a shown label, except
 * that the back colour is still white.
 */
#include "documents/pages/camera_page_directions.h"

#include <gtest/gtest.h>

#include "tests/documents/pages/page_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using Type = DocumentTypeEnum;
using Side = DocumentSideEnum;

// Every direction field distinct, so a wrong row shows.
ConfigureDocumentsCameraPage dressedRecord() {
  ConfigureDocumentsCameraPage r = testing::absentCameraPage();
  r.frontIDLabelTitle = "front id";
  r.frontIDLabelColor = Color::red();
  r.frontIDIsHidden = false;
  r.backIDLabelTitle = "back id";
  r.backIDLabelColor = Color::green();
  r.backIDIsHidden = true;
  r.passportLabelTitle = "passport";
  r.passportLabelColor = Color::blue();
  r.passportIsHidden = false;
  r.frontDrivingLicenseLabelTitle = "front licence";
  r.frontDrivingLicenseLabelColor = Color::yellow();
  r.frontDrivingLicenseIsHidden = true;
  r.backDrivingLicenseLabelTitle = "back licence";
  r.backDrivingLicenseLabelColor = Color::orange();
  r.backDrivingLicenseIsHidden = false;
  return r;
}

TEST(CameraPageDirections, EachKindAndSidePicksItsRowAndBacksAreWhite) {
  struct Case {
    std::optional<Type> type;
    std::optional<Side> side;
    std::optional<DirectionStyle> expected;
    std::optional<std::string> fixedTitle;
  };
  // Back rows keep their title and hidden flag but expect white in place of the record's green and
  // orange. Passport ignores the side, so front, back and no side all share its one row.
  const Case cases[] = {
      {Type::id, Side::front, DirectionStyle{"front id", Color::red(), false}, "Scan your ID front face"},
      {Type::id, Side::back, DirectionStyle{"back id", Color::white(), true}, "Scan your ID Back face"},
      {Type::passport, Side::front, DirectionStyle{"passport", Color::blue(), false}, "Scan your passport"},
      {Type::passport, Side::back, DirectionStyle{"passport", Color::blue(), false}, "Scan your passport"},
      {Type::passport, std::nullopt, DirectionStyle{"passport", Color::blue(), false}, "Scan your passport"},
      {Type::drivingLicense, Side::front, DirectionStyle{"front licence", Color::yellow(), true},
       "Scan your Driving front face"},
      {Type::drivingLicense, Side::back, DirectionStyle{"back licence", Color::white(), false},
       "Scan your Driving back face"},
      {Type::id, std::nullopt, std::nullopt, std::nullopt},
      {Type::drivingLicense, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, Side::front, std::nullopt, std::nullopt},
  };
  const auto record = std::optional<ConfigureDocumentsCameraPage>(dressedRecord());
  for (const auto& c : cases) {
    // An absent kind or side prints as -1, so a failing case can be told apart in the trace.
    SCOPED_TRACE(::testing::Message() << (c.type ? static_cast<int>(*c.type) : -1) << "/"
                                      << (c.side ? static_cast<int>(*c.side) : -1));
    const auto style = directionStyle(record, c.type, c.side);
    ASSERT_EQ(style.has_value(), c.expected.has_value());
    if (style) {
      EXPECT_EQ(style->title, c.expected->title);
      EXPECT_EQ(style->textColor, c.expected->textColor);
      EXPECT_EQ(style->isHidden, c.expected->isHidden);
    }
    EXPECT_EQ(fixedDirectionTitle(c.type, c.side), c.fixedTitle);
  }
}

TEST(CameraPageDirections, AnAbsentRecordGivesNoTitleNoColourAndAShownLabel) {
  const auto front = directionStyle(std::nullopt, Type::id, Side::front);
  ASSERT_TRUE(front);
  EXPECT_FALSE(front->title);
  EXPECT_FALSE(front->textColor);
  EXPECT_FALSE(front->isHidden);
  const auto back = directionStyle(std::nullopt, Type::drivingLicense, Side::back);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->textColor, Color::white());
}

}  // namespace
}  // namespace vorla
