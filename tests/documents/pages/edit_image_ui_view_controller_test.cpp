/*
 * Drives the crop page, which hosts the edit screen as a child view controller, dresses its back
 * and crop buttons from an optional edit-page record, and on crop presents the review page.
 * makeCropPage fills every property the page hands on, so each test can check which of them reach
 * the review page unchanged. Tests that tap buttons first present the page on top of the test
 * window's root and lay it out, because the child edit screen and its outline exist only once the
 * view has loaded.
 */
#include "documents/pages/edit_image_ui_view_controller.h"

#include <gtest/gtest.h>

#include "documents/pages/review_image_view_controller.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/vorla_documents.h"
#include "service/vorla.h"
#include "tests/documents/pages/page_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Image;

class CropPageTest : public testing::DocumentPagesTest {
 protected:
  // Instantiated from the storyboard scene, so the outlets behind backButton and cropButton are
  // connected.
  std::shared_ptr<EditImageUIViewController> makeCropPage() {
    auto page =
        Storyboard(kVorlaStoryboardName).instantiate<EditImageUIViewController>(kNewEditImageSceneIdentifier);
    page->captureImage = testing::cardPhoto(1000, 800);
    page->quad = cameraOutline;
    page->documentType = DocumentTypeEnum::id;
    page->documentSide = DocumentSideEnum::back;
    // One earlier page, the front side, so the review page's count of 1 shows the list is passed
    // along.
    page->capturedImages = std::vector<VorlaDocument>{{testing::cardPhoto(10, 10), DocumentSideEnum::front}};
    page->baseVC = baseVC;
    return page;
  }

  // Only carried along; kept out of the window's hierarchy so that the pages do not hold their presenter.
  const std::shared_ptr<platform::ViewController> baseVC = std::make_shared<platform::ViewController>();
  // In photo points of the 1000 x 800 card photo, well inside it so widening can move every
  // corner.
  const Quadrilateral cameraOutline{{200, 200}, {800, 200}, {800, 600}, {200, 600}};
};

TEST_F(CropPageTest, WithoutARecordTheOutlineHasTheFixedColourAndOnlyTheBackButtonIsStyled) {
  auto page = makeCropPage();
  // No configureEditPage is set, so the fixed outline colour, the " Back" title and its icon come
  // from the page's own defaults.
  page->loadViewIfNeeded();
  ASSERT_TRUE(page->controller);
  EXPECT_EQ(page->controller->strokeColor(), Color::rgba(69.0 / 255, 194.0 / 255, 177.0 / 255, 1));
  EXPECT_EQ(page->controller->quadView()->strokeColor(), page->controller->strokeColor());
  EXPECT_EQ(page->backButton()->title(platform::kControlStateNormal), " Back");
  EXPECT_EQ(page->backButton()->ownTintColor(), Color::white());
  EXPECT_TRUE(page->backButton()->image(platform::kControlStateNormal));
  EXPECT_EQ(page->cropButton()->title(platform::kControlStateNormal), " Crop");
  EXPECT_EQ(page->view()->backgroundColor(), Color::black());
  // The edit screen is embedded as a child, filling the container, and reports to the page.
  EXPECT_EQ(page->controller->parent(), page);
  EXPECT_EQ(page->controller->view()->superview(), page->editImageView());
  EXPECT_EQ(page->controller->view()->frame(), page->editImageView()->bounds());
  EXPECT_EQ(page->controller->delegate.lock(), std::static_pointer_cast<EditImageViewDelegate>(page));
  // The child edits the camera outline as given; widening happens only on crop.
  EXPECT_EQ(page->controller->quad(), cameraOutline);
}

TEST_F(CropPageTest, ARecordWithEveryFieldAbsentClearsTheBackImageButKeepsTheCropImage) {
  auto page = makeCropPage();
  // An absent record still counts as a record: it switches the page from its defaults to the
  // record's empty values.
  page->configureEditPage = testing::absentEditPage();
  page->loadViewIfNeeded();
  // With a record present the outline takes the class constant instead of the fixed default
  // colour.
  EXPECT_EQ(page->controller->strokeColor(), EditImageUIViewController::kOutlineColor);
  EXPECT_FALSE(page->view()->backgroundColor());
  // Empty fields clear the back button's image and title, while the crop button's image from the
  // scene survives.
  EXPECT_FALSE(page->backButton()->image(platform::kControlStateNormal));
  EXPECT_FALSE(page->backButton()->title(platform::kControlStateNormal));
  EXPECT_TRUE(page->cropButton()->image(platform::kControlStateNormal));
  EXPECT_FALSE(page->cropButton()->title(platform::kControlStateNormal));
  EXPECT_FALSE(page->backButton()->isHidden());
  EXPECT_FALSE(page->cropButton()->isHidden());
}

TEST_F(CropPageTest, EachFieldOfTheRecordDressesItsControl) {
  const Image backIcon = Image::filled(8, 8, {0, 255, 0, 255});
  const Image cropIcon = Image::filled(8, 8, {255, 0, 0, 255});
  ConfigureDocumentsEditPage record = testing::absentEditPage();
  record.editPageBackgroundColor = Color::gray();
  record.outlinesCroppingColor = Color::orange();
  record.backButtonImage = backIcon;
  record.backButtonTitle = "Retake";
  record.backButtonIsHidden = true;
  record.backButtonColor = Color::blue();
  record.backButtonFontColor = Color::yellow();
  record.backButtonImageTintColor = Color::green();
  record.cropButtonImage = cropIcon;
  record.cropButtonTitle = "Use";
  record.cropButtonIsHidden = false;
  record.cropButtonColor = Color::red();
  record.cropButtonFontColor = Color::black();
  record.cropButtonImageTintColor = Color::lightGray();
  record.backButtonFontNameAndSize = platform::Font::systemFont(40);
  record.cropButtonImageURL = "https://example.invalid/crop.png";

  auto page = makeCropPage();
  page->configureEditPage = record;
  page->loadViewIfNeeded();
  const uint32_t normal = platform::kControlStateNormal;
  const auto back = page->backButton();
  const auto crop = page->cropButton();
  // Collected as rows so each failing field is reported by name instead of stopping at the first.
  struct Row {
    const char* field;
    bool holds;
  };
  const Row rows[] = {
      {"editPageBackgroundColor", page->view()->backgroundColor() == Color::gray()},
      {"outlinesCroppingColor", page->controller->quadView()->strokeColor() == Color::orange()},
      {"backButtonImage", back->image(normal) && back->image(normal)->isSameImage(backIcon)},
      {"backButtonTitle", back->title(normal) == "Retake"},
      {"backButtonIsHidden", back->isHidden()},
      {"backButtonColor", back->backgroundColor() == Color::blue()},
      {"backButtonFontColor", back->titleColor(normal) == Color::yellow()},
      {"backButtonImageTintColor", back->ownTintColor() == Color::green()},
      {"cropButtonImage", crop->image(normal) && crop->image(normal)->isSameImage(cropIcon)},
      {"cropButtonTitle", crop->title(normal) == "Use"},
      {"cropButtonIsHidden", !crop->isHidden()},
      {"cropButtonColor", crop->backgroundColor() == Color::red()},
      {"cropButtonFontColor", crop->titleColor(normal) == Color::black()},
      {"cropButtonImageTintColor", crop->ownTintColor() == Color::lightGray()},
      {"backButtonFontNameAndSize not applied", back->titleLabel()->font().pointSize != 40},
  };
  for (const auto& row : rows) EXPECT_TRUE(row.holds) << row.field;
}

TEST_F(CropPageTest, CropOpensTheReviewPageWithTheCameraOutlineAndTheDocumentsFeatureAsDelegate) {
  auto page = makeCropPage();
  page->configureEditPage = testing::absentEditPage();
  page->configuarePreviewPage = testing::absentPreviewPage(Color::blue());
  // Presented for real so that the crop tap can present the review page over it.
  presentOnTop(page);
  page->view()->layoutIfNeeded();
  // A tap through the button, not a direct call, checks the button is wired to the crop handler.
  page->cropButton()->simulateTap();
  auto review = std::dynamic_pointer_cast<ReviewImageViewController>(topRootViewController());
  ASSERT_TRUE(review);
  EXPECT_EQ(review->presentingViewController(), page);
  EXPECT_TRUE(review->isBeingPresented());
  EXPECT_EQ(review->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
  ASSERT_TRUE(review->croppedImage);
  // The review page receives the outline from the camera, while the edit screen's own outline has
  // been widened by the crop.
  EXPECT_EQ(review->quad, cameraOutline);
  EXPECT_NE(page->controller->quad(), cameraOutline);  // widened here, not handed on
  EXPECT_TRUE(review->originalImage->isSameImage(*page->captureImage));
  EXPECT_EQ(review->documentType, DocumentTypeEnum::id);
  EXPECT_EQ(review->documentSide, DocumentSideEnum::back);
  ASSERT_TRUE(review->capturedImages);
  EXPECT_EQ(review->capturedImages->size(), 1u);
  EXPECT_EQ(review->baseVC, baseVC);
  // The review reports to the shared documents feature, not to this page.
  EXPECT_EQ(review->delegate, std::static_pointer_cast<CameraReviewDelegate>(Vorla::documentsCheck()));
  EXPECT_TRUE(review->configureEditPage);
  EXPECT_EQ(review->configuarePreviewPage->reviewLabelColor, Color::blue());
}

TEST_F(CropPageTest, WithoutACameraOutlineTheDefaultOneIsEditedAndTheReviewGetsNone) {
  auto page = makeCropPage();
  page->quad.reset();
  presentOnTop(page);
  page->view()->layoutIfNeeded();
  // Without a camera outline the edit screen starts from the default inset outline of the 1000 x
  // 800 photo, 75 points in from every edge.
  EXPECT_EQ(page->controller->quad(), (Quadrilateral{{75, 75}, {925, 75}, {925, 725}, {75, 725}}));
  page->cropTapped();
  auto review = std::dynamic_pointer_cast<ReviewImageViewController>(topRootViewController());
  ASSERT_TRUE(review);
  // The default outline is not passed on: the review gets no outline at all.
  EXPECT_FALSE(review->quad);
}

TEST_F(CropPageTest, WithoutAPhotoThePageShowsOnlyItsButtonsAndCropDoesNothing) {
  auto page = makeCropPage();
  // With no photo the edit screen child is never created.
  page->captureImage.reset();
  presentOnTop(page);
  EXPECT_FALSE(page->controller);
  page->cropButton()->simulateTap();
  // The crop tap presents nothing, so the page is still on top.
  EXPECT_EQ(topRootViewController(), page);
}

TEST_F(CropPageTest, BackDismissesThePageAnimated) {
  auto page = makeCropPage();
  presentOnTop(page);
  page->backButton()->simulateTap();
  // The dismissal is animated, so the page is only on its way out until the transition time has
  // passed.
  EXPECT_TRUE(page->isBeingDismissed());
  advance(platform::ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(topRootViewController(), root);
}

}  // namespace
}  // namespace vorla
