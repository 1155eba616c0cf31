#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/image/image.h"
#include "platform/ui/activity_indicator_view.h"

namespace vorla::platform {
class View;
class ViewController;
}  // namespace vorla::platform

// Small shared operations of the service client and the library's screens.

namespace vorla {

// The device's marketing name, worked out once from its hardware identifier ("iPhone14,2" gives
// "iPhone 13 Pro"; a simulator host gives "Simulator " and the simulated model).
const std::string& deviceModelName();
// The mapping behind deviceModelName, for any identifier and simulator variable.
std::string modelName(std::string_view machineIdentifier, const std::optional<std::string>& simulatorModel);

// The device's vendor identifier (upper-case UUID text), read once; absent when the device has none.
const std::optional<std::string>& vendorIdentifier();

// Switches the default video device's torch: on at full level when it is off, off when it is on.
// Without a device, a torch or the configuration lock it does nothing; it never reports an error.
void toggleTorch();

// The controller presented last over the key window's root, which nothing else covers; none without
// a key window or a root. Main thread.
std::shared_ptr<platform::ViewController> topRootViewController();

// Whether the key window's top safe-area inset is above 24 points (a notch or a dynamic island).
// Worked out anew at every call. Main thread.
bool hasSafeArea();

// A copy of the image turned by the angle (clockwise on screen for a positive angle) about its
// centre, on a transparent canvas of the rotated bounding box cut down to whole points, at the
// image's scale; none when nothing can be drawn.
std::optional<platform::Image> rotate(const platform::Image& image, float radians);

// Covers the view's current bounds with a blur of the style, as its topmost subview. The blur does
// not follow later size changes. Main thread.
void addBlurEffect(platform::View& view, platform::BlurEffectStyle style);

// An image of a camera frame; none for an empty frame.
std::optional<platform::Image> imageFromPixelBuffer(const platform::PixelBuffer& pixelBuffer);

}  // namespace vorla
