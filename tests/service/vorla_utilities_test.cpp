#include "service/vorla_utilities.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/device/device.h"

namespace vorla {
namespace {

using platform::CaptureDevice;
using platform::CaptureDevicePosition;
using platform::TorchMode;

TEST(DeviceModelName, MapsIdentifiersAndSimulatorHosts) {
  struct Case {
    const char* machine;
    std::optional<std::string> simulator;
    const char* expected;
  };
  const Case cases[] = {
      {"iPhone14,2", std::nullopt, "iPhone 13 Pro"},
      {"iPhone10,6", std::nullopt, "iPhone X"},
      {"iPod5,1", std::nullopt, "iPod touch (5th generation)"},
      {"iPad13,11", std::nullopt, "iPad Pro (12.9-inch) (5th generation)"},
      {"iPad6,11", std::nullopt, "iPad (5th generation)"},
      {"iPad8,10", std::nullopt, "iPad Pro (11-inch) (2nd generation)"},
      {"AudioAccessory5,1", std::nullopt, "HomePod mini"},
      // Whole identifiers only: no prefix or case-insensitive matching.
      {"iPhone14,20", std::nullopt, "iPhone14,20"},
      {"iphone14,2", std::nullopt, "iphone14,2"},
      {"iPhone14", std::nullopt, "iPhone14"},
      {"", std::nullopt, ""},
      {"x86_64", std::string("iPhone10,3"), "Simulator iPhone X"},
      {"arm64", std::string("iPad14,1"), "Simulator iPad mini (6th generation)"},
      {"i386", std::nullopt, "Simulator iOS"},
      {"x86_64", std::string("iPhone99,9"), "Simulator iPhone99,9"},
      // A variable naming a host processor is mapped once and the lookup ends.
      {"x86_64", std::string("x86_64"), "Simulator x86_64"},
      {"aarch64", std::string("iPhone10,3"), "aarch64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " / " + c.simulator.value_or("(unset)"));
    EXPECT_EQ(modelName(c.machine, c.simulator), c.expected);
  }
}

TEST(DeviceModelName, IsWorkedOutOnceFromThisDevice) {
  const std::string expected =
      modelName(platform::Device::machineIdentifier(), platform::Device::simulatorModelIdentifier());
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &deviceModelName(); });
  for (auto& t : threads) t.join();
  for (const std::string* s : seen) EXPECT_EQ(s, &deviceModelName());
  EXPECT_EQ(deviceModelName(), expected);
}

TEST(VendorIdentifier, IsTheDevicesUpperCaseUUID) {
  ASSERT_TRUE(vendorIdentifier().has_value());
  EXPECT_EQ(*vendorIdentifier(), platform::Device::vendorIdentifier());
  EXPECT_TRUE(std::regex_match(*vendorIdentifier(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  EXPECT_EQ(&vendorIdentifier(), &vendorIdentifier());
}

class ToggleTorch : public ::testing::Test {
 protected:
  void TearDown() override { CaptureDevice::setDefaultVideoDevice(nullptr); }

  std::shared_ptr<CaptureDevice> install(bool hasTorch) {
    auto device = std::make_shared<CaptureDevice>("back-camera", CaptureDevicePosition::back, hasTorch);
    CaptureDevice::setDefaultVideoDevice(device);
    return device;
  }
};

TEST_F(ToggleTorch, TurnsAnOffTorchOnAtFullLevelAndAnOnTorchOff) {
  auto device = install(true);
  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::on);
  EXPECT_TRUE(device->isTorchActive());
  EXPECT_FLOAT_EQ(device->torchLevel(), 1.0f);
  EXPECT_FALSE(device->isLockedForConfiguration());

  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::off);
  EXPECT_FALSE(device->isTorchActive());
  EXPECT_FALSE(device->isLockedForConfiguration());

  toggleTorch();
  EXPECT_TRUE(device->isTorchActive());
}

TEST_F(ToggleTorch, TurnsADimmedTorchOff) {
  auto device = install(true);
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setTorchModeOn(0.3f));
  device->unlockForConfiguration();

  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::off);
}

TEST_F(ToggleTorch, AutomaticModeThatIsNotLitTurnsOn) {
  auto device = install(true);
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setTorchMode(TorchMode::automatic));
  device->unlockForConfiguration();

  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::on);
}

TEST_F(ToggleTorch, DoesNothingWithoutDeviceTorchOrLock) {
  toggleTorch();  // no default device: nothing to do, nothing thrown

  auto withoutTorch = install(false);
  toggleTorch();
  EXPECT_EQ(withoutTorch->torchMode(), TorchMode::off);
  EXPECT_FALSE(withoutTorch->isLockedForConfiguration());

  auto refusing = install(true);
  refusing->setRefusesConfiguration(true);
  toggleTorch();
  EXPECT_EQ(refusing->torchMode(), TorchMode::off);

  auto busy = install(true);
  ASSERT_TRUE(busy->lockForConfiguration());  // another client holds it
  toggleTorch();
  EXPECT_EQ(busy->torchMode(), TorchMode::off);
  EXPECT_TRUE(busy->isLockedForConfiguration());
  busy->unlockForConfiguration();
}

TEST_F(ToggleTorch, AFailedSwitchStillGivesTheLockBack) {
  auto device = install(true);
  device->setTorchFails(true);
  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::off);
  EXPECT_FALSE(device->isLockedForConfiguration());

  device->setTorchFails(false);
  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::on);
}

TEST(ImageFromPixelBuffer, SharesTheFramesPixelsAndRefusesAnEmptyFrame) {
  std::vector<uint8_t> bgra(4 * 3 * 2, 0);
  bgra[0] = 10, bgra[1] = 20, bgra[2] = 30, bgra[3] = 255;
  const auto buffer = platform::PixelBuffer::fromBGRA(bgra.data(), 3, 2, 12);
  const auto image = imageFromPixelBuffer(buffer);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixelWidth(), 3);
  EXPECT_EQ(image->pixelHeight(), 2);
  EXPECT_EQ(image->pixelAt(0, 0), (platform::BGRA{10, 20, 30, 255}));

  EXPECT_FALSE(imageFromPixelBuffer(platform::PixelBuffer{}).has_value());
}

}  // namespace
}  // namespace vorla
