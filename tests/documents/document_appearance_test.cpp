/*
 * Tests that the camera, edit and preview page appearance records put each constructor argument
 * into its own field, keep no defaults when built from absent values, and are held by value inside
 * ConfigureScanDocumentsViews, and that the documents feature's default scan configuration styles
 * only the camera page. The numbered builders give argument i a value made from i: a colour with
 * red i/100, the text "v" followed by i, a system font of size i, or image i from distinctImages.
 * So two arguments placed in each other's fields show up as mismatches in the matching check
 * function. Each check function takes a null image list to mean that every field it checks must be
 * absent instead.
 */
#include "documents/pages/document_appearance.h"

#include <gtest/gtest.h>

#include <vector>

#include "documents/vorla_documents.h"
#include "platform/ui/bundle.h"
#include "service/vorla.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Font;

// Builds 46 opaque black images of widths 1 to 46, one per argument position 0 to 45 of the camera
// page, the longest argument list. The edit and preview builders reuse only the entries whose
// index matches one of their own image positions.
std::vector<platform::Image> distinctImages() {
  std::vector<platform::Image> images;
  // Width 1 + i keeps every image different from the others, so an image slot can only pass
  // against the image made for its own position.
  for (int i = 0; i < 46; ++i) images.push_back(platform::Image::filled(1 + i, 1, {0, 0, 0, 255}));
  return images;
}

// Every argument in its place: argument i carries a value made from i.
ConfigureDocumentsCameraPage numberedCameraPage(const std::vector<platform::Image>& images) {
  // 46 arguments in positions 0 to 45. Flags take true or false in a fixed pattern and counts are
  // int64_t values, for example int64_t{4} at position 4 and int64_t{20} at position 20.
  // checkCameraPage expects the same values field by field.
  return ConfigureDocumentsCameraPage(
      Color::rgba(0.0 / 100, 0, 0), Color::rgba(1.0 / 100, 0, 0), "v2", true, int64_t{4},
      Color::rgba(5.0 / 100, 0, 0), "v6", true, Color::rgba(8.0 / 100, 0, 0), "v9", false,
      Color::rgba(11.0 / 100, 0, 0), "v12", true, Color::rgba(14.0 / 100, 0, 0), "v15", false,
      Color::rgba(17.0 / 100, 0, 0), "v18", true, int64_t{20}, Font::systemFont(21), images[22], "v23", false,
      "v25", Color::rgba(26.0 / 100, 0, 0), Color::rgba(27.0 / 100, 0, 0), Font::systemFont(28),
      Color::rgba(29.0 / 100, 0, 0), "v30", images[31], false, "v33", Color::rgba(34.0 / 100, 0, 0),
      Color::rgba(35.0 / 100, 0, 0), Font::systemFont(36), Color::rgba(37.0 / 100, 0, 0), "v38", images[39],
      false, "v41", Color::rgba(42.0 / 100, 0, 0), Color::rgba(43.0 / 100, 0, 0), Font::systemFont(44),
      Color::rgba(45.0 / 100, 0, 0));
}

// All 46 arguments absent, for the check with a null image list.
ConfigureDocumentsCameraPage absentCameraPage() {
  return ConfigureDocumentsCameraPage(
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Field i against the value made from i, or against absence.
void checkCameraPage(const ConfigureDocumentsCameraPage& r, const std::vector<platform::Image>* images) {
  // The ternary picks the expected value. With an image list it is the value made from this
  // field's position, here red 0/100 for position 0. Without one it is nullopt. The streamed field
  // name tells which check failed.
  EXPECT_EQ(r.cameraViewBackgroundColor, images ? std::optional(Color::rgba(0.0 / 100, 0, 0)) : std::nullopt)
      << "cameraViewBackgroundColor";
  EXPECT_EQ(r.topHintCameraLabelColor, images ? std::optional(Color::rgba(1.0 / 100, 0, 0)) : std::nullopt)
      << "topHintCameraLabelColor";
  // std::optional("v2") is an optional of a character pointer. Comparing it with the field's
  // optional uses the inner values' ==, so this matches the field's text, and it fails when the
  // field is absent.
  EXPECT_EQ(r.topHintCameraLabelTitle, images ? std::optional("v2") : std::nullopt)
      << "topHintCameraLabelTitle";
  EXPECT_EQ(r.topHintCameraIsHidden, images ? std::optional(true) : std::nullopt) << "topHintCameraIsHidden";
  // The count is written as int64_t so the expected value has the same type as the one passed at
  // position 4.
  EXPECT_EQ(r.topHintCameraLabelNumberOfLines, images ? std::optional(int64_t{4}) : std::nullopt)
      << "topHintCameraLabelNumberOfLines";
  EXPECT_EQ(r.frontIDLabelColor, images ? std::optional(Color::rgba(5.0 / 100, 0, 0)) : std::nullopt)
      << "frontIDLabelColor";
  EXPECT_EQ(r.frontIDLabelTitle, images ? std::optional("v6") : std::nullopt) << "frontIDLabelTitle";
  EXPECT_EQ(r.frontIDIsHidden, images ? std::optional(true) : std::nullopt) << "frontIDIsHidden";
  EXPECT_EQ(r.backIDLabelColor, images ? std::optional(Color::rgba(8.0 / 100, 0, 0)) : std::nullopt)
      << "backIDLabelColor";
  EXPECT_EQ(r.backIDLabelTitle, images ? std::optional("v9") : std::nullopt) << "backIDLabelTitle";
  EXPECT_EQ(r.backIDIsHidden, images ? std::optional(false) : std::nullopt) << "backIDIsHidden";
  EXPECT_EQ(r.passportLabelColor, images ? std::optional(Color::rgba(11.0 / 100, 0, 0)) : std::nullopt)
      << "passportLabelColor";
  EXPECT_EQ(r.passportLabelTitle, images ? std::optional("v12") : std::nullopt) << "passportLabelTitle";
  EXPECT_EQ(r.passportIsHidden, images ? std::optional(true) : std::nullopt) << "passportIsHidden";
  EXPECT_EQ(r.frontDrivingLicenseLabelColor,
            images ? std::optional(Color::rgba(14.0 / 100, 0, 0)) : std::nullopt)
      << "frontDrivingLicenseLabelColor";
  EXPECT_EQ(r.frontDrivingLicenseLabelTitle, images ? std::optional("v15") : std::nullopt)
      << "frontDrivingLicenseLabelTitle";
  EXPECT_EQ(r.frontDrivingLicenseIsHidden, images ? std::optional(false) : std::nullopt)
      << "frontDrivingLicenseIsHidden";
  EXPECT_EQ(r.backDrivingLicenseLabelColor,
            images ? std::optional(Color::rgba(17.0 / 100, 0, 0)) : std::nullopt)
      << "backDrivingLicenseLabelColor";
  EXPECT_EQ(r.backDrivingLicenseLabelTitle, images ? std::optional("v18") : std::nullopt)
      << "backDrivingLicenseLabelTitle";
  EXPECT_EQ(r.backDrivingLicenseIsHidden, images ? std::optional(true) : std::nullopt)
      << "backDrivingLicenseIsHidden";
  EXPECT_EQ(r.documentTypeLabelNumberOfLines, images ? std::optional(int64_t{20}) : std::nullopt)
      << "documentTypeLabelNumberOfLines";
  EXPECT_EQ(r.fontNameAndSize, images ? std::optional(Font::systemFont(21)) : std::nullopt)
      << "fontNameAndSize";
  // The image slot passes only when the field holds an image that isSameImage reports as the one
  // passed at position 22. In the absent case the field must simply be empty.
  EXPECT_TRUE(images ? r.captureButtonImage && r.captureButtonImage->isSameImage((*images)[22])
                     : !r.captureButtonImage)
      << "captureButtonImage";
  // Position 23, right after the capture image, is the capture image URL. Positions 24 and 25
  // follow with the hidden flag and the title.
  EXPECT_EQ(r.captureButtonImageURL, images ? std::optional("v23") : std::nullopt) << "captureButtonImageURL";
  EXPECT_EQ(r.captureButtonIsHidden, images ? std::optional(false) : std::nullopt) << "captureButtonIsHidden";
  EXPECT_EQ(r.captureButtonTitle, images ? std::optional("v25") : std::nullopt) << "captureButtonTitle";
  EXPECT_EQ(r.captureButtonColor, images ? std::optional(Color::rgba(26.0 / 100, 0, 0)) : std::nullopt)
      << "captureButtonColor";
  EXPECT_EQ(r.captureButtonFontColor, images ? std::optional(Color::rgba(27.0 / 100, 0, 0)) : std::nullopt)
      << "captureButtonFontColor";
  EXPECT_EQ(r.captureButtonFontNameAndSize, images ? std::optional(Font::systemFont(28)) : std::nullopt)
      << "captureButtonFontNameAndSize";
  EXPECT_EQ(r.captureButtonImageTintColor,
            images ? std::optional(Color::rgba(29.0 / 100, 0, 0)) : std::nullopt)
      << "captureButtonImageTintColor";
  // For the close button the URL (position 30) comes before the image (position 31), the reverse
  // of the capture button's image 22 then URL 23. The checks follow the argument order, so a
  // builder matching the capture button's order would fail here.
  EXPECT_EQ(r.closeButtonImageURL, images ? std::optional("v30") : std::nullopt) << "closeButtonImageURL";
  EXPECT_TRUE(images ? r.closeButtonImage && r.closeButtonImage->isSameImage((*images)[31])
                     : !r.closeButtonImage)
      << "closeButtonImage";
  EXPECT_EQ(r.closeButtonIsHidden, images ? std::optional(false) : std::nullopt) << "closeButtonIsHidden";
  EXPECT_EQ(r.closeButtonTitle, images ? std::optional("v33") : std::nullopt) << "closeButtonTitle";
  EXPECT_EQ(r.closeButtonColor, images ? std::optional(Color::rgba(34.0 / 100, 0, 0)) : std::nullopt)
      << "closeButtonColor";
  EXPECT_EQ(r.closeButtonFontColor, images ? std::optional(Color::rgba(35.0 / 100, 0, 0)) : std::nullopt)
      << "closeButtonFontColor";
  EXPECT_EQ(r.closeButtonFontNameAndSize, images ? std::optional(Font::systemFont(36)) : std::nullopt)
      << "closeButtonFontNameAndSize";
  EXPECT_EQ(r.closeButtonImageTintColor, images ? std::optional(Color::rgba(37.0 / 100, 0, 0)) : std::nullopt)
      << "closeButtonImageTintColor";
  // The flash button repeats the close button's order: URL at 38, image at 39, then flag, title,
  // colours and font up to 45.
  EXPECT_EQ(r.flashButtonImageURL, images ? std::optional("v38") : std::nullopt) << "flashButtonImageURL";
  EXPECT_TRUE(images ? r.flashButtonImage && r.flashButtonImage->isSameImage((*images)[39])
                     : !r.flashButtonImage)
      << "flashButtonImage";
  EXPECT_EQ(r.flashButtonIsHidden, images ? std::optional(false) : std::nullopt) << "flashButtonIsHidden";
  EXPECT_EQ(r.flashButtonTitle, images ? std::optional("v41") : std::nullopt) << "flashButtonTitle";
  EXPECT_EQ(r.flashButtonColor, images ? std::optional(Color::rgba(42.0 / 100, 0, 0)) : std::nullopt)
      << "flashButtonColor";
  EXPECT_EQ(r.flashButtonFontColor, images ? std::optional(Color::rgba(43.0 / 100, 0, 0)) : std::nullopt)
      << "flashButtonFontColor";
  EXPECT_EQ(r.flashButtonFontNameAndSize, images ? std::optional(Font::systemFont(44)) : std::nullopt)
      << "flashButtonFontNameAndSize";
  EXPECT_EQ(r.flashButtonImageTintColor, images ? std::optional(Color::rgba(45.0 / 100, 0, 0)) : std::nullopt)
      << "flashButtonImageTintColor";
}

// Every argument in its place: argument i carries a value made from i.
ConfigureDocumentsEditPage numberedEditPage(const std::vector<platform::Image>& images) {
  // Edit page: 18 arguments in positions 0 to 17, with images at 2 and 10 and both hidden flags
  // true.
  return ConfigureDocumentsEditPage(
      Color::rgba(0.0 / 100, 0, 0), Color::rgba(1.0 / 100, 0, 0), images[2], "v3", "v4", true,
      Color::rgba(6.0 / 100, 0, 0), Color::rgba(7.0 / 100, 0, 0), Font::systemFont(8),
      Color::rgba(9.0 / 100, 0, 0), images[10], "v11", "v12", true, Color::rgba(14.0 / 100, 0, 0),
      Color::rgba(15.0 / 100, 0, 0), Font::systemFont(16), Color::rgba(17.0 / 100, 0, 0));
}

// All 18 edit page arguments absent.
ConfigureDocumentsEditPage absentEditPage() {
  return ConfigureDocumentsEditPage(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt);
}

// Field i against the value made from i, or against absence.
void checkEditPage(const ConfigureDocumentsEditPage& r, const std::vector<platform::Image>* images) {
  // Same scheme as the camera page: position 0 expects red 0/100 with an image list, absence
  // without one.
  EXPECT_EQ(r.editPageBackgroundColor, images ? std::optional(Color::rgba(0.0 / 100, 0, 0)) : std::nullopt)
      << "editPageBackgroundColor";
  EXPECT_EQ(r.outlinesCroppingColor, images ? std::optional(Color::rgba(1.0 / 100, 0, 0)) : std::nullopt)
      << "outlinesCroppingColor";
  // The back button image comes before its URL, as in the capture button of the camera page, so
  // position 2 is the image and 3 the URL.
  EXPECT_TRUE(images ? r.backButtonImage && r.backButtonImage->isSameImage((*images)[2]) : !r.backButtonImage)
      << "backButtonImage";
  EXPECT_EQ(r.backButtonImageURL, images ? std::optional("v3") : std::nullopt) << "backButtonImageURL";
  EXPECT_EQ(r.backButtonTitle, images ? std::optional("v4") : std::nullopt) << "backButtonTitle";
  EXPECT_EQ(r.backButtonIsHidden, images ? std::optional(true) : std::nullopt) << "backButtonIsHidden";
  EXPECT_EQ(r.backButtonColor, images ? std::optional(Color::rgba(6.0 / 100, 0, 0)) : std::nullopt)
      << "backButtonColor";
  EXPECT_EQ(r.backButtonFontColor, images ? std::optional(Color::rgba(7.0 / 100, 0, 0)) : std::nullopt)
      << "backButtonFontColor";
  EXPECT_EQ(r.backButtonFontNameAndSize, images ? std::optional(Font::systemFont(8)) : std::nullopt)
      << "backButtonFontNameAndSize";
  EXPECT_EQ(r.backButtonImageTintColor, images ? std::optional(Color::rgba(9.0 / 100, 0, 0)) : std::nullopt)
      << "backButtonImageTintColor";
  // The crop button repeats the back button's layout eight positions later: image 10, URL 11,
  // title 12, flag 13, colours and font 14 to 17.
  EXPECT_TRUE(images ? r.cropButtonImage && r.cropButtonImage->isSameImage((*images)[10])
                     : !r.cropButtonImage)
      << "cropButtonImage";
  EXPECT_EQ(r.cropButtonImageURL, images ? std::optional("v11") : std::nullopt) << "cropButtonImageURL";
  EXPECT_EQ(r.cropButtonTitle, images ? std::optional("v12") : std::nullopt) << "cropButtonTitle";
  EXPECT_EQ(r.cropButtonIsHidden, images ? std::optional(true) : std::nullopt) << "cropButtonIsHidden";
  EXPECT_EQ(r.cropButtonColor, images ? std::optional(Color::rgba(14.0 / 100, 0, 0)) : std::nullopt)
      << "cropButtonColor";
  EXPECT_EQ(r.cropButtonFontColor, images ? std::optional(Color::rgba(15.0 / 100, 0, 0)) : std::nullopt)
      << "cropButtonFontColor";
  EXPECT_EQ(r.cropButtonFontNameAndSize, images ? std::optional(Font::systemFont(16)) : std::nullopt)
      << "cropButtonFontNameAndSize";
  EXPECT_EQ(r.cropButtonImageTintColor, images ? std::optional(Color::rgba(17.0 / 100, 0, 0)) : std::nullopt)
      << "cropButtonImageTintColor";
}

// Every argument in its place: argument i carries a value made from i.
ConfigureDocumentsPreviewPage numberedPreviewPage(const std::vector<platform::Image>& images) {
  // Preview page: 29 arguments in positions 0 to 28. The flags at 4, 8, 16 and 24 are all false,
  // and images sit at 5, 13 and 21.
  return ConfigureDocumentsPreviewPage(
      Color::rgba(0.0 / 100, 0, 0), "v1", Color::rgba(2.0 / 100, 0, 0), int64_t{3}, false, images[5], "v6",
      "v7", false, Color::rgba(9.0 / 100, 0, 0), Color::rgba(10.0 / 100, 0, 0), Font::systemFont(11),
      Color::rgba(12.0 / 100, 0, 0), images[13], "v14", "v15", false, Color::rgba(17.0 / 100, 0, 0),
      Color::rgba(18.0 / 100, 0, 0), Font::systemFont(19), Color::rgba(20.0 / 100, 0, 0), images[21], "v22",
      "v23", false, Color::rgba(25.0 / 100, 0, 0), Color::rgba(26.0 / 100, 0, 0), Font::systemFont(27),
      Color::rgba(28.0 / 100, 0, 0));
}

// Every argument is absent except position 2, reviewLabelColor, which takes Color::black() rather
// than nullopt. The test reads that value back on its own.
ConfigureDocumentsPreviewPage absentPreviewPage() {
  return ConfigureDocumentsPreviewPage(std::nullopt, std::nullopt, Color::black(), std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Field i against the value made from i, or against absence.
void checkPreviewPage(const ConfigureDocumentsPreviewPage& r, const std::vector<platform::Image>* images) {
  EXPECT_EQ(r.previewPageBackgroundColor, images ? std::optional(Color::rgba(0.0 / 100, 0, 0)) : std::nullopt)
      << "previewPageBackgroundColor";
  EXPECT_EQ(r.reviewLabelTitle, images ? std::optional("v1") : std::nullopt) << "reviewLabelTitle";
  // reviewLabelColor is compared only when an image list is given, because the absent builder
  // fills it with black rather than leaving it empty. RecordsMadeOfAbsentValuesHaveNoDefaults
  // checks that black directly.
  if (images) {
    EXPECT_EQ(r.reviewLabelColor, Color::rgba(2.0 / 100, 0, 0));
  }
  EXPECT_EQ(r.reviewLabelNumberOfLine, images ? std::optional(int64_t{3}) : std::nullopt)
      << "reviewLabelNumberOfLine";
  EXPECT_EQ(r.reviewLabelIsHidden, images ? std::optional(false) : std::nullopt) << "reviewLabelIsHidden";
  // The edit scan button puts its image at 5 and URL at 6, then title 7 and flag 8.
  EXPECT_TRUE(images ? r.editScanButtonImage && r.editScanButtonImage->isSameImage((*images)[5])
                     : !r.editScanButtonImage)
      << "editScanButtonImage";
  EXPECT_EQ(r.editScanButtonImageURL, images ? std::optional("v6") : std::nullopt)
      << "editScanButtonImageURL";
  EXPECT_EQ(r.editScanButtonTitle, images ? std::optional("v7") : std::nullopt) << "editScanButtonTitle";
  EXPECT_EQ(r.editScanButtonIsHidden, images ? std::optional(false) : std::nullopt)
      << "editScanButtonIsHidden";
  EXPECT_EQ(r.editScanButtonColor, images ? std::optional(Color::rgba(9.0 / 100, 0, 0)) : std::nullopt)
      << "editScanButtonColor";
  EXPECT_EQ(r.editButtonFontColor, images ? std::optional(Color::rgba(10.0 / 100, 0, 0)) : std::nullopt)
      << "editButtonFontColor";
  EXPECT_EQ(r.editButtonFontNameAndSize, images ? std::optional(Font::systemFont(11)) : std::nullopt)
      << "editButtonFontNameAndSize";
  EXPECT_EQ(r.editScanButtonImageTintColor,
            images ? std::optional(Color::rgba(12.0 / 100, 0, 0)) : std::nullopt)
      << "editScanButtonImageTintColor";
  // The confirm button has the same layout eight positions on: image 13, URL 14, title 15, flag
  // 16, colours and font 17 to 20.
  EXPECT_TRUE(images ? r.confirmButtonImage && r.confirmButtonImage->isSameImage((*images)[13])
                     : !r.confirmButtonImage)
      << "confirmButtonImage";
  EXPECT_EQ(r.confirmButtonImageURL, images ? std::optional("v14") : std::nullopt) << "confirmButtonImageURL";
  EXPECT_EQ(r.confirmButtonTitle, images ? std::optional("v15") : std::nullopt) << "confirmButtonTitle";
  EXPECT_EQ(r.confirmButtonIsHidden, images ? std::optional(false) : std::nullopt) << "confirmButtonIsHidden";
  EXPECT_EQ(r.confirmScanButtonColor, images ? std::optional(Color::rgba(17.0 / 100, 0, 0)) : std::nullopt)
      << "confirmScanButtonColor";
  EXPECT_EQ(r.confirmButtonFontColor, images ? std::optional(Color::rgba(18.0 / 100, 0, 0)) : std::nullopt)
      << "confirmButtonFontColor";
  EXPECT_EQ(r.confirmButtonFontNameAndSize, images ? std::optional(Font::systemFont(19)) : std::nullopt)
      << "confirmButtonFontNameAndSize";
  EXPECT_EQ(r.confirmScanButtonImageTintColor,
            images ? std::optional(Color::rgba(20.0 / 100, 0, 0)) : std::nullopt)
      << "confirmScanButtonImageTintColor";
  // The rotate button is the last block, image 21 through tint colour 28, ending the 29 positions.
  EXPECT_TRUE(images ? r.rotateButtonImage && r.rotateButtonImage->isSameImage((*images)[21])
                     : !r.rotateButtonImage)
      << "rotateButtonImage";
  EXPECT_EQ(r.rotateButtonImageURL, images ? std::optional("v22") : std::nullopt) << "rotateButtonImageURL";
  EXPECT_EQ(r.rotateButtonTitle, images ? std::optional("v23") : std::nullopt) << "rotateButtonTitle";
  EXPECT_EQ(r.rotateButtonIsHidden, images ? std::optional(false) : std::nullopt) << "rotateButtonIsHidden";
  EXPECT_EQ(r.rotateScanButtonColor, images ? std::optional(Color::rgba(25.0 / 100, 0, 0)) : std::nullopt)
      << "rotateScanButtonColor";
  EXPECT_EQ(r.rotateButtonFontColor, images ? std::optional(Color::rgba(26.0 / 100, 0, 0)) : std::nullopt)
      << "rotateButtonFontColor";
  EXPECT_EQ(r.rotateButtonFontNameAndSize, images ? std::optional(Font::systemFont(27)) : std::nullopt)
      << "rotateButtonFontNameAndSize";
  EXPECT_EQ(r.rotateScanButtonImageTintColor,
            images ? std::optional(Color::rgba(28.0 / 100, 0, 0)) : std::nullopt)
      << "rotateScanButtonImageTintColor";
}
// One shared image list feeds both the builders and the checks, so each image slot must hold the
// exact image passed at its position.
TEST(DocumentAppearanceTest, EachArgumentLandsInItsOwnField) {
  const auto images = distinctImages();
  checkCameraPage(numberedCameraPage(images), &images);
  checkEditPage(numberedEditPage(images), &images);
  checkPreviewPage(numberedPreviewPage(images), &images);
}

// Builds every record from absent values and expects each field to stay absent. The one exception
// is the preview label colour, which keeps the black it was given.
TEST(DocumentAppearanceTest, RecordsMadeOfAbsentValuesHaveNoDefaults) {
  checkCameraPage(absentCameraPage(), nullptr);
  checkEditPage(absentEditPage(), nullptr);
  const auto preview = absentPreviewPage();
  checkPreviewPage(preview, nullptr);
  EXPECT_EQ(preview.reviewLabelColor, Color::black());
  // A views record built from three absent pages keeps all three page slots empty rather than
  // filling in defaults.
  const ConfigureScanDocumentsViews views(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(views.ConfigureDocumentsCameraPage);
  EXPECT_FALSE(views.ConfigureDocumentsEditPage);
  EXPECT_FALSE(views.ConfigureDocumentsPreviewPage);
}

// Copies a full views record, then changes the original in three ways: it edits a camera page
// field, drops the edit page and recolours the preview label. The copy must still match every
// numbered value, which fails if the copy shares its pages with the original.
TEST(DocumentAppearanceTest, CopiesAreIndependent) {
  const auto images = distinctImages();
  ConfigureScanDocumentsViews original(numberedCameraPage(images), numberedEditPage(images),
                                       numberedPreviewPage(images));
  ConfigureScanDocumentsViews copy = original;
  original.ConfigureDocumentsCameraPage->topHintCameraLabelTitle = "changed";
  original.ConfigureDocumentsEditPage.reset();
  original.ConfigureDocumentsPreviewPage->reviewLabelColor = Color::red();
  checkCameraPage(*copy.ConfigureDocumentsCameraPage, &images);
  checkEditPage(*copy.ConfigureDocumentsEditPage, &images);
  checkPreviewPage(*copy.ConfigureDocumentsPreviewPage, &images);
}

TEST(DocumentAppearanceTest, TheFeaturesDefaultStylesOnlyTheCameraPage) {
  // The defaults come from the documents feature reached through Vorla::documentsCheck(). The
  // reference points into whatever ourScanConfiguration returns.
  const auto& defaults = Vorla::documentsCheck()->ourScanConfiguration();
  EXPECT_FALSE(defaults.ConfigureDocumentsEditPage);
  EXPECT_FALSE(defaults.ConfigureDocumentsPreviewPage);
  // ASSERT rather than EXPECT, so the test stops before dereferencing an absent camera page on the
  // next line.
  ASSERT_TRUE(defaults.ConfigureDocumentsCameraPage);
  const auto& c = *defaults.ConfigureDocumentsCameraPage;
  // The one font every default font field is expected to equal: the system font at size 13.
  const Font font = Font::systemFont(13);
  // Each entry points to an optional colour field. Comparing it with a plain colour fails when the
  // field is absent, so all thirteen must be set to white.
  for (const auto* colour :
       {&c.cameraViewBackgroundColor, &c.topHintCameraLabelColor, &c.frontIDLabelColor, &c.backIDLabelColor,
        &c.passportLabelColor, &c.frontDrivingLicenseLabelColor, &c.backDrivingLicenseLabelColor,
        &c.captureButtonFontColor, &c.closeButtonFontColor, &c.flashButtonFontColor,
        &c.captureButtonImageTintColor, &c.closeButtonImageTintColor, &c.flashButtonImageTintColor}) {
    EXPECT_EQ(*colour, Color::white());
  }
  // The three button background colours are expected to be clear, unlike the white text and tint
  // colours above.
  for (const auto* colour : {&c.captureButtonColor, &c.closeButtonColor, &c.flashButtonColor}) {
    EXPECT_EQ(*colour, Color::clear());
  }
  EXPECT_EQ(c.topHintCameraLabelTitle, "kmdksmnkdnksmkdmdkmksmdkmdksmkmdkmkmdkmdk");
  EXPECT_EQ(c.topHintCameraLabelTitle->size(), 41u);
  // The five document type titles are compared as exact text, so wording and capitals must match.
  EXPECT_EQ(c.frontIDLabelTitle, "Scan your ID front face");
  EXPECT_EQ(c.backIDLabelTitle, "Scan your ID Back face");
  EXPECT_EQ(c.passportLabelTitle, "Scan your passport");
  EXPECT_EQ(c.frontDrivingLicenseLabelTitle, "Scan your Driving front face");
  EXPECT_EQ(c.backDrivingLicenseLabelTitle, "Scan your Driving back face");
  // All nine hidden flags must be present and false.
  for (const auto* flag : {&c.topHintCameraIsHidden, &c.frontIDIsHidden, &c.backIDIsHidden,
                           &c.passportIsHidden, &c.frontDrivingLicenseIsHidden, &c.backDrivingLicenseIsHidden,
                           &c.captureButtonIsHidden, &c.closeButtonIsHidden, &c.flashButtonIsHidden}) {
    EXPECT_EQ(*flag, false);
  }
  // Both line counts must be present and zero.
  EXPECT_EQ(c.topHintCameraLabelNumberOfLines, 0);
  EXPECT_EQ(c.documentTypeLabelNumberOfLines, 0);
  // All four font fields must equal the size 13 system font built above.
  for (const auto* f : {&c.fontNameAndSize, &c.captureButtonFontNameAndSize, &c.closeButtonFontNameAndSize,
                        &c.flashButtonFontNameAndSize}) {
    EXPECT_EQ(*f, font);
  }
  // No default button images: each image field must be empty.
  for (const auto* image : {&c.captureButtonImage, &c.closeButtonImage, &c.flashButtonImage}) {
    EXPECT_FALSE(*image);
  }
  // The URLs and titles must be present and empty. An absent field would fail this comparison, so
  // the defaults have to set them to empty text rather than leave them out.
  for (const auto* text : {&c.captureButtonImageURL, &c.closeButtonImageURL, &c.flashButtonImageURL,
                           &c.captureButtonTitle, &c.closeButtonTitle, &c.flashButtonTitle}) {
    EXPECT_EQ(*text, "");
  }
}

}  // namespace
}  // namespace vorla
