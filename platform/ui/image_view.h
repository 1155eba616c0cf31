#pragma once

#include <optional>

#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace vorla::platform {

// Shows an image placed by the content mode; template images take the tint colour.
class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(std::optional<Image> image);

  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image);
  // Whether the image is drawn as a template in the tint colour.
  bool drawsAsTemplate() const;

  void setContentMode(ContentMode mode) override;
  Size intrinsicContentSize() const override;
  void drawContent(GraphicsContext& context) const override;

 private:
  std::optional<Image> image_;
};

}  // namespace vorla::platform
