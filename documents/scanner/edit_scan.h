#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/image_scanner_controller_error.h"
#include "documents/scanner/image_scanner_results.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/scan_image_processing.h"
#include "platform/image/image.h"

namespace vorla {

// What the edit logic shows and reports, implemented by the edit scan screen. Main thread.
class EditScanOutput {
 public:
  virtual ~EditScanOutput() = default;
  // The outline to show on the overlay, in overlay points.
  virtual void displayQuad(const Quadrilateral& quad) = 0;
  // Next succeeded: the review screen should show these results.
  virtual void showReview(const ImageScannerResults& results) = 0;
  // Next could not make the page.
  virtual void failed(ImageScannerControllerError error) = 0;
};

// A turn of the photo before editing.
struct EditScanTurn {
  AngleMeasurement angle;
  FlipOptions flip;
};

// The corner-editing logic: the photo (turned at construction when asked), the outline of record in its
// coordinates, and Next, which flattens the page inside the overlay's outline and makes its
// black-and-white variant. Main thread.
class EditScan {
 public:
  // The default outline lies this share of the photo's size inside each edge.
  static constexpr double kDefaultInsetRatio = 0.05;

  // The turn a captured photo gets from its orientation tag; none for left and the mirrored ones.
  static std::optional<EditScanTurn> turn(platform::ImageOrientation orientation);
  // The turn of the black-and-white page from the orientation measured at capture; none for the others.
  static std::optional<AngleMeasurement> enhancedTurn(ImagePropertyOrientation orientation);
  // The outline kDefaultInsetRatio inside each edge of a photo of that size.
  static Quadrilateral defaultQuad(platform::Size size);

  // `quad` is in points of `photo` as given; none gives the default outline. With `rotateImage` the photo
  // is turned by turn(); the outline then follows into the turned image's coordinates.
  EditScan(platform::Image photo, std::optional<Quadrilateral> quad, bool rotateImage,
           std::weak_ptr<EditScanOutput> output = {});

  // Held weakly: it is the screen that owns this.
  void setOutput(std::weak_ptr<EditScanOutput> output) { output_ = std::move(output); }

  const platform::Image& image() const { return image_; }
  // The outline of record, in points of image(), origin top left, y down.
  const Quadrilateral& quad() const { return quad_; }

  // The factor from image points to overlay points for an overlay fitted to the picture.
  double overlayScale(platform::Size overlaySize) const;
  // Shows the outline of record on an overlay of that size (which drops unconfirmed drags).
  void showQuad(platform::Size overlaySize);
  // Next: the overlay's outline (overlay points) becomes the outline of record and the page is made.
  void next(const std::optional<Quadrilateral>& overlayQuad, platform::Size overlaySize);

 private:
  std::shared_ptr<EditScanOutput> output() const { return output_.lock(); }

  platform::Image image_;
  Quadrilateral quad_;
  std::weak_ptr<EditScanOutput> output_;
};

}  // namespace vorla
