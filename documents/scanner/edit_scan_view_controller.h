#pragma once

#include <memory>
#include <optional>

#include "documents/scanner/edit_scan.h"
#include "documents/scanner/quadrilateral.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/zoom_gesture_controller.h"
#include "platform/image/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view_controller.h"

namespace vorla {

// The scanner's corner-editing screen: the photo with the editable outline, dragged with a loupe by a
// press anywhere; Next flattens the page and pushes the review screen. Cancel shows only when the
// screen is first in its stack (the scanner started on a supplied photo). Main thread only.
class EditScanViewController : public platform::ViewController, public EditScanOutput {
 public:
  // `quad` is in points of `image` as given (none: the default outline); `rotateImage` turns a captured
  // photo by its orientation tag.
  EditScanViewController(platform::Image image, std::optional<Quadrilateral> quad, bool rotateImage);
  ~EditScanViewController() override;

  const platform::Image& image() const { return scan_.image(); }
  // The outline of record, in points of image().
  const Quadrilateral& quad() const { return scan_.quad(); }

  // Made on first use.
  const std::shared_ptr<platform::ImageView>& imageView();
  const std::shared_ptr<QuadrilateralView>& quadView();
  const std::shared_ptr<platform::BarButtonItem>& nextButton();
  const std::shared_ptr<platform::BarButtonItem>& cancelButton();
  const std::shared_ptr<ZoomGestureController>& zoomGestureController() const {
    return zoomGestureController_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& quadViewWidthConstraint() const {
    return quadViewWidthConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& quadViewHeightConstraint() const {
    return quadViewHeightConstraint_;
  }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewWillDisappear(bool animated) override;

  // Actions of the Next and Cancel buttons.
  void pushReviewController();
  void cancelButtonTapped();

  // EditScanOutput.
  void displayQuad(const Quadrilateral& quad) override;
  void showReview(const ImageScannerResults& results) override;
  void failed(ImageScannerControllerError error) override;

 private:
  // The logic, told of this screen as its output (which needs the screen's shared pointer).
  EditScan& scan();
  void fitQuadViewToImage();
  platform::Size overlaySize() const;

  EditScan scan_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<QuadrilateralView> quadView_;
  std::shared_ptr<platform::BarButtonItem> nextButton_;
  std::shared_ptr<platform::BarButtonItem> cancelButton_;
  std::shared_ptr<ZoomGestureController> zoomGestureController_;
  std::shared_ptr<platform::LayoutConstraint> quadViewWidthConstraint_;
  std::shared_ptr<platform::LayoutConstraint> quadViewHeightConstraint_;
};

}  // namespace vorla
