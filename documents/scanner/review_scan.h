#pragma once

#include <memory>

#include "documents/scanner/image_scanner_results.h"
#include "platform/graphics/color.h"
#include "platform/image/image.h"

namespace vorla {

// What the review logic shows, implemented by the review screen. Main thread.
class ReviewScanOutput {
 public:
  virtual ~ReviewScanOutput() = default;
  // The page as it should be shown now.
  virtual void showImage(const platform::Image& image) = 0;
  // Yellow while the black-and-white page is shown, white otherwise.
  virtual void setEnhanceTint(platform::Color color) = 0;
};

// The review logic: which variant of the page is shown, how far it is turned, and the final results.
// Every page shown or handed over is turned from the unturned scan in the results. Main thread.
class ReviewScan {
 public:
  static constexpr double kQuarterTurnDegrees = 90;
  static constexpr double kFullTurnDegrees = 360;

  explicit ReviewScan(ImageScannerResults results, std::weak_ptr<ReviewScanOutput> output = {});
  void setOutput(std::weak_ptr<ReviewScanOutput> output) { output_ = std::move(output); }

  const ImageScannerResults& results() const { return results_; }
  // Clockwise, in degrees: 0, 90, 180 or 270.
  double rotationAngle() const { return rotationAngleDegrees_; }
  bool enhancedImageIsAvailable() const { return results_.enhancedScan.has_value(); }
  bool isCurrentlyDisplayingEnhancedImage() const { return isCurrentlyDisplayingEnhancedImage_; }

  // The page to show now: the chosen variant turned by the angle (unturned when it cannot be turned).
  platform::Image currentImage() const;
  // Shows the current page.
  void reloadImage();
  // Switches between the colour and the black-and-white page; nothing without the latter.
  void toggleEnhancedImage();
  // A further quarter turn clockwise.
  void rotateImage();
  // The results as the user leaves them: pages turned as shown (only when turned at all), and the
  // variant on show recorded.
  ImageScannerResults finalResults() const;

 private:
  ImageScannerResults results_;
  std::weak_ptr<ReviewScanOutput> output_;
  double rotationAngleDegrees_ = 0;
  bool isCurrentlyDisplayingEnhancedImage_ = false;
};

}  // namespace vorla
