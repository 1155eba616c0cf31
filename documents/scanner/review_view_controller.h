#pragma once

#include <memory>

#include "documents/scanner/image_scanner_results.h"
#include "documents/scanner/review_scan.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

namespace vorla {

// The scanner's last screen: the flattened page, a toolbar (only when there is a black-and-white
// variant) to switch to it and to turn the page, and Done, which hands the results, turned as shown,
// to the scanner controller's delegate. Main thread only.
class ReviewViewController : public platform::ViewController, public ReviewScanOutput {
 public:
  explicit ReviewViewController(ImageScannerResults results);
  ~ReviewViewController() override;

  const ImageScannerResults& results() const { return review_.results(); }
  double rotationAngle() const { return review_.rotationAngle(); }
  bool enhancedImageIsAvailable() const { return enhancedImageIsAvailable_; }
  bool isCurrentlyDisplayingEnhancedImage() const { return review_.isCurrentlyDisplayingEnhancedImage(); }

  // Made on first use.
  const std::shared_ptr<platform::ImageView>& imageView();
  const std::shared_ptr<platform::BarButtonItem>& enhanceButton();
  const std::shared_ptr<platform::BarButtonItem>& rotateButton();
  const std::shared_ptr<platform::BarButtonItem>& doneButton();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Shows the current page; the toolbar's buttons do it after their change.
  void reloadImage();
  // Actions of the enhance, rotate and Done buttons.
  void toggleEnhancedImage();
  void rotateImage();
  void finishScan();

  // ReviewScanOutput.
  void showImage(const platform::Image& image) override;
  void setEnhanceTint(platform::Color color) override;

 private:
  ReviewScan& review();

  ReviewScan review_;
  bool enhancedImageIsAvailable_ = false;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::BarButtonItem> enhanceButton_;
  std::shared_ptr<platform::BarButtonItem> rotateButton_;
  std::shared_ptr<platform::BarButtonItem> doneButton_;
};

}  // namespace vorla
