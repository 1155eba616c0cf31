#pragma once

#include "platform/ui/view.h"

namespace vorla::platform {

// A spinner. With hidesWhenStopped (the default) it is hidden whenever it is not animating.
class ActivityIndicatorView : public View {
 public:
  // The platform's styles and raw values.
  enum class Style { whiteLarge = 0, white = 1, gray = 2, medium = 100, large = 101 };

  explicit ActivityIndicatorView(Style style = Style::medium);

  Style style() const { return style_; }
  void setStyle(Style style);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  bool isAnimating() const { return animating_; }
  void startAnimating();
  void stopAnimating();
  Color color() const { return color_; }
  void setColor(Color color) { color_ = color; }

  Size intrinsicContentSize() const override;
  void drawContent(GraphicsContext& context) const override;

 private:
  Style style_;
  Color color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

// The blur styles of visual-effect views; the platform's raw values.
enum class BlurEffectStyle { extraLight = 0, light = 1, dark = 2, regular = 4, prominent = 5 };

struct BlurEffect {
  BlurEffectStyle style = BlurEffectStyle::regular;
  friend bool operator==(const BlurEffect&, const BlurEffect&) = default;
};

// A view that blurs what lies behind it (drawn here as a translucent wash of the style's colour);
// its own content goes into contentView().
class VisualEffectView : public View {
 public:
  explicit VisualEffectView(std::optional<BlurEffect> effect = std::nullopt);

  const std::optional<BlurEffect>& effect() const { return effect_; }
  void setEffect(std::optional<BlurEffect> effect) { effect_ = effect; }
  std::shared_ptr<View> contentView();

  void layoutSubviews() override;
  void drawContent(GraphicsContext& context) const override;

 private:
  std::optional<BlurEffect> effect_;
  std::shared_ptr<View> contentView_;
};

// Lays out its arranged subviews in a row or a column, each at its natural size along the axis
// and filling the other axis; hidden ones take no room.
class StackView : public View {
 public:
  enum class Axis { horizontal = 0, vertical = 1 };

  StackView() = default;
  Axis axis() const { return axis_; }
  void setAxis(Axis axis);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(const std::shared_ptr<View>& view);
  void removeArrangedSubview(const std::shared_ptr<View>& view);

  void layoutSubviews() override;
  Size intrinsicContentSize() const override;

 private:
  Axis axis_ = Axis::horizontal;
  double spacing_ = 0;
  std::vector<std::shared_ptr<View>> arranged_;
};

}  // namespace vorla::platform
