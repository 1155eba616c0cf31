#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "documents/scanner/quadrilateral.h"
#include "platform/image/image.h"

namespace vorla {

// One page image of a finished scan. Only the scanner makes them; the host may replace the image.
class ImageScannerScan {
 public:
  // The one failure of the PDF export. Any two values are equal.
  enum class ImageScannerError { failedToGeneratePDF };

  // The PDF document's bytes, or why there are none.
  using PDFResult = std::variant<std::vector<uint8_t>, ImageScannerError>;

  platform::Image image;

  // Renders the image as a one-page A4 PDF on the user-interactive global queue and calls the
  // completion there, exactly once and never before this returns. The job works on its own copy, so
  // the caller may change or drop this scan at once. Callable from any thread.
  void generatePDFData(std::function<void(const PDFResult&)> completion) const;

 private:
  friend class ImageScannerScanFactory;
  explicit ImageScannerScan(platform::Image scanImage) : image(std::move(scanImage)) {}
};

// What a scan hands to the host. Only the scanner makes results; the host may replace any field.
class ImageScannerResults {
 public:
  // The photo the edit screen showed (set upright, or as supplied).
  ImageScannerScan originalScan;
  // The perspective-corrected page, turned as the user turned it on the review screen.
  ImageScannerScan croppedScan;
  // The black-and-white page, turned like the cropped one; none when it could not be made.
  std::optional<ImageScannerScan> enhancedScan;
  // Whether the review screen showed the black-and-white page when the user finished.
  bool doesUserPreferEnhancedScan = false;
  // The outline used, in points of the original scan's image, origin top left, y down.
  Quadrilateral detectedRectangle;
  // Never filled by the scanner; the host may use them.
  std::optional<platform::Image> originalImage;
  std::optional<platform::Image> scannedImage;
  std::optional<platform::Image> enhancedImage;
  bool doesUserPreferEnhancedImage = false;

 private:
  friend class ImageScannerScanFactory;
  ImageScannerResults(ImageScannerScan original, ImageScannerScan cropped,
                      std::optional<ImageScannerScan> enhanced, Quadrilateral rectangle)
      : originalScan(std::move(original)),
        croppedScan(std::move(cropped)),
        enhancedScan(std::move(enhanced)),
        detectedRectangle(rectangle) {}
};

// For the scanner's own code and its tests: the only way to make scans and results.
class ImageScannerScanFactory {
 public:
  static ImageScannerScan scan(platform::Image image) { return ImageScannerScan(std::move(image)); }
  static ImageScannerResults results(ImageScannerScan original, ImageScannerScan cropped,
                                     std::optional<ImageScannerScan> enhanced, Quadrilateral rectangle) {
    return ImageScannerResults(std::move(original), std::move(cropped), std::move(enhanced), rectangle);
  }
};

}  // namespace vorla
