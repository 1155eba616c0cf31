/*
 * Holds an optional image and draws it inside the bounds at the rectangle contentRect gives for
 * the view's content mode. It tints the image when its rendering mode is alwaysTemplate. A new
 * image invalidates the intrinsic size, which is the image size, or no metric when there is no
 * image or it is empty.
 */
#include "platform/ui/image_view.h"

#include "platform/graphics/graphics_context.h"

namespace vorla::platform {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

// Only this constructor sizes the frame to the image; later setImage calls leave the frame
// unchanged.
ImageView::ImageView(std::optional<Image> image) : ImageView(Rect{}) {
  setImage(std::move(image));
  if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

void ImageView::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
}

bool ImageView::drawsAsTemplate() const {
  return image_ && image_->renderingMode() == ImageRenderingMode::alwaysTemplate;
}

void ImageView::setContentMode(ContentMode mode) {
  View::setContentMode(mode);
  // Keeps the layer's contents gravity equal to the view's content mode.
  layer()->setContentsGravity(mode);
}

Size ImageView::intrinsicContentSize() const {
  if (!image_ || image_->empty()) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  return image_->size();
}

void ImageView::drawContent(GraphicsContext& context) const {
  if (!image_ || image_->empty()) return;
  // Example: a 40×20 image in a 100×100 view with scaleAspectFit lands at {0, 25, 100, 50}.
  const Rect r = contentRect(contentMode(), image_->size(), bounds());
  if (drawsAsTemplate()) {
    context.drawTinted(*image_, r, tintColor());
  } else {
    context.draw(*image_, r);
  }
}

}  // namespace vorla::platform
