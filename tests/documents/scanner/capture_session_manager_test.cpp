/*
 * Tests a capture session manager against a scripted camera fixture and a scripted rectangle
 * detector. Each test pushes frames, and the detector's scripted answer decides what the manager
 * reports. The main queue is then run until idle, so that delegate calls posted from frame
 * handling have landed before anything is checked. A recording delegate keeps every callback in
 * order, with its payload, and fails the test if a callback arrives off the main thread. Two
 * helpers build and start the manager, and put the page on screen with three matching frames; most
 * later cases start from that state.
 */
#include "documents/scanner/capture_session_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "documents/scanner/capture_session.h"
#include "platform/camera/camera_preview_layer.h"
#include "platform/dispatch/dispatch_queue.h"
#include "tests/documents/scanner/scanner_camera_fixture.h"

namespace vorla {
namespace {

using platform::DispatchQueue;
using platform::Size;
using testing::ScriptedRectangleDetector;
using Answer = ScriptedRectangleDetector::Answer;

// The page in normalised, y-up corners, and the same in frame pixels with y down.
const Quadrilateral kPage{{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}};
// Worked from kPage and kFrameSize: x is 0.25×1920=480 and 0.75×1920=1440, and y flips as
// (1−0.75)×1080=270 and (1−0.25)×1080=810.
const Quadrilateral kPageOnScreen{{480, 270}, {1440, 270}, {1440, 810}, {480, 810}};
constexpr Size kFrameSize{1920, 1080};

// Records every delegate call, checking that each comes on the main thread.
class RecordingDelegate : public RectangleDetectionDelegateProtocol {
 public:
  // One record shape serves all four callbacks, whose kinds are "start", "quad", "picture" and
  // "fail". Fields that a callback does not carry stay empty, so a "quad" event with no quad is a
  // clear of the outline.
  struct Event {
    explicit Event(std::string kind, std::optional<Quadrilateral> quad = std::nullopt, Size imageSize = {},
                   std::optional<platform::Image> picture = std::nullopt,
                   std::optional<ScannerError> error = std::nullopt)
        : kind(std::move(kind)),
          quad(std::move(quad)),
          imageSize(imageSize),
          picture(std::move(picture)),
          error(std::move(error)) {}
    std::string kind;
    std::optional<Quadrilateral> quad;
    Size imageSize;
    std::optional<platform::Image> picture;
    std::optional<ScannerError> error;
  };

  // Each override only records its payload; the manager argument is ignored because every test has
  // a single manager.
  void captureSessionManagerDidStartProcessingPhoto(CaptureSessionManager&) override { add(Event("start")); }
  void captureSessionManagerDidDetectQuad(CaptureSessionManager&, const std::optional<Quadrilateral>& quad,
                                          Size imageSize) override {
    add(Event("quad", quad, imageSize));
  }
  void captureSessionManagerDidCapturePicture(CaptureSessionManager&, const platform::Image& picture,
                                              const std::optional<Quadrilateral>& quad) override {
    add(Event("picture", quad, {}, picture));
  }
  void captureSessionManagerDidFail(CaptureSessionManager&, const ScannerError& error) override {
    add(Event("fail", std::nullopt, {}, std::nullopt, error));
  }

  // Gives the event kinds in arrival order, so a whole sequence can be compared with one vector.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
  size_t count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  // Searches from the back, so the newest event of that kind is returned. The pointer points into
  // events and is valid only until events grows or is cleared.
  const Event* last(const std::string& kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }

  // Public so that loops over cases can clear it between cases and tests can index the first event
  // directly.
  std::vector<Event> events;

 private:
  void add(Event event) {
    // EXPECT rather than ASSERT, so an off-thread call is still recorded and the later order
    // checks keep working; the kind names the offending callback.
    EXPECT_TRUE(DispatchQueue::isMainThread()) << event.kind;
    events.push_back(std::move(event));
  }
};

class CaptureSessionManagerTest : public testing::ScannerCameraTest {
 protected:
  // A fresh delegate and preview layer for each test keep events and layer state from leaking
  // between tests.
  void SetUp() override {
    ScannerCameraTest::SetUp();
    delegate = std::make_shared<RecordingDelegate>();
    layer = platform::CameraPreviewLayer::create();
  }
  void TearDown() override {
    // The manager is released before the base fixture tears down, so it is destroyed while the
    // fixture's camera still exists.
    manager.reset();
    ScannerCameraTest::TearDown();
  }

  // start alone is not enough here: the idle run lets queued start work finish before the session
  // is checked as running.
  void makeAndStart() {
    manager = CaptureSessionManager::make(layer, delegate, detector);
    ASSERT_NE(manager, nullptr);
    manager->start();
    mainQueue().runUntilIdle();
    ASSERT_TRUE(manager->captureSession()->isRunning());
  }
  // Frames with the page until it is on screen (the funnel needs three).
  void showPage() {
    // answerAlways makes every following frame return the page until the answer is changed.
    detector->answerAlways(Answer::rectangle(kPage));
    for (int i = 0; i < 3; ++i) pushFrame();
    mainQueue().runUntilIdle();
    ASSERT_NE(delegate->last("quad"), nullptr);
    // The delegate receives the outline in frame pixels with y down, not in the detector's
    // normalised y-up form.
    ASSERT_EQ(delegate->last("quad")->quad, kPageOnScreen);
  }
  // The queue runs once, after all n frames, so every delegate call posted by them has been
  // delivered when this returns.
  void pushFrames(int n) {
    for (int i = 0; i < n; ++i) pushFrame();
    mainQueue().runUntilIdle();
  }

  std::shared_ptr<RecordingDelegate> delegate;
  std::shared_ptr<platform::CameraPreviewLayer> layer;
  std::shared_ptr<CaptureSessionManager> manager;
};

// Compares corner by corner within 1e-6, because the photo's outline is turned by an angle such as
// π in floating point and may not match exactly.
void expectNear(const Quadrilateral& actual, const Quadrilateral& expected) {
  for (auto corner : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                      CornerPosition::bottomLeft}) {
    EXPECT_NEAR(actual.corner(corner).x, expected.corner(corner).x, 1e-6);
    EXPECT_NEAR(actual.corner(corner).y, expected.corner(corner).y, 1e-6);
  }
}

// With no devices, make returns null and reports inputDevice at once, without any queue run.
TEST_F(CaptureSessionManagerTest, WithoutACameraThereIsNoManagerAndTheDelegateHearsWhy) {
  platform::CameraDevice::setDevices({});
  EXPECT_EQ(CaptureSessionManager::make(layer, delegate, detector), nullptr);
  ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"fail"});
  EXPECT_EQ(delegate->events[0].error, ScannerError(ImageScannerControllerError::inputDevice));
  EXPECT_EQ(delegate->events[0].error->localizedDescription(), "Could not setup input device.");
}

// Refusing either the input or the configuration lock still yields a manager, but one with no
// inputs. Each case restores both camera flags at its end, so the next case starts from a camera
// that accepts everything.
TEST_F(CaptureSessionManagerTest, ACameraThatCannotBeConfiguredGivesAnUnconfiguredManager) {
  struct Case {
    const char* name;
    bool refusesInput, refusesLock;
  };
  for (const Case& c : {Case{"input refused", true, false}, Case{"lock refused", false, true}}) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    camera->setRefusesInput(c.refusesInput);
    camera->setRefusesConfiguration(c.refusesLock);
    auto unconfigured = CaptureSessionManager::make(layer, delegate, detector);
    ASSERT_NE(unconfigured, nullptr);
    EXPECT_TRUE(unconfigured->captureSession()->inputs().empty());
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"fail"});
    EXPECT_EQ(delegate->events[0].error, ScannerError(ImageScannerControllerError::inputDevice));
    // A lock that was never taken is not given back; the camera is free for the next client.
    camera->setRefusesConfiguration(false);
    EXPECT_FALSE(camera->isLockedForConfiguration());
    camera->setRefusesInput(false);
  }
}

// A successful configuration raises no delegate event and leaves the camera's configuration lock
// released.
TEST_F(CaptureSessionManagerTest, AConfiguredManagerDrivesThePreviewAndLeavesTheCameraUnlocked) {
  makeAndStart();
  EXPECT_EQ(layer->session(), manager->captureSession());
  EXPECT_EQ(layer->videoGravity(), platform::VideoGravity::resizeAspectFill);
  EXPECT_EQ(manager->captureSession()->sessionPreset(), platform::CameraSessionPreset::photo);
  EXPECT_TRUE(manager->photoOutput()->isHighResolutionCaptureEnabled());
  EXPECT_TRUE(camera->isSubjectAreaChangeMonitoringEnabled());
  EXPECT_FALSE(camera->isLockedForConfiguration());
  EXPECT_TRUE(manager->isDetecting());
  EXPECT_TRUE(delegate->events.empty());
}

// Each row gives the stored status, the answer to a request, and whether the session should run
// and whether authorization is reported.
TEST_F(CaptureSessionManagerTest, CameraAccessDecidesWhetherTheSessionStarts) {
  using platform::CameraAuthorization;
  using platform::CameraAuthorizationStatus;
  struct Case {
    const char* name;
    CameraAuthorizationStatus status;
    bool answer;
    bool running;
    bool reportsAuthorization;
  };
  const Case cases[] = {
      {"authorized", CameraAuthorizationStatus::authorized, true, true, false},
      {"denied", CameraAuthorizationStatus::denied, true, false, true},
      {"restricted", CameraAuthorizationStatus::restricted, true, false, true},
      {"asked and granted", CameraAuthorizationStatus::notDetermined, true, true, false},
      {"asked and refused", CameraAuthorizationStatus::notDetermined, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    // Clears the authorization state left by the previous row before the new status is set.
    CameraAuthorization::reset();
    CameraAuthorization::setStatus(c.status);
    CameraAuthorization::setAnswerToRequest(c.answer);
    auto subject = CaptureSessionManager::make(layer, delegate, detector);
    subject->start();
    // Waits for whichever comes first, a running session or a delegate event, since a refused case
    // never runs; the idle run after it delivers any calls still posted.
    runUntil([&] { return subject->captureSession()->isRunning() || !delegate->events.empty(); });
    mainQueue().runUntilIdle();
    EXPECT_EQ(subject->captureSession()->isRunning(), c.running);
    EXPECT_EQ(delegate->count("fail"), c.reportsAuthorization ? 1u : 0u);
    if (c.reportsAuthorization) {
      EXPECT_EQ(delegate->last("fail")->error, ScannerError(ImageScannerControllerError::authorization));
    }
    // Stopped, so the next row starts with the camera off.
    subject->stop();
  }
}

// A stop issued before the queued start has run still wins, and a later start then works normally.
TEST_F(CaptureSessionManagerTest, AStopRightAfterAStartLeavesTheCameraOff) {
  manager = CaptureSessionManager::make(layer, delegate, detector);
  manager->start();
  manager->stop();
  mainQueue().runUntilIdle();
  EXPECT_FALSE(manager->captureSession()->isRunning());
  manager->start();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(manager->captureSession()->isRunning());
}

// The manager keeps its displayed outline through up to three empty frames in a row. A detected
// page resets that run of empties.
TEST_F(CaptureSessionManagerTest, TheOutlineIsClearedOnlyAfterMoreThanThreeEmptyFrames) {
  makeAndStart();
  showPage();
  EXPECT_EQ(delegate->last("quad")->imageSize, kFrameSize);
  ASSERT_TRUE(manager->displayedRectangleResult().has_value());
  // Kept as detected, y up.
  EXPECT_EQ(manager->displayedRectangleResult()->rectangle, kPageOnScreen.flippedVertically(1080));

  struct Step {
    Answer answer;
    size_t clears;  // quads of none so far
    bool displayed;
  };
  // Both none and notPerformed count as empty. Trace: after the page, two empties keep the
  // outline, and the page resets the run. Three more empties keep it, the fourth in a row sends
  // the first clear and drops the result, and the next empty sends a second clear.
  const Step steps[] = {
      {Answer::none(), 0, true},           {Answer::notPerformed(), 0, true},  // two empty frames
      {Answer::rectangle(kPage), 0, true},                                     // resets the count
      {Answer::none(), 0, true},           {Answer::none(), 0, true},
      {Answer::none(), 0, true},           {Answer::notPerformed(), 1, false},  // the fourth in a row
      {Answer::none(), 2, false},                                               // and every further one
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    detector->answerAlways(steps[i].answer);
    pushFrames(1);
    size_t clears = 0;
    for (const auto& e : delegate->events) clears += e.kind == "quad" && !e.quad;
    EXPECT_EQ(clears, steps[i].clears);
    EXPECT_EQ(manager->displayedRectangleResult().has_value(), steps[i].displayed);
  }
  EXPECT_EQ(delegate->last("quad")->imageSize, kFrameSize);
  // Clearing the outline also resets the funnel's pass count.
  EXPECT_EQ(manager->rectangleFunnel().currentAutoScanPassCount.load(), 0);
}

TEST_F(CaptureSessionManagerTest, AStableOutlineTakesThePhotoAtTheFunnelsPass) {
  makeAndStart();
  showPage();
  // 35 matching passes change nothing; the 36th asks for the photo.
  pushFrames(35);
  EXPECT_EQ(manager->rectangleFunnel().currentAutoScanPassCount.load(), 35);
  EXPECT_EQ(delegate->count("start"), 0u);
  pushFrames(1);
  // Capture finishes asynchronously, so the test waits on the picture itself rather than relying
  // on one queue run.
  ASSERT_TRUE(waitForPhoto([&] { return delegate->count("picture") == 1; }));
  EXPECT_FALSE(manager->isDetecting());
  // A picture puts the shared session into editing, and detection stops.
  EXPECT_TRUE(CaptureSession::shared().isEditing());
  EXPECT_EQ(manager->rectangleFunnel().currentAutoScanPassCount.load(), 0);
  // The start of processing comes before the picture; the outline is sent once more before it too.
  const auto kinds = delegate->kinds();
  const auto start = std::find(kinds.begin(), kinds.end(), "start");
  ASSERT_NE(start, kinds.end());
  EXPECT_EQ(kinds.back(), "picture");
  EXPECT_EQ(kinds[kinds.size() - 2], "quad");

  // Frames after the photo are not examined until the next start.
  const int examined = detector->performed();
  pushFrames(3);
  EXPECT_EQ(detector->performed(), examined);
  manager->start();
  mainQueue().runUntilIdle();
  pushFrames(1);
  EXPECT_EQ(detector->performed(), examined + 1);
}

// Both rows reach the 36 passes that would otherwise trigger a photo. The shared session's editing
// and auto scan flags are set at the start of each row because they outlive the manager.
TEST_F(CaptureSessionManagerTest, NoAutomaticPhotoWhileEditingOrWithAutoScanOff) {
  struct Case {
    const char* name;
    bool editing, autoScan;
  };
  for (const Case& c : {Case{"editing", true, true}, Case{"auto scan off", false, false}}) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    CaptureSession::shared().setEditing(c.editing);
    CaptureSession::shared().setAutoScanEnabled(c.autoScan);
    makeAndStart();
    showPage();
    const size_t quadsBefore = delegate->count("quad");
    pushFrames(36);
    platform::CameraPhotoOutput::waitForCallbacks();
    mainQueue().runUntilIdle();
    EXPECT_EQ(delegate->count("start"), 0u);
    EXPECT_EQ(delegate->count("picture"), 0u);
    // The funnel's pass still shows the outline once more.
    EXPECT_EQ(delegate->count("quad"), quadsBefore + 1);
    EXPECT_TRUE(manager->isDetecting());
    // Stopped here; the next row's makeAndStart replaces the manager.
    manager->stop();
  }
}

// Worked for "right": frame point (x, y) goes to (1080−y, x), so (480, 270) becomes (810, 480).
// For "up", a half turn gives (1920−x, 1080−y), so (480, 270) becomes (1440, 810).
TEST_F(CaptureSessionManagerTest, ThePhotosOutlineFollowsItsOrientation) {
  struct Case {
    const char* name;
    platform::VideoOrientation connection;
    platform::ImageOrientation orientation;
    Size photoSize;
    Quadrilateral expected;
  };
  // The page (480..1440 x 270..810 in the frame, y down) in the upright portrait photo, and turned half
  // round in a photo tagged up.
  const Case cases[] = {
      {"right",
       platform::VideoOrientation::portrait,
       platform::ImageOrientation::right,
       {1080, 1920},
       {{810, 480}, {810, 1440}, {270, 1440}, {270, 480}}},
      {"up",
       platform::VideoOrientation::landscapeRight,
       platform::ImageOrientation::up,
       {1920, 1080},
       {{1440, 810}, {480, 810}, {480, 270}, {1440, 270}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    // A capture in the previous row leaves the shared session editing, which would block this
    // row's flow.
    CaptureSession::shared().setEditing(false);
    makeAndStart();
    manager->photoOutput()->connection()->setVideoOrientation(c.connection);
    showPage();
    manager->capturePhoto();
    ASSERT_TRUE(waitForPhoto([&] { return delegate->count("picture") == 1; }));
    const auto* picture = delegate->last("picture");
    EXPECT_EQ(picture->picture->orientation(), c.orientation);
    EXPECT_EQ(picture->picture->size(), c.photoSize);
    ASSERT_TRUE(picture->quad.has_value());
    expectNear(*picture->quad, c.expected);
    manager->stop();
  }
}

// A single empty frame before any outline sends no clear, so the only events are start and
// picture.
TEST_F(CaptureSessionManagerTest, APhotoTakenWithoutAnOutlineHasNone) {
  makeAndStart();
  detector->answerAlways(Answer::none());
  pushFrames(1);
  manager->capturePhoto();
  ASSERT_TRUE(waitForPhoto([&] { return delegate->count("picture") == 1; }));
  EXPECT_FALSE(delegate->last("picture")->quad.has_value());
  EXPECT_EQ(delegate->kinds(), (std::vector<std::string>{"start", "picture"}));
}

// A platform error reports only "fail", with the camera's own error, and keeps detection on.
// Missing or undecodable photo data first reports start, then fails with capture and leaves
// detection off.
TEST_F(CaptureSessionManagerTest, PhotoFailuresAreReportedAndAPlatformErrorKeepsDetectionOn) {
  const platform::CameraError injected{platform::CameraError::Code::injected, "The photo failed."};
  struct Case {
    const char* name;
    std::function<void(CaptureSessionManager&)> arrange;
    std::vector<std::string> kinds;
    ScannerError error;
    bool detecting;
  };
  const Case cases[] = {
      {"platform error",
       [&](CaptureSessionManager& m) { m.photoOutput()->failNextCapture(injected); },
       {"fail"},
       ScannerError(injected),
       true},
      {"no data",
       [](CaptureSessionManager& m) { m.photoOutput()->replaceNextPhotoData(std::nullopt); },
       {"start", "fail"},
       ScannerError(ImageScannerControllerError::capture),
       false},
      {"not a picture",
       [](CaptureSessionManager& m) {
         // Three bytes that no image decoder accepts.
         m.photoOutput()->replaceNextPhotoData(std::vector<uint8_t>{1, 2, 3});
       },
       {"start", "fail"},
       ScannerError(ImageScannerControllerError::capture),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    makeAndStart();
    detector->answerAlways(Answer::none());
    pushFrames(1);
    c.arrange(*manager);
    manager->capturePhoto();
    ASSERT_TRUE(waitForPhoto([&] { return delegate->count("fail") == 1; }));
    mainQueue().runUntilIdle();
    EXPECT_EQ(delegate->kinds(), c.kinds);
    EXPECT_EQ(delegate->last("fail")->error, c.error);
    EXPECT_EQ(manager->isDetecting(), c.detecting);
    manager->stop();
  }
}

// With the input refused there is no connection to capture from, so capturePhoto fails at once
// with capture and never sends start. The events are cleared because make already reported
// inputDevice.
TEST_F(CaptureSessionManagerTest, CapturingWithoutARunningCameraConnectionReportsCapture) {
  camera->setRefusesInput(true);
  manager = CaptureSessionManager::make(layer, delegate, detector);
  delegate->events.clear();
  manager->capturePhoto();
  ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"fail"});
  EXPECT_EQ(delegate->events[0].error, ScannerError(ImageScannerControllerError::capture));
}

// The third frame posts a display to the main queue. The manager is released before that post
// runs, so the post must find nothing to call.
TEST_F(CaptureSessionManagerTest, NothingReachesADelegateThatIsGoneOrAManagerThatIsGone) {
  makeAndStart();
  detector->answerAlways(Answer::rectangle(kPage));
  pushFrame();
  pushFrame();
  pushFrame();  // the display is posted to the main queue
  manager.reset();
  mainQueue().runUntilIdle();
  EXPECT_TRUE(delegate->events.empty());
}

// up turns the outline by π, the half turn seen in the "up" photo case, and right by π/2. Every
// other orientation listed gives 0.
TEST_F(CaptureSessionManagerTest, TheOrientationTableForTheOutlineTurn) {
  using platform::ImageOrientation;
  EXPECT_EQ(CaptureSessionManager::rotationAngle(ImageOrientation::up), std::numbers::pi);
  EXPECT_EQ(CaptureSessionManager::rotationAngle(ImageOrientation::right), std::numbers::pi / 2);
  for (auto other : {ImageOrientation::down, ImageOrientation::left, ImageOrientation::upMirrored,
                     ImageOrientation::rightMirrored}) {
    EXPECT_EQ(CaptureSessionManager::rotationAngle(other), 0);
  }
}

}  // namespace
}  // namespace vorla
