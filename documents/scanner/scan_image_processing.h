#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"
#include "platform/ui/bundle.h"

namespace vorla {

enum class UnitAngle { degrees, radians };

// An angle with its unit.
struct AngleMeasurement {
  double value = 0;
  UnitAngle unit = UnitAngle::radians;

  static AngleMeasurement degrees(double value) { return {value, UnitAngle::degrees}; }
  static AngleMeasurement radians(double value) { return {value, UnitAngle::radians}; }
  double inRadians() const;
};

// Mirrors applied before a turn; a set of flags.
struct FlipOptions {
  uint8_t rawValue = 0;

  static const FlipOptions acrossVerticalAxis;    // left and right swap
  static const FlipOptions acrossHorizontalAxis;  // top and bottom swap

  bool contains(FlipOptions other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend FlipOptions operator|(FlipOptions l, FlipOptions r) {
    return {static_cast<uint8_t>(l.rawValue | r.rawValue)};
  }
  friend bool operator==(FlipOptions, FlipOptions) = default;
};
inline constexpr FlipOptions FlipOptions::acrossVerticalAxis{1};
inline constexpr FlipOptions FlipOptions::acrossHorizontalAxis{2};

// Every operation here runs on the calling thread, keeps no state and reports failure by giving no image;
// the caller keeps the image it had.

// The page inside `quad` (points of the image's displayed size, y down), flattened and upright. The corners
// are renamed from their positions first, so a quadrilateral dragged into the wrong roles still comes out
// the right way up. Works in the image's pixels, so images of any scale are cropped where the quad lies.
std::optional<platform::Image> correctedPerspective(const platform::Image& image, const Quadrilateral& quad);

// The page in black and white: luma at or below 0.25 black, at or above 0.75 white, a smooth ramp between.
std::optional<platform::Image> blackAndWhiteImage(const platform::Image& image);

// The stored pixels (orientation tag and scale ignored) mirrored by `flip` and turned clockwise by `angle`.
std::optional<platform::Image> rotatedImage(const platform::Image& image, AngleMeasurement angle,
                                            FlipOptions flip = {});

// The loupe's crop: size / scale pixels of the picture as shown (orientation applied) centred on
// `center`, in pixels of the picture as shown, clipped to the picture; upright, scale 1.
std::optional<platform::Image> zoomedImage(const platform::Image& image, Point center, double scale,
                                           Size size);

// The bitmap redrawn `factor` times as large, scale 1.
std::optional<platform::Image> rescaled(const platform::Image& image, double factor);

// The factor that fits a picture of `pixelSize` into the A4 page's room, never above 1.
double pdfScaleFactor(Size pixelSize);
// A one-page A4 PDF with the image at (40, 40), reduced to fit the page's 40-point margins. Always data.
std::vector<uint8_t> pdfData(const platform::Image& image);

// A button icon: the system symbol `systemName` where the platform has system symbols (it does here), else
// the image `imageName` of `bundle`. None when there is no such image.
std::optional<platform::Image> systemOrBundleImage(const std::string& systemName,
                                                   const std::string& imageName,
                                                   const platform::Bundle* bundle = nullptr);

}  // namespace vorla
