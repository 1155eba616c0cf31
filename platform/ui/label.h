#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/view.h"

namespace vorla::platform {

// Read-only text: one font, one colour, wrapped to its width over up to numberOfLines lines
// (0 = as many as needed), centred vertically. The text stays inside the label: only whole lines that
// fit its height show, a word wider than the label breaks at a character, and text that does not fit
// is clipped or truncated as lineBreakMode says (truncated at the tail by default).
class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text);
  Color textColor() const { return textColor_; }
  // No colour means the default, black.
  void setTextColor(std::optional<Color> color) { textColor_ = color.value_or(Color::label()); }
  const Font& font() const { return font_; }
  void setFont(Font font);
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  // The lines the label shows in its bounds.
  std::vector<std::string> visibleLines() const;
  TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(TextAlignment alignment) { textAlignment_ = alignment; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void drawContent(GraphicsContext& context) const override;

  static constexpr double kDefaultFontSizePoints = 17;

 private:
  std::optional<std::string> text_;
  Color textColor_ = Color::label();
  Font font_ = Font::systemFont(kDefaultFontSizePoints);
  int numberOfLines_ = 1;
  TextAlignment textAlignment_ = TextAlignment::natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
  bool enabled_ = true;
};

}  // namespace vorla::platform
