#pragma once

#include <optional>

#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

// The arithmetic of the edit image screen, kept apart from its views so that it can be checked alone.
// Outlines are in points of the photo's displayed size, y down, unless a function says otherwise.

namespace vorla {

// The outline shown when the camera found none: a fixed inset, not a share of the size.
inline constexpr double kDefaultOutlineInsetPoints = 75;
// How far the crop widens the user's outline, so that a tight outline does not cut the card's edge.
inline constexpr double kCropMarginPoints = 96;

// The outline kDefaultOutlineInsetPoints inside each edge of a photo of that size.
Quadrilateral defaultOutline(platform::Size imageSize);

// Every corner moved kCropMarginPoints further out from the outline's centre (the mean of its corners),
// then held inside [0, width] x [0, height] of the photo.
Quadrilateral widenedOutline(const Quadrilateral& outline, platform::Size imageSize);

// The turn that sets a photo upright, or none when the photo is shown upright as it is (its orientation
// is kept and honoured by everything that draws or crops it).
struct UprightTurn {
  AngleMeasurement angle;
  FlipOptions flip;
};
std::optional<UprightTurn> uprightTurn(platform::ImageOrientation orientation);

// The photo set upright by uprightTurn(); the photo as given when it needs no turn or the turn fails.
platform::Image uprightImage(const platform::Image& image);

// The factor from photo points to overlay points: the larger of the two axis ratios.
double overlayScale(platform::Size overlaySize, platform::Size imageSize);

// The outline in overlay points for an outline in photo points.
Quadrilateral outlineOnOverlay(const Quadrilateral& outline, platform::Size overlaySize,
                               platform::Size imageSize);

}  // namespace vorla
