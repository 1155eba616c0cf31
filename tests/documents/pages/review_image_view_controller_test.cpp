/*
 * Tests the review page that shows a cropped document photo before it is kept. The fixture builds
 * the page from the storyboard with card photos, a shared recording delegate, a type and a side,
 * and can stack the camera and crop pages beneath it as a real capture would. Tests drive the
 * page's confirm, rotate and back actions, advance the manual main-queue clock to follow the timed
 * chain that removes the capture pages and presents the back side's camera, and read the haptic
 * and transition logs and the delegate's records. Later tests check how an appearance record
 * dresses each control and how titles lay out.
 */
#include "documents/pages/review_image_view_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "platform/ui/feedback_generator.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "tests/documents/pages/page_test_support.h"

namespace vorla {
namespace {

using platform::Color;
using platform::HapticEvent;
using platform::HapticLog;
using platform::Image;
using testing::RecordingCaptureDelegate;

class ReviewPageTest : public testing::DocumentPagesTest {
 protected:
  // Each call makes a fresh page that shares the fixture's single delegate; the cropped image is a
  // 300×200 card and the original is the default 800×600 one.
  std::shared_ptr<ReviewImageViewController> makeReviewPage(std::optional<DocumentTypeEnum> type,
                                                            std::optional<DocumentSideEnum> side) {
    auto page =
        Storyboard(kVorlaStoryboardName).instantiate<ReviewImageViewController>(kReviewImageSceneIdentifier);
    page->croppedImage = testing::cardPhoto(300, 200);
    page->originalImage = testing::cardPhoto();
    page->documentType = type;
    page->documentSide = side;
    page->delegate = delegate;
    return page;
  }

  // The three capture pages stacked over the host's root, as a capture has them when the review shows.
  void stackCapturePages(const std::shared_ptr<ReviewImageViewController>& review) {
    // Presented in order camera, crop, review, each full screen over the previous top, so the
    // review ends on top and root sits beneath the camera page.
    cameraPage =
        Storyboard(kVorlaStoryboardName).instantiate<NewCameraViewController>(kNewCameraSceneIdentifier);
    cropPage =
        Storyboard(kVorlaStoryboardName).instantiate<EditImageUIViewController>(kNewEditImageSceneIdentifier);
    cropPage->captureImage = testing::cardPhoto();
    presentOnTop(cameraPage);
    presentOnTop(cropPage);
    presentOnTop(review);
  }

  // Counts only notification haptics of value 0, the kind these tests treat as the success haptic;
  // every other logged event is ignored.
  static size_t successHaptics() {
    size_t count = 0;
    for (const auto& e : HapticLog::events()) {
      count += e == HapticEvent{HapticEvent::Kind::notification, 0} ? 1 : 0;
    }
    return count;
  }

  // One delegate for every page a test makes, so its counters build up until a test clears them.
  std::shared_ptr<RecordingCaptureDelegate> delegate = std::make_shared<RecordingCaptureDelegate>();
  std::shared_ptr<NewCameraViewController> cameraPage;
  std::shared_ptr<EditImageUIViewController> cropPage;
};

TEST_F(ReviewPageTest, ConfirmingAFrontRemovesTheThreePagesOneByOneAndShowsTheBackAtPointSix) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  stackCapturePages(review);
  ASSERT_EQ(topRootViewController(), review);

  // The tap runs the confirm action, and running the queue flushes the immediate work: the haptic,
  // the switch to back and the review's dismissal.
  review->confirmButton()->simulateTap();
  mainQueue().runUntilIdle();
  EXPECT_EQ(successHaptics(), 1u);
  // The page's own side becomes back before any capture page is removed.
  EXPECT_EQ(review->documentSide, DocumentSideEnum::back);
  // 0 s: the review page goes at once.
  EXPECT_EQ(topRootViewController(), cropPage);

  struct Step {
    double at;
    std::shared_ptr<platform::ViewController> top;
  };
  // Each removal comes 0.2 s after the last: the crop page goes at 0.2 s and the camera page at
  // 0.4 s, leaving root; the times just before each step check that nothing leaves early.
  const Step steps[] = {{0.19, cropPage}, {0.2, cameraPage}, {0.39, cameraPage}, {0.4, root}, {0.59, root}};
  double now = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    advance(step.at - now);
    now = step.at;
    EXPECT_EQ(topRootViewController(), step.top);
  }
  // At 0.6 s the back side's camera page is presented over root.
  advance(0.6 - now);
  auto backPage = std::dynamic_pointer_cast<NewCameraViewController>(topRootViewController());
  ASSERT_TRUE(backPage);
  // A new page, not the front's camera page brought back.
  EXPECT_NE(backPage, cameraPage);
  EXPECT_TRUE(backPage->isBeingPresented());  // animated
  EXPECT_EQ(backPage->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
  EXPECT_EQ(backPage->documentType, DocumentTypeEnum::id);
  EXPECT_EQ(backPage->documentSide, DocumentSideEnum::back);
  ASSERT_TRUE(backPage->capturedImages);
  ASSERT_EQ(backPage->capturedImages->size(), 1u);
  EXPECT_EQ(backPage->capturedImages->front().documentSide, DocumentSideEnum::front);
  // No finish yet: the front is only carried over in the back page's list.
  EXPECT_TRUE(delegate->finished.empty());

  // The three removals were not animated; the back's page came in animated.
  std::vector<bool> animations;
  // Only the last four transitions are compared, since stacking the pages logged earlier ones.
  for (const auto& record : platform::TransitionLog::records()) animations.push_back(record.animated);
  ASSERT_GE(animations.size(), 4u);
  EXPECT_EQ(std::vector<bool>(animations.end() - 4, animations.end()),
            (std::vector<bool>{false, false, false, true}));
}

TEST_F(ReviewPageTest, ACloseOnTheBackSidesPageReachesTheDocumentsFeature) {
  auto review = makeReviewPage(DocumentTypeEnum::drivingLicense, DocumentSideEnum::front);
  stackCapturePages(review);
  review->confirmImageAction();
  // 0.6 s reaches the back page's presentation, and one more transition duration lets that
  // animated presentation complete before its close button is tapped.
  advance(0.6);
  advance(platform::ViewController::kTransitionDurationSeconds);
  auto backPage = std::dynamic_pointer_cast<NewCameraViewController>(topRootViewController());
  ASSERT_TRUE(backPage);
  // The back page gets the same delegate, so its close reaches the documents feature directly.
  EXPECT_EQ(backPage->delegate, std::static_pointer_cast<CameraStepOneDelegate>(delegate));
  backPage->closeButton()->simulateTap();
  EXPECT_EQ(delegate->closes, 1);
}

TEST_F(ReviewPageTest, ConfirmingTheBackFinishesWithFrontThenBack) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::back);
  const Image front = testing::cardPhoto(30, 20);
  // The list as a back's review receives it from the front's confirmation.
  review->capturedImages = std::vector<VorlaDocument>{{front, DocumentSideEnum::front}};
  presentOnTop(review);
  review->confirmButton()->simulateTap();
  ASSERT_EQ(delegate->finished.size(), 1u);
  const auto& pages = delegate->finished.front();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].image->isSameImage(front));
  EXPECT_EQ(pages[1].documentSide, DocumentSideEnum::back);
  // The stored back holds the pixels of the page's cropped image.
  EXPECT_EQ(pages[1].image->storage(), review->croppedImage->storage());
  // The page dismisses nothing itself: the documents feature does.
  EXPECT_EQ(topRootViewController(), review);
}

TEST_F(ReviewPageTest, FinishingPathsWithoutAListOrADelegateDoNothingButTheHaptic) {
  struct Case {
    const char* name;
    std::optional<DocumentTypeEnum> type;
    std::optional<DocumentSideEnum> side;
    bool withDelegate;
    size_t pages;  // 0: no call
  };
  // A passport, or an id without a side, sends a one-page list; a lone back has no list to send;
  // without a delegate nothing is received; each case still gives one haptic.
  const Case cases[] = {
      {"passport", DocumentTypeEnum::passport, DocumentSideEnum::front, true, 1},
      {"identity card without a side", DocumentTypeEnum::id, std::nullopt, true, 1},
      {"a back without the front's list", DocumentTypeEnum::id, DocumentSideEnum::back, true, 0},
      {"no delegate", DocumentTypeEnum::passport, DocumentSideEnum::front, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared state is reset so each case counts only its own haptic and delegate call.
    delegate->finished.clear();
    HapticLog::clear();
    auto review = makeReviewPage(c.type, c.side);
    if (!c.withDelegate) review->delegate.reset();
    // Loading the view, without presenting it, is all the action needs here.
    review->loadViewIfNeeded();
    review->confirmImageAction();
    EXPECT_EQ(successHaptics(), 1u);
    if (c.pages == 0) {
      EXPECT_TRUE(delegate->finished.empty());
    } else {
      ASSERT_EQ(delegate->finished.size(), 1u);
      EXPECT_EQ(delegate->finished.front().size(), c.pages);
    }
  }
}

TEST_F(ReviewPageTest, WithoutTheBacksSceneTheFrontStaysAFrontAndCanBeConfirmedAgain) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  stackCapturePages(review);
  // The camera scene now makes a plain controller, so no camera page of the right kind can be made
  // for the back.
  SceneRegistry::registerScene(kVorlaStoryboardName, kNewCameraSceneIdentifier,
                               [] { return std::make_shared<platform::ViewController>(); });
  review->confirmImageAction();
  // A full second covers the whole 0.6 s chain; the review is still on top, so no page was
  // removed.
  advance(1.0);
  EXPECT_EQ(successHaptics(), 1u);
  EXPECT_EQ(topRootViewController(), review);
  EXPECT_EQ(review->documentSide, DocumentSideEnum::front);
  // The front joins the list only once the back's page exists: each try leaves it as it was.
  EXPECT_FALSE(review->capturedImages);
  review->confirmImageAction();
  advance(1.0);
  EXPECT_FALSE(review->capturedImages);
  EXPECT_TRUE(delegate->finished.empty());

  // With the real scenes back, the third try goes through.
  registerDocumentScenes();
  review->confirmImageAction();
  advance(0.6);
  auto backPage = std::dynamic_pointer_cast<NewCameraViewController>(topRootViewController());
  ASSERT_TRUE(backPage);
  ASSERT_TRUE(backPage->capturedImages);
  // One front despite three confirms, since the failed tries added nothing.
  EXPECT_EQ(backPage->capturedImages->size(), 1u);
}

// A tap on the spot where a page's button was, while the pages go one by one.
void tapWhere(platform::Window& window, const platform::View& button) {
  // Takes the button's centre in window coordinates and sends a began and an ended touch there, a
  // tap at that point.
  const platform::Rect b = button.bounds();
  const platform::Point p = button.convertToWindow({b.midX(), b.midY()});
  window.sendTouch(platform::TouchPhase::began, p);
  window.sendTouch(platform::TouchPhase::ended, p);
}

TEST_F(ReviewPageTest, ASecondTapDuringTheBackSideChainReachesNoPageItRemoves) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  stackCapturePages(review);
  // Layout first, so the buttons have frames to aim at.
  window->layoutIfNeeded();
  tapWhere(*window, *review->confirmButton());
  // The tap dismissed the review at once, exposing the crop page.
  ASSERT_EQ(topRootViewController(), cropPage);
  advance(0.1);
  // The crop page's button shares the corner with Confirm: the second tap of a double tap lands there.
  tapWhere(*window, *cropPage->cropButton());
  advance(0.1);
  // At 0.2 s the crop page is gone and the camera page is on top, so this tap aims at its capture
  // button.
  tapWhere(*window, *cameraPage->captureButton());
  advance(0.4);
  // The extra transition duration lets the back page's animated presentation finish.
  advance(platform::ViewController::kTransitionDurationSeconds);

  // Neither removed page keeps a presentation link and the back page sits directly on root, with a
  // single front in its list.
  EXPECT_EQ(cropPage->presentedViewController(), nullptr);
  EXPECT_EQ(cameraPage->presentingViewController(), nullptr);
  auto backPage = std::dynamic_pointer_cast<NewCameraViewController>(topRootViewController());
  ASSERT_TRUE(backPage);
  EXPECT_EQ(backPage->presentingViewController(), root);
  ASSERT_TRUE(backPage->capturedImages);
  EXPECT_EQ(backPage->capturedImages->size(), 1u);
}

TEST_F(ReviewPageTest, EachStepOfTheBackSideChainRemovesThePageItExpects) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  stackCapturePages(review);
  review->confirmImageAction();
  // Something else comes over the crop page meanwhile; it goes with the crop page, and the front's
  // camera page still goes next.
  auto intruder = std::make_shared<platform::ViewController>();
  // Presented over the crop page after the chain has started.
  presentOnTop(intruder);
  advance(0.2);
  // At 0.2 s dismissing the crop page also takes the intruder presented over it.
  EXPECT_EQ(cropPage->presentingViewController(), nullptr);
  EXPECT_EQ(intruder->presentingViewController(), nullptr);
  EXPECT_EQ(topRootViewController(), cameraPage);
  advance(0.2);
  EXPECT_EQ(topRootViewController(), root);
  advance(0.2);
  EXPECT_TRUE(std::dynamic_pointer_cast<NewCameraViewController>(topRootViewController()));
}

TEST_F(ReviewPageTest, ARotationThatFailsKeepsTheShownPage) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  // Under a point on each side: turned, it has no whole point left, so no turned page comes.
  const Image tiny = Image::filled(1, 1, {0, 0, 255, 255}, 3.0);
  review->croppedImage = tiny;
  presentOnTop(review);
  // The turn fails, so the page's image and the image view keep the tiny image.
  review->rotateButtonAction();
  ASSERT_TRUE(review->croppedImage);
  EXPECT_TRUE(review->croppedImage->isSameImage(tiny));
  ASSERT_TRUE(review->imageView()->image());
  EXPECT_TRUE(review->imageView()->image()->isSameImage(tiny));
  // Confirming then stores that page.
  review->confirmImageAction();
  ASSERT_EQ(delegate->finished.size(), 1u);
  // The stored pixel keeps the tiny image's own colour.
  EXPECT_EQ(delegate->finished[0][0].image->pixelAt(0, 0), (platform::BGRA{0, 0, 255, 255}));
}

TEST_F(ReviewPageTest, AConfirmWithoutAPageDoesNothingNotEvenTheHaptic) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  review->croppedImage.reset();
  review->loadViewIfNeeded();
  // Rotating with no page leaves the image view empty.
  review->rotateButtonAction();
  EXPECT_FALSE(review->imageView()->image());
  review->confirmImageAction();
  // A confirm without a page stops before the haptic.
  EXPECT_EQ(successHaptics(), 0u);
  EXPECT_TRUE(delegate->finished.empty());
  EXPECT_FALSE(review->capturedImages);
}

TEST_F(ReviewPageTest, EachRotationTurnsTheShownPageAQuarterAndFourBringItBack) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  presentOnTop(review);
  const Image first = *review->croppedImage;
  review->rotateButtonAction();
  ASSERT_TRUE(review->croppedImage);
  // A quarter turn swaps the sides: the 300-wide card becomes 200 wide.
  EXPECT_EQ(review->croppedImage->size().width, first.size().height);
  EXPECT_TRUE(review->imageView()->image()->isSameImage(*review->croppedImage));
  for (int i = 0; i < 3; ++i) review->rotateButtonAction();
  const Image back = *review->croppedImage;
  ASSERT_EQ(back.size().width, first.size().width);
  ASSERT_EQ(back.size().height, first.size().height);
  // Samples every 41st column and 37th row of the 300×200 image after four turns.
  for (int y = 0; y < 200; y += 37) {
    for (int x = 0; x < 300; x += 41) EXPECT_EQ(back.pixelAt(x, y), first.pixelAt(x, y)) << x << "," << y;
  }
  review->confirmImageAction();
  ASSERT_EQ(delegate->finished.size(), 1u);
  // The delegate gets the image as it stands after the turns.
  EXPECT_EQ(delegate->finished.front().front().image->storage(), back.storage());
}

TEST_F(ReviewPageTest, BackDismissesThePageAnimatedAndKeepsTheCropPage) {
  auto review = makeReviewPage(DocumentTypeEnum::id, DocumentSideEnum::front);
  stackCapturePages(review);
  review->backEdit()->simulateTap();
  // Back is an animated dismissal, so the clock runs one transition before the crop page is on
  // top.
  advance(platform::ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(topRootViewController(), cropPage);
  EXPECT_TRUE(platform::TransitionLog::records().back().animated);
  EXPECT_FALSE(review->capturedImages);
}

TEST_F(ReviewPageTest, WithoutAnAppearanceRecordTheTitleAndColoursAreClearedAndRotateAndEnhanceHidden) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  review->loadViewIfNeeded();
  EXPECT_TRUE(review->imageView()->image()->isSameImage(*review->croppedImage));
  // With no record set, background, title text, confirm title and confirm background all end up
  // absent.
  EXPECT_FALSE(review->view()->backgroundColor());
  EXPECT_FALSE(review->titleLabel()->text());
  EXPECT_FALSE(review->titleLabel()->isHidden());
  EXPECT_EQ(review->titleLabel()->numberOfLines(), 0);
  EXPECT_TRUE(review->rotateButton()->isHidden());
  EXPECT_TRUE(review->enhnceButton()->isHidden());
  EXPECT_FALSE(review->backEdit()->isHidden());
  EXPECT_FALSE(review->confirmButton()->isHidden());
  EXPECT_FALSE(review->confirmButton()->title(platform::kControlStateNormal));
  EXPECT_FALSE(review->confirmButton()->backgroundColor());
  // Images come only from a record that gives them.
  EXPECT_TRUE(review->confirmButton()->image(platform::kControlStateNormal));
}

TEST_F(ReviewPageTest, WithoutTheOriginalPhotoNothingIsShownAndNoAppearanceApplied) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  review->originalImage.reset();
  // This record would show rotate and set a title colour, but without the original photo it is not
  // applied.
  review->configuarePreviewPage = testing::absentPreviewPage(Color::red());
  review->configuarePreviewPage->rotateButtonIsHidden = false;
  review->loadViewIfNeeded();
  EXPECT_FALSE(review->imageView()->image());
  EXPECT_TRUE(review->rotateButton()->isHidden());
  EXPECT_FALSE(review->enhnceButton()->isHidden());
  // The title keeps the scene's own text, since no record was applied.
  EXPECT_EQ(review->titleLabel()->text(), "Review");
}

TEST_F(ReviewPageTest, EachFieldOfTheRecordDressesItsControl) {
  const Image icon = Image::filled(8, 8, {0, 0, 255, 255});
  // Starts from an all-absent record with red as the required title colour, then sets fields for
  // each control.
  ConfigureDocumentsPreviewPage record = testing::absentPreviewPage(Color::red());
  record.previewPageBackgroundColor = Color::gray();
  record.reviewLabelTitle = "Check the page";
  record.reviewLabelNumberOfLine = 3;
  record.reviewLabelIsHidden = true;
  record.editScanButtonImage = icon;
  record.editScanButtonTitle = "Edit";
  record.editScanButtonIsHidden = true;
  record.editScanButtonColor = Color::blue();
  record.editButtonFontColor = Color::green();
  record.editScanButtonImageTintColor = Color::yellow();
  record.confirmButtonTitle = "OK";
  record.confirmScanButtonColor = Color::orange();
  record.confirmButtonFontColor = Color::black();
  record.confirmScanButtonImageTintColor = Color::white();
  record.rotateButtonIsHidden = false;
  record.rotateButtonTitle = "Turn";
  record.rotateScanButtonColor = Color::darkGray();
  record.rotateButtonFontColor = Color::lightGray();
  record.rotateScanButtonImageTintColor = Color::red();
  // Fonts and image addresses are kept but shown nowhere.
  record.confirmButtonFontNameAndSize = platform::Font::systemFont(40);
  record.rotateButtonImageURL = "https://example.invalid/rotate.png";

  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  review->configuarePreviewPage = record;
  review->loadViewIfNeeded();
  const uint32_t normal = platform::kControlStateNormal;

  struct Row {
    const char* field;
    bool holds;
  };
  // Each row pairs a field with whether its control shows it, so a failure names the field.
  const Row rows[] = {
      {"previewPageBackgroundColor", review->view()->backgroundColor() == Color::gray()},
      {"reviewLabelTitle", review->titleLabel()->text() == "Check the page"},
      {"reviewLabelColor", review->titleLabel()->textColor() == Color::red()},
      {"reviewLabelNumberOfLine", review->titleLabel()->numberOfLines() == 3},
      {"reviewLabelIsHidden", review->titleLabel()->isHidden()},
      {"editScanButtonImage",
       review->backEdit()->image(normal) && review->backEdit()->image(normal)->isSameImage(icon)},
      {"editScanButtonTitle", review->backEdit()->title(normal) == "Edit"},
      {"editScanButtonIsHidden", review->backEdit()->isHidden()},
      {"editScanButtonColor", review->backEdit()->backgroundColor() == Color::blue()},
      {"editButtonFontColor", review->backEdit()->titleColor(normal) == Color::green()},
      {"editScanButtonImageTintColor", review->backEdit()->ownTintColor() == Color::yellow()},
      {"confirmButtonImage absent keeps the scene's", review->confirmButton()->image(normal).has_value()},
      {"confirmButtonTitle", review->confirmButton()->title(normal) == "OK"},
      {"confirmButtonIsHidden absent shows it", !review->confirmButton()->isHidden()},
      {"confirmScanButtonColor", review->confirmButton()->backgroundColor() == Color::orange()},
      {"confirmButtonFontColor", review->confirmButton()->titleColor(normal) == Color::black()},
      {"confirmScanButtonImageTintColor", review->confirmButton()->ownTintColor() == Color::white()},
      {"rotateButtonIsHidden false shows it", !review->rotateButton()->isHidden()},
      {"rotateButtonTitle", review->rotateButton()->title(normal) == "Turn"},
      {"rotateScanButtonColor", review->rotateButton()->backgroundColor() == Color::darkGray()},
      {"rotateButtonFontColor", review->rotateButton()->titleColor(normal) == Color::lightGray()},
      {"rotateScanButtonImageTintColor", review->rotateButton()->ownTintColor() == Color::red()},
      {"confirmButtonFontNameAndSize not applied",
       review->confirmButton()->titleLabel()->font().pointSize != 40},
      {"enhance hidden whatever the record", review->enhnceButton()->isHidden()},
  };
  for (const auto& row : rows) EXPECT_TRUE(row.holds) << row.field;
}

TEST_F(ReviewPageTest, AHostsTitlesAreShownWholeAndTheOuterButtonsStayOnTheScreen) {
  struct Case {
    const char* edit;
    const char* confirm;
  };
  // Titles with a leading space, long ones and very short ones.
  const Case cases[] = {{" Edit", " Confirm"}, {"Back to the crop", "Use this page"}, {"X", "OK"}};
  for (const auto& c : cases) {
    ConfigureDocumentsPreviewPage record = testing::absentPreviewPage(Color::white());
    record.editScanButtonTitle = c.edit;
    record.confirmButtonTitle = c.confirm;
    auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
    review->configuarePreviewPage = record;
    review->loadViewIfNeeded();
    review->view()->layoutIfNeeded();
    const double screenWidth = review->view()->bounds().width();
    // For both outer buttons the frame in the page's view must stay within its width, and the
    // title label must be no narrower than its text needs.
    for (const auto& button : {review->backEdit(), review->confirmButton()}) {
      const platform::Rect frame = button->convert(button->bounds(), review->view().get());
      const platform::Rect title = button->titleLabel()->frame();
      EXPECT_GE(title.width(), button->titleLabel()->intrinsicContentSize().width) << c.confirm;
      EXPECT_GE(frame.minX(), 0) << c.confirm;
      EXPECT_LE(frame.maxX(), screenWidth) << c.confirm;
    }
    // Short titles keep the scene's own button width.
    if (std::string(c.confirm) == "OK") {
      // 88 is the scene's own width for the confirm button, kept when the title fits.
      EXPECT_EQ(review->confirmButton()->bounds().width(), 88);
    }
  }
}

}  // namespace
}  // namespace vorla

namespace vorla {
namespace {

TEST_F(ReviewPageTest, ActionsAfterTheOutletsHaveGoneChangeOnlyThePagesFields) {
  auto review = makeReviewPage(DocumentTypeEnum::passport, DocumentSideEnum::front);
  review->loadViewIfNeeded();
  for (const auto& view :
       std::vector<std::shared_ptr<platform::View>>{review->imageView(), review->rotateButton()}) {
    // Once removed from their superview the outlets read as empty, as the next checks show.
    view->removeFromSuperview();
  }
  EXPECT_FALSE(review->imageView());
  EXPECT_FALSE(review->rotateButton());
  review->rotateButtonAction();
  // The turn still updates the page's stored image: 300 wide becomes 200.
  EXPECT_EQ(review->croppedImage->size().width, 200);
  review->confirmImageAction();
  // Confirm still reaches the delegate with the outlets gone.
  EXPECT_EQ(delegate->finished.size(), 1u);
}

}  // namespace
}  // namespace vorla
