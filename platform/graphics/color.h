#pragma once

#include <cstdint>

namespace vorla::platform {

// An sRGB colour with straight (not premultiplied) alpha, components r, g, b, a from 0 to 1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  static constexpr Color rgba(double red, double green, double blue, double alpha = 1) {
    return {red, green, blue, alpha};
  }
  // A grey of the given white level (0 black, 1 white).
  static constexpr Color white(double level, double alpha) { return {level, level, level, alpha}; }

  // The named colours the library uses, with the platform's component values.
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 1, 0, 1}; }
  static constexpr Color orange() { return {1, 0.5, 0, 1}; }
  // Semantic colours in their light appearance.
  static constexpr Color label() { return {0, 0, 0, 1}; }
  static constexpr Color secondaryLabel() { return {60.0 / 255, 60.0 / 255, 67.0 / 255, 0.6}; }
  static constexpr Color systemBackground() { return {1, 1, 1, 1}; }
  static constexpr Color systemBlue() { return {0, 122.0 / 255, 1, 1}; }
  static constexpr Color systemGray() { return {142.0 / 255, 142.0 / 255, 147.0 / 255, 1}; }

  constexpr Color withAlphaComponent(double alpha) const { return {r, g, b, alpha}; }
  // 8-bit components, rounded.
  uint8_t red8() const { return to8(r); }
  uint8_t green8() const { return to8(g); }
  uint8_t blue8() const { return to8(b); }
  uint8_t alpha8() const { return to8(a); }

  friend constexpr bool operator==(const Color&, const Color&) = default;

 private:
  static uint8_t to8(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5); }
};

}  // namespace vorla::platform
