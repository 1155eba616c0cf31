#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/color.h"
#include "platform/image/image.h"
#include "platform/ui/animation.h"

namespace vorla::platform {

class View;
class GraphicsContext;

// How content (an image, a drawing) is placed in its bounds. The platform's raw values.
enum class ContentMode {
  scaleToFill = 0,
  scaleAspectFit = 1,
  scaleAspectFill = 2,
  redraw = 3,
  center = 4,
  top = 5,
  bottom = 6,
  left = 7,
  right = 8,
  topLeft = 9,
  topRight = 10,
  bottomLeft = 11,
  bottomRight = 12,
};

// Where content of `contentSize` lands inside `bounds` for the mode.
Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);
// The largest rectangle of the aspect ratio centred inside the bounding rect.
Rect aspectFitRect(Size aspectRatio, const Rect& boundingRect);

// A node of the drawing tree: geometry, appearance, sublayers, a mask and recorded animations.
// Every view is backed by one; plain layers can be added beside the views' ones. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Geometry: bounds, position of the anchor point in the superlayer, transform about the anchor.
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point position() const { return position_; }
  void setPosition(Point position) { position_ = position; }
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchor) { anchorPoint_ = anchor; }
  AffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(const AffineTransform& transform) { transform_ = transform; }
  // The bounding box of the transformed bounds, in the superlayer.
  Rect frame() const;
  void setFrame(const Rect& frame);
  // Maps points of this layer's coordinate space into the superlayer's.
  AffineTransform transformToSuperlayer() const;

  // Appearance.
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  std::optional<Color> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<Color> color) { borderColor_ = color; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { opacity_ = opacity; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const std::optional<Image>& contents() const { return contents_; }
  void setContents(std::optional<Image> contents) { contents_ = std::move(contents); }
  ContentMode contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentMode gravity) { contentsGravity_ = gravity; }
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool rasterize) { shouldRasterize_ = rasterize; }
  double rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(double scale) { rasterizationScale_ = scale; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // Tree. A layer has at most one superlayer; adding it elsewhere moves it.
  std::shared_ptr<Layer> superlayer() const {
    return superlayer_ ? superlayer_->weak_from_this().lock() : nullptr;
  }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
  void insertSublayer(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& below, bool above);
  void removeFromSuperlayer();
  // Only the mask's alpha matters; it is drawn in this layer's coordinates.
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

  // Animations, recorded under keys. An animation removed on completion leaves after its begin
  // time plus duration on the main queue's clock; one added under a taken key replaces the other.
  void addAnimation(const Animation& animation, const std::string& key = {});
  const Animation* animation(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimation(const std::string& key);
  void removeAllAnimations();

  // The view this layer backs, if any.
  View* delegateView() const { return view_; }

  // Draws what belongs to the layer itself (not sublayers) in its own coordinates; the renderer
  // calls it after the background. Shape layers draw their path.
  virtual void drawInContext(GraphicsContext& context) const;

  // Points between this layer and another in the same tree.
  Point convertPointToAncestor(Point p, const Layer* ancestor) const;

 private:
  friend class View;
  void removeSublayer(const Layer* layer);

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  AffineTransform transform_;
  std::optional<Color> backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  std::optional<Color> borderColor_ = Color::black();
  bool masksToBounds_ = false;
  double opacity_ = 1;
  bool hidden_ = false;
  std::optional<Image> contents_;
  ContentMode contentsGravity_ = ContentMode::scaleToFill;
  bool shouldRasterize_ = false;
  double rasterizationScale_ = 1;
  std::string name_;

  Layer* superlayer_ = nullptr;  // the superlayer owns this layer; cleared when either goes
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::shared_ptr<Layer> mask_;

  struct RunningAnimation {
    Animation animation;
    uint64_t serial = 0;
  };
  std::map<std::string, RunningAnimation> animations_;
  uint64_t nextAnimationSerial_ = 1;

  View* view_ = nullptr;  // cleared by the view when it goes
};

// A layer that draws a path: filled (black unless changed), optionally stroked.
class ShapeLayer : public Layer {
 public:
  const std::optional<BezierPath>& path() const { return path_; }
  void setPath(std::optional<BezierPath> path) { path_ = std::move(path); }
  std::optional<Color> fillColor() const { return fillColor_; }
  void setFillColor(std::optional<Color> color) { fillColor_ = color; }
  std::optional<Color> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> color) { strokeColor_ = color; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }
  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule rule) { fillRule_ = rule; }

  void drawInContext(GraphicsContext& context) const override;

 private:
  std::optional<BezierPath> path_;
  std::optional<Color> fillColor_ = Color::black();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  FillRule fillRule_ = FillRule::nonZero;
};

}  // namespace vorla::platform
