/*
 * The corner-editing logic behind the edit screen. Static helpers map orientation tags to turns
 * and give a default outline inset from the edges. The constructor may turn the photo and carries
 * the outline into the turned image's units. overlayScale and showQuad take the outline from image
 * points to overlay points. next() brings the overlay's outline back to image points, flattens the
 * page, makes a black-and-white version turned by the orientation CaptureSession measured at
 * capture, and reports results through the weakly held output, skipping calls once it is gone.
 */
#include "documents/scanner/edit_scan.h"

#include <algorithm>
#include <numbers>

namespace vorla {

using platform::ImageOrientation;
using platform::Size;

std::optional<EditScanTurn> EditScan::turn(ImageOrientation orientation) {
  // up is turned by π, down by π with both flips, and right by π/2. Any other orientation gets no
  // turn, so the constructor keeps the photo as it is.
  switch (orientation) {
    case ImageOrientation::up:
      return EditScanTurn{AngleMeasurement::radians(std::numbers::pi), {}};
    case ImageOrientation::down:
      return EditScanTurn{AngleMeasurement::radians(std::numbers::pi),
                          FlipOptions::acrossVerticalAxis | FlipOptions::acrossHorizontalAxis};
    case ImageOrientation::right:
      return EditScanTurn{AngleMeasurement::radians(std::numbers::pi / 2), {}};
    default:
      return std::nullopt;
  }
}

std::optional<AngleMeasurement> EditScan::enhancedTurn(ImagePropertyOrientation orientation) {
  // down gives π, left gives π/2 and right gives −π/2. up and the mirrored tags leave the page
  // unturned.
  switch (orientation) {
    case ImagePropertyOrientation::down:
      return AngleMeasurement::radians(std::numbers::pi);
    case ImagePropertyOrientation::left:
      return AngleMeasurement::radians(std::numbers::pi / 2);
    case ImagePropertyOrientation::right:
      return AngleMeasurement::radians(-std::numbers::pi / 2);
    default:
      return std::nullopt;
  }
}

Quadrilateral EditScan::defaultQuad(Size size) {
  const double w = size.width, h = size.height;
  // For a 1000×800 size the corners are (50,40), (950,40), (950,760) and (50,760).
  const double lo = kDefaultInsetRatio, hi = 1 - kDefaultInsetRatio;
  return {{lo * w, lo * h}, {hi * w, lo * h}, {hi * w, hi * h}, {lo * w, hi * h}};
}

EditScan::EditScan(platform::Image photo, std::optional<Quadrilateral> quad, bool rotateImage,
                   std::weak_ptr<EditScanOutput> output)
    : image_(photo), quad_(quad ? *quad : defaultQuad(photo.size())), output_(std::move(output)) {
  // Each early return leaves both the photo and the outline unturned.
  if (!rotateImage) return;
  const std::optional<EditScanTurn> photoTurn = turn(photo.orientation());
  if (!photoTurn) return;
  const std::optional<platform::Image> turned = rotatedImage(photo, photoTurn->angle, photoTurn->flip);
  if (!turned) return;
  image_ = *turned;
  // A turned image has one point per pixel while the outline is in points of the photo as given: it
  // is carried over in the turned image's own units, so that it lies on the same part of the picture.
  const Size from = photo.size(), to = image_.size();
  // The scale is the target size over the source size on each axis. For example, 1000×800 to
  // 2000×1600 takes the corner (50,40) to (100,80). A zero-sized source is skipped.
  if (from.width > 0 && from.height > 0)
    quad_ =
        quad_.transformed(platform::AffineTransform::scale(to.width / from.width, to.height / from.height));
}

double EditScan::overlayScale(Size overlaySize) const {
  const Size size = image_.size();
  if (size.width <= 0 || size.height <= 0) return 0;
  // The larger ratio fills the overlay. An image of 1000×2000 in a 300×500 overlay gives max(0.3,
  // 0.25) = 0.3. An empty image gives 0.
  return std::max(overlaySize.width / size.width, overlaySize.height / size.height);
}

void EditScan::showQuad(Size overlaySize) {
  const double factor = overlayScale(overlaySize);
  if (auto out = output())
    out->displayQuad(quad_.transformed(platform::AffineTransform::scale(factor, factor)));
}

void EditScan::next(const std::optional<Quadrilateral>& overlayQuad, Size overlaySize) {
  const auto out = output();
  if (!overlayQuad || image_.empty() || overlaySize.width <= 0 || overlaySize.height <= 0) {
    if (out) out->failed(ImageScannerControllerError::ciImageCreation);
    return;
  }
  // Overlay points are scaled back to image points with no turn.
  const Quadrilateral scaled = overlayQuad->scaled(overlaySize, image_.size(), 0);
  const std::optional<platform::Image> corrected = correctedPerspective(image_, scaled);
  // A failed correction leaves the outline of record unchanged.
  if (!corrected) {
    if (out) out->failed(ImageScannerControllerError::ciImageCreation);
    return;
  }
  quad_ = scaled;
  // A failed black-and-white step is not fatal: the results then carry no enhanced scan. A failed
  // turn keeps the unturned page.
  std::optional<platform::Image> enhanced = blackAndWhiteImage(*corrected);
  if (enhanced) {
    if (const auto angle = enhancedTurn(CaptureSession::shared().editImageOrientation())) {
      if (auto turned = rotatedImage(*enhanced, *angle)) enhanced = std::move(turned);
    }
  }
  std::optional<ImageScannerScan> enhancedScan;
  if (enhanced) enhancedScan = ImageScannerScanFactory::scan(*enhanced);
  const ImageScannerResults results = ImageScannerScanFactory::results(
      ImageScannerScanFactory::scan(image_), ImageScannerScanFactory::scan(*corrected),
      std::move(enhancedScan), scaled);
  if (out) out->showReview(results);
}

}  // namespace vorla
