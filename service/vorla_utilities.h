#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/image/image.h"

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

// An image of a camera frame; none for an empty frame.
std::optional<platform::Image> imageFromPixelBuffer(const platform::PixelBuffer& pixelBuffer);

}  // namespace vorla
