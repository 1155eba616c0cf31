/*
 * Tests the camera page in two setups. CameraPageTest instantiates the page from the storyboard,
 * with button images registered in the main bundle and a recording delegate, and checks how it
 * dresses its labels and buttons from a scan-views record, how long the capture button pauses, how
 * close and a delivered photo move between pages, and that photos arriving while it is not on
 * screen are dropped. CameraPageWithCameraTest puts the page over the scanner camera fixture fed
 * with scripted frames, so taps produce real photo callbacks through the capture session. Tests
 * that depend on presentation advance the main queue by the transition duration, since the page
 * acts on a photo only once it has appeared.
 */
#include "documents/pages/new_camera_view_controller.h"

#include <gtest/gtest.h>

#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/scanner/capture_session.h"
#include "documents/vorla_documents.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_photo_output.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bundle.h"
#include "platform/ui/feedback_generator.h"
#include "service/vorla.h"
#include "tests/documents/pages/page_test_support.h"
#include "tests/documents/scanner/scanner_camera_fixture.h"

namespace vorla {
namespace {

using platform::Color;
using platform::Image;
using testing::RecordingCaptureDelegate;

class CameraPageTest : public testing::DocumentPagesTest {
 protected:
  // The scene's capture and close buttons take these names from the bundle; registering them lets
  // tests compare the exact storage.
  void SetUp() override {
    DocumentPagesTest::SetUp();
    platform::Bundle::main().registerImage("cameraCapture", captureIcon);
    platform::Bundle::main().registerImage("closeButton", closeIcon);
  }
  void TearDown() override {
    // Cleared so registered images and strings do not carry into the next test.
    platform::Bundle::main().reset();
    DocumentPagesTest::TearDown();
  }

  std::shared_ptr<NewCameraViewController> makeCameraPage(std::optional<DocumentTypeEnum> type,
                                                          std::optional<DocumentSideEnum> side) {
    auto page =
        Storyboard(kVorlaStoryboardName).instantiate<NewCameraViewController>(kNewCameraSceneIdentifier);
    // Optional type and side: the direction line's text depends on both.
    page->documentType = type;
    page->documentSide = side;
    page->delegate = delegate;
    return page;
  }
  // Presented as the documents feature does: full screen, animated, then settled.
  void showAnimated(const std::shared_ptr<NewCameraViewController>& page) {
    // Full screen and animated, as the documents feature presents it; advancing by the transition
    // time lets the page finish appearing before the test acts.
    page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    topRootViewController()->present(page, true);
    advance(platform::ViewController::kTransitionDurationSeconds);
  }

  // Flat single-colour icons; only their storage identity is compared.
  const Image captureIcon = Image::filled(12, 12, {0, 0, 255, 255});
  const Image closeIcon = Image::filled(12, 12, {0, 255, 0, 255});
  // Shared by every page a test makes, so its counts add up unless reset.
  std::shared_ptr<RecordingCaptureDelegate> delegate = std::make_shared<RecordingCaptureDelegate>();
};

TEST_F(CameraPageTest, TheCaptureButtonComesBackOneSecondAfterAPress) {
  auto page = makeCameraPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  showAnimated(page);
  auto button = page->captureButton();
  // The press disables the button for one second.
  button->simulateTap();
  EXPECT_FALSE(button->isEnabled());
  advance(0.5);
  button->simulateTap();  // meets a disabled button
  // At 0.5 + 0.49 seconds the button is still off, and at exactly one second it is back, so the
  // second tap started no new pause.
  advance(0.49);
  EXPECT_FALSE(button->isEnabled());
  advance(0.01);
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(CameraPageTest, CloseTellsTheDelegateThenDismissesThePageOnEitherSide) {
  for (auto side : {DocumentSideEnum::front, DocumentSideEnum::back}) {
    SCOPED_TRACE(static_cast<int>(side));
    // Reset per side, so each close must tell the delegate exactly once.
    delegate->closes = 0;
    auto page = makeCameraPage(DocumentTypeEnum::id, side);
    showAnimated(page);
    page->closeButton()->simulateTap();
    EXPECT_EQ(delegate->closes, 1);
    // Dismissal is animated; the root is on top only after the transition.
    EXPECT_TRUE(page->isBeingDismissed());
    advance(platform::ViewController::kTransitionDurationSeconds);
    EXPECT_EQ(topRootViewController(), root);
  }
  auto alone = makeCameraPage(DocumentTypeEnum::id, DocumentSideEnum::back);
  // Without a delegate, close still dismisses the page.
  alone->delegate.reset();
  showAnimated(alone);
  alone->closeButtonAction();
  advance(platform::ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(topRootViewController(), root);
}

TEST_F(CameraPageTest, APhotoOpensTheCropPageWithWhatTheLaterPagesNeed) {
  auto page = makeCameraPage(DocumentTypeEnum::id, DocumentSideEnum::back);
  // One earlier front page, to be handed on as is.
  page->capturedImages = std::vector<VorlaDocument>{{Image::filled(4, 4, {}), DocumentSideEnum::front}};
  page->docTypeID = NationalityIDType{7, NationalityIdTypeName::idCard, 2};
  // All three records absent apart from the preview label colour, so the crop page can be checked
  // to receive each one.
  page->configureScanDocumetsViews = ConfigureScanDocumentsViews(
      testing::absentCameraPage(), testing::absentEditPage(), testing::absentPreviewPage(Color::red()));
  showAnimated(page);
  const Image photo = testing::cardPhoto();
  const Quadrilateral outline{{10, 10}, {700, 20}, {690, 500}, {20, 480}};
  // Called directly, as the camera delegate would, with the photo and its detected outline.
  page->captureImageSuccess(photo, outline);
  auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(topRootViewController());
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->presentingViewController(), page);
  EXPECT_TRUE(crop->isBeingPresented());
  EXPECT_EQ(crop->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
  // The crop page gets the same photo and the detected outline untouched; widening happens later,
  // on crop.
  EXPECT_TRUE(crop->captureImage->isSameImage(photo));
  EXPECT_EQ(crop->quad, outline);
  EXPECT_EQ(crop->documentType, DocumentTypeEnum::id);
  EXPECT_EQ(crop->documentSide, DocumentSideEnum::back);
  EXPECT_EQ(crop->capturedImages->size(), 1u);
  // The whole record and each of its parts are passed on; the preview part is recognised by its
  // red label colour.
  EXPECT_TRUE(crop->configureScanDocumetsViews);
  EXPECT_TRUE(crop->configureCameraPage);
  EXPECT_TRUE(crop->configureEditPage);
  EXPECT_EQ(crop->configuarePreviewPage->reviewLabelColor, Color::red());
}

TEST_F(CameraPageTest, APhotoThatArrivesWhenThePageIsNoLongerShownIsIgnored) {
  auto page = makeCameraPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  const Image photo = testing::cardPhoto();

  // Before it has appeared.
  page->captureImageSuccess(photo, std::nullopt);
  // Nothing is presented; the root stays on top.
  EXPECT_EQ(topRootViewController(), root);

  showAnimated(page);
  // Once fully shown, the page presents a crop page.
  page->captureImageSuccess(photo, std::nullopt);
  auto crop = topRootViewController();
  ASSERT_NE(crop, page);
  advance(platform::ViewController::kTransitionDurationSeconds);
  // Covered by its crop page: a second photo opens no second crop page.
  page->captureImageSuccess(photo, std::nullopt);
  advance(platform::ViewController::kTransitionDurationSeconds);
  // Still the first crop page on top after another transition.
  EXPECT_EQ(topRootViewController(), crop);

  // Closed.
  root->dismiss(false);
  // The camera page has been dismissed; its photo is dropped, leaving the root on top.
  page->captureImageSuccess(photo, std::nullopt);
  EXPECT_EQ(topRootViewController(), root);
}

TEST_F(CameraPageTest, TheDirectionLineTakesItsFixedTextOnceThePageHasAppeared) {
  // The feature's own scan configuration, so the camera-page texts are the ones it supplies.
  const auto record = ConfigureScanDocumentsViews(Vorla::documentsCheck()->ourScanConfiguration());
  struct Case {
    std::optional<DocumentTypeEnum> type;
    std::optional<DocumentSideEnum> side;
    std::string afterAppearing;
  };
  // Passport takes one text whatever the side; id without a side gets an empty line.
  const Case cases[] = {
      {DocumentTypeEnum::id, DocumentSideEnum::front, "Scan your ID front face"},
      {DocumentTypeEnum::id, DocumentSideEnum::back, "Scan your ID Back face"},
      {DocumentTypeEnum::passport, DocumentSideEnum::back, "Scan your passport"},
      {DocumentTypeEnum::drivingLicense, DocumentSideEnum::front, "Scan your Driving front face"},
      {DocumentTypeEnum::drivingLicense, DocumentSideEnum::back, "Scan your Driving back face"},
      {DocumentTypeEnum::id, std::nullopt, ""},
  };
  // A strings table with an entry for the id back text only, showing that the fixed text goes
  // through the lookup.
  platform::Bundle::main().setStrings("", {{"Scan your ID Back face", "Rückseite scannen"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterAppearing);
    auto page = makeCameraPage(c.type, c.side);
    page->configureScanDocumetsViews = record;
    // A configured front title, shown after loading but replaced by the fixed text once the page
    // appears.
    page->configureScanDocumetsViews->ConfigureDocumentsCameraPage->frontIDLabelTitle = "configured front";
    page->loadViewIfNeeded();
    // Only the id front case has this configured title to show before appearing.
    if (c.type == DocumentTypeEnum::id && c.side == DocumentSideEnum::front) {
      EXPECT_EQ(page->directionsLabel()->text(), "configured front");
    }
    showAnimated(page);
    // The id back text comes out translated; the others have no entry and stay as written.
    const std::string expected =
        c.afterAppearing == "Scan your ID Back face" ? "Rückseite scannen" : c.afterAppearing;
    EXPECT_EQ(page->directionsLabel()->text(), expected);
    // Bold 16 points in every case.
    EXPECT_EQ(page->directionsLabel()->font(), platform::Font::boldSystemFont(16));
    // Dismissed without animation so the next page is presented on the root.
    root->dismiss(false);
  }
}

TEST_F(CameraPageTest, TheDefaultLookShowsTheHintInWhiteAndTheHostsButtonImages) {
  auto page = makeCameraPage(DocumentTypeEnum::id, DocumentSideEnum::back);
  // The feature's configuration with the back-id colour set to red, to see whether the direction
  // line takes it.
  page->configureScanDocumetsViews = Vorla::documentsCheck()->ourScanConfiguration();
  page->configureScanDocumetsViews->ConfigureDocumentsCameraPage->backIDLabelColor = Color::red();
  page->loadViewIfNeeded();
  // The top label shows the configuration's default hint text, in white.
  EXPECT_EQ(page->topLabel()->text(), "kmdksmnkdnksmkdmdkmksmdkmdksmkmdkmkmdkmdk");
  EXPECT_EQ(page->topLabel()->textColor(), Color::white());
  EXPECT_EQ(page->directionsLabel()->textColor(), Color::white());  // never the configured back colour
  EXPECT_EQ(page->view()->backgroundColor(), Color::white());
  // The camera view is black while the page's own view is white.
  EXPECT_EQ(page->cameraView()->backgroundColor(), Color::black());
  const uint32_t normal = platform::kControlStateNormal;
  ASSERT_TRUE(page->captureButton()->image(normal));
  // The same storage as the bundle's registered icon, drawn in its original colours rather than
  // tinted.
  EXPECT_EQ(page->captureButton()->image(normal)->storage(), captureIcon.storage());
  EXPECT_EQ(page->captureButton()->image(normal)->renderingMode(),
            platform::ImageRenderingMode::alwaysOriginal);
  EXPECT_EQ(page->closeButton()->image(normal)->storage(), closeIcon.storage());
  // No record value of a group without its image is applied.
  EXPECT_FALSE(page->captureButton()->backgroundColor());
  EXPECT_TRUE(page->flashButton()->image(normal));  // the scene's own
  EXPECT_TRUE(page->configureCameraPage);
  // The feature's configuration carries a camera-page record but no edit-page record.
  EXPECT_FALSE(page->configureEditPage);
}

// The default hint is one 41-letter word, wider than the screen at its font: it breaks at a character
// and stays inside its label, as a long translation does.
TEST_F(CameraPageTest, TheDefaultHintBreaksItsLongWordAndStaysInsideItsLabel) {
  auto page = makeCameraPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  page->configureScanDocumetsViews = Vorla::documentsCheck()->ourScanConfiguration();
  showAnimated(page);
  // Laid out so the label has its final frame before measuring.
  page->view()->layoutIfNeeded();
  const auto label = page->topLabel();
  const platform::Rect frame = label->frame();
  ASSERT_EQ(label->superview(), page->view());
  const std::string hint = *label->text();
  // Precondition: the hint at the label's font is wider than the label, so it has to wrap.
  ASSERT_GT(platform::GraphicsContext::measureText(hint, label->font()).width, frame.width());
  const auto lines = label->visibleLines();
  // Two lines that join back into the whole hint, so no letter is dropped at the break.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + lines[1], hint);

  // Rendered to a bitmap to see where white glyph pixels fall.
  const Image shot = platform::ViewRenderer::render(*page->view());
  int inside = 0, beside = 0;
  // Only the label's rows are scanned, across the full width; a pixel counts as white when every
  // channel exceeds 200.
  for (int y = static_cast<int>(frame.minY()); y < static_cast<int>(frame.maxY()); ++y) {
    for (int x = 0; x < shot.pixelWidth(); ++x) {
      const platform::BGRA p = shot.pixelAt(x, y);
      const bool white = p.r > 200 && p.g > 200 && p.b > 200;
      (x >= frame.minX() && x < frame.maxX() ? inside : beside) += white ? 1 : 0;
    }
  }
  // Over 100 white pixels inside mean the hint is drawn; any white beside the label would mean a
  // line ran past its edges.
  EXPECT_GT(inside, 100) << "the hint shows";
  EXPECT_EQ(beside, 0) << "no letter beside the label";
}

TEST_F(CameraPageTest, WithoutAnyAppearanceTheHintIsEmptyAndTheRecordsHandedOnAreAbsent) {
  platform::Bundle::main().reset();  // the host gives no button images either
  auto page = makeCameraPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  page->loadViewIfNeeded();
  // With no record at all the hint has no text.
  EXPECT_FALSE(page->topLabel()->text());
  EXPECT_FALSE(page->view()->backgroundColor());
  // The camera view is black even without a record.
  EXPECT_EQ(page->cameraView()->backgroundColor(), Color::black());
  EXPECT_FALSE(page->configureCameraPage);
  // No image from the bundle either, so both buttons stay without images.
  EXPECT_FALSE(page->captureButton()->image(platform::kControlStateNormal));
  EXPECT_FALSE(page->closeButton()->image(platform::kControlStateNormal));
}

TEST_F(CameraPageTest, EachFieldOfTheRecordDressesItsControl) {
  const Image flashIcon = Image::filled(6, 6, {255, 255, 0, 255});
  const Image captureImage = Image::filled(6, 6, {255, 0, 255, 255});
  // Starts with every field absent and sets only those under test.
  ConfigureDocumentsCameraPage r = testing::absentCameraPage();
  r.cameraViewBackgroundColor = Color::gray();
  r.topHintCameraLabelColor = Color::yellow();
  r.topHintCameraLabelTitle = "Hold still";
  r.topHintCameraIsHidden = true;
  r.topHintCameraLabelNumberOfLines = 2;
  r.frontDrivingLicenseLabelTitle = "Licence, front";
  r.frontDrivingLicenseLabelColor = Color::orange();
  r.frontDrivingLicenseIsHidden = true;
  r.documentTypeLabelNumberOfLines = 4;
  // A 40-point font; the direction line still keeps bold 16, as a row below checks.
  r.fontNameAndSize = platform::Font::systemFont(40);
  r.captureButtonImage = captureImage;
  r.captureButtonTitle = "Snap";
  r.captureButtonIsHidden = true;
  r.captureButtonColor = Color::red();
  r.captureButtonFontColor = Color::blue();
  r.captureButtonImageTintColor = Color::green();
  // The close group gets a title and colour but no image, so none of it is applied.
  r.closeButtonTitle = "ignored without its image";
  r.closeButtonColor = Color::red();
  r.flashButtonImage = flashIcon;
  r.flashButtonTitle = "Torch";
  r.flashButtonIsHidden = false;
  r.flashButtonColor = Color::darkGray();
  r.flashButtonFontColor = Color::lightGray();
  r.flashButtonImageTintColor = Color::orange();
  r.flashButtonImageURL = "https://example.invalid/flash.png";

  auto page = makeCameraPage(DocumentTypeEnum::drivingLicense, DocumentSideEnum::front);
  // Only a camera-page record; the edit and preview parts are absent.
  page->configureScanDocumetsViews = ConfigureScanDocumentsViews(r, std::nullopt, std::nullopt);
  page->loadViewIfNeeded();
  const uint32_t normal = platform::kControlStateNormal;
  const auto capture = page->captureButton();
  const auto close = page->closeButton();
  const auto flash = page->flashButton();
  struct Row {
    const char* field;
    bool holds;
  };
  // The camera-view colour goes to the page's own view, the camera view itself is painted black
  // afterwards, and the close button keeps the bundle's default image.
  const Row rows[] = {
      {"cameraViewBackgroundColor", page->view()->backgroundColor() == Color::gray()},
      {"topHintCameraLabelColor", page->topLabel()->textColor() == Color::yellow()},
      {"topHintCameraLabelTitle", page->topLabel()->text() == "Hold still"},
      {"topHintCameraIsHidden", page->topLabel()->isHidden()},
      {"topHintCameraLabelNumberOfLines", page->topLabel()->numberOfLines() == 2},
      {"frontDrivingLicenseLabelTitle", page->directionsLabel()->text() == "Licence, front"},
      {"frontDrivingLicenseLabelColor", page->directionsLabel()->textColor() == Color::orange()},
      {"frontDrivingLicenseIsHidden", page->directionsLabel()->isHidden()},
      {"documentTypeLabelNumberOfLines", page->directionsLabel()->numberOfLines() == 4},
      {"fontNameAndSize not applied", page->directionsLabel()->font() == platform::Font::boldSystemFont(16)},
      {"captureButtonImage", capture->image(normal) && capture->image(normal)->isSameImage(captureImage)},
      {"captureButtonTitle", capture->title(normal) == "Snap"},
      {"captureButtonIsHidden", capture->isHidden()},
      {"captureButtonColor", capture->backgroundColor() == Color::red()},
      {"captureButtonFontColor", capture->titleColor(normal) == Color::blue()},
      {"captureButtonImageTintColor", capture->ownTintColor() == Color::green()},
      {"close group off without its image", !close->title(normal) && !close->backgroundColor()},
      {"close button keeps its default image",
       close->image(normal) && close->image(normal)->storage() == closeIcon.storage()},
      {"flashButtonImage", flash->image(normal) && flash->image(normal)->isSameImage(flashIcon)},
      {"flashButtonTitle", flash->title(normal) == "Torch"},
      {"flashButtonIsHidden", !flash->isHidden()},
      {"flashButtonColor", flash->backgroundColor() == Color::darkGray()},
      {"flashButtonFontColor", flash->titleColor(normal) == Color::lightGray()},
      {"flashButtonImageTintColor", flash->ownTintColor() == Color::orange()},
      {"cameraView painted black after the record", page->cameraView()->backgroundColor() == Color::black()},
  };
  // Each row is reported by field name rather than stopping at the first failure.
  for (const auto& row : rows) EXPECT_TRUE(row.holds) << row.field;
}

TEST_F(CameraPageTest, LeavingThePageTurnsTheDeviceBackToPortrait) {
  auto page = makeCameraPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  showAnimated(page);
  // The device is turned to landscape before leaving.
  platform::DeviceOrientationState::set(platform::DeviceOrientation::landscapeLeft);
  page->closeButtonAction();
  // Closing sets the device orientation back to portrait.
  EXPECT_EQ(platform::DeviceOrientationState::current(), platform::DeviceOrientation::portrait);
}

}  // namespace
}  // namespace vorla

namespace vorla {
namespace {

// The page's own photo handling, counted.
class CountingCameraPage : public NewCameraViewController {
 public:
  // Counts each photo that reaches the page; calling through keeps the crop page opening, so tests
  // can check both the count and what was presented.
  void captureImageSuccess(const platform::Image& image, const std::optional<Quadrilateral>& quad) override {
    ++photos;
    NewCameraViewController::captureImageSuccess(image, quad);
  }
  int photos = 0;
};

// The camera page over a real scanner camera fed with scripted frames.
class CameraPageWithCameraTest : public testing::ScannerCameraTest {
 protected:
  void SetUp() override {
    // Registers the document scenes, so the page, made here without the storyboard, can still
    // instantiate its crop page.
    ScannerCameraTest::SetUp();
    registerDocumentScenes();
    CaptureSession::shared().setAutoScanEnabled(false);  // photos only from the button
  }

  std::shared_ptr<CountingCameraPage> showPage() {
    auto page = std::make_shared<CountingCameraPage>();
    page->documentType = DocumentTypeEnum::id;
    page->documentSide = DocumentSideEnum::front;
    page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    root->present(page, true);
    // Past the transition and with the queue drained, the page has appeared and its camera child
    // is set up.
    mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
    mainQueue().runUntilIdle();
    return page;
  }
};

TEST_F(CameraPageWithCameraTest, TwoTapsWithinASecondTakeOnePhotoWhichOpensTheCropPage) {
  auto page = showPage();
  // The camera controller is a child of the page, inside cameraView, and reports photos to the
  // page.
  ASSERT_TRUE(page->controller);
  EXPECT_EQ(page->controller->parent(), page);
  EXPECT_EQ(page->controller->view()->superview(), page->cameraView());
  EXPECT_EQ(page->controller->delegate(), std::static_pointer_cast<CameraScannerViewOutputDelegate>(page));
  // Frames queued so the camera has a picture to take.
  for (int i = 0; i < 3; ++i) pushFrame();
  mainQueue().runUntilIdle();

  page->captureButton()->simulateTap();
  mainQueue().advance(0.5);
  // Half a second later this tap meets the disabled button.
  page->captureButton()->simulateTap();
  // Waits until the one photo has reached the page.
  ASSERT_TRUE(waitForPhoto([&] { return page->photos == 1; }));
  // One second after the first tap the button is enabled again.
  mainQueue().advance(0.5);
  mainQueue().runUntilIdle();
  EXPECT_TRUE(page->captureButton()->isEnabled());
  // Lets any further photo callbacks run, so a second photo from the second tap would be counted.
  platform::CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_EQ(page->photos, 1);

  auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(page->presentedViewController());
  ASSERT_TRUE(crop);
  ASSERT_TRUE(crop->captureImage);
  // The crop page gets the full camera photo, 1080 x 1920, with the page's type and side.
  EXPECT_EQ(crop->captureImage->size(), (platform::Size{1080, 1920}));
  EXPECT_EQ(crop->documentType, DocumentTypeEnum::id);
  EXPECT_EQ(crop->documentSide, DocumentSideEnum::front);
}

TEST_F(CameraPageWithCameraTest, APhotoTakenWhileThePageSlidesInOpensTheCropPageOnceItHasAppeared) {
  auto page = std::make_shared<CountingCameraPage>();
  page->documentType = DocumentTypeEnum::id;
  page->documentSide = DocumentSideEnum::front;
  page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  // Presented animated but the queue is not advanced, so the page is still appearing.
  root->present(page, true);
  mainQueue().runUntilIdle();
  ASSERT_EQ(page->appearanceState(), platform::AppearanceState::appearing);
  pushFrame();
  page->captureButton()->simulateTap();
  ASSERT_TRUE(waitForPhoto([&] { return page->photos == 1; }));
  // The photo has arrived, but nothing is presented while the page slides in.
  EXPECT_EQ(page->presentedViewController(), nullptr);

  // Once the transition ends, the held photo opens the crop page.
  mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
  mainQueue().runUntilIdle();
  auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(page->presentedViewController());
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->captureImage->size(), (platform::Size{1080, 1920}));

  // Back on the crop page: a photo taken while the camera page slides in again is used the same way.
  mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
  // backAction dismisses the crop page, so the camera page is appearing again.
  crop->backAction();
  mainQueue().runUntilIdle();
  ASSERT_EQ(page->appearanceState(), platform::AppearanceState::appearing);
  pushFrame();
  // captureTapped is called directly, not through the button.
  page->captureTapped();
  ASSERT_TRUE(waitForPhoto([&] { return page->photos == 2; }));
  mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
  mainQueue().runUntilIdle();
  auto second = std::dynamic_pointer_cast<EditImageUIViewController>(page->presentedViewController());
  ASSERT_TRUE(second);
  // A new crop page, not the one dismissed.
  EXPECT_NE(second, crop);
}

TEST_F(CameraPageWithCameraTest, APhotoThatOpensNoCropPageGivesTheCameraBack) {
  // The registry is saved so the crop scene can be put back later in the test.
  const auto scenes = SceneRegistry::scenes();
  // Without the crop scene, a photo can open no crop page.
  SceneRegistry::unregisterScene(kVorlaStoryboardName, kNewEditImageSceneIdentifier);
  auto page = showPage();
  pushFrame();
  page->captureButton()->simulateTap();
  ASSERT_TRUE(waitForPhoto([&] { return page->photos == 1; }));
  mainQueue().runUntilIdle();
  // Nothing is presented; the camera goes back to running and detecting and leaves editing mode.
  EXPECT_EQ(page->presentedViewController(), nullptr);
  const auto manager = page->controller->captureSessionManager();
  EXPECT_TRUE(manager->captureSession()->isRunning());
  EXPECT_TRUE(manager->isDetecting());
  EXPECT_FALSE(CaptureSession::shared().isEditing());

  // With the crop page back, the next press opens it.
  SceneRegistry::restoreScenes(scenes);
  // Waits out the capture-button pause so the next press is accepted.
  mainQueue().advance(NewCameraViewController::kCaptureButtonPauseSeconds);
  pushFrame();
  page->captureButton()->simulateTap();
  ASSERT_TRUE(waitForPhoto([&] { return page->photos == 2; }));
  mainQueue().runUntilIdle();
  EXPECT_TRUE(std::dynamic_pointer_cast<EditImageUIViewController>(page->presentedViewController()));
}

TEST_F(CameraPageWithCameraTest, AFailedCameraIsPrintedAndThePageStays) {
  // Camera access is denied before the page appears, so setting up the camera fails.
  platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::denied);
  // Captures console output to find the printed error.
  testing::ConsoleCapture console;
  auto page = showPage();
  // The printed text includes the authorization error's description.
  EXPECT_NE(
      console.text().find(ScannerError(ImageScannerControllerError::authorization).localizedDescription()),
      std::string::npos);
  // After a capture attempt and the pause, the button is enabled and the page is still on top.
  page->captureTapped();
  mainQueue().advance(NewCameraViewController::kCaptureButtonPauseSeconds);
  mainQueue().runUntilIdle();
  EXPECT_TRUE(page->captureButton()->isEnabled());
  EXPECT_EQ(topRootViewController(), page);
}

TEST_F(CameraPageWithCameraTest, TheFlashButtonSwitchesTheTorch) {
  auto page = showPage();
  // The button turns the torch on; flashTapped called directly turns it off, so each call toggles
  // it.
  page->flashButton()->simulateTap();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::on);
  EXPECT_TRUE(page->controller->flashEnabled());
  page->flashTapped();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
}

}  // namespace
}  // namespace vorla

namespace vorla {
namespace {

TEST_F(CameraPageTest, ButtonsAndLabelsThatHaveGoneAreLeftAlone) {
  auto page = makeCameraPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  page->loadViewIfNeeded();
  // Both views are taken off their superviews; the accessor then returns nothing, as the next line
  // checks.
  page->captureButton()->removeFromSuperview();
  page->directionsLabel()->removeFromSuperview();
  EXPECT_FALSE(page->captureButton());
  // Capture and appearance then run with those views gone.
  page->captureTapped();
  showAnimated(page);
  advance(NewCameraViewController::kCaptureButtonPauseSeconds);
  // The direction title is still worked out on appearance, as for any id front page.
  EXPECT_EQ(page->directionTitle, "Scan your ID front face");
}

}  // namespace
}  // namespace vorla
