/*
 * Tests CameraDevice: the configuration lock that every setter needs, the capability flags that
 * decide which modes and points a device accepts, discovery of devices by type and position,
 * subject-area notifications posted through the main queue, and MediaTime arithmetic. A setter
 * returns false and changes nothing when the lock is not held or the device lacks the feature.
 * Discovery tests replace the process-wide device list and empty it again in TearDown.
 */
#include "platform/camera/camera_device.h"

#include <gtest/gtest.h>

#include "platform/notification/notification_center.h"
#include "tests/platform/camera_test_support.h"

namespace vorla::platform {
namespace {

TEST(CameraDevice, TorchChangesNeedTheConfigurationLockAndATorch) {
  // The third argument true gives this device a torch; the front camera below passes false and is
  // refused.
  CameraDevice device("cam", CameraDevicePosition::back, true);
  // No lock is held yet, so the torch call is refused.
  EXPECT_FALSE(device.setTorchModeOn(1.0f));
  ASSERT_TRUE(device.lockForConfiguration());
  // The lock is exclusive: a second lock fails even from the holder.
  EXPECT_FALSE(device.lockForConfiguration());  // exclusive
  // Levels 0.0 and 1.5 are both refused while 0.5 is accepted and read back exactly.
  EXPECT_FALSE(device.setTorchModeOn(0.0f));
  EXPECT_FALSE(device.setTorchModeOn(1.5f));
  EXPECT_TRUE(device.setTorchModeOn(0.5f));
  EXPECT_TRUE(device.isTorchActive());
  EXPECT_FLOAT_EQ(device.torchLevel(), 0.5f);
  device.unlockForConfiguration();
  // Once unlocked, turning the torch off is refused, so it stays on after the lock is released.
  EXPECT_FALSE(device.setTorchMode(TorchMode::off));
  EXPECT_TRUE(device.isTorchActive());

  CameraDevice front("front", CameraDevicePosition::front, false);
  ASSERT_TRUE(front.lockForConfiguration());
  EXPECT_FALSE(front.setTorchMode(TorchMode::on));
}

TEST(CameraDevice, ALockThatFailsSaysWhy) {
  CameraDevice device("cam", CameraDevicePosition::back, true);
  // This hook makes the lock fail with deviceLocked and a non-empty message through the optional
  // error pointer, leaving the device unlocked.
  device.setRefusesConfiguration(true);
  CameraError error;
  EXPECT_FALSE(device.lockForConfiguration(&error));
  EXPECT_EQ(error.code, CameraError::Code::deviceLocked);
  EXPECT_FALSE(error.message.empty());
  EXPECT_FALSE(device.isLockedForConfiguration());
}

TEST(CameraDevice, CapabilitiesDecideWhatTheDeviceAccepts) {
  CameraDeviceCapabilities fixedFocus;
  fixedFocus.focusPointOfInterestSupported = false;
  fixedFocus.focusModes = {FocusMode::locked};
  CameraDeviceCapabilities pointWithoutAutoFocus;
  pointWithoutAutoFocus.focusModes = {FocusMode::locked, FocusMode::continuousAutoFocus};
  CameraDeviceCapabilities noExposurePoint;
  noExposurePoint.exposurePointOfInterestSupported = false;
  noExposurePoint.exposureModes = {ExposureMode::locked};
  CameraDeviceCapabilities noTorch;
  noTorch.hasTorch = false;
  noTorch.hasFlash = false;

  // Each row gives what a device with these capabilities must report and accept; initialFocus is
  // the focus mode it starts in.
  struct Case {
    const char* name;
    CameraDeviceCapabilities capabilities;
    bool autoFocus, focusPoint, continuousExposure, exposurePoint, torch;
    FocusMode initialFocus;
  };
  const Case cases[] = {
      {"typical back camera", CameraDeviceCapabilities{}, true, true, true, true, true,
       FocusMode::continuousAutoFocus},
      {"front camera", CameraDeviceCapabilities::frontCamera(), false, false, true, true, false,
       FocusMode::locked},
      {"fixed focus", fixedFocus, false, false, true, true, true, FocusMode::locked},
      {"focus point without auto focus", pointWithoutAutoFocus, false, true, true, true, true,
       FocusMode::continuousAutoFocus},
      {"no exposure point", noExposurePoint, true, true, false, false, true, FocusMode::continuousAutoFocus},
      {"no torch", noTorch, true, true, true, true, false, FocusMode::continuousAutoFocus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraDevice device("cam", CameraDevicePosition::back, c.capabilities);
    EXPECT_EQ(device.isFocusModeSupported(FocusMode::autoFocus), c.autoFocus);
    EXPECT_EQ(device.isFocusPointOfInterestSupported(), c.focusPoint);
    EXPECT_EQ(device.isExposureModeSupported(ExposureMode::continuousAutoExposure), c.continuousExposure);
    EXPECT_EQ(device.isExposurePointOfInterestSupported(), c.exposurePoint);
    EXPECT_EQ(device.isTorchAvailable(), c.torch);
    EXPECT_EQ(device.focusMode(), c.initialFocus);

    ASSERT_TRUE(device.lockForConfiguration());
    EXPECT_EQ(device.setFocusMode(FocusMode::autoFocus), c.autoFocus);
    // The point (0.25, 0.75) lies inside the unit square, so only the capabilities decide whether
    // it is taken.
    EXPECT_EQ(device.setFocusPointOfInterest({0.25, 0.75}), c.focusPoint);
    EXPECT_EQ(device.setExposurePointOfInterest({0.25, 0.75}), c.exposurePoint);
    EXPECT_EQ(device.setExposureMode(ExposureMode::continuousAutoExposure), c.continuousExposure);
    EXPECT_EQ(device.setTorchMode(TorchMode::on), c.torch);
    device.unlockForConfiguration();

    // A refused setter leaves the old value: focus stays at initialFocus and points stay at the
    // centre (0.5, 0.5).
    EXPECT_EQ(device.focusMode(), c.autoFocus ? FocusMode::autoFocus : c.initialFocus);
    EXPECT_EQ(device.focusPointOfInterest(), (c.focusPoint ? Point{0.25, 0.75} : Point{0.5, 0.5}));
    EXPECT_EQ(device.exposurePointOfInterest(), (c.exposurePoint ? Point{0.25, 0.75} : Point{0.5, 0.5}));
  }
}

TEST(CameraDevice, SettingsNeedTheLockAndStayInsideTheUnitSquare) {
  CameraDevice device("cam", CameraDevicePosition::back, true);
  EXPECT_FALSE(device.setFocusMode(FocusMode::autoFocus));
  EXPECT_FALSE(device.setExposureMode(ExposureMode::locked));
  // Even turning on monitoring needs the lock.
  EXPECT_FALSE(device.setSubjectAreaChangeMonitoringEnabled(true));
  ASSERT_TRUE(device.lockForConfiguration());
  // Both coordinates must lie in [0, 1]: 1.5 and -0.1 are refused, while the edge values 1.0 and
  // 0.0 are accepted.
  EXPECT_FALSE(device.setFocusPointOfInterest({1.5, 0.5}));
  EXPECT_FALSE(device.setExposurePointOfInterest({0.5, -0.1}));
  EXPECT_TRUE(device.setFocusPointOfInterest({1.0, 0.0}));
  // setTorchAvailable and setTorchFails script runtime conditions; either one makes
  // setTorchMode(on) return false and leaves the mode off.
  device.setTorchAvailable(false);  // too hot
  EXPECT_FALSE(device.setTorchMode(TorchMode::on));
  device.setTorchAvailable(true);
  device.setTorchFails(true);
  EXPECT_FALSE(device.setTorchMode(TorchMode::on));
  EXPECT_EQ(device.torchMode(), TorchMode::off);
}

class CameraDeviceDiscovery : public vorla::testing::MainLoopTest {
 protected:
  void TearDown() override {
    // The device list is process-wide, so it is emptied before the main-loop teardown.
    CameraDevice::setDevices({});
    MainLoopTest::TearDown();
  }
};

TEST_F(CameraDeviceDiscovery, FindsCamerasByTypeAndPosition) {
  // With no devices set there is no default camera and no flash.
  EXPECT_EQ(CameraDevice::defaultVideoDevice(), nullptr) << "no camera installed";
  EXPECT_FALSE(CameraDevice::isFlashAvailable(CameraDevicePosition::back));

  CameraDeviceCapabilities external;
  external.deviceType = CameraDeviceType::external;
  auto usb = std::make_shared<CameraDevice>("usb", CameraDevicePosition::unspecified, external);
  auto front = std::make_shared<CameraDevice>("front", CameraDevicePosition::front,
                                              CameraDeviceCapabilities::frontCamera());
  auto back = std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{});
  CameraDevice::setDevices({usb, front, back});

  // The back camera becomes the default even though it is listed last.
  EXPECT_EQ(CameraDevice::defaultVideoDevice(), back) << "a back camera is the default";
  const auto wide = CameraDeviceType::builtInWideAngleCamera;
  EXPECT_EQ(CameraDevice::defaultDevice(wide, CameraDevicePosition::front), front);
  // With an unspecified position the first wide-angle device in setDevices order is returned; the
  // usb device is external and does not match.
  EXPECT_EQ(CameraDevice::defaultDevice(wide, CameraDevicePosition::unspecified), front) << "first in order";
  EXPECT_EQ(CameraDevice::defaultDevice(CameraDeviceType::builtInTelephotoCamera, CameraDevicePosition::back),
            nullptr);
  // discoverDevices keeps list order and filters by type: wide-angle alone gives front and back,
  // and adding external gives all 3.
  EXPECT_EQ(CameraDevice::discoverDevices({wide}, CameraDevicePosition::unspecified),
            (std::vector<std::shared_ptr<CameraDevice>>{front, back}));
  EXPECT_EQ(
      CameraDevice::discoverDevices({wide, CameraDeviceType::external}, CameraDevicePosition::unspecified)
          .size(),
      3u);
  EXPECT_TRUE(CameraDevice::isFlashAvailable(CameraDevicePosition::back));
  // The frontCamera capabilities report no flash, so only the back position has one.
  EXPECT_FALSE(CameraDevice::isFlashAvailable(CameraDevicePosition::front));

  CameraDevice::setDevices({front});
  EXPECT_EQ(CameraDevice::defaultVideoDevice(), front) << "without a back camera, the first one";
  // Setting the default video device to null is expected to empty the whole list.
  CameraDevice::setDefaultVideoDevice(nullptr);
  EXPECT_TRUE(CameraDevice::devices().empty());
}

TEST_F(CameraDeviceDiscovery, SubjectAreaChangesArePostedOnTheMainQueueWhileMonitored) {
  auto device =
      std::make_shared<CameraDevice>("back", CameraDevicePosition::back, CameraDeviceCapabilities{});
  std::vector<std::shared_ptr<CameraDevice>> senders;
  std::vector<bool> onMain;
  // The observer records the sender and thread of each subject-area notification.
  auto token = NotificationCenter::defaultCenter()->addObserver(
      kCameraDeviceSubjectAreaDidChangeNotification, nullptr, nullptr, [&](const Notification& n) {
        senders.push_back(n.objectAs<CameraDevice>());
        onMain.push_back(DispatchQueue::isMainThread());
      });

  // The call answers whether a notification was posted; with monitoring off, none is.
  EXPECT_FALSE(device->subjectAreaDidChange()) << "monitoring is off at first";
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setSubjectAreaChangeMonitoringEnabled(true));
  device->unlockForConfiguration();

  // Called from another thread, the post goes through the main queue, so nothing arrives until
  // runUntilIdle drains it on the main thread.
  std::thread elsewhere([&] { EXPECT_TRUE(device->subjectAreaDidChange()); });
  elsewhere.join();
  EXPECT_TRUE(senders.empty()) << "posted through the main queue, not at once";
  mainQueue().runUntilIdle();
  EXPECT_EQ(senders, (std::vector<std::shared_ptr<CameraDevice>>{device}));
  EXPECT_EQ(onMain, (std::vector<bool>{true}));
  NotificationCenter::defaultCenter()->removeObserver(token);
}

TEST(MediaTime, ComparesAndSubtractsBySeconds) {
  EXPECT_FALSE(MediaTime::invalid().isValid());
  // make(value, timescale) means value/timescale seconds, so make(1, 5) is 0.2 s and make(3, 600)
  // is 0.005 s; comparisons use seconds, so 0.41 - 0.2 = 0.21 is at least 0.2.
  EXPECT_EQ(MediaTime::fromSeconds(0.2), MediaTime::make(1, 5));
  EXPECT_LT(MediaTime::fromSeconds(0.19), MediaTime::make(1, 5));
  EXPECT_GE(MediaTime::fromSeconds(0.41) - MediaTime::fromSeconds(0.2), MediaTime::make(1, 5));
  // An invalid time orders before any valid one and makes any difference with it invalid.
  EXPECT_LT(MediaTime::invalid(), MediaTime::fromSeconds(0));
  EXPECT_FALSE((MediaTime::fromSeconds(1) - MediaTime::invalid()).isValid());
  EXPECT_DOUBLE_EQ(MediaTime::make(3, 600).seconds(), 0.005);
}

}  // namespace
}  // namespace vorla::platform
