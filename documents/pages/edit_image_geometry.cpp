/*
 * Pure geometry for the crop screens: the default outline, the widened outline used for cropping,
 * the turn that sets a photo upright, and the mapping of an outline from photo points to overlay
 * points. The functions share no state. The edit screen uses them together: it draws the stored
 * outline through outlineOnOverlay and, on crop, widens the outline it reads back.
 */
#include "documents/pages/edit_image_geometry.h"

#include <algorithm>
#include <numbers>

namespace vorla {

using platform::ImageOrientation;
using platform::Size;

Quadrilateral defaultOutline(Size imageSize) {
  const double w = imageSize.width;
  const double h = imageSize.height;
  const double inset = kDefaultOutlineInsetPoints;
  // Corners run topLeft, topRight, bottomRight, bottomLeft. A 1000 x 800 photo gives (75,75),
  // (925,75), (925,725), (75,725).
  return {{inset, inset}, {w - inset, inset}, {w - inset, h - inset}, {inset, h - inset}};
}

Quadrilateral widenedOutline(const Quadrilateral& outline, Size imageSize) {
  // This is the mean of the four corners, not the centre of their bounding box. A square with
  // corners (0,0), (100,0), (100,100) and (0,100) gives (50,50).
  const Point center{
      (outline.topLeft.x + outline.topRight.x + outline.bottomRight.x + outline.bottomLeft.x) * 0.25,
      (outline.topLeft.y + outline.topRight.y + outline.bottomRight.y + outline.bottomLeft.y) * 0.25};
  Quadrilateral widened = outline;
  for (CornerPosition position : {CornerPosition::topLeft, CornerPosition::topRight,
                                  CornerPosition::bottomRight, CornerPosition::bottomLeft}) {
    // Each corner is read from the untouched `outline`, so every corner is pushed from the same
    // centre, whatever the loop order.
    widened.corner(position) = pushedAway(outline.corner(position), center, kCropMarginPoints, imageSize);
  }
  return widened;
}

std::optional<UprightTurn> uprightTurn(ImageOrientation orientation) {
  // Turns work on the stored pixels and give an up image, so only a photo whose stored pixels are not
  // upright is turned; an up photo is already upright and a turn would put it on its head.
  switch (orientation) {
    case ImageOrientation::down:
      return UprightTurn{AngleMeasurement::radians(std::numbers::pi), {}};
    case ImageOrientation::right:
      return UprightTurn{AngleMeasurement::radians(std::numbers::pi / 2), {}};
    // Every other orientation gets no turn, so uprightImage returns those photos unchanged.
    default:
      return std::nullopt;
  }
}

platform::Image uprightImage(const platform::Image& image) {
  const std::optional<UprightTurn> turn = uprightTurn(image.orientation());
  if (!turn) return image;
  std::optional<platform::Image> turned = rotatedImage(image, turn->angle, turn->flip);
  // A failed turn falls back to the photo as given, so callers always get an image.
  return turned ? *turned : image;
}

double overlayScale(Size overlaySize, Size imageSize) {
  // A zero or negative photo side would divide by zero; the factor 0 collapses the outline to the
  // origin instead.
  if (imageSize.width <= 0 || imageSize.height <= 0) return 0;
  // Example: an overlay of 300 x 400 over a photo of 600 x 1000 gives max(0.5, 0.4) = 0.5.
  return std::max(overlaySize.width / imageSize.width, overlaySize.height / imageSize.height);
}

Quadrilateral outlineOnOverlay(const Quadrilateral& outline, Size overlaySize, Size imageSize) {
  const double s = overlayScale(overlaySize, imageSize);
  return outline.transformed(AffineTransform::scale(s, s));
}

}  // namespace vorla
