#include "platform/ui/label.h"

namespace vorla::platform {

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void Label::setText(std::optional<std::string> text) {
  if (text_ == text) return;
  text_ = std::move(text);
  invalidateIntrinsicContentSize();
}

void Label::setFont(Font font) {
  font_ = std::move(font);
  invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int lines) {
  numberOfLines_ = lines < 0 ? 0 : lines;
  invalidateIntrinsicContentSize();
}

Size Label::intrinsicContentSize() const {
  if (!text_ || text_->empty()) return {0, 0};
  return GraphicsContext::measureText(*text_, font_, numberOfLines_ == 1 ? 0 : bounds().width(),
                                      numberOfLines_);
}

Size Label::sizeThatFits(Size size) const {
  if (!text_ || text_->empty()) return {0, 0};
  const double width = numberOfLines_ == 1 ? 0 : (size.width > 0 ? size.width : bounds().width());
  return GraphicsContext::measureText(*text_, font_, width, numberOfLines_);
}

void Label::drawContent(GraphicsContext& context) const {
  if (!text_ || text_->empty()) return;
  const Rect b = bounds();
  const Size needed = GraphicsContext::measureText(*text_, font_, b.width(), numberOfLines_);
  const double top = b.minY() + std::max(0.0, (b.height() - needed.height) / 2);
  context.drawText(*text_, font_, enabled_ ? textColor_ : textColor_.withAlphaComponent(0.35 * textColor_.a),
                   {b.minX(), top, b.width(), b.maxY() - top}, textAlignment_, numberOfLines_);
}

}  // namespace vorla::platform
