/*
 * Tests CameraScannerViewController embedded in a host screen on top of the ScannerCameraTest
 * fixture. That fixture supplies the window, root controller, scripted camera, rectangle detector,
 * pushFrame and waitForPhoto. embed() puts the scanner on screen in the usual order (add child,
 * add view, didMove, lay out, drain the main queue), and removeScanner() takes it off in reverse.
 * HostDelegate gathers what reaches the host and checks that it arrives on the main thread, while
 * PhotoCountingScanner counts the photos that start processing. The tests cover the overlay,
 * outline detection, manual and automatic capture, failures, focus taps, the shared auto-scan
 * switch and the torch. A free-standing test checks quadrilateralInView's mapping of frame
 * coordinates into a view.
 */
#include "documents/scanner/camera_scanner_view_controller.h"

#include <gtest/gtest.h>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/scanner_camera.h"
#include "platform/ui/application.h"
#include "tests/documents/scanner/scanner_camera_fixture.h"

namespace vorla {
namespace {

using platform::Color;
using platform::DispatchQueue;
using platform::Point;
using platform::Rect;
using platform::Size;
using testing::ScriptedRectangleDetector;
using Answer = ScriptedRectangleDetector::Answer;

// Normalized corners with y pointing up; in a 1920 x 1080 frame the top-left (0.25, 0.75) lands at
// (480, 270), because y is flipped: (1 - 0.75) * 1080 = 270.
const Quadrilateral kPage{{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}};

void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// After a quarter turn the 1920 x 1080 frame stands 1080 wide and 1920 tall. The scale is the
// larger of 375 / 1080 and 812 / 1920, which is 812 / 1920, about 0.4229. A frame point (x, y)
// then lands at (187.5 - (y - 540) * s, 406 + (x - 960) * s). For (0, 0) that gives 187.5 +
// 228.375 = 415.875 and 406 - 406 = 0.
TEST(QuadrilateralInViewTest, AFullHDFrameFillsAPhoneScreenAfterAQuarterTurn) {
  const Quadrilateral frameCorners{{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
  const Quadrilateral shown = quadrilateralInView(frameCorners, {1920, 1080}, Rect(0, 0, 375, 812));
  expectNear(shown.topLeft, {415.875, 0});
  expectNear(shown.topRight, {415.875, 812});
  expectNear(shown.bottomRight, {-40.875, 812});
  expectNear(shown.bottomLeft, {-40.875, 0});
  const Quadrilateral centre{{960, 540}, {960, 540}, {960, 540}, {960, 540}};
  // The frame centre maps to the view centre, (375 / 2, 812 / 2).
  expectNear(quadrilateralInView(centre, {1920, 1080}, Rect(0, 0, 375, 812)).topLeft, {187.5, 406});
  // A wide view fills by its width instead: s = 1080 / 1080.
  const Quadrilateral wide = quadrilateralInView(frameCorners, {1920, 1080}, Rect(0, 0, 1080, 100));
  // With s = 1, (0, 0) lands at (540 + 540, 50 - 960).
  expectNear(wide.topLeft, {1080, 50 - 960});
}

// Records what the host hears, checking it comes on the main thread.
class HostDelegate : public CameraScannerViewOutputDelegate {
 public:
  // Both callbacks append in call order, so images[i] and quads[i] belong to the same photo.
  void captureImageFailWithError(const ScannerError& error) override {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    errors.push_back(error);
  }
  void captureImageSuccess(const platform::Image& image,
                           const std::optional<Quadrilateral>& withQuad) override {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    images.push_back(image);
    quads.push_back(withQuad);
  }
  std::vector<ScannerError> errors;
  std::vector<platform::Image> images;
  std::vector<std::optional<Quadrilateral>> quads;
};

// The embedded camera, counting the photos that arrive (each is announced before it is decoded).
class PhotoCountingScanner : public CameraScannerViewController {
 public:
  // Counts each photo as its processing starts, which lets a test notice a second photo even if it
  // never reaches the host.
  void photoProcessingStarted() override { ++photosArrived; }
  int photosArrived = 0;
};

// The camera embedded in a host screen as the document camera page does it.
class CameraScannerViewControllerTest : public testing::ScannerCameraTest {
 protected:
  void SetUp() override {
    ScannerCameraTest::SetUp();
    host = std::make_shared<HostDelegate>();
  }
  void TearDown() override {
    // Only a scanner still in the hierarchy is removed, because some tests remove it themselves.
    if (scanner && scanner->parent()) removeScanner();
    scanner.reset();
    ScannerCameraTest::TearDown();
  }

  void embed() {
    scanner = std::make_shared<PhotoCountingScanner>();
    scanner->setDelegate(host);
    scanner->setRectangleDetector(detector);
    root->addChild(scanner);
    scanner->view()->setFrame(Rect(0, 0, 375, 812));
    root->view()->addSubview(scanner->view());
    // didMove comes after the view is in place, and the queue is drained last so that work posted
    // on appearing has run before the test checks anything.
    scanner->didMove(root.get());
    window->layoutIfNeeded();
    mainQueue().runUntilIdle();
  }
  void removeScanner() {
    scanner->willMove(nullptr);
    scanner->view()->removeFromSuperview();
    scanner->removeFromParent();
    mainQueue().runUntilIdle();
  }
  void tap(Point p) {
    // Touch points are given in the scanner's view and converted, so the touches land right
    // wherever the view sits in the window.
    window->sendTouch(platform::TouchPhase::began, scanner->view()->convertToWindow(p));
    window->sendTouch(platform::TouchPhase::ended, scanner->view()->convertToWindow(p));
  }

  std::shared_ptr<HostDelegate> host;
  std::shared_ptr<PhotoCountingScanner> scanner;
};

TEST_F(CameraScannerViewControllerTest, OnScreenTheCameraRunsUnderAnEmptyOverlay) {
  // Editing is switched on first, so the test can show that appearing switches it off.
  CaptureSession::shared().setEditing(true);
  embed();
  EXPECT_EQ(scanner->view()->backgroundColor(), Color::darkGray());
  EXPECT_EQ(scanner->view()->layer()->sublayers().front(), scanner->videoPreviewLayer());
  EXPECT_EQ(scanner->videoPreviewLayer()->frame(), Rect(0, 0, 375, 812));
  EXPECT_EQ(scanner->quadView()->frame(), Rect(0, 0, 375, 812));
  EXPECT_FALSE(scanner->quadView()->editable());
  EXPECT_TRUE(scanner->quadView()->quadLayer()->isHidden());
  ASSERT_NE(scanner->captureSessionManager(), nullptr);
  EXPECT_TRUE(scanner->captureSessionManager()->captureSession()->isRunning());
  EXPECT_FALSE(CaptureSession::shared().isEditing());
  // The idle timer stays off while the camera shows and is turned back on when the scanner leaves.
  EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());

  removeScanner();
  EXPECT_FALSE(scanner->captureSessionManager()->captureSession()->isRunning());
  EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
}

TEST_F(CameraScannerViewControllerTest, DetectedOutlinesAreDrawnWhereTheyShowAndClearedWhenLost) {
  embed();
  detector->answerAlways(Answer::rectangle(kPage));
  for (int i = 0; i < 3; ++i) pushFrame();
  mainQueue().runUntilIdle();
  const auto& overlay = scanner->quadView();
  ASSERT_TRUE(overlay->quad().has_value());
  const Quadrilateral inFrame{{480, 270}, {1440, 270}, {1440, 810}, {480, 810}};
  // The overlay holds the detected corners mapped through quadrilateralInView into its own bounds,
  // not the raw frame coordinates.
  EXPECT_EQ(*overlay->quad(), quadrilateralInView(inFrame, {1920, 1080}, overlay->bounds()));
  EXPECT_FALSE(overlay->quadLayer()->isHidden());
  EXPECT_NE(overlay->quadLayer()->animation("path"), nullptr);

  detector->answerAlways(Answer::none());
  // Four frames without a rectangle are enough to hide the outline.
  for (int i = 0; i < 4; ++i) pushFrame();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(overlay->quadLayer()->isHidden());
}

TEST_F(CameraScannerViewControllerTest, ACapturedPhotoReachesTheHostWithItsOutline) {
  embed();
  detector->answerAlways(Answer::rectangle(kPage));
  for (int i = 0; i < 3; ++i) pushFrame();
  mainQueue().runUntilIdle();
  scanner->capture();
  ASSERT_TRUE(waitForPhoto([&] { return !host->images.empty(); }));
  // The camera stopped when the photo arrived.
  EXPECT_FALSE(scanner->captureSessionManager()->captureSession()->isRunning());
  ASSERT_TRUE(host->quads.front().has_value());
  // The 1920 x 1080 frame arrives turned upright, as 1080 x 1920.
  EXPECT_EQ(host->images.front().size(), (Size{1080, 1920}));
  EXPECT_TRUE(host->errors.empty());

  // Back on screen: the old outline is gone and the camera runs again.
  removeScanner();
  // Re-adds the same scanner without embed(), so its delegate and detector stay as they were.
  root->addChild(scanner);
  root->view()->addSubview(scanner->view());
  scanner->didMove(root.get());
  mainQueue().runUntilIdle();
  EXPECT_TRUE(scanner->quadView()->quadLayer()->isHidden());
  EXPECT_TRUE(scanner->captureSessionManager()->captureSession()->isRunning());
}

TEST_F(CameraScannerViewControllerTest, ACapturePressedWhileAnAutomaticPhotoIsOnItsWayTakesNoSecondPhoto) {
  embed();
  detector->answerAlways(Answer::rectangle(kPage));
  // Three frames show the outline, 35 steady it, and the next one takes the photo by itself.
  for (int i = 0; i < 39; ++i) pushFrame();
  scanner->capture();  // the host's button, before the automatic photo has arrived
  ASSERT_TRUE(waitForPhoto([&] { return !host->images.empty(); }));
  // Every photo taken has arrived by now.
  platform::CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  // Counting photos that started processing, not only those delivered, shows that the manual press
  // added no second capture.
  EXPECT_EQ(scanner->photosArrived, 1);
  EXPECT_EQ(host->images.size(), 1u);
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(CameraScannerViewControllerTest, APhotoThatCannotBeDecodedLeavesTheCameraRunningForTheNextCapture) {
  embed();
  // Only the next photo gets bytes that do not decode; the second capture below is untouched.
  scanner->captureSessionManager()->photoOutput()->replaceNextPhotoData(std::vector<uint8_t>{1, 2, 3});
  pushFrame();
  scanner->capture();
  ASSERT_TRUE(waitForPhoto([&] { return !host->errors.empty(); }));
  mainQueue().runUntilIdle();
  EXPECT_EQ(host->errors[0], ScannerError(ImageScannerControllerError::capture));
  EXPECT_TRUE(scanner->captureSessionManager()->captureSession()->isRunning());
  // After a decode failure both the session and detection carry on, so the second capture brings
  // an image and no new error.
  EXPECT_TRUE(scanner->captureSessionManager()->isDetecting());

  scanner->capture();
  ASSERT_TRUE(waitForPhoto([&] { return !host->images.empty(); }));
  EXPECT_EQ(host->errors.size(), 1u);
}

TEST_F(CameraScannerViewControllerTest, APhotoFailureAfterTheScreenHasGoneLeavesTheCameraOff) {
  embed();
  scanner->captureSessionManager()->photoOutput()->replaceNextPhotoData(std::nullopt);
  pushFrame();
  scanner->capture();
  // The scanner leaves before the failed photo comes back, so the failure must not start the
  // camera again.
  removeScanner();
  ASSERT_TRUE(waitForPhoto([&] { return !host->errors.empty(); }));
  mainQueue().runUntilIdle();
  EXPECT_FALSE(scanner->captureSessionManager()->captureSession()->isRunning());
}

TEST_F(CameraScannerViewControllerTest, FailuresReachTheHost) {
  // With access denied, the failure reaches the host while embedding, before any capture.
  platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::denied);
  embed();
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], ScannerError(ImageScannerControllerError::authorization));
}

TEST_F(CameraScannerViewControllerTest, WithoutACameraNothingIsReportedAndCaptureDoesNothing) {
  platform::CameraDevice::setDevices({});
  CaptureSession::shared().setDevice(nullptr);
  embed();
  EXPECT_EQ(scanner->captureSessionManager(), nullptr);
  scanner->capture();
  // Toggling twice must leave the switch as it was; with no camera the toggle has no other visible
  // effect.
  const bool before = scanner->isAutoScanEnabled();
  scanner->toggleAutoScan();
  scanner->toggleAutoScan();
  EXPECT_EQ(scanner->isAutoScanEnabled(), before);
  tap({100, 100});  // the square is drawn; the failing focus reaches nobody
  EXPECT_NE(scanner->focusRectangle(), nullptr);
  mainQueue().runUntilIdle();
  EXPECT_TRUE(host->errors.empty());
  EXPECT_TRUE(host->images.empty());
}

TEST_F(CameraScannerViewControllerTest, AutoScanIsTheSharedSwitch) {
  embed();
  // The switch lives in CaptureSession::shared, so setting it there is seen by the scanner, and a
  // new controller below reads the value left by setAutoScanEnabled(true).
  CaptureSession::shared().setAutoScanEnabled(false);
  EXPECT_FALSE(scanner->isAutoScanEnabled());
  scanner->toggleAutoScan();
  EXPECT_TRUE(CaptureSession::shared().isAutoScanEnabled());
  scanner->toggleAutoScan();
  EXPECT_FALSE(CaptureSession::shared().isAutoScanEnabled());
  scanner->setAutoScanEnabled(true);
  EXPECT_TRUE(CaptureSession::shared().isAutoScanEnabled());
  auto another = std::make_shared<CameraScannerViewController>();
  EXPECT_TRUE(another->isAutoScanEnabled());
}

TEST_F(CameraScannerViewControllerTest, TapsFocusThereAndASceneChangeFadesTheSquare) {
  embed();
  tap({100, 200});
  const auto first = scanner->focusRectangle();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->superview(), scanner->view());
  EXPECT_EQ(first->layer()->borderColor(), Color::white());
  EXPECT_EQ(first->center(), (Point{100, 200}));
  EXPECT_EQ(camera->focusMode(), platform::FocusMode::autoFocus);
  // The focus point is the tapped point converted through the preview layer, not the raw view
  // point.
  EXPECT_EQ(camera->focusPointOfInterest(),
            scanner->videoPreviewLayer()->captureDevicePointOfInterestForPoint({100, 200}));

  tap({200, 300});  // the first square goes at once
  EXPECT_EQ(first->superview(), nullptr);
  const auto second = scanner->focusRectangle();
  EXPECT_EQ(second->superview(), scanner->view());

  // The camera posts the change on the main queue.
  ASSERT_TRUE(camera->subjectAreaDidChange());
  EXPECT_EQ(camera->focusMode(), platform::FocusMode::autoFocus);
  mainQueue().runUntilIdle();
  EXPECT_EQ(camera->focusMode(), platform::FocusMode::continuousAutoFocus);
  // The square still shows 1.2 seconds after the change and is gone by 1.4.
  mainQueue().advance(1.2);
  EXPECT_EQ(second->superview(), scanner->view());
  mainQueue().advance(0.2);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(CameraScannerViewControllerTest, AFocusThatCannotLockTheCameraReportsInputDevice) {
  embed();
  camera->setRefusesConfiguration(true);
  tap({100, 200});
  ASSERT_TRUE(camera->subjectAreaDidChange());
  mainQueue().runUntilIdle();
  // Two errors come: one from the tap's focus and one from the reset after the scene change, each
  // because the camera cannot be locked.
  ASSERT_EQ(host->errors.size(), 2u);
  for (const auto& error : host->errors)
    EXPECT_EQ(error, ScannerError(ImageScannerControllerError::inputDevice));
  EXPECT_EQ(scanner->focusRectangle()->superview(), scanner->view());  // the square stays
  camera->setRefusesConfiguration(false);
}

TEST_F(CameraScannerViewControllerTest, TheTorchFollowsToggleAndGoesOffWhenTheScreenDoes) {
  embed();
  scanner->toggleFlash();
  EXPECT_TRUE(scanner->flashEnabled());
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::on);
  removeScanner();
  // Leaving the screen turns the torch off and also clears the scanner's flash flag.
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
  EXPECT_FALSE(scanner->flashEnabled());

  // Leaving with the torch off leaves it alone.
  root->addChild(scanner);
  root->view()->addSubview(scanner->view());
  scanner->didMove(root.get());
  mainQueue().runUntilIdle();
  removeScanner();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
}

}  // namespace
}  // namespace vorla
