#include "documents/scanner/scan_image_processing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "documents/scanner/rectangle_detection.h"
#include "platform/graphics/pdf_document.h"
#include "platform/vision/image_processing.h"

namespace vorla {
namespace {

constexpr double kBlackEdge = 0.25;
constexpr double kWhiteEdge = 0.75;
constexpr Size kPDFPageSizePoints{595, 842};  // A4 at 72 points per inch
constexpr double kPDFMarginPoints = 40;
constexpr double kPDFJPEGQuality = 0.9;
// The stand-in platform always offers system symbol images, as the mobile platform does from its 13th
// release on.
constexpr bool kPlatformHasSystemSymbols = true;

}  // namespace

double AngleMeasurement::inRadians() const {
  return unit == UnitAngle::degrees ? value * std::numbers::pi / 180 : value;
}

std::optional<platform::Image> correctedPerspective(const platform::Image& image, const Quadrilateral& quad) {
  if (image.empty()) return std::nullopt;
  const Size size = image.size();
  // In y-up coordinates the pair named "top" by sorting is the lower one in the picture.
  Quadrilateral q = quad.flippedVertically(size.height);
  q.sortCorners();
  // Back to y-down pixels of the upright bitmap: the points of the quad scaled by the image's scale.
  const double scale = image.scale();
  auto pixel = [&](Point p) { return Point{p.x * scale, (size.height - p.y) * scale}; };
  return platform::perspectiveCorrected(
      image, {pixel(q.bottomLeft), pixel(q.bottomRight), pixel(q.topRight), pixel(q.topLeft)});
}

std::optional<platform::Image> blackAndWhiteImage(const platform::Image& image) {
  return platform::smoothstepThreshold(image, kBlackEdge, kWhiteEdge);
}

std::optional<platform::Image> rotatedImage(const platform::Image& image, AngleMeasurement angle,
                                            FlipOptions flip) {
  return platform::rotatedPixels(image, angle.inRadians(), flip.contains(FlipOptions::acrossVerticalAxis),
                                 flip.contains(FlipOptions::acrossHorizontalAxis));
}

std::optional<platform::Image> zoomedImage(const platform::Image& image, Point center, double scale,
                                           Size size) {
  if (!(scale > 0)) return std::nullopt;
  const double w = size.width / scale, h = size.height / scale;
  const platform::Rect shown(center.x - w / 2, center.y - h / 2, w, h);
  // The stored pixels under the shown rectangle, cropped, then turned as the picture is shown.
  const double sw = image.pixelWidth(), sh = image.pixelHeight();
  const auto stored = [&](Point p) -> Point {
    using platform::ImageOrientation;
    switch (image.orientation()) {
      case ImageOrientation::up:
        return p;
      case ImageOrientation::down:
        return {sw - p.x, sh - p.y};
      case ImageOrientation::left:
        return {sw - p.y, p.x};
      case ImageOrientation::right:
        return {p.y, sh - p.x};
      case ImageOrientation::upMirrored:
        return {sw - p.x, p.y};
      case ImageOrientation::downMirrored:
        return {p.x, sh - p.y};
      case ImageOrientation::leftMirrored:
        return {p.y, p.x};
      case ImageOrientation::rightMirrored:
        return {sw - p.y, sh - p.x};
    }
    return p;
  };
  const Point a = stored({shown.minX(), shown.minY()}), b = stored({shown.maxX(), shown.maxY()});
  const platform::Rect rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
  const auto crop = platform::croppedPixels(image, rect);
  if (!crop) return std::nullopt;
  return crop->withScale(1, image.orientation()).normalized();
}

std::optional<platform::Image> rescaled(const platform::Image& image, double factor) {
  return platform::rescaledPixels(image, factor);
}

double pdfScaleFactor(Size pixelSize) {
  const double roomWidth = kPDFPageSizePoints.width - 2 * kPDFMarginPoints;
  const double roomHeight = kPDFPageSizePoints.height - 2 * kPDFMarginPoints;
  if (pixelSize.width < roomWidth && pixelSize.height < roomHeight) return 1;
  return std::min(roomWidth / pixelSize.width, roomHeight / pixelSize.height);
}

std::vector<uint8_t> pdfData(const platform::Image& image) {
  // Sized in the pixels that are drawn (one pixel to a point), so an image of any scale fits the page.
  const platform::Image upright = image.normalized();
  const Size pixels{static_cast<double>(upright.pixelWidth()), static_cast<double>(upright.pixelHeight())};
  const double factor = upright.empty() ? 1 : pdfScaleFactor(pixels);
  const platform::Image drawn = rescaled(upright, factor).value_or(upright);
  const Size drawSize{pixels.width * factor, pixels.height * factor};
  const platform::Rect drawRect(kPDFMarginPoints, kPDFMarginPoints, drawSize.width, drawSize.height);
  return platform::onePagePDF(drawn, kPDFPageSizePoints, drawRect, kPDFJPEGQuality);
}

std::optional<platform::Image> systemOrBundleImage(const std::string& systemName,
                                                   const std::string& imageName,
                                                   const platform::Bundle* bundle) {
  if (kPlatformHasSystemSymbols) return platform::systemImage(systemName);
  return platform::imageNamed(imageName, bundle ? *bundle : platform::Bundle::main());
}

}  // namespace vorla
