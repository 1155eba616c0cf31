#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "documents/scanner/quadrilateral.h"
#include "platform/graphics/color.h"
#include "platform/image/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view_controller.h"

namespace vorla {

class QuadrilateralView;
class ZoomGestureController;
namespace platform {
class GestureRecognizer;
}

// Receives the page that the edit image screen cropped.
class EditImageViewDelegate {
 public:
  virtual ~EditImageViewDelegate() = default;
  virtual void cropped(const platform::Image& image) = 0;
};

// The corner-editing screen of the library's own capture: the photo with an editable outline that any
// touch drags by its nearest corner (with a loupe). cropImage() widens the outline a little, corrects the
// perspective and hands the page to the delegate. Only the crop page makes it. Main thread.
class EditImageViewController : public platform::ViewController {
 public:
  // `quad` is in points of the photo as supplied (none: the default outline); `rotateImage` sets the
  // photo upright first.
  EditImageViewController(platform::Image image, std::optional<Quadrilateral> quad, bool rotateImage,
                          std::optional<platform::Color> strokeColor);
  ~EditImageViewController() override;

  std::weak_ptr<EditImageViewDelegate> delegate;

  void cropImage();
  // A quarter turn clockwise; the outline goes back to the default one.
  void rotateImage();

  const platform::Image& image() const { return image_; }
  // The stored outline, in points of the photo.
  const Quadrilateral& quad() const { return quad_; }
  const std::optional<platform::Color>& strokeColor() const { return strokeColor_; }
  // Made on first use.
  const std::shared_ptr<platform::ImageView>& imageView();
  const std::shared_ptr<QuadrilateralView>& quadView();
  const std::shared_ptr<ZoomGestureController>& zoomGestureController() const {
    return zoomGestureController_;
  }

  void showQuad();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void fitOverlayToImage();
  void attachZoomGesture();

  platform::Image image_;
  Quadrilateral quad_;
  std::shared_ptr<ZoomGestureController> zoomGestureController_;
  std::weak_ptr<platform::GestureRecognizer> zoomRecognizer_;
  std::shared_ptr<platform::LayoutConstraint> quadViewWidthConstraint_;
  std::shared_ptr<platform::LayoutConstraint> quadViewHeightConstraint_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<QuadrilateralView> quadView_;
  std::optional<platform::Color> strokeColor_;
};

}  // namespace vorla
