/*
 * Tests the scanner screen on top of the camera fixture: layout, navigation-bar and idle-timer
 * handling while shown, manual and automatic photos, capture and device failures, the auto-scan
 * and flash switches, cancel, tap-to-focus and outline placement. A recording container logs what
 * the screen reports. The edit-screen factory is swapped for one that records each request and
 * returns a plain view controller, so opening the edit screen shows as a second view controller in
 * the container. Tests feed frames through the scripted source and detector, then run the main
 * queue so that work posted back is handled before they check.
 */
#include "documents/scanner/scanner_view_controller.h"

#include <gtest/gtest.h>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/ui/application.h"
#include "platform/ui/bundle.h"
#include "platform/ui/navigation_controller.h"
#include "tests/documents/scanner/scanner_camera_fixture.h"

namespace vorla {
namespace {

using platform::BarStyle;
using platform::Color;
using platform::Rect;
using testing::ScriptedRectangleDetector;
using Answer = ScriptedRectangleDetector::Answer;

// Normalised with y up, this is the middle half of the frame. In a 1920 x 1080 frame it becomes
// 480 to 1440 by 270 to 810.
const Quadrilateral kPage{{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}};

// A navigation container of the scanner's flow that records what the screen asks of it.
class RecordingContainer : public platform::NavigationController, public ScannerScreenContainer {
 public:
  using NavigationController::NavigationController;
  // Events are kept in call order, so tests can compare the whole sequence.
  void scannerScreenDidCancel() override { events.push_back("cancel"); }
  void scannerScreenDidFail(const ScannerError& error) override {
    events.push_back("fail");
    errors.push_back(error);
  }
  void showBlackFlash() override { events.push_back("flash"); }

  std::vector<std::string> events;
  std::vector<ScannerError> errors;
};

// The scanner screen, counting the photos that arrive (each is announced before it is decoded).
class PhotoCountingScannerScreen : public ScannerViewController {
 public:
  // Counts before the base class runs, so a photo is counted even if its decoding has not
  // finished.
  void photoProcessingStarted() override {
    ++photosArrived;
    ScannerViewController::photoProcessingStarted();
  }
  int photosArrived = 0;
};

// What the edit-screen factory was asked for.
struct EditRequest {
  platform::Image image;
  std::optional<Quadrilateral> quad;
  bool rotateImage;
};

class ScannerViewControllerTest : public testing::ScannerCameraTest {
 protected:
  // The lambda holds the shared vector by value, so requests stay readable after the factory is
  // replaced. The factory is process-wide, so TearDown clears it.
  void SetUp() override {
    ScannerCameraTest::SetUp();
    requests = std::make_shared<std::vector<EditRequest>>();
    ScannerViewController::setEditScanScreenFactory(
        [requests = requests](const platform::Image& image, const std::optional<Quadrilateral>& quad,
                              bool rotate) {
          requests->push_back({image, quad, rotate});
          return std::make_shared<platform::ViewController>();
        });
  }
  // The screen and container are released before the base TearDown drains callbacks and removes
  // the camera.
  void TearDown() override {
    ScannerViewController::setEditScanScreenFactory({});
    container.reset();
    screen.reset();
    ScannerCameraTest::TearDown();
  }

  // The screen at the root of the scanner's container, shown in the window.
  void show(bool inContainer = true) {
    screen = std::make_shared<PhotoCountingScannerScreen>();
    screen->setRectangleDetector(detector);
    if (inContainer) {
      container = std::make_shared<RecordingContainer>(screen);
      container->navigationBar()->setBarStyle(BarStyle::black);
      window->setRootViewController(container);
    } else {
      window->setRootViewController(screen);
    }
    window->layoutIfNeeded();
    mainQueue().runUntilIdle();
  }
  // Three frames with the page always answered give the screen a detected outline before a test
  // presses the shutter.
  void showPage() {
    detector->answerAlways(Answer::rectangle(kPage));
    for (int i = 0; i < 3; ++i) pushFrame();
    mainQueue().runUntilIdle();
  }
  // Dereferences the optional tint without checking, so it expects a tint to be set.
  Color flashTint() { return *screen->flashButton()->tintColor(); }
  // Compares by identity with the looked-up icon, using an empty bundle fallback name.
  bool flashShows(const char* symbol) {
    return screen->flashButton()->image()->isSameImage(*systemOrBundleImage(symbol, ""));
  }

  std::shared_ptr<PhotoCountingScannerScreen> screen;
  std::shared_ptr<RecordingContainer> container;
  std::shared_ptr<std::vector<EditRequest>> requests;
};

// Checks the subview order and the geometry. The 65 x 65 shutter is centred horizontally with its
// bottom 8 points above the safe area. The cancel button's left edge is 24 points inside the left
// inset and its bottom 22.5 points above the safe area.
TEST_F(ScannerViewControllerTest, ControlsSitWhereTheScreenPutsThem) {
  show();
  EXPECT_FALSE(screen->title().has_value());
  const auto& subviews = screen->view()->subviews();
  ASSERT_EQ(subviews.size(), 4u);
  EXPECT_EQ(subviews[0], screen->quadView());
  EXPECT_EQ(subviews[1], screen->cancelButton());
  EXPECT_EQ(subviews[2], screen->shutterButton());
  EXPECT_EQ(subviews[3], screen->activityIndicator());

  const Rect bounds = screen->view()->bounds();
  const auto insets = screen->view()->safeAreaInsets();
  const Rect shutter = screen->shutterButton()->frame();
  EXPECT_EQ(shutter.size, (platform::Size{65, 65}));
  EXPECT_DOUBLE_EQ(shutter.midX(), bounds.midX());
  EXPECT_DOUBLE_EQ(shutter.maxY(), bounds.height() - insets.bottom - 8);
  const Rect cancel = screen->cancelButton()->frame();
  EXPECT_DOUBLE_EQ(cancel.minX(), insets.left + 24);
  EXPECT_DOUBLE_EQ(cancel.maxY(), bounds.height() - insets.bottom - 22.5);
  EXPECT_EQ(screen->cancelButton()->title(platform::kControlStateNormal), "Cancel");
  EXPECT_EQ(screen->activityIndicator()->style(), platform::ActivityIndicatorView::Style::gray);
  EXPECT_TRUE(screen->activityIndicator()->isHidden());
  EXPECT_EQ(screen->activityIndicator()->center(), (platform::Point{bounds.midX(), bounds.midY()}));
  EXPECT_EQ(screen->quadView()->frame(), bounds);

  EXPECT_EQ(screen->navigationItem().leftBarButtonItem(), screen->flashButton());
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->autoScanButton());
  EXPECT_EQ(screen->autoScanButton()->title(), "Auto");
  EXPECT_EQ(screen->autoScanButton()->tintColor(), Color::white());
  EXPECT_TRUE(flashShows("bolt.fill"));
  EXPECT_EQ(flashTint(), Color::white());
}

// While shown, the screen saves the bar's black style, makes it blackTranslucent, disables the
// idle timer and runs the session. Covering it restores black, re-enables the timer and stops the
// session. Popping back reapplies the style and restarts the session, and isTranslucent stays
// false throughout.
TEST_F(ScannerViewControllerTest, TheBarIsBlackTranslucentWhileShownAndRestoredAfter) {
  show();
  EXPECT_EQ(screen->originalBarStyle(), BarStyle::black);
  EXPECT_EQ(container->navigationBar()->barStyle(), BarStyle::blackTranslucent);
  EXPECT_GE(screen->statusBarAppearanceUpdateCount(), 1);
  EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(screen->captureSessionManager()->captureSession()->isRunning());

  container->pushViewController(std::make_shared<platform::ViewController>(), false);
  mainQueue().runUntilIdle();
  EXPECT_EQ(container->navigationBar()->barStyle(), BarStyle::black);
  EXPECT_FALSE(container->navigationBar()->isTranslucent());
  EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
  EXPECT_FALSE(screen->captureSessionManager()->captureSession()->isRunning());

  container->popViewController(false);
  mainQueue().runUntilIdle();
  EXPECT_EQ(container->navigationBar()->barStyle(), BarStyle::blackTranslucent);
  EXPECT_FALSE(container->navigationBar()->isTranslucent());
  EXPECT_TRUE(screen->captureSessionManager()->captureSession()->isRunning());
}

// The hold keeps the photo's decoding waiting, so the in-between state can be seen: a flash is
// requested, the shutter is disabled, a second tap is ignored, the spinner turns and the camera is
// stopped.
TEST_F(ScannerViewControllerTest, TheShutterFlashesTakesOnePhotoAndHandsItToTheEditScreen) {
  show();
  showPage();
  auto decoding = std::make_unique<testing::BackgroundQueueHold>();
  screen->shutterButton()->simulateTap();
  EXPECT_EQ(container->events, std::vector<std::string>{"flash"});
  EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());
  screen->shutterButton()->simulateTap();  // ignored while the photo is on its way
  EXPECT_EQ(container->events.size(), 1u);

  // While the photo is decoded the spinner turns and the camera is stopped.
  platform::CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(screen->activityIndicator()->isAnimating());
  EXPECT_FALSE(screen->activityIndicator()->isHidden());
  EXPECT_FALSE(screen->captureSessionManager()->captureSession()->isRunning());
  EXPECT_TRUE(requests->empty());
  // Destroying the hold calls release, which lets the decode run.
  decoding.reset();
  // Once decoded, the spinner stops and the shutter is re-enabled, but the camera stays stopped.
  // The request carries the detected quad and asks for rotation, and the edit screen becomes the
  // container's second view controller.
  ASSERT_TRUE(runUntil([&] { return !requests->empty(); }));
  EXPECT_FALSE(screen->captureSessionManager()->captureSession()->isRunning());
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_TRUE(requests->front().quad.has_value());
  EXPECT_TRUE(requests->front().rotateImage);
  mainQueue().runUntilIdle();
  EXPECT_EQ(container->viewControllers().size(), 2u);
  EXPECT_TRUE(container->events.size() == 1u);
}

// An automatic photo and a manual press in flight together must still produce only one arrival,
// one edit request and one pushed screen, with no error.
TEST_F(ScannerViewControllerTest, TheShutterPressedWhileAnAutomaticPhotoIsOnItsWayOpensOneEditScreen) {
  show();
  showPage();
  // 35 more frames steady the outline; the next one takes the photo by itself.
  for (int i = 0; i < 36; ++i) pushFrame();
  screen->shutterButton()->simulateTap();  // before the automatic photo has arrived
  ASSERT_TRUE(waitForPhoto([&] { return !requests->empty(); }));
  // Every photo taken has arrived by now.
  platform::CameraPhotoOutput::waitForCallbacks();
  mainQueue().runUntilIdle();
  EXPECT_EQ(screen->photosArrived, 1);
  EXPECT_EQ(requests->size(), 1u);
  EXPECT_EQ(container->viewControllers().size(), 2u);
  EXPECT_TRUE(container->errors.empty());
}

// Two cases: a photo with no data and a photo whose bytes do not decode. Both must report a
// capture error and leave the camera running and detecting, with the shared session not in
// editing. A second press must then open the edit screen without adding a second error.
TEST_F(ScannerViewControllerTest, AfterAPhotoWithoutAPictureTheCameraDetectsAgainAndTheNextPressSucceeds) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> data;
  };
  const Case cases[] = {{"no data", std::nullopt}, {"not a picture", std::vector<uint8_t>{1, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests->clear();
    show();
    showPage();
    // Only the first photo after this call is altered, as the successful second press in the same
    // case shows.
    screen->captureSessionManager()->photoOutput()->replaceNextPhotoData(c.data);
    screen->shutterButton()->simulateTap();
    ASSERT_TRUE(waitForPhoto([&] { return !container->errors.empty(); }));
    mainQueue().runUntilIdle();
    EXPECT_EQ(container->errors.back(), ScannerError(ImageScannerControllerError::capture));
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->captureSessionManager()->captureSession()->isRunning());
    EXPECT_TRUE(screen->captureSessionManager()->isDetecting());
    EXPECT_FALSE(CaptureSession::shared().isEditing());

    // Detection goes on: a frame without the page is examined.
    const int examined = detector->performed();
    // The detector's call count rising by one proves the frame was examined again after the
    // failure.
    pushFrame();
    EXPECT_EQ(detector->performed(), examined + 1);
    screen->shutterButton()->simulateTap();
    ASSERT_TRUE(waitForPhoto([&] { return !requests->empty(); }));
    EXPECT_EQ(container->errors.size(), 1u);
  }
}

// The switch flips the shared session value. A screen created afterwards, even one never shown,
// reads that value for its title.
TEST_F(ScannerViewControllerTest, TheSwitchShowsTheSharedAutoScanValue) {
  show();
  screen->autoScanButton()->performAction();
  EXPECT_FALSE(CaptureSession::shared().isAutoScanEnabled());
  EXPECT_EQ(screen->autoScanButton()->title(), "Manual");
  // A new scanner screen shows the switch as it stands.
  auto another = std::make_shared<ScannerViewController>();
  EXPECT_EQ(another->autoScanButton()->title(), "Manual");
  screen->autoScanButton()->performAction();
  EXPECT_TRUE(CaptureSession::shared().isAutoScanEnabled());
  EXPECT_EQ(screen->autoScanButton()->title(), "Auto");
}

// Toggling switches the torch on (yellow) and off (white). A camera that refuses configuration
// leaves the state unknown, shown by the slashed icon in light grey. Leaving the screen with the
// torch on turns the torch off and resets the icon.
TEST_F(ScannerViewControllerTest, TheFlashIconFollowsTheTorch) {
  show();
  screen->flashButton()->performAction();
  EXPECT_TRUE(screen->flashEnabled());
  EXPECT_TRUE(flashShows("bolt.fill"));
  EXPECT_EQ(flashTint(), Color::yellow());
  screen->flashButton()->performAction();
  EXPECT_FALSE(screen->flashEnabled());
  EXPECT_EQ(flashTint(), Color::white());

  camera->setRefusesConfiguration(true);
  screen->flashButton()->performAction();  // unknown
  EXPECT_TRUE(flashShows("bolt.slash.fill"));
  EXPECT_EQ(flashTint(), Color::lightGray());
  camera->setRefusesConfiguration(false);

  // Leaving with the torch on switches it off and shows the white icon.
  screen->flashButton()->performAction();
  EXPECT_EQ(flashTint(), Color::yellow());
  container->pushViewController(std::make_shared<platform::ViewController>(), false);
  mainQueue().runUntilIdle();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
  EXPECT_TRUE(flashShows("bolt.fill"));
  EXPECT_EQ(flashTint(), Color::white());
}

// A camera with no flash and no torch shows the slashed icon from the start. The button stays
// enabled, and pressing it changes nothing.
TEST_F(ScannerViewControllerTest, ACameraWithoutFlashShowsTheUnavailableIconFromTheStart) {
  platform::CameraDeviceCapabilities noFlash;
  noFlash.hasFlash = false;
  noFlash.hasTorch = false;
  camera =
      std::make_shared<platform::CameraDevice>("back", platform::CameraDevicePosition::back, noFlash, source);
  platform::CameraDevice::setDevices({camera});
  CaptureSession::shared().setDevice(std::make_shared<CameraCaptureDevice>(camera));
  show();
  EXPECT_TRUE(flashShows("bolt.slash.fill"));
  EXPECT_EQ(flashTint(), Color::lightGray());
  EXPECT_TRUE(screen->flashButton()->isEnabled());
  screen->flashButton()->performAction();
  EXPECT_TRUE(flashShows("bolt.slash.fill"));
}

// With no camera the input-device error is reported on show. The shutter stays usable, and a press
// still requests a flash and disables it.
TEST_F(ScannerViewControllerTest, WithoutACameraTheFailureIsReportedAndTheShutterThenStaysOff) {
  platform::CameraDevice::setDevices({});
  CaptureSession::shared().setDevice(nullptr);
  show();
  ASSERT_EQ(container->errors.size(), 1u);
  EXPECT_EQ(container->errors[0], ScannerError(ImageScannerControllerError::inputDevice));
  EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  screen->shutterButton()->simulateTap();
  EXPECT_EQ(container->events.back(), "flash");
  EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());
}

// A capture failure reaches the container with the camera's own error message, and the shutter and
// spinner recover.
TEST_F(ScannerViewControllerTest, FailuresRecoverTheShutterAndReachTheContainer) {
  show();
  detector->answerAlways(Answer::none());
  pushFrame();
  screen->captureSessionManager()->photoOutput()->failNextCapture(
      {platform::CameraError::Code::injected, "The photo failed."});
  screen->shutterButton()->simulateTap();
  ASSERT_TRUE(waitForPhoto([&] { return !container->errors.empty(); }));
  EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  ASSERT_NE(container->errors[0].cameraError(), nullptr);
  EXPECT_EQ(container->errors[0].cameraError()->message, "The photo failed.");
}

// The second show replaces the root with a screen outside any container. Cancel then has no one to
// tell, and the shutter still works afterwards.
TEST_F(ScannerViewControllerTest, CancelReachesOnlyAScannerContainer) {
  show();
  screen->cancelButton()->simulateTap();
  EXPECT_EQ(container->events, std::vector<std::string>{"cancel"});

  show(/*inContainer=*/false);
  screen->cancelButton()->simulateTap();  // nobody to tell; nothing fails
  screen->shutterButton()->simulateTap();
  EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());
}

// A tap at view point (150, 300), converted to window coordinates, leaves a yellow-bordered focus
// square and sets the camera to auto-focus.
TEST_F(ScannerViewControllerTest, TapsKeepTheYellowSquare) {
  show();
  const auto p = screen->view()->convertToWindow({150, 300});
  window->sendTouch(platform::TouchPhase::began, p);
  window->sendTouch(platform::TouchPhase::ended, p);
  ASSERT_NE(screen->focusRectangle(), nullptr);
  EXPECT_EQ(screen->focusRectangle()->layer()->borderColor(), Color::yellow());
  EXPECT_EQ(camera->focusMode(), platform::FocusMode::autoFocus);
}

// kPage maps into the frame with y flipped: 0.25 × 1920 = 480, 0.75 × 1920 = 1440, (1 − 0.75) ×
// 1080 = 270 and 0.75 × 1080 = 810. The quad view must show that frame quad as mapped by
// quadrilateralInView into its bounds.
TEST_F(ScannerViewControllerTest, OutlinesLandWhereTheCameraViewPutsThem) {
  show();
  showPage();
  const Quadrilateral inFrame{{480, 270}, {1440, 270}, {1440, 810}, {480, 810}};
  ASSERT_TRUE(screen->quadView()->quad().has_value());
  EXPECT_EQ(*screen->quadView()->quad(),
            quadrilateralInView(inFrame, {1920, 1080}, screen->quadView()->bounds()));
}

}  // namespace
}  // namespace vorla
