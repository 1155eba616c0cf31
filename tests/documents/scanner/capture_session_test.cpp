/*
 * Tests the shared capture session and the scanner error texts. A counting device stands in as the
 * session's camera: it refuses its lock on demand and counts locks and unlocks, so tests can check
 * that each lock taken is given back once and a refused lock never is. Cases cover torch
 * switching, focus and exposure points, the fading focus square on the test window, and photo
 * orientation taken from a single accelerometer sample. SetUp and TearDown reset the device,
 * orientation and accelerometer, because the session is shared by every test.
 */
#include "documents/scanner/capture_session.h"

#include <gtest/gtest.h>

#include "documents/scanner/image_scanner_controller_error.h"
#include "platform/motion/motion_manager.h"
#include "platform/ui/feedback_generator.h"
#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::ExposureMode;
using platform::FocusMode;
using platform::Point;
using platform::TorchMode;

// A stored-value device that can refuse its lock and counts locks and unlocks.
class CountingDevice : public MockCaptureDevice {
 public:
  // On refusal it fills the error with deviceLocked when one is asked for, returns false and
  // counts nothing.
  bool lockForConfiguration(platform::CameraError* error = nullptr) override {
    if (refuses) {
      if (error) *error = {platform::CameraError::Code::deviceLocked, "The camera is busy."};
      return false;
    }
    ++locks;
    return true;
  }
  void unlockForConfiguration() override { ++unlocks; }
  // Only autoFocus can be made unsupported, through the flag; every other mode reports as
  // supported.
  bool isFocusModeSupported(FocusMode mode) const override {
    return mode != FocusMode::autoFocus || autoFocus;
  }

  bool refuses = false;
  bool autoFocus = true;
  int locks = 0;
  int unlocks = 0;
};

class CaptureSessionTest : public testing::UIWindowTest {
 protected:
  // The shared session keeps its orientation between tests, so each test starts from up.
  void SetUp() override {
    UIWindowTest::SetUp();
    device = std::make_shared<CountingDevice>();
    session().setDevice(device);
    session().setEditImageOrientation(ImagePropertyOrientation::up);
  }
  void TearDown() override {
    platform::ScriptedAccelerometer::install(nullptr);
    session().setDevice(nullptr);
    UIWindowTest::TearDown();
  }
  static CaptureSession& session() { return CaptureSession::shared(); }

  std::shared_ptr<CountingDevice> device;
};

// Each kind has fixed text and no failure reason, recovery suggestion or help anchor. An error
// that wraps a camera error shows the camera's message, has no scanner kind, and differs from any
// kind.
TEST(ImageScannerControllerErrorTest, EachKindHasItsFixedText) {
  const std::pair<ImageScannerControllerError, const char*> cases[] = {
      {ImageScannerControllerError::authorization, "Failed to get the user's authorization for camera."},
      {ImageScannerControllerError::inputDevice, "Could not setup input device."},
      {ImageScannerControllerError::capture, "Could not capture picture."},
      {ImageScannerControllerError::ciImageCreation, "Internal Error - Could not create CIImage"},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorDescription(kind), text);
    EXPECT_EQ(ScannerError(kind).localizedDescription(), text);
    EXPECT_FALSE(failureReason(kind).has_value());
    EXPECT_FALSE(recoverySuggestion(kind).has_value());
    EXPECT_FALSE(helpAnchor(kind).has_value());
  }
  const ScannerError camera(platform::CameraError{platform::CameraError::Code::injected, "Sensor failed."});
  EXPECT_EQ(camera.localizedDescription(), "Sensor failed.");
  EXPECT_EQ(camera.scannerError(), nullptr);
  EXPECT_NE(ScannerError(ImageScannerControllerError::capture), camera);
}

// The torch toggles on and off, and each of those calls locks and unlocks once. Automatic is left
// unchanged and reported as unknown, which is why there are three locks. A refused lock gives
// unknown and leaves the mode alone. No torch, or no device, gives unavailable.
TEST_F(CaptureSessionTest, TheTorchSwitchesBetweenOnAndOffAndLeavesAutomaticAlone) {
  device->setIsTorchAvailable(true);
  EXPECT_EQ(session().switchTorch(), TorchState::on);
  EXPECT_EQ(device->torchMode(), TorchMode::on);
  EXPECT_EQ(session().switchTorch(), TorchState::off);
  EXPECT_EQ(device->torchMode(), TorchMode::off);
  device->setTorchMode(TorchMode::automatic);
  EXPECT_EQ(session().switchTorch(), TorchState::unknown);
  EXPECT_EQ(device->torchMode(), TorchMode::automatic);
  EXPECT_EQ(device->locks, 3);
  EXPECT_EQ(device->unlocks, 3);

  device->refuses = true;
  device->setTorchMode(TorchMode::off);
  EXPECT_EQ(session().switchTorch(), TorchState::unknown);
  EXPECT_EQ(device->torchMode(), TorchMode::off);
  EXPECT_EQ(device->unlocks, 3);  // nothing is given back that was not taken

  device->setIsTorchAvailable(false);
  EXPECT_EQ(session().switchTorch(), TorchState::unavailable);
  session().setDevice(nullptr);
  EXPECT_EQ(session().switchTorch(), TorchState::unavailable);
}

// Focus moves only when both the focus point and autoFocus are supported; otherwise the mode stays
// locked and the point empty. Exposure depends only on its own point support. A fresh device per
// row shows that one focus call takes exactly one lock.
TEST_F(CaptureSessionTest, FocusMovesOnlyWhatTheCameraSupports) {
  struct Case {
    const char* name;
    bool focusPoint, autoFocus, exposurePoint;
    FocusMode focus;
    Point focusAt;
    ExposureMode exposure;
    Point exposureAt;
  };
  const Point p{0.3, 0.7};
  const Case cases[] = {
      {"everything", true, true, true, FocusMode::autoFocus, p, ExposureMode::continuousAutoExposure, p},
      {"no auto focus", true, false, true, FocusMode::locked, {}, ExposureMode::continuousAutoExposure, p},
      {"no focus point", false, true, true, FocusMode::locked, {}, ExposureMode::continuousAutoExposure, p},
      {"no exposure point", true, true, false, FocusMode::autoFocus, p, ExposureMode::locked, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device = std::make_shared<CountingDevice>();
    session().setDevice(device);
    device->setIsFocusPointOfInterestSupported(c.focusPoint);
    device->autoFocus = c.autoFocus;
    device->setIsExposurePointOfInterestSupported(c.exposurePoint);
    EXPECT_FALSE(session().focus(p).has_value());
    EXPECT_EQ(device->focusMode(), c.focus);
    EXPECT_EQ(device->focusPointOfInterest(), c.focusAt);
    EXPECT_EQ(device->exposureMode(), c.exposure);
    EXPECT_EQ(device->exposurePointOfInterest(), c.exposureAt);
    EXPECT_EQ(device->unlocks, 1);
  }
}

// Reset returns both modes to continuous but leaves both points at the last focus point, (0.2,
// 0.2).
TEST_F(CaptureSessionTest, ResetFocusReturnsToContinuousModesAndKeepsThePoints) {
  device->setIsFocusPointOfInterestSupported(true);
  device->setIsExposurePointOfInterestSupported(true);
  ASSERT_FALSE(session().focus({0.2, 0.2}).has_value());
  EXPECT_FALSE(session().resetFocus().has_value());
  EXPECT_EQ(device->focusMode(), FocusMode::continuousAutoFocus);
  EXPECT_EQ(device->exposureMode(), ExposureMode::continuousAutoExposure);
  EXPECT_EQ(device->focusPointOfInterest(), (Point{0.2, 0.2}));
  EXPECT_EQ(device->exposurePointOfInterest(), (Point{0.2, 0.2}));
}

TEST_F(CaptureSessionTest, FocusFailsWithoutACameraOrALock) {
  device->refuses = true;
  device->setIsFocusPointOfInterestSupported(true);
  // Unary plus turns each captureless lambda into a plain function pointer, so both share one type
  // in the braced list.
  for (auto attempt : {+[] {
                         return CaptureSession::shared().focus({0.5, 0.5});
                       },
                       +[] { return CaptureSession::shared().resetFocus(); }}) {
    // A refused lock fails with the device's deviceLocked error, moves no mode and gives back
    // nothing.
    const auto failure = attempt();
    ASSERT_TRUE(failure.has_value());
    ASSERT_NE(failure->cameraError(), nullptr);
    EXPECT_EQ(failure->cameraError()->code, platform::CameraError::Code::deviceLocked);
    EXPECT_EQ(device->focusMode(), FocusMode::locked);
  }
  EXPECT_EQ(device->unlocks, 0);

  // Without a device both calls fail with inputDevice.
  session().setDevice(nullptr);
  EXPECT_EQ(session().focus({0.5, 0.5}), ScannerError(ImageScannerControllerError::inputDevice));
  EXPECT_EQ(session().resetFocus(), ScannerError(ImageScannerControllerError::inputDevice));
}

// alpha is set to its end value at once, and the fade is recorded on the layer.
TEST_F(CaptureSessionTest, TheFocusSquareGoesAtOnceOrFadesAfterASecond) {
  auto square = FocusRectangleView::centeredAt({100, 100});
  window->addSubview(square);
  session().removeFocusRectangle(square, true);
  EXPECT_EQ(square->alpha(), 0.0);  // the end state; the fade itself is recorded
  const auto* fade = square->layer()->animation("opacity");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->beginTime, 1.0);
  EXPECT_EQ(fade->duration, 0.3);
  // The fade starts after 1 s and lasts 0.3 s, so removal falls at 1.3 s: the view is still there
  // at 1.29 s and gone at 1.31 s.
  mainQueue().advance(1.29);
  EXPECT_NE(square->superview(), nullptr);
  mainQueue().advance(0.02);
  EXPECT_EQ(square->superview(), nullptr);

  auto second = FocusRectangleView::centeredAt({50, 50});
  window->addSubview(second);
  // Without animation the view is removed at once; a null view is accepted and does nothing.
  session().removeFocusRectangle(second, false);
  EXPECT_EQ(second->superview(), nullptr);
  session().removeFocusRectangle(nullptr, true);  // nothing to take away
}

// The boundary is 0.35 in size and is inclusive: x of 0.35 or more gives left, −0.35 or less gives
// right, and anything between, such as −0.3499, gives up.
TEST_F(CaptureSessionTest, TheOrientationTableFromSidewaysAcceleration) {
  const std::pair<double, ImagePropertyOrientation> cases[] = {
      {0.35, ImagePropertyOrientation::left},   {0.9, ImagePropertyOrientation::left},
      {-0.35, ImagePropertyOrientation::right}, {-1.0, ImagePropertyOrientation::right},
      {0.2, ImagePropertyOrientation::up},      {-0.3499, ImagePropertyOrientation::up},
  };
  for (const auto& [x, expected] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(CaptureSession::orientationFromAcceleration(x), expected);
  }
}

// In portrait the sideways table decides. A landscape device orientation overrides the sample:
// landscapeLeft gives right even though 0.5 alone would give left.
TEST_F(CaptureSessionTest, TheFirstUsableSampleSetsTheOrientationAndLandscapeOverrides) {
  using platform::DeviceOrientation;
  struct Case {
    const char* name;
    double x;
    DeviceOrientation device;
    ImagePropertyOrientation expected;
  };
  const Case cases[] = {
      {"tilted right", 0.5, DeviceOrientation::portrait, ImagePropertyOrientation::left},
      {"tilted left", -0.5, DeviceOrientation::portrait, ImagePropertyOrientation::right},
      {"upright", 0.1, DeviceOrientation::portrait, ImagePropertyOrientation::up},
      {"landscape left", 0.5, DeviceOrientation::landscapeLeft, ImagePropertyOrientation::right},
      {"landscape right", -0.5, DeviceOrientation::landscapeRight, ImagePropertyOrientation::left},
  };
  auto sensor = std::make_shared<platform::ScriptedAccelerometer>();
  platform::ScriptedAccelerometer::install(sensor);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from down makes any change visible, since no row expects down.
    session().setEditImageOrientation(ImagePropertyOrientation::down);
    platform::DeviceOrientationState::set(c.device);
    // An error and an empty sample first: both are passed over.
    sensor->setError({platform::MotionError::Code::injected, "noise"});
    session().detectPhotoOrientation();
    sensor->pushEmpty();
    platform::ScriptedAccelerometer::waitForDeliveries();
    EXPECT_EQ(session().editImageOrientation(), ImagePropertyOrientation::down);
    sensor->push({{c.x, 0, -1}, 1});
    platform::ScriptedAccelerometer::waitForDeliveries();
    EXPECT_EQ(session().editImageOrientation(), c.expected);
    // Updates stop after the first usable sample.
    EXPECT_EQ(sensor->activeManagerCount(), 0u);
    // The opposite sample would give the other side, but updates have already stopped, so it
    // changes nothing.
    sensor->push({{-c.x, 0, -1}, 2});
    platform::ScriptedAccelerometer::waitForDeliveries();
    EXPECT_EQ(session().editImageOrientation(), c.expected);
  }
}

// With no accelerometer installed, detection leaves the stored orientation as it was.
TEST_F(CaptureSessionTest, WithoutAnAccelerometerTheLastOrientationStays) {
  platform::ScriptedAccelerometer::install(nullptr);
  session().setEditImageOrientation(ImagePropertyOrientation::left);
  session().detectPhotoOrientation();
  EXPECT_EQ(session().editImageOrientation(), ImagePropertyOrientation::left);
}

TEST_F(CaptureSessionTest, ANewerCaptureTakesOverAMeasurementStillWaiting) {
  auto sensor = std::make_shared<platform::ScriptedAccelerometer>();
  platform::ScriptedAccelerometer::install(sensor);
  platform::DeviceOrientationState::set(platform::DeviceOrientation::portrait);
  // Two requests before any sample arrive. The single sample of 0.6 gives left, and no manager
  // stays active, so the second request replaced the first rather than leaving it waiting.
  session().detectPhotoOrientation();
  session().detectPhotoOrientation();
  sensor->push({{0.6, 0, -1}, 1});
  platform::ScriptedAccelerometer::waitForDeliveries();
  EXPECT_EQ(session().editImageOrientation(), ImagePropertyOrientation::left);
  EXPECT_EQ(sensor->activeManagerCount(), 0u);
}

}  // namespace
}  // namespace vorla
