#pragma once

#include <optional>
#include <string>

#include "platform/graphics/color.h"
#include "platform/image/image.h"
#include "platform/ui/button.h"

// How the document pages dress a button from one group of an appearance record. Internal to the pages.

namespace vorla::pages {

// One button group as a record gives it; absent values are applied as absent (cleared), except the image
// when `imageOnlyWhenGiven` is set and the hidden flag, which counts as false when absent.
struct ButtonAppearance {
  std::optional<platform::Image> image;
  std::optional<std::string> title;
  std::optional<bool> isHidden;
  std::optional<platform::Color> backgroundColor;
  std::optional<platform::Color> titleColor;
  std::optional<platform::Color> tintColor;
};

// A field of a record that may itself be absent: an absent record reads like one whose fields are all absent.
template <class Record, class Value>
Value field(const std::optional<Record>& record, Value Record::*member) {
  return record ? (*record).*member : Value{};
}

enum class ImageRule { applyAbsent, onlyWhenGiven };

// In the order the pages apply them: image, title, hidden, background, title colour, tint.
void applyButtonAppearance(platform::Button& button, const ButtonAppearance& appearance, ImageRule imageRule);

}  // namespace vorla::pages
