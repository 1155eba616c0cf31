/*
 * Checks the service utilities against the platform layer: turning machine identifiers and a
 * simulator's model variable into display names, building the device model name and vendor
 * identifier once, toggling the default camera's torch, wrapping a pixel buffer as an image,
 * finding the key window's top view controller and safe area, adding a blur subview, and rotating
 * images. Torch tests install a CameraDevice as the default video device and clear it in TearDown.
 * Presentation tests run on a main-loop fixture and drain the main queue after presenting or
 * dismissing.
 */
#include "service/vorla_utilities.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "platform/camera/camera_device.h"
#include "platform/device/device.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

using platform::CameraDevice;
using platform::CameraDevicePosition;
using platform::TorchMode;

// Table of machine identifiers, each with an optional simulator model variable and the name
// modelName must give. Known identifiers map to display names and unknown ones come back
// unchanged. A host-processor machine takes the variable's name behind a Simulator prefix.
TEST(DeviceModelName, MapsIdentifiersAndSimulatorHosts) {
  struct Case {
    const char* machine;
    std::optional<std::string> simulator;
    const char* expected;
  };
  // Traced: machine x86_64 with variable iPhone10,3 gives the prefix plus that identifier's
  // display name. i386 with no variable gives the prefix plus iOS. aarch64 is not taken as a host
  // name, so it comes back as it is and its variable is ignored.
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
    // Names the machine and the variable, or (unset), so a failing row can be found.
    SCOPED_TRACE(std::string(c.machine) + " / " + c.simulator.value_or("(unset)"));
    EXPECT_EQ(modelName(c.machine, c.simulator), c.expected);
  }
}

// Four threads call deviceModelName at once. Each must get the address of one and the same string,
// which shows it is built once and kept. Its text must match modelName run on this device's own
// identifiers.
TEST(DeviceModelName, IsWorkedOutOnceFromThisDevice) {
  const std::string expected =
      modelName(platform::Device::machineIdentifier(), platform::Device::simulatorModelIdentifier());
  // Each thread writes only its own slot, so the vector needs no lock; the joins order those
  // writes before the checks.
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &deviceModelName(); });
  for (auto& t : threads) t.join();
  for (const std::string* s : seen) EXPECT_EQ(s, &deviceModelName());
  EXPECT_EQ(deviceModelName(), expected);
}

// vendorIdentifier must equal the platform's value and be an upper-case hexadecimal UUID in
// 8-4-4-4-12 groups. It must also return the same object on every call.
TEST(VendorIdentifier, IsTheDevicesUpperCaseUUID) {
  ASSERT_TRUE(vendorIdentifier().has_value());
  EXPECT_EQ(*vendorIdentifier(), platform::Device::vendorIdentifier());
  EXPECT_TRUE(std::regex_match(*vendorIdentifier(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  EXPECT_EQ(&vendorIdentifier(), &vendorIdentifier());
}

// TearDown clears the default video device, so a test that starts with no device, as
// DoesNothingWithoutDeviceTorchOrLock does, finds none.
class ToggleTorch : public ::testing::Test {
 protected:
  testing::TestEnvironment environment;
  void TearDown() override { CameraDevice::setDefaultVideoDevice(nullptr); }

  // A back camera with or without a torch, made the default video device. The returned pointer
  // lets the test read the state toggleTorch leaves.
  std::shared_ptr<CameraDevice> install(bool hasTorch) {
    auto device = std::make_shared<CameraDevice>("back-camera", CameraDevicePosition::back, hasTorch);
    CameraDevice::setDefaultVideoDevice(device);
    return device;
  }
};

// Off goes to on at level 1.0 and on goes to off, and the configuration lock is given back each
// time. The third call shows the cycle repeats.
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

// A torch on at 0.3 counts as on, so toggling turns it off rather than raising it to full level.
TEST_F(ToggleTorch, TurnsADimmedTorchOff) {
  auto device = install(true);
  // The torch can only be set under the lock; it is unlocked again so that toggleTorch can take
  // the lock itself.
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setTorchModeOn(0.3f));
  device->unlockForConfiguration();

  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::off);
}

// Automatic mode with the torch not lit counts as off, so toggling sets the mode to on.
TEST_F(ToggleTorch, AutomaticModeThatIsNotLitTurnsOn) {
  auto device = install(true);
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setTorchMode(TorchMode::automatic));
  device->unlockForConfiguration();

  toggleTorch();
  EXPECT_EQ(device->torchMode(), TorchMode::on);
}

// In each of four cases toggleTorch must leave the torch off: no default device, no torch, a
// device that refuses to lock, and a lock already held.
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
  // Because the lock is held here, toggleTorch cannot take it. The lock must still be held
  // afterwards, so toggleTorch must not release a lock it did not take.
  ASSERT_TRUE(busy->lockForConfiguration());  // another client holds it
  toggleTorch();
  EXPECT_EQ(busy->torchMode(), TorchMode::off);
  EXPECT_TRUE(busy->isLockedForConfiguration());
  busy->unlockForConfiguration();
}

// When switching fails, the torch stays off and the lock is still given back. Once failures stop,
// the next toggle turns the torch on.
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

// A 3 by 2 BGRA frame with 12-byte rows (3 pixels of 4 bytes) in which only the first pixel is
// set. The image must keep that size and that pixel, and a default-constructed buffer must give no
// image.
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

class PresentationUtilities : public testing::MainLoopTest {
 protected:
  void TearDown() override {
    // The shared application is reset before the base fixture's teardown runs.
    platform::Application::shared().reset();
    testing::MainLoopTest::TearDown();
  }

  // Makes a window with root as its root view controller when one is given. With key false the
  // window is neither made key nor shown.
  static std::shared_ptr<platform::Window> showWindow(std::shared_ptr<platform::ViewController> root,
                                                      bool key = true) {
    auto window = std::make_shared<platform::Window>();
    if (root) window->setRootViewController(std::move(root));
    if (key) {
      window->makeKeyAndVisible();
    }
    return window;
  }
};

// Only the key window counts. The rootless window gives nothing, and the first window is passed
// over once the second is made key. The answer is the last view controller in the presentation
// chain from the key window's root.
TEST_F(PresentationUtilities, TopRootViewControllerFollowsThePresentationsOfTheKeyWindow) {
  EXPECT_EQ(topRootViewController(), nullptr);  // no window

  auto rootless = showWindow(nullptr);
  EXPECT_EQ(topRootViewController(), nullptr);

  auto first = std::make_shared<platform::ViewController>();
  auto second = std::make_shared<platform::ViewController>();
  auto firstWindow = showWindow(first);
  auto secondWindow = showWindow(second);  // made key last: the second window is the key one
  ASSERT_FALSE(firstWindow->isKeyWindow());
  EXPECT_EQ(topRootViewController(), second);

  auto a = std::make_shared<platform::ViewController>();
  auto b = std::make_shared<platform::ViewController>();
  second->present(a, false);
  a->present(b, false);
  // Presentation and dismissal finish on the main queue, so it is drained before each check.
  mainQueue().runUntilIdle();
  EXPECT_EQ(topRootViewController(), b);

  b->dismiss(false);
  mainQueue().runUntilIdle();
  EXPECT_EQ(topRootViewController(), a);
}

// The top inset must be strictly above 24 points: 24 gives false and 24.5 true. The bottom inset
// stays 34 throughout, so only the top decides.
TEST_F(PresentationUtilities, SafeAreaNeedsATopInsetAbove24Points) {
  EXPECT_FALSE(hasSafeArea());  // no key window
  auto window = showWindow(std::make_shared<platform::ViewController>());
  struct Case {
    double top;
    bool expected;
  };
  for (const Case c : {Case{0, false}, Case{20, false}, Case{24, false}, Case{24.5, true}, Case{47, true}}) {
    SCOPED_TRACE(c.top);
    window->setSafeAreaInsets({c.top, 0, 34, 0});
    EXPECT_EQ(hasSafeArea(), c.expected);
  }
}

// The blur goes in last among the subviews. It takes the view's bounds at the time of the call
// (origin 0,0, size 300 by 200, not the frame's origin 10,20) and keeps them after the view is
// resized to 600 by 400.
TEST_F(PresentationUtilities, BlurCoversTheViewAsItIsNowAsTheTopmostSubview) {
  auto view = std::make_shared<platform::View>(platform::Rect(10, 20, 300, 200));
  view->addSubview(std::make_shared<platform::View>());
  addBlurEffect(*view, platform::BlurEffectStyle::dark);
  ASSERT_EQ(view->subviews().size(), 2u);
  auto blur = std::dynamic_pointer_cast<platform::VisualEffectView>(view->subviews().back());
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->effect(), platform::BlurEffect{platform::BlurEffectStyle::dark});
  EXPECT_EQ(blur->frame(), platform::Rect(0, 0, 300, 200));

  view->setFrame(platform::Rect(0, 0, 600, 400));
  EXPECT_EQ(blur->frame(), platform::Rect(0, 0, 300, 200));
}

// A 300 x 200 image whose left half is red and right half blue.
platform::Image halves(double scale) {
  // The pixel size follows the scale: scale 2 gives 600 by 400 pixels for the same 300 by 200
  // points.
  const int w = static_cast<int>(300 * scale), h = static_cast<int>(200 * scale);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      const bool left = x < w / 2;
      // Bytes are in B, G, R, A order. The left half gets blue 0 and red 255, the right half blue
      // 255 and red 0, and both are opaque.
      p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), w, h, static_cast<size_t>(w) * 4, scale);
}

// Thresholds rather than exact values, so pixels softened by resampling during rotation still
// count.
bool isRed(platform::BGRA p) {
  return p.r > 200 && p.b < 60 && p.a > 200;
}
bool isBlue(platform::BGRA p) {
  return p.b > 200 && p.r < 60 && p.a > 200;
}

// Each expected size is the rotated bounding box in points, cut to whole points. At an eighth of a
// turn, 300 cos 45° + 200 sin 45° is about 353.6, giving 353 by 353.
TEST(Rotate, SizesAreTheRotatedBoxCutToWholePoints) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    float radians;
    double width, height;
  };
  const Case cases[] = {
      {0, 300, 200}, {kPi / 2, 200, 300}, {-kPi / 2, 200, 300}, {kPi, 300, 200}, {kPi / 4, 353, 353},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radians);
    const auto rotated = rotate(halves(1), c.radians);
    ASSERT_TRUE(rotated.has_value());
    EXPECT_EQ(rotated->size(), (platform::Size{c.width, c.height}));
  }
  // At scale 2 a quarter turn keeps the scale and gives 400 by 600 pixels, which is 200 by 300
  // points. An empty image gives no result.
  const auto sharp = rotate(halves(2), kPi / 2);
  ASSERT_TRUE(sharp.has_value());
  EXPECT_EQ(sharp->scale(), 2);
  EXPECT_EQ(sharp->pixelWidth(), 400);
  EXPECT_EQ(sharp->pixelHeight(), 600);
  EXPECT_FALSE(rotate(platform::Image(), kPi / 2).has_value());
}

TEST(Rotate, APositiveQuarterTurnIsClockwise) {
  const auto turned = rotate(halves(1), 3.14159265f / 2);
  ASSERT_TRUE(turned.has_value());
  // The left (red) half ends on top, the right (blue) half at the bottom.
  EXPECT_TRUE(isRed(turned->pixelAt(100, 40)));
  EXPECT_TRUE(isBlue(turned->pixelAt(100, 260)));

  // A quarter turn the other way swaps where the two colours end up.
  const auto back = rotate(halves(1), -3.14159265f / 2);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(isBlue(back->pixelAt(100, 40)));
  EXPECT_TRUE(isRed(back->pixelAt(100, 260)));

  // Corners outside the turned image stay transparent.
  const auto diagonal = rotate(halves(1), 3.14159265f / 4);
  ASSERT_TRUE(diagonal.has_value());
  // Corner 0,0 of the 353 by 353 box lies outside the turned rectangle, so its alpha is 0.
  EXPECT_EQ(diagonal->pixelAt(0, 0).a, 0);
}

}  // namespace
}  // namespace vorla
