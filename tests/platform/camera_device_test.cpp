#include "platform/camera/camera_device.h"

#include <gtest/gtest.h>

namespace vorla::platform {
namespace {

TEST(CameraDevice, TorchChangesNeedTheConfigurationLockAndATorch) {
  CameraDevice device("cam", CameraDevicePosition::back, true);
  EXPECT_FALSE(device.setTorchModeOn(1.0f));
  ASSERT_TRUE(device.lockForConfiguration());
  EXPECT_FALSE(device.lockForConfiguration());  // exclusive
  EXPECT_FALSE(device.setTorchModeOn(0.0f));
  EXPECT_FALSE(device.setTorchModeOn(1.5f));
  EXPECT_TRUE(device.setTorchModeOn(0.5f));
  EXPECT_TRUE(device.isTorchActive());
  EXPECT_FLOAT_EQ(device.torchLevel(), 0.5f);
  device.unlockForConfiguration();
  EXPECT_FALSE(device.setTorchMode(TorchMode::off));
  EXPECT_TRUE(device.isTorchActive());

  CameraDevice front("front", CameraDevicePosition::front, false);
  ASSERT_TRUE(front.lockForConfiguration());
  EXPECT_FALSE(front.setTorchMode(TorchMode::on));
}

TEST(CameraDevice, DefaultVideoDeviceIsWhatWasSet) {
  EXPECT_EQ(CameraDevice::defaultVideoDevice(), nullptr);
  auto device = std::make_shared<CameraDevice>("cam", CameraDevicePosition::back, true);
  CameraDevice::setDefaultVideoDevice(device);
  EXPECT_EQ(CameraDevice::defaultVideoDevice(), device);
  CameraDevice::setDefaultVideoDevice(nullptr);
}

}  // namespace
}  // namespace vorla::platform
