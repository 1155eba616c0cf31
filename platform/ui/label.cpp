/*
 * Keeps the text, font, line limit and break mode, and measures and draws through
 * GraphicsContext's text helpers. Setters that change the text's size invalidate the intrinsic
 * content size, while colour, alignment and enabled state only affect drawing. Drawing and
 * visibleLines take their line count from the same height calculation, so they agree on what
 * shows.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

namespace vorla::platform {

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void Label::setText(std::optional<std::string> text) {
  // Equal text returns early so layout is not invalidated for nothing.
  if (text_ == text) return;
  text_ = std::move(text);
  invalidateIntrinsicContentSize();
}

void Label::setFont(Font font) {
  font_ = std::move(font);
  invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int lines) {
  // Negative counts become 0, the unlimited setting.
  numberOfLines_ = lines < 0 ? 0 : lines;
  invalidateIntrinsicContentSize();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  invalidateIntrinsicContentSize();
}

Size Label::intrinsicContentSize() const {
  if (!text_ || text_->empty()) return {0, 0};
  // A single-line label is measured with width 0 rather than its bounds width.
  return GraphicsContext::measureText(*text_, font_, numberOfLines_ == 1 ? 0 : bounds().width(),
                                      numberOfLines_, lineBreakMode_);
}

Size Label::sizeThatFits(Size size) const {
  if (!text_ || text_->empty()) return {0, 0};
  // A positive proposed width wins over the bounds width, except for single-line labels, which
  // always pass 0.
  const double width = numberOfLines_ == 1 ? 0 : (size.width > 0 ? size.width : bounds().width());
  return GraphicsContext::measureText(*text_, font_, width, numberOfLines_, lineBreakMode_);
}

namespace {

// The lines a label of this height can show: whole lines only, at least one.
int linesInHeight(double height, const Font& font, int numberOfLines) {
  const double line = GraphicsContext::lineHeight(font);
  // Example: 20-point lines in a 65-point height give floor(3.25) = 3; a 10-point height still
  // gives 1. The 1e-6 keeps an exact multiple such as 60 from dropping to 2 when the division
  // lands just below 3.
  const int fitting = line > 0 ? std::max(1, static_cast<int>(std::floor(height / line + 1e-6))) : 1;
  return numberOfLines == 0 ? fitting : std::min(numberOfLines, fitting);
}

}  // namespace

std::vector<std::string> Label::visibleLines() const {
  if (!text_ || text_->empty()) return {};
  const Rect b = bounds();
  return GraphicsContext::textLines(*text_, font_, b.width(),
                                    linesInHeight(b.height(), font_, numberOfLines_), lineBreakMode_);
}

// A disabled label draws its colour at 35% of that colour's own alpha.
void Label::drawContent(GraphicsContext& context) const {
  if (!text_ || text_->empty()) return;
  const Rect b = bounds();
  const int lines = linesInHeight(b.height(), font_, numberOfLines_);
  const Size needed = GraphicsContext::measureText(*text_, font_, b.width(), lines, lineBreakMode_);
  // Centres the measured block; taller text clamps the offset to 0 so it starts at the top.
  // Example: height 100, needed 40, top = minY + 30.
  const double top = b.minY() + std::max(0.0, (b.height() - needed.height) / 2);
  // Drawn and clipped inside the label's bounds.
  context.drawText(*text_, font_, enabled_ ? textColor_ : textColor_.withAlphaComponent(0.35 * textColor_.a),
                   {b.minX(), top, b.width(), b.maxY() - top}, textAlignment_, lines, lineBreakMode_);
}

}  // namespace vorla::platform
