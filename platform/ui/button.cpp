/*
 * Builds a push button from a title label and an image view it owns, and keeps per-state titles,
 * title colours, images and background images in maps keyed by the raw control-state bits. Every
 * setter, state change and tint change goes through updateParts(), which picks the current state's
 * values with lookup(), pushes them to the two parts, adds or removes the image view, and asks for
 * a new size and layout. intrinsicContentSize() and layoutSubviews() then measure the parts and
 * place the image left of the title, centred inside the content insets. drawContent() paints only
 * the background image.
 */
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/graphics/graphics_context.h"

namespace vorla::platform {
namespace {

constexpr double kTitleFontSizePoints = 15;
// The spacing is added only when both the title and the image have width, so a button with one
// part never gets a gap.
constexpr double kImageTitleSpacingPoints = 0;

}  // namespace

Button::Button(ButtonType type) : Button(type, Rect{}) {}

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
  setOpaque(false);
  titleLabel_->setFont(Font::systemFont(
      kTitleFontSizePoints, type == ButtonType::system ? Font::Weight::medium : Font::Weight::regular));
  titleLabel_->setTextAlignment(TextAlignment::center);
  imageView_->setContentMode(ContentMode::scaleAspectFit);
  // Always a subview, so a text set on it directly lays the button out again.
  addSubview(titleLabel_);
  setIsAccessibilityElement(true);
  setAccessibilityTraits(kAccessibilityTraitButton);
}

template <class T>
std::optional<T> Button::lookup(const std::map<uint32_t, std::optional<T>>& values, uint32_t state) {
  // An exact entry counts only when it holds a value, so a state set to none falls through to the
  // fallbacks.
  if (auto it = values.find(state); it != values.end() && it->second) return it->second;
  // A combined state falls back to its highlighted or selected part before the normal state.
  for (uint32_t part : {uint32_t{kControlStateHighlighted}, uint32_t{kControlStateSelected},
                        uint32_t{kControlStateDisabled}}) {
    // The state != part test stops a plain state from looking itself up twice. For example,
    // highlighted|selected (5) with no entry of its own tries highlighted (1), then selected (4),
    // then normal, skipping disabled because its bit is not set.
    if ((state & part) && state != part) {
      if (auto it = values.find(part); it != values.end() && it->second) return it->second;
    }
  }
  // The normal entry is returned as stored, so a normal value set to none yields none.
  if (auto it = values.find(kControlStateNormal); it != values.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> Button::title(uint32_t state) const {
  return lookup(titles_, state);
}

void Button::setTitle(std::optional<std::string> title, uint32_t state) {
  // Setting none still adds a key. titles_ is then non-empty and, from then on, the label's text
  // follows currentTitle().
  titles_[state] = std::move(title);
  updateParts();
}

std::optional<Color> Button::titleColor(uint32_t state) const {
  return lookup(titleColors_, state);
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
  titleColors_[state] = color;
  updateParts();
}

std::optional<Image> Button::image(uint32_t state) const {
  return lookup(images_, state);
}

void Button::setImage(std::optional<Image> image, uint32_t state) {
  images_[state] = std::move(image);
  updateParts();
}

std::optional<Image> Button::backgroundImage(uint32_t state) const {
  return lookup(backgroundImages_, state);
}

void Button::setBackgroundImage(std::optional<Image> image, uint32_t state) {
  backgroundImages_[state] = std::move(image);
  // A background image touches neither the label nor the image view, so updateParts() is skipped.
  setNeedsLayout();
}

Color Button::currentTitleColor() const {
  // An explicit colour for the state wins. Otherwise a system button with a tint alpha of 1 gets
  // 0.35 when disabled, 0.2 when highlighted, and 0.07 when both. A custom button only dims when
  // disabled.
  if (auto c = titleColor(state())) return *c;
  Color base = type_ == ButtonType::system ? tintColor() : Color::white();
  if (!isEnabled()) base = base.withAlphaComponent(0.35 * base.a);
  if (isHighlighted() && type_ == ButtonType::system) base = base.withAlphaComponent(0.2 * base.a);
  return base;
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentEdgeInsets_ = insets;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

void Button::stateDidChange() {
  updateParts();
}

void Button::tintColorDidChange() {
  updateParts();
}

void Button::updateParts() {
  // Titles set per state drive the label; while no state has one, a text set on the label
  // directly stays through state changes.
  if (!titles_.empty()) titleLabel_->setText(currentTitle());
  titleLabel_->setTextColor(currentTitleColor());
  auto image = currentImage();
  // System buttons draw images as templates unless the image asks otherwise.
  if (image && type_ == ButtonType::system && image->renderingMode() == ImageRenderingMode::automatic) {
    image = image->withRenderingMode(ImageRenderingMode::alwaysTemplate);
  }
  imageView_->setImage(image);
  // Inserting at index 0 keeps the image view below the title label. Removing it when there is no
  // image keeps layoutSubviews() from giving it a frame.
  if (image && imageView_->superview().get() != this) insertSubview(imageView_, 0);
  if (!image && imageView_->superview().get() == this) imageView_->removeFromSuperview();
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

Size Button::intrinsicContentSize() const {
  Size title{0, 0}, image{0, 0};
  // A label taken out of the button adds no size.
  if (titleLabel_->superview().get() == this) title = titleLabel_->intrinsicContentSize();
  if (auto i = currentImage()) image = i->size();
  const EdgeInsets in = contentEdgeInsets_;
  const double spacing = title.width > 0 && image.width > 0 ? kImageTitleSpacingPoints : 0;
  // For example, a 60×18 title, a 24×24 image and insets of 8 on every side give 100×40.
  return {title.width + image.width + spacing + in.left + in.right,
          std::max(title.height, image.height) + in.top + in.bottom};
}

void Button::layoutSubviews() {
  Control::layoutSubviews();
  const Rect b = bounds();
  const EdgeInsets in = contentEdgeInsets_;
  const Rect content{b.minX() + in.left, b.minY() + in.top, b.width() - in.left - in.right,
                     b.height() - in.top - in.bottom};
  Size title{0, 0}, image{0, 0};
  if (titleLabel_->superview().get() == this) title = titleLabel_->intrinsicContentSize();
  if (auto i = currentImage(); i && imageView_->superview().get() == this) image = i->size();
  // Parts shrink to fit a button smaller than they are, image first.
  image.width = std::min(image.width, content.width());
  image.height = std::min(image.height, content.height());
  // For example, a content width of 50 with a 24-wide image and a 60-wide title keeps the image at
  // 24 and cuts the title to 26. Title height is never clamped.
  title.width = std::min(title.width, std::max(0.0, content.width() - image.width));
  const double total = image.width + title.width;
  // The image and title are centred together as one strip, so the image's left edge starts half
  // the total width left of the content centre.
  double x = content.midX() - total / 2;
  imageView_->setFrame({x, content.midY() - image.height / 2, image.width, image.height});
  x += image.width;
  titleLabel_->setFrame({x, content.midY() - title.height / 2, title.width, title.height});
}

void Button::drawContent(GraphicsContext& context) const {
  // The background fills the whole bounds and ignores the content insets.
  if (auto background = backgroundImage(state())) context.draw(*background, bounds());
}

}  // namespace vorla::platform
