/*
 * Drives the document capture screens of VorlaDocuments the way a user would. captureDocuments
 * puts a camera page over the root. photographAndCrop then walks camera, crop and review.
 * Confirming either brings up the back's camera page or, for a one-sided document, stores the
 * pages, removes the stacked pages one by one and then tells the host. Each test gets a fresh key
 * window and root controller. The main queue's virtual clock is moved by settle and advance, so
 * animated transitions and delayed removals happen at known times. Host calls are recorded by the
 * fixture and checked by name, error kind, page count and whether they came during the capture
 * call itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "documents/pages/document_scenes.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/vorla_documents.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "service/vorla_utilities.h"
#include "tests/documents/documents_fixture.h"

namespace vorla {
namespace {

using platform::ViewController;
using testing::DocumentService;

// Length of one animated presentation or dismissal on the virtual clock; settle advances by
// exactly this much.
constexpr double kTransition = ViewController::kTransitionDurationSeconds;

// The tests below expect this type to be captured front and back; the type id defaults to 1 and
// can be overridden or left absent.
NationalityIDType idCard(std::optional<int64_t> typeID = 1) {
  return {typeID, NationalityIdTypeName::idCard, 2};
}
// The tests below expect this type to be captured on the front only; the type id defaults to 2.
NationalityIDType passport(std::optional<int64_t> typeID = 2) {
  return {typeID, NationalityIdTypeName::passport, 1};
}

// A photo of a card on a desk and the card's outline in it.
platform::Image deskPhoto() {
  // A plain 640 x 480 fill: the camera page only needs some image, not a real card.
  return platform::Image::filled(640, 480, {60, 80, 100, 255});
}
Quadrilateral cardOutline() {
  // Corners run clockwise from top-left in image coordinates and all lie inside the 640 x 480
  // photo.
  return {{120, 100}, {520, 110}, {510, 360}, {110, 350}};
}

class CaptureFlowTest : public testing::DocumentsFixture {
 protected:
  // The shared application is reset before the window is made, so windows from an earlier test are
  // gone; the root must be key and visible for presentations on it to show.
  void SetUp() override {
    DocumentsFixture::SetUp();
    platform::Application::shared().reset();
    window = std::make_shared<platform::Window>();
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }

  void TearDown() override {
    // Leftover pages are dismissed without animation and the queue is drained, so delayed work
    // queued by the flow runs while the fixture still exists.
    if (root->presentedViewController()) root->dismiss(false);
    mainQueue().runUntilIdle();
    DocumentsFixture::TearDown();
    platform::Application::shared().reset();
    window.reset();
    root.reset();
  }

  template <class T>
  std::shared_ptr<T> top() const {
    // The topmost presented controller cast to T; null when nothing is presented or the top is
    // another type.
    return std::dynamic_pointer_cast<T>(topRootViewController());
  }

  // Lets animated transitions end.
  void settle() {
    // Drains ready work, advances one transition so animation completions fire, then drains again
    // for work those completions queued.
    mainQueue().runUntilIdle();
    mainQueue().advance(kTransition);
    mainQueue().runUntilIdle();
  }

  void capture(const NationalityIDType& type,
               std::optional<ConfigureScanDocumentsViews> configuration = std::nullopt) {
    // inOperation is true only during the synchronous call, so a host call recorded with
    // duringOperation true was made from inside captureDocuments, not later from the queue.
    host->inOperation = true;
    documents->captureDocuments(type, std::move(configuration));
    host->inOperation = false;
    settle();
  }

  // The user takes a photo on the camera page on top, crops it and arrives on the review page.
  std::shared_ptr<ReviewImageViewController> photographAndCrop() {
    auto camera = top<NewCameraViewController>();
    EXPECT_TRUE(camera);
    if (!camera) return nullptr;
    // Reports a successful shot with the card's outline, which leads to the crop page.
    camera->captureImageSuccess(deskPhoto(), cardOutline());
    settle();
    auto crop = top<EditImageUIViewController>();
    EXPECT_TRUE(crop);
    if (!crop) return nullptr;
    crop->cropTapped();
    settle();
    auto review = top<ReviewImageViewController>();
    EXPECT_TRUE(review);
    return review;
  }

  // From the front's review page to the back's camera page on screen.
  void confirmFrontAndWaitForBack() {
    auto review = photographAndCrop();
    ASSERT_TRUE(review);
    review->confirmImageAction();
    // Four 0.2 s steps, 0.8 s in all, outlast the staged removals that follow a confirm (0.6 s in
    // the passport test), after which settle completes the back page's presentation.
    for (int i = 0; i < 4; ++i) {
      mainQueue().advance(0.2);
      mainQueue().runUntilIdle();
    }
    settle();
  }

  // Counts the chain of controllers presented above the root; 0 means nothing is on screen.
  int presentedDepth() const {
    int depth = 0;
    for (auto c = root->presentedViewController(); c; c = c->presentedViewController()) ++depth;
    return depth;
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<ViewController> root;
};

TEST_F(CaptureFlowTest, WithoutJourneyNothingIsShownAndNothingForgotten) {
  // Pages and type 7 are seeded first, to show that the journey check fails before any earlier
  // capture is forgotten.
  captured(testing::twoSides(), 7);
  Vorla::shared().setJourneySession(std::nullopt);
  capture(idCard(3));
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "didFinishWithError");
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::journeyIsNotGenerated);
  EXPECT_EQ(host->calls[0].text, "Journey was not generated");
  EXPECT_TRUE(host->calls[0].duringOperation);
  EXPECT_EQ(presentedDepth(), 0);
  EXPECT_EQ(documents->currentType(), 7);
  EXPECT_EQ(documents->capturedImages()->size(), 2u);
}

TEST_F(CaptureFlowTest, TheCameraPageComesFullScreenForTheDocumentKind) {
  struct Case {
    const char* name;
    NationalityIDType type;
    DocumentTypeEnum pageType;
    int64_t currentType;
  };
  // An identity card without a type id still records current type 1, and a type with no name gets
  // the passport page.
  const Case cases[] = {
      {"identity card", idCard(1), DocumentTypeEnum::id, 1},
      {"passport", passport(2), DocumentTypeEnum::passport, 2},
      {"identity card without type id", idCard(std::nullopt), DocumentTypeEnum::id, 1},
      {"no name", {5, std::nullopt, 1}, DocumentTypeEnum::passport, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case seeds pages again, so the checks below prove this capture forgot them.
    captured(testing::twoSides(), 1);
    capture(c.type);
    auto page = top<NewCameraViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->presentingViewController(), root);
    EXPECT_EQ(page->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(page->documentType, c.pageType);
    EXPECT_EQ(page->documentSide, DocumentSideEnum::front);
    EXPECT_EQ(page->docTypeID->typeID, c.type.typeID);
    EXPECT_EQ(std::dynamic_pointer_cast<VorlaDocuments>(page->delegate), documents);
    EXPECT_EQ(documents->currentType(), c.currentType);
    EXPECT_FALSE(documents->capturedImages());
    EXPECT_FALSE(documents->imageIDs());
    EXPECT_TRUE(host->calls.empty());
    const auto& transitions = platform::TransitionLog::records();
    ASSERT_FALSE(transitions.empty());
    EXPECT_TRUE(transitions.back().animated);
    // Dismissing without animation frees the root, so the next case presents on it again.
    root->dismiss(false);
  }
}

TEST_F(CaptureFlowTest, WithoutConfigurationThePagesGetTheDefaultLook) {
  capture(idCard());
  auto page = top<NewCameraViewController>();
  ASSERT_TRUE(page && page->configureScanDocumetsViews);
  EXPECT_EQ(page->configureScanDocumetsViews->ConfigureDocumentsCameraPage->topHintCameraLabelTitle,
            "kmdksmnkdnksmkdmdkmksmdkmdksmkmdkmkmdkmdk");
  root->dismiss(false);

  // A configuration whose records are all absent is used as it is.
  capture(idCard(), ConfigureScanDocumentsViews(std::nullopt, std::nullopt, std::nullopt));
  page = top<NewCameraViewController>();
  ASSERT_TRUE(page && page->configureScanDocumetsViews);
  EXPECT_FALSE(page->configureScanDocumetsViews->ConfigureDocumentsCameraPage);
}

TEST_F(CaptureFlowTest, ASecondCaptureComesOverTheFirstAndForgetsItsPages) {
  captured(testing::twoSides(), 1);
  capture(idCard());
  capture(passport());
  // The second camera page is presented on top of the first, not in its place.
  EXPECT_EQ(presentedDepth(), 2);
  EXPECT_EQ(top<NewCameraViewController>()->documentType, DocumentTypeEnum::passport);
  EXPECT_EQ(documents->currentType(), 2);
  EXPECT_FALSE(documents->capturedImages());
}

TEST_F(CaptureFlowTest, AMissingSceneShowsNothingButStillForgets) {
  captured(testing::twoSides(), 1);
  // Without this scene the camera page cannot be built; it is registered again right after the
  // call, before any assertion can stop the test.
  SceneRegistry::unregisterScene(kVorlaStoryboardName, kNewCameraSceneIdentifier);
  capture(idCard(4));
  registerDocumentScenes();
  EXPECT_EQ(presentedDepth(), 0);
  EXPECT_TRUE(host->calls.empty());
  // The type is still recorded and the pages forgotten even though nothing was shown and the host
  // was not told.
  EXPECT_EQ(documents->currentType(), 4);
  EXPECT_FALSE(documents->capturedImages());
}

TEST_F(CaptureFlowTest, APassportIsOneSidedAndReachesTheHostAfterThreeRemovals) {
  capture(passport());
  auto review = photographAndCrop();
  ASSERT_TRUE(review);
  // Camera, crop and review pages are stacked on the root.
  EXPECT_EQ(presentedDepth(), 3);
  const double confirmedAt = mainQueue().now();
  review->confirmImageAction();

  // Stored before the first screen goes.
  ASSERT_TRUE(documents->capturedImages());
  EXPECT_EQ(documents->capturedImages()->size(), 1u);
  ASSERT_TRUE(Vorla::shared().scannedDocuments());
  EXPECT_EQ(Vorla::shared().scannedDocuments()->size(), 1u);
  // The review page goes at once, then one page every 0.2 s, and the host is told 0.2 s after the
  // last one: 0.6 s after confirming.
  EXPECT_EQ(presentedDepth(), 2);
  mainQueue().advance(0.2);
  EXPECT_EQ(presentedDepth(), 1);
  mainQueue().advance(0.2);
  EXPECT_EQ(presentedDepth(), 0);
  EXPECT_TRUE(host->calls.empty());
  // 0.19 s proves the host is not told early; the next 0.01 s reaches exactly 0.6 s.
  mainQueue().advance(0.19);
  EXPECT_TRUE(host->calls.empty());
  mainQueue().advance(0.01);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocument");
  EXPECT_EQ(host->calls[0].documents, 1u);
  // 1e-9 absorbs the rounding of adding 0.2 + 0.2 + 0.19 + 0.01 on the clock.
  EXPECT_GE(host->calls[0].at - confirmedAt, 0.6 - 1e-9);
  const auto pages = *documents->capturedImages();
  EXPECT_EQ(pages[0].documentSide, DocumentSideEnum::front);
  ASSERT_TRUE(pages[0].image);
  EXPECT_EQ(pages[0].image->scale(), 1.0);
}

// The whole journey of an identity card: front, back, upload and verification.
TEST_F(CaptureFlowTest, AnIdentityCardIsCapturedOnBothSidesThenVerified) {
  capture(idCard(1));
  confirmFrontAndWaitForBack();
  auto back = top<NewCameraViewController>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->documentSide, DocumentSideEnum::back);
  // The front's three pages are gone and only the back's camera page remains.
  EXPECT_EQ(presentedDepth(), 1);
  EXPECT_TRUE(host->calls.empty());

  auto review = photographAndCrop();
  ASSERT_TRUE(review);
  review->confirmImageAction();
  mainQueue().advance(0.6);
  mainQueue().runUntilIdle();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocument");
  EXPECT_EQ(host->calls[0].documents, 2u);
  EXPECT_EQ(presentedDepth(), 0);
  const auto pages = *documents->capturedImages();
  EXPECT_EQ(pages[0].documentSide, DocumentSideEnum::front);
  EXPECT_EQ(pages[1].documentSide, DocumentSideEnum::back);

  host->calls.clear();
  // The stored pages are uploaded and verified: a front step, a back step and a verdict request.
  extract();
  waitForHost();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocumentsWithResponse");
  EXPECT_EQ(host->calls[0].documents, 2u);
  EXPECT_EQ(uploadsSeen(), 2u);
  const auto steps = stepsSeen();
  ASSERT_EQ(steps.size(), 3u);
  // The second step, the back's, is sent with nextStep true.
  EXPECT_EQ(steps[1].nextStep, true);
  EXPECT_EQ(Vorla::shared().imagesIds()->size(), 2u);
}

TEST_F(CaptureFlowTest, ClosingTheFrontTellsTheHostBeforeAnyScreenGoes) {
  capture(idCard());
  auto page = top<NewCameraViewController>();
  ASSERT_TRUE(page);
  // Records whether a page was still presented at the moment the host heard of the close.
  struct Watcher : testing::RecordingDocumentsDelegate {
    ViewController* root = nullptr;
    int depthAtClose = -1;
    void userDidCloseCamera() override {
      depthAtClose = root->presentedViewController() ? 1 : 0;
      RecordingDocumentsDelegate::userDidCloseCamera();
    }
  };
  auto watcher = std::make_shared<Watcher>();
  watcher->root = root.get();
  documents->setDelegate(watcher);
  page->closeButtonAction();
  settle();
  ASSERT_EQ(watcher->calls.size(), 1u);
  EXPECT_EQ(watcher->calls[0].name, "userDidCloseCamera");
  // Depth 1 at the close means the host was told before the camera page was dismissed.
  EXPECT_EQ(watcher->depthAtClose, 1);
  EXPECT_EQ(presentedDepth(), 0);
  EXPECT_FALSE(documents->capturedImages());
}

TEST_F(CaptureFlowTest, ClosingTheBackTellsTheHostToo) {
  capture(idCard());
  confirmFrontAndWaitForBack();
  auto back = top<NewCameraViewController>();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->documentSide, DocumentSideEnum::back);
  back->closeButtonAction();
  settle();
  // The extra second lets any delayed notice arrive, to show the close is reported exactly once.
  mainQueue().advance(1.0);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userDidCloseCamera");
  EXPECT_EQ(presentedDepth(), 0);
}

// A double tap on Confirm: the second tap lands where the crop page's button is, under the review page
// that went first.
TEST_F(CaptureFlowTest, ASecondTapDuringTheFinishReachesNoPageItRemoves) {
  capture(passport());
  auto review = photographAndCrop();
  ASSERT_TRUE(review);
  auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(review->presentingViewController());
  ASSERT_TRUE(crop);
  // Lays out the pages so button bounds are real before they are converted to window points.
  window->layoutIfNeeded();
  auto tapWhere = [&](const platform::View& button) {
    const platform::Rect b = button.bounds();
    const platform::Point p = button.convertToWindow({b.midX(), b.midY()});
    window->sendTouch(platform::TouchPhase::began, p);
    window->sendTouch(platform::TouchPhase::ended, p);
  };
  tapWhere(*review->confirmButton());
  // The first tap removes the review page at once, uncovering the crop page.
  EXPECT_EQ(presentedDepth(), 2);
  // 0.1 s is less than the 0.2 s before the crop page's own staged removal, so the second tap
  // lands while it is still shown.
  mainQueue().advance(0.1);
  tapWhere(*crop->cropButton());
  for (int i = 0; i < 10; ++i) settle();
  EXPECT_EQ(presentedDepth(), 0);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocument");
  // One finish with one page: the second tap neither cropped again nor started a second finish.
  EXPECT_EQ(host->calls[0].documents, 1u);
}

// The host may take the screens away itself; the pages still reach it.
TEST_F(CaptureFlowTest, ScreensAlreadyGoneDoNotStopTheFinish) {
  capture(passport());
  auto review = photographAndCrop();
  ASSERT_TRUE(review);
  review->confirmImageAction();
  // The host removes the whole stack without animation, so the staged removals find nothing left
  // to dismiss.
  root->dismiss(false);
  EXPECT_EQ(presentedDepth(), 0);
  mainQueue().advance(0.6);
  mainQueue().runUntilIdle();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocument");
  // The root itself was never touched.
  EXPECT_EQ(window->rootViewController(), root);
}

TEST_F(CaptureFlowTest, WithoutWindowTheFinishStillReachesTheHost) {
  // Finishing is called directly with front-only pages, and the window is closed before the
  // delayed notice is due.
  documents->didFinishCapturing(testing::frontOnly());
  window->close();
  mainQueue().advance(0.6);
  mainQueue().runUntilIdle();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "userFinishCapturingDocument");
}

TEST_F(CaptureFlowTest, WithoutDelegateTheFlowStillRuns) {
  // With no delegate nothing is notified, yet the pages are still stored and the screens still go.
  documents->setDelegate(nullptr);
  capture(passport());
  auto review = photographAndCrop();
  ASSERT_TRUE(review);
  review->confirmImageAction();
  mainQueue().advance(0.6);
  mainQueue().runUntilIdle();
  EXPECT_EQ(presentedDepth(), 0);
  EXPECT_EQ(Vorla::shared().scannedDocuments()->size(), 1u);
}

}  // namespace
}  // namespace vorla
