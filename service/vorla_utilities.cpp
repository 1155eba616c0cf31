/*
 * Helpers for describing the device, toggling the camera torch, walking the view hierarchy and
 * handling images. The device model name comes from a fixed table of hardware identifiers. A
 * simulator host processor is replaced by the simulated model before lookup. The model name and
 * the vendor identifier are each computed once and kept for the process. The other helpers act
 * once on the platform objects they are given or find, and report failure as nothing done or
 * nullopt.
 */
#include "service/vorla_utilities.h"

#include <array>
#include <cmath>
#include <utility>

#include "platform/camera/camera_device.h"
#include "platform/device/device.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vorla {
namespace {

// String views into literals, so the table needs no allocation and can be constexpr.
struct ModelRow {
  std::string_view identifier;
  std::string_view name;
};

// Hardware identifiers and the marketing names they stand for; only whole identifiers match.
constexpr std::array<ModelRow, 120> kModelNames{{
    {"iPod5,1", "iPod touch (5th generation)"},
    {"iPod7,1", "iPod touch (6th generation)"},
    {"iPod9,1", "iPod touch (7th generation)"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},
    {"iPhone5,4", "iPhone 5c"},
    {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad3,1", "iPad (3rd generation)"},
    {"iPad3,2", "iPad (3rd generation)"},
    {"iPad3,3", "iPad (3rd generation)"},
    {"iPad3,4", "iPad (4th generation)"},
    {"iPad3,5", "iPad (4th generation)"},
    {"iPad3,6", "iPad (4th generation)"},
    {"iPad6,11", "iPad (5th generation)"},
    {"iPad6,12", "iPad (5th generation)"},
    {"iPad7,5", "iPad (6th generation)"},
    {"iPad7,6", "iPad (6th generation)"},
    {"iPad7,11", "iPad (7th generation)"},
    {"iPad7,12", "iPad (7th generation)"},
    {"iPad11,6", "iPad (8th generation)"},
    {"iPad11,7", "iPad (8th generation)"},
    {"iPad12,1", "iPad (9th generation)"},
    {"iPad12,2", "iPad (9th generation)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad11,3", "iPad Air (3rd generation)"},
    {"iPad11,4", "iPad Air (3rd generation)"},
    {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"},
    {"iPad2,5", "iPad mini"},
    {"iPad2,6", "iPad mini"},
    {"iPad2,7", "iPad mini"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
    {"iPad5,1", "iPad mini 4"},
    {"iPad5,2", "iPad mini 4"},
    {"iPad11,1", "iPad mini (5th generation)"},
    {"iPad11,2", "iPad mini (5th generation)"},
    {"iPad14,1", "iPad mini (6th generation)"},
    {"iPad14,2", "iPad mini (6th generation)"},
    {"iPad6,3", "iPad Pro (9.7-inch)"},
    {"iPad6,4", "iPad Pro (9.7-inch)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"},
    {"iPad7,4", "iPad Pro (10.5-inch)"},
    {"iPad8,1", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,2", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,3", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,4", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,9", "iPad Pro (11-inch) (2nd generation)"},
    {"iPad8,10", "iPad Pro (11-inch) (2nd generation)"},
    {"iPad13,4", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,5", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,6", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,7", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad6,7", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad6,8", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,11", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad8,12", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad13,8", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,9", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,10", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,11", "iPad Pro (12.9-inch) (5th generation)"},
    {"AppleTV5,3", "Apple TV"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"AudioAccessory1,1", "HomePod"},
    {"AudioAccessory5,1", "HomePod mini"},
}};

// The processors of the machines that run the simulator.
constexpr std::array<std::string_view, 3> kSimulatorHosts{"i386", "x86_64", "arm64"};
// Looked up in the table like any identifier and has no row, so a simulator without a model value
// is named "Simulator iOS".
constexpr std::string_view kSimulatorFallbackIdentifier = "iOS";
// Status bars without a notch are 20 or 24 points tall.
constexpr double kPlainStatusBarInsetPoints = 24.0;

// Linear scan in table order, first match wins. An identifier with no row comes back unchanged;
// e.g. "iPhone12,1" gives "iPhone 11", and "iPhone99,1" stays as it is.
std::string tableName(std::string_view identifier) {
  for (const ModelRow& row : kModelNames) {
    if (row.identifier == identifier) return std::string(row.name);
  }
  return std::string(identifier);
}

}  // namespace

// An identifier equal to a host processor counts as a simulator; e.g. "x86_64" with simulatorModel
// "iPhone13,2" gives "Simulator iPhone 12". Every other identifier goes to the table directly.
std::string modelName(std::string_view machineIdentifier, const std::optional<std::string>& simulatorModel) {
  for (const std::string_view host : kSimulatorHosts) {
    if (machineIdentifier == host) {
      // Mapped once through the table only, so a variable naming a host processor cannot loop.
      return "Simulator " +
             tableName(simulatorModel ? std::string_view(*simulatorModel) : kSimulatorFallbackIdentifier);
    }
  }
  return tableName(machineIdentifier);
}

// Computed on the first call and cached for the process; static initialisation makes the first
// call thread-safe.
const std::string& deviceModelName() {
  static const std::string name =
      modelName(platform::Device::machineIdentifier(), platform::Device::simulatorModelIdentifier());
  return name;
}

// An empty identifier from the device becomes nullopt, which is why callers use value_or(""); it
// is cached like the model name.
const std::optional<std::string>& vendorIdentifier() {
  static const std::optional<std::string> identifier = []() -> std::optional<std::string> {
    const std::string& id = platform::Device::vendorIdentifier();
    if (id.empty()) return std::nullopt;
    return id;
  }();
  return identifier;
}

void toggleTorch() {
  const std::shared_ptr<platform::CameraDevice> device = platform::CameraDevice::defaultVideoDevice();
  // Does nothing without a default video device, without a torch, or when the configuration lock
  // is refused.
  if (!device || !device->hasTorch()) return;
  if (!device->lockForConfiguration()) return;
  // Decided from the state before the change, and the lock is given back whatever happens.
  if (device->isTorchActive()) {
    device->setTorchMode(platform::TorchMode::off);
  } else {
    // Turns on at the maximum level the camera class declares.
    device->setTorchModeOn(platform::CameraDevice::kMaxTorchLevel);
  }
  device->unlockForConfiguration();
}

// Takes the first window flagged as key, then follows presented controllers down to the last one.
// Returns null when no window is key, or when the key window has no root.
std::shared_ptr<platform::ViewController> topRootViewController() {
  std::shared_ptr<platform::Window> keyWindow;
  for (const auto& window : platform::Application::shared().windows()) {
    if (window->isKeyWindow()) {
      keyWindow = window;
      break;
    }
  }
  if (!keyWindow) return nullptr;
  std::shared_ptr<platform::ViewController> top = keyWindow->rootViewController();
  while (top) {
    std::shared_ptr<platform::ViewController> presented = top->presentedViewController();
    if (!presented) break;
    top = std::move(presented);
  }
  return top;
}

bool hasSafeArea() {
  const std::shared_ptr<platform::Window> window = platform::Application::shared().keyWindow();
  // True only when the key window's top inset is above 24 points; false without a key window.
  return window && window->safeAreaInsets().top > kPlainStatusBarInsetPoints;
}

// Rotates the image's point-size rectangle and uses the floored bounding box as the canvas; e.g.
// 100×50 turned a quarter turn gives a box of about 50×100.
std::optional<platform::Image> rotate(const platform::Image& image, float radians) {
  const platform::Size size = image.size();
  const double angle = radians;
  const platform::Rect box =
      platform::Rect(0, 0, size.width, size.height).applying(platform::AffineTransform::rotation(angle));
  const platform::Size rotated{std::floor(box.width()), std::floor(box.height())};
  // An empty image, or a box that floors to zero such as one 0.5 points wide at no rotation,
  // yields nullopt before any context is made.
  if (image.empty() || rotated.width <= 0 || rotated.height <= 0) return std::nullopt;

  // Uses the source's scale, so the output's pixel density matches the input's.
  platform::GraphicsContext context(rotated, image.scale(), false);
  // Moving the origin to the canvas centre and drawing the image centred on it makes the rotation
  // turn about the image's centre.
  context.translateBy(rotated.width / 2, rotated.height / 2);
  context.rotateBy(angle);
  context.draw(image, platform::Rect(-size.width * 0.5, -size.height * 0.5, size.width, size.height));
  platform::Image result = context.makeImage();
  if (result.empty()) return std::nullopt;
  return result;
}

void addBlurEffect(platform::View& view, platform::BlurEffectStyle style) {
  auto blur = std::make_shared<platform::VisualEffectView>(platform::BlurEffect{style});
  // The blur view takes the view's bounds at call time and is added as a subview.
  blur->setFrame(view.bounds());
  view.addSubview(blur);
}

std::optional<platform::Image> imageFromPixelBuffer(const platform::PixelBuffer& pixelBuffer) {
  // An empty buffer gives nullopt without calling the converter; otherwise the converter's result
  // is returned as it is.
  if (pixelBuffer.empty()) return std::nullopt;
  return platform::Image::fromPixelBuffer(pixelBuffer);
}

}  // namespace vorla
