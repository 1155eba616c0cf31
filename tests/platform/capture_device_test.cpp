/*
 * Tests the capture device's configuration lock and torch rules, and the process-wide default
 * video device. The torch can only be changed while the lock is held, and only on a device built
 * with a torch. The default device is static state, so the second test clears it again before it
 * ends.
 */
#include "platform/camera/capture_device.h"

#include <gtest/gtest.h>

namespace vorla::platform {
namespace {

TEST(CaptureDevice, TorchChangesNeedTheConfigurationLockAndATorch) {
  CaptureDevice device("cam", CaptureDevicePosition::back, true);
  // Without the configuration lock, torch changes are refused.
  EXPECT_FALSE(device.setTorchModeOn(1.0f));
  ASSERT_TRUE(device.lockForConfiguration());
  // A second lock attempt fails while the first is held, so only one holder can configure at a
  // time.
  EXPECT_FALSE(device.lockForConfiguration());  // exclusive
  // Levels outside (0, 1] are refused: 0.0 and 1.5 fail, while 0.5 is accepted and read back.
  EXPECT_FALSE(device.setTorchModeOn(0.0f));
  EXPECT_FALSE(device.setTorchModeOn(1.5f));
  EXPECT_TRUE(device.setTorchModeOn(0.5f));
  EXPECT_TRUE(device.isTorchActive());
  EXPECT_FLOAT_EQ(device.torchLevel(), 0.5f);
  device.unlockForConfiguration();
  // Once unlocked, turning the torch off is refused and the torch keeps its earlier state.
  EXPECT_FALSE(device.setTorchMode(TorchMode::off));
  EXPECT_TRUE(device.isTorchActive());

  CaptureDevice front("front", CaptureDevicePosition::front, false);
  ASSERT_TRUE(front.lockForConfiguration());
  // The third constructor argument is false here, and the test expects torch changes on this
  // device to fail even while locked.
  EXPECT_FALSE(front.setTorchMode(TorchMode::on));
}

TEST(CaptureDevice, DefaultVideoDeviceIsWhatWasSet) {
  // Nothing is set when the test starts, so the getter yields null.
  EXPECT_EQ(CaptureDevice::defaultVideoDevice(), nullptr);
  auto device = std::make_shared<CaptureDevice>("cam", CaptureDevicePosition::back, true);
  CaptureDevice::setDefaultVideoDevice(device);
  EXPECT_EQ(CaptureDevice::defaultVideoDevice(), device);
  // The default is process-wide, so it is cleared for the tests that run after this one.
  CaptureDevice::setDefaultVideoDevice(nullptr);
}

}  // namespace
}  // namespace vorla::platform
