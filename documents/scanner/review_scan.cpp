/*
 * Holds the scanner's results for review, along with two user choices: whether the enhanced image
 * is shown and the quarter-turn rotation. Each change re-renders through the weakly held output,
 * which may already be gone. finalResults() applies the rotation to copies of the images and
 * records the enhancement choice.
 */
#include "documents/scanner/review_scan.h"

#include "documents/scanner/scan_image_processing.h"

namespace vorla {
namespace {

platform::Image turned(const platform::Image& image, double degrees) {
  // If rotation fails, the unrotated image is used.
  return rotatedImage(image, AngleMeasurement::degrees(degrees)).value_or(image);
}

}  // namespace

ReviewScan::ReviewScan(ImageScannerResults results, std::weak_ptr<ReviewScanOutput> output)
    : results_(std::move(results)), output_(std::move(output)) {}

platform::Image ReviewScan::currentImage() const {
  const bool enhanced = enhancedImageIsAvailable() && isCurrentlyDisplayingEnhancedImage_;
  const platform::Image& page = enhanced ? results_.enhancedScan->image : results_.croppedScan.image;
  return turned(page, rotationAngleDegrees_);
}

void ReviewScan::reloadImage() {
  if (auto out = output_.lock()) out->showImage(currentImage());
}

void ReviewScan::toggleEnhancedImage() {
  // Without an enhanced image, neither the flag nor the tint changes.
  if (!enhancedImageIsAvailable()) return;
  isCurrentlyDisplayingEnhancedImage_ = !isCurrentlyDisplayingEnhancedImage_;
  reloadImage();
  if (auto out = output_.lock()) {
    out->setEnhanceTint(isCurrentlyDisplayingEnhancedImage_ ? platform::Color::yellow()
                                                            : platform::Color::white());
  }
}

void ReviewScan::rotateImage() {
  rotationAngleDegrees_ += kQuarterTurnDegrees;
  // Only exact equality with kFullTurnDegrees wraps the angle back to 0.
  if (rotationAngleDegrees_ == kFullTurnDegrees) rotationAngleDegrees_ = 0;
  reloadImage();
}

ImageScannerResults ReviewScan::finalResults() const {
  ImageScannerResults final = results_;
  if (rotationAngleDegrees_ != 0) {
    final.croppedScan.image = turned(results_.croppedScan.image, rotationAngleDegrees_);
    if (final.enhancedScan)
      final.enhancedScan->image = turned(results_.enhancedScan->image, rotationAngleDegrees_);
  }
  // Records the displayed mode as the preference; the toggle cannot change this flag while no
  // enhanced image is available.
  final.doesUserPreferEnhancedScan = isCurrentlyDisplayingEnhancedImage_;
  return final;
}

}  // namespace vorla
