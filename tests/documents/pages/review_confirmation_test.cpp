/*
 * Tests confirmReviewedPage, which takes a reviewed page image, an optional list from an earlier
 * side, a type and a side, and returns a confirmation with the stored page, an optional captured
 * list and the next path. The cases cover when a back side is asked for, when a list is started or
 * extended, how the stored bitmap is normalised, and that no bitmap gives no confirmation.
 */
#include "documents/pages/review_confirmation.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

using platform::BGRA;
using platform::Image;
using platform::ImageOrientation;
using Type = DocumentTypeEnum;
using Side = DocumentSideEnum;

// A 40×20 solid fill; scale and orientation only change how it is shown, so tests can check that
// they are stripped.
Image page(ImageOrientation orientation = ImageOrientation::up, double scale = 1) {
  return Image::filled(40, 20, BGRA{10, 20, 30, 255}).withScale(scale, orientation);
}

TEST(ReviewConfirmation, ChoosesTheBackSideOnlyForTheFrontOfATwoSidedDocument) {
  struct Case {
    std::optional<Type> type;
    std::optional<Side> side;
    ReviewPath path;
  };
  // Only id and driving licence fronts lead on to a back; a missing type or side finishes.
  const Case cases[] = {
      {Type::id, Side::front, ReviewPath::backSide},
      {Type::drivingLicense, Side::front, ReviewPath::backSide},
      {Type::id, Side::back, ReviewPath::finish},
      {Type::drivingLicense, Side::back, ReviewPath::finish},
      {Type::passport, Side::front, ReviewPath::finish},
      {Type::passport, Side::back, ReviewPath::finish},
      {Type::id, std::nullopt, ReviewPath::finish},
      {std::nullopt, Side::front, ReviewPath::finish},
  };
  for (const auto& c : cases) {
    // An absent type or side prints as -1, so failing rows can be told apart.
    SCOPED_TRACE(::testing::Message() << (c.type ? static_cast<int>(*c.type) : -1) << "/"
                                      << (c.side ? static_cast<int>(*c.side) : -1));
    auto confirmation = confirmReviewedPage(page(), std::nullopt, c.type, c.side);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->path, c.path);
  }
}

TEST(ReviewConfirmation, StartsAListForAFrontOrUnknownSideButNotForABack) {
  auto front = confirmReviewedPage(page(), std::nullopt, Type::passport, Side::front);
  ASSERT_TRUE(front && front->capturedImages);
  ASSERT_EQ(front->capturedImages->size(), 1u);
  EXPECT_EQ(front->capturedImages->front().documentSide, Side::front);

  auto noSide = confirmReviewedPage(page(), std::nullopt, Type::id, std::nullopt);
  ASSERT_TRUE(noSide && noSide->capturedImages);
  ASSERT_EQ(noSide->capturedImages->size(), 1u);
  EXPECT_FALSE(noSide->capturedImages->front().documentSide);

  // A back with no front list neither starts a list nor asks for another side.
  auto lonelyBack = confirmReviewedPage(page(), std::nullopt, Type::id, Side::back);
  ASSERT_TRUE(lonelyBack);
  EXPECT_FALSE(lonelyBack->capturedImages);
  EXPECT_EQ(lonelyBack->path, ReviewPath::finish);
}

TEST(ReviewConfirmation, AppendsTheBackAfterTheFrontAndLeavesTheCallersListAlone) {
  auto front = confirmReviewedPage(page(), std::nullopt, Type::id, Side::front);
  ASSERT_TRUE(front && front->capturedImages);
  // Copied by value so the test can check afterwards that the call left this list with its single
  // front.
  const std::vector<VorlaDocument> frontList = *front->capturedImages;
  auto back = confirmReviewedPage(page(), frontList, Type::id, Side::back);
  ASSERT_TRUE(back && back->capturedImages);
  ASSERT_EQ(back->capturedImages->size(), 2u);
  EXPECT_EQ((*back->capturedImages)[0].documentSide, Side::front);
  EXPECT_EQ((*back->capturedImages)[1].documentSide, Side::back);
  EXPECT_EQ(frontList.size(), 1u);
}

TEST(ReviewConfirmation, StoresThePlainBitmapAtScaleOneAndUp) {
  const Image shown = page(ImageOrientation::right, 3);
  auto confirmation = confirmReviewedPage(shown, std::nullopt, Type::passport, Side::front);
  ASSERT_TRUE(confirmation);
  EXPECT_EQ(confirmation->page.scale(), 1.0);
  EXPECT_EQ(confirmation->page.orientation(), ImageOrientation::up);
  // Same storage means the pixels are shared, while scale and orientation are reset.
  EXPECT_EQ(confirmation->page.storage(), shown.storage());
  ASSERT_TRUE(confirmation->capturedImages->front().image);
  EXPECT_TRUE(confirmation->capturedImages->front().image->isSameImage(confirmation->page));
}

TEST(ReviewConfirmation, DoesNothingWithoutAPageBitmap) {
  // Both a missing image and a default-constructed empty Image count as no page.
  EXPECT_FALSE(confirmReviewedPage(std::nullopt, std::nullopt, Type::passport, Side::front));
  EXPECT_FALSE(confirmReviewedPage(Image{}, std::nullopt, Type::passport, Side::front));
}

}  // namespace
}  // namespace vorla
