#pragma once

#include <optional>
#include <string>

namespace vorla::platform {

// A font by family, size in points and weight. The system font is drawn with a sans-serif face.
struct Font {
  // The platform's weight scale, -1 (ultra light) to 1 (black); regular is 0, bold 0.4.
  enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

  std::string familyName;
  double pointSize = 17;
  Weight weight = Weight::regular;
  bool isSystemFont = false;

  static Font systemFont(double size, Weight weight = Weight::regular) {
    return Font{std::string(kSystemFamily), size, weight, true};
  }
  static Font boldSystemFont(double size) { return systemFont(size, Weight::bold); }
  // A font by name, such as "Helvetica-Bold"; none for an empty name or size.
  static std::optional<Font> named(const std::string& name, double size);

  bool isBold() const { return weight >= Weight::semibold; }
  Font withSize(double size) const {
    Font copy = *this;
    copy.pointSize = size;
    return copy;
  }

  friend bool operator==(const Font&, const Font&) = default;

  static constexpr const char* kSystemFamily = "DejaVu Sans";
};

}  // namespace vorla::platform
