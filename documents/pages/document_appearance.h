/*
 * Plain value records for the look of the three document capture pages (camera, crop and review),
 * a record that bundles one optional record per page, and an empty liveness look type. Each page's
 * fields run element by element. A page starts with its background, then has label groups (colour,
 * title, hidden flag, some with a line count) and button groups (image, image URL, title, hidden
 * flag, background colour, font colour, font, image tint). Each constructor takes one parameter
 * per field, with the same names in the same order. No record refers to another except through the
 * bundle.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/image/image.h"

namespace vorla {

// The looks of the library's document capture pages. Plain values: every field holds exactly what
// the host gave it, absent included; nothing is checked or defaulted here. The pages decide what
// an absent value means. Image addresses and fonts are kept but no page shows them.

// The camera page: its view, the camera area, the top hint, the label naming the document and
// side, and the capture, close and flash buttons.
struct ConfigureDocumentsCameraPage {
  // All 46 parameters must be passed, with std::nullopt for an absent value, because there are no
  // default arguments and no default constructor. Neighbouring parameters of the same type, such
  // as a button's colour and font colour, can be swapped without a compile error. In the camera
  // page's button groups the hidden flag comes before the title, and for close and flash the URL
  // comes before the image; the other pages use a different order.
  ConfigureDocumentsCameraPage(
      std::optional<platform::Color> cameraViewBackgroundColor,
      std::optional<platform::Color> topHintCameraLabelColor,
      std::optional<std::string> topHintCameraLabelTitle, std::optional<bool> topHintCameraIsHidden,
      std::optional<int64_t> topHintCameraLabelNumberOfLines,
      std::optional<platform::Color> frontIDLabelColor, std::optional<std::string> frontIDLabelTitle,
      std::optional<bool> frontIDIsHidden, std::optional<platform::Color> backIDLabelColor,
      std::optional<std::string> backIDLabelTitle, std::optional<bool> backIDIsHidden,
      std::optional<platform::Color> passportLabelColor, std::optional<std::string> passportLabelTitle,
      std::optional<bool> passportIsHidden, std::optional<platform::Color> frontDrivingLicenseLabelColor,
      std::optional<std::string> frontDrivingLicenseLabelTitle,
      std::optional<bool> frontDrivingLicenseIsHidden,
      std::optional<platform::Color> backDrivingLicenseLabelColor,
      std::optional<std::string> backDrivingLicenseLabelTitle, std::optional<bool> backDrivingLicenseIsHidden,
      std::optional<int64_t> documentTypeLabelNumberOfLines, std::optional<platform::Font> fontNameAndSize,
      std::optional<platform::Image> captureButtonImage, std::optional<std::string> captureButtonImageURL,
      std::optional<bool> captureButtonIsHidden, std::optional<std::string> captureButtonTitle,
      std::optional<platform::Color> captureButtonColor,
      std::optional<platform::Color> captureButtonFontColor,
      std::optional<platform::Font> captureButtonFontNameAndSize,
      std::optional<platform::Color> captureButtonImageTintColor,
      std::optional<std::string> closeButtonImageURL, std::optional<platform::Image> closeButtonImage,
      std::optional<bool> closeButtonIsHidden, std::optional<std::string> closeButtonTitle,
      std::optional<platform::Color> closeButtonColor, std::optional<platform::Color> closeButtonFontColor,
      std::optional<platform::Font> closeButtonFontNameAndSize,
      std::optional<platform::Color> closeButtonImageTintColor,
      std::optional<std::string> flashButtonImageURL, std::optional<platform::Image> flashButtonImage,
      std::optional<bool> flashButtonIsHidden, std::optional<std::string> flashButtonTitle,
      std::optional<platform::Color> flashButtonColor, std::optional<platform::Color> flashButtonFontColor,
      std::optional<platform::Font> flashButtonFontNameAndSize,
      std::optional<platform::Color> flashButtonImageTintColor);

  std::optional<platform::Color> cameraViewBackgroundColor;
  std::optional<platform::Color> topHintCameraLabelColor;
  std::optional<std::string> topHintCameraLabelTitle;
  std::optional<bool> topHintCameraIsHidden;
  // This sits next to an optional bool, and an integer and a bool each convert implicitly to the
  // other's optional. Swapping these two constructor arguments therefore compiles: a count of 2
  // would become a hidden flag of true.
  std::optional<int64_t> topHintCameraLabelNumberOfLines;
  std::optional<platform::Color> frontIDLabelColor;
  std::optional<std::string> frontIDLabelTitle;
  std::optional<bool> frontIDIsHidden;
  // Kept, but the back of an identity card is always labelled in white.
  std::optional<platform::Color> backIDLabelColor;
  std::optional<std::string> backIDLabelTitle;
  std::optional<bool> backIDIsHidden;
  std::optional<platform::Color> passportLabelColor;
  std::optional<std::string> passportLabelTitle;
  std::optional<bool> passportIsHidden;
  std::optional<platform::Color> frontDrivingLicenseLabelColor;
  std::optional<std::string> frontDrivingLicenseLabelTitle;
  std::optional<bool> frontDrivingLicenseIsHidden;
  // Kept, but the back of a driving licence is always labelled in white.
  std::optional<platform::Color> backDrivingLicenseLabelColor;
  std::optional<std::string> backDrivingLicenseLabelTitle;
  std::optional<bool> backDrivingLicenseIsHidden;
  // This is the only line count apart from the top hint's; the five document label groups have
  // none of their own.
  std::optional<int64_t> documentTypeLabelNumberOfLines;
  // This is the only font outside the button groups.
  std::optional<platform::Font> fontNameAndSize;
  // A button group takes effect only when its image is given.
  std::optional<platform::Image> captureButtonImage;
  std::optional<std::string> captureButtonImageURL;
  std::optional<bool> captureButtonIsHidden;
  std::optional<std::string> captureButtonTitle;
  std::optional<platform::Color> captureButtonColor;
  std::optional<platform::Color> captureButtonFontColor;
  std::optional<platform::Font> captureButtonFontNameAndSize;
  std::optional<platform::Color> captureButtonImageTintColor;
  std::optional<std::string> closeButtonImageURL;
  std::optional<platform::Image> closeButtonImage;
  std::optional<bool> closeButtonIsHidden;
  std::optional<std::string> closeButtonTitle;
  std::optional<platform::Color> closeButtonColor;
  std::optional<platform::Color> closeButtonFontColor;
  std::optional<platform::Font> closeButtonFontNameAndSize;
  std::optional<platform::Color> closeButtonImageTintColor;
  std::optional<std::string> flashButtonImageURL;
  std::optional<platform::Image> flashButtonImage;
  std::optional<bool> flashButtonIsHidden;
  std::optional<std::string> flashButtonTitle;
  std::optional<platform::Color> flashButtonColor;
  std::optional<platform::Color> flashButtonFontColor;
  std::optional<platform::Font> flashButtonFontNameAndSize;
  std::optional<platform::Color> flashButtonImageTintColor;
};

// The crop page: its view, the document outline, and the back and crop buttons.
struct ConfigureDocumentsEditPage {
  // There are eighteen parameters, all required because there are no defaults: the page
  // background, the outline colour, then eight for each of the back and crop buttons, in the order
  // image, URL, title, hidden flag, colour, font colour, font, tint.
  ConfigureDocumentsEditPage(
      std::optional<platform::Color> editPageBackgroundColor,
      std::optional<platform::Color> outlinesCroppingColor, std::optional<platform::Image> backButtonImage,
      std::optional<std::string> backButtonImageURL, std::optional<std::string> backButtonTitle,
      std::optional<bool> backButtonIsHidden, std::optional<platform::Color> backButtonColor,
      std::optional<platform::Color> backButtonFontColor,
      std::optional<platform::Font> backButtonFontNameAndSize,
      std::optional<platform::Color> backButtonImageTintColor, std::optional<platform::Image> cropButtonImage,
      std::optional<std::string> cropButtonImageURL, std::optional<std::string> cropButtonTitle,
      std::optional<bool> cropButtonIsHidden, std::optional<platform::Color> cropButtonColor,
      std::optional<platform::Color> cropButtonFontColor,
      std::optional<platform::Font> cropButtonFontNameAndSize,
      std::optional<platform::Color> cropButtonImageTintColor);

  std::optional<platform::Color> editPageBackgroundColor;
  std::optional<platform::Color> outlinesCroppingColor;
  std::optional<platform::Image> backButtonImage;
  std::optional<std::string> backButtonImageURL;
  std::optional<std::string> backButtonTitle;
  std::optional<bool> backButtonIsHidden;
  std::optional<platform::Color> backButtonColor;
  std::optional<platform::Color> backButtonFontColor;
  std::optional<platform::Font> backButtonFontNameAndSize;
  std::optional<platform::Color> backButtonImageTintColor;
  std::optional<platform::Image> cropButtonImage;
  std::optional<std::string> cropButtonImageURL;
  std::optional<std::string> cropButtonTitle;
  std::optional<bool> cropButtonIsHidden;
  std::optional<platform::Color> cropButtonColor;
  std::optional<platform::Color> cropButtonFontColor;
  std::optional<platform::Font> cropButtonFontNameAndSize;
  std::optional<platform::Color> cropButtonImageTintColor;
};

// The review page: its view, the title, and the edit, confirm and rotate buttons.
struct ConfigureDocumentsPreviewPage {
  // There are twenty-nine parameters: the page background, four for the review label, then eight
  // each for the edit, confirm and rotate buttons.
  ConfigureDocumentsPreviewPage(
      std::optional<platform::Color> previewPageBackgroundColor, std::optional<std::string> reviewLabelTitle,
      platform::Color reviewLabelColor, std::optional<int64_t> reviewLabelNumberOfLine,
      std::optional<bool> reviewLabelIsHidden, std::optional<platform::Image> editScanButtonImage,
      std::optional<std::string> editScanButtonImageURL, std::optional<std::string> editScanButtonTitle,
      std::optional<bool> editScanButtonIsHidden, std::optional<platform::Color> editScanButtonColor,
      std::optional<platform::Color> editButtonFontColor,
      std::optional<platform::Font> editButtonFontNameAndSize,
      std::optional<platform::Color> editScanButtonImageTintColor,
      std::optional<platform::Image> confirmButtonImage, std::optional<std::string> confirmButtonImageURL,
      std::optional<std::string> confirmButtonTitle, std::optional<bool> confirmButtonIsHidden,
      std::optional<platform::Color> confirmScanButtonColor,
      std::optional<platform::Color> confirmButtonFontColor,
      std::optional<platform::Font> confirmButtonFontNameAndSize,
      std::optional<platform::Color> confirmScanButtonImageTintColor,
      std::optional<platform::Image> rotateButtonImage, std::optional<std::string> rotateButtonImageURL,
      std::optional<std::string> rotateButtonTitle, std::optional<bool> rotateButtonIsHidden,
      std::optional<platform::Color> rotateScanButtonColor,
      std::optional<platform::Color> rotateButtonFontColor,
      std::optional<platform::Font> rotateButtonFontNameAndSize,
      std::optional<platform::Color> rotateScanButtonImageTintColor);

  std::optional<platform::Color> previewPageBackgroundColor;
  // The review label holds the same four kinds of value as the camera's top hint, but in the order
  // title, colour, line count, hidden flag rather than colour, title, hidden flag, line count.
  std::optional<std::string> reviewLabelTitle;
  // This is the only field in these records that is not optional, so every review page record
  // holds a colour.
  platform::Color reviewLabelColor;
  std::optional<int64_t> reviewLabelNumberOfLine;
  std::optional<bool> reviewLabelIsHidden;
  std::optional<platform::Image> editScanButtonImage;
  std::optional<std::string> editScanButtonImageURL;
  std::optional<std::string> editScanButtonTitle;
  std::optional<bool> editScanButtonIsHidden;
  std::optional<platform::Color> editScanButtonColor;
  std::optional<platform::Color> editButtonFontColor;
  std::optional<platform::Font> editButtonFontNameAndSize;
  std::optional<platform::Color> editScanButtonImageTintColor;
  std::optional<platform::Image> confirmButtonImage;
  std::optional<std::string> confirmButtonImageURL;
  std::optional<std::string> confirmButtonTitle;
  std::optional<bool> confirmButtonIsHidden;
  std::optional<platform::Color> confirmScanButtonColor;
  std::optional<platform::Color> confirmButtonFontColor;
  std::optional<platform::Font> confirmButtonFontNameAndSize;
  std::optional<platform::Color> confirmScanButtonImageTintColor;
  std::optional<platform::Image> rotateButtonImage;
  std::optional<std::string> rotateButtonImageURL;
  std::optional<std::string> rotateButtonTitle;
  // Unlike the other flags, an absent value hides the rotate button.
  std::optional<bool> rotateButtonIsHidden;
  std::optional<platform::Color> rotateScanButtonColor;
  std::optional<platform::Color> rotateButtonFontColor;
  std::optional<platform::Font> rotateButtonFontNameAndSize;
  std::optional<platform::Color> rotateScanButtonImageTintColor;
};

// The looks of all three pages of one capture. The members carry their types' names; the
// qualified types keep those names meaning the types inside the record.
struct ConfigureScanDocumentsViews {
  // Each page record is optional on its own, so a bundle can style one page and leave the others
  // absent. A page that is present but has every field absent is still a different value from an
  // absent page.
  ConfigureScanDocumentsViews(
      std::optional<::vorla::ConfigureDocumentsCameraPage> ConfigureDocumentsCameraPage,
      std::optional<::vorla::ConfigureDocumentsEditPage> ConfigureDocumentsEditPage,
      std::optional<::vorla::ConfigureDocumentsPreviewPage> ConfigureDocumentsPreviewPage);

  std::optional<::vorla::ConfigureDocumentsCameraPage> ConfigureDocumentsCameraPage;
  std::optional<::vorla::ConfigureDocumentsEditPage> ConfigureDocumentsEditPage;
  std::optional<::vorla::ConfigureDocumentsPreviewPage> ConfigureDocumentsPreviewPage;
};

// The look of the liveness screen: no fields, and nothing outside the library makes one.
class ConfigureLivenessCheckView {
 private:
  ConfigureLivenessCheckView() = default;
};

}  // namespace vorla
