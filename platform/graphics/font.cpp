/*
 * Parses a font name into a family and a weight: the part before the first dash is the family
 * (case kept), and the lowercased part after it is searched for weight words; the result is never
 * a system font.
 */
#include "platform/graphics/font.h"

#include <algorithm>
#include <cctype>

namespace vorla::platform {

std::optional<Font> Font::named(const std::string& name, double size) {
  if (name.empty() || size <= 0) return std::nullopt;
  // "Family-Style" names carry the weight in their style part.
  std::string family = name, style;
  if (const auto dash = name.find('-'); dash != std::string::npos) {
    family = name.substr(0, dash);
    style = name.substr(dash + 1);
  }
  std::transform(style.begin(), style.end(), style.begin(), [](unsigned char c) { return std::tolower(c); });
  Weight weight = Weight::regular;
  // Later matches override earlier ones, so "Helvetica-SemiBold" yields semibold although its
  // style also contains "bold"; "black" and "heavy" both give heavy.
  if (style.find("bold") != std::string::npos) weight = Weight::bold;
  if (style.find("semibold") != std::string::npos) weight = Weight::semibold;
  if (style.find("medium") != std::string::npos) weight = Weight::medium;
  if (style.find("light") != std::string::npos) weight = Weight::light;
  if (style.find("black") != std::string::npos || style.find("heavy") != std::string::npos)
    weight = Weight::heavy;
  return Font{family, size, weight, false};
}

}  // namespace vorla::platform
