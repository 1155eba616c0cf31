#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace vorla::platform {

// A push button: a title and an image per state (falling back to the normal state's), shown by
// its titleLabel() and imageView() parts, image left of title, centred. Once any state has a title
// (setTitle), the state's title drives the label's text; until then a text set on titleLabel()
// directly is shown and kept through state changes.
class Button : public Control {
 public:
  // The platform's button types: system buttons draw titles and template images in the tint colour.
  enum class ButtonType { custom = 0, system = 1 };

  explicit Button(ButtonType type = ButtonType::system);
  Button(ButtonType type, const Rect& frame);

  ButtonType buttonType() const { return type_; }

  // Exact-state values fall back to the normal state's, as the platform's getters do.
  std::optional<std::string> title(uint32_t state) const;
  void setTitle(std::optional<std::string> title, uint32_t state);
  std::optional<Color> titleColor(uint32_t state) const;
  void setTitleColor(std::optional<Color> color, uint32_t state);
  std::optional<Image> image(uint32_t state) const;
  void setImage(std::optional<Image> image, uint32_t state);
  std::optional<Image> backgroundImage(uint32_t state) const;
  void setBackgroundImage(std::optional<Image> image, uint32_t state);

  std::optional<std::string> currentTitle() const { return title(state()); }
  Color currentTitleColor() const;
  std::optional<Image> currentImage() const { return image(state()); }

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);

  Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void tintColorDidChange() override;
  void drawContent(GraphicsContext& context) const override;

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static std::optional<T> lookup(const std::map<uint32_t, std::optional<T>>& values, uint32_t state);
  void updateParts();

  ButtonType type_;
  std::map<uint32_t, std::optional<std::string>> titles_;
  std::map<uint32_t, std::optional<Color>> titleColors_;
  std::map<uint32_t, std::optional<Image>> images_;
  std::map<uint32_t, std::optional<Image>> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentEdgeInsets_;
};

}  // namespace vorla::platform
