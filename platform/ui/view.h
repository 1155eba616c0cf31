#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/graphics/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/responder.h"

namespace vorla::platform {

class GestureRecognizer;
class GraphicsContext;
class ViewController;
class Window;

enum class SemanticContentAttribute { unspecified, playback, spatial, forceLeftToRight, forceRightToLeft };

// Accessibility traits, combinable.
enum AccessibilityTrait : uint64_t {
  kAccessibilityTraitNone = 0,
  kAccessibilityTraitButton = 1 << 0,
  kAccessibilityTraitImage = 1 << 2,
  kAccessibilityTraitStaticText = 1 << 6,
};

// Options of view animations; the platform's raw values.
enum AnimationOption : uint64_t {
  kAnimationOptionNone = 0,
  kAnimationOptionAllowUserInteraction = 1 << 1,
  kAnimationOptionBeginFromCurrentState = 1 << 2,
  kAnimationOptionCurveEaseInOut = 0 << 16,
  kAnimationOptionCurveEaseIn = 1 << 16,
  kAnimationOptionCurveEaseOut = 2 << 16,
  kAnimationOptionCurveLinear = 3 << 16,
};

// A rectangle of the headless view tree. Its geometry and appearance live in its layer; views keep
// their subviews in order (back to front), take part in the layout pass and in touch handling.
// Everything about views runs on the main thread.
class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  static constexpr double kNoIntrinsicMetric = -1;
  // Layout passes over one subtree within one layoutIfNeeded() before changes made by layout code
  // wait for the next one.
  static constexpr int kMaxLayoutPasses = 8;

  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Geometry. The frame is the bounds placed around the centre, transformed, in the superview.
  Rect frame() const { return layer_->frame(); }
  void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform);

  // Tree. Adding a view that has another superview moves it.
  // Views may build their subview tree in their constructors; until a view is owned by a
  // shared pointer it reports no superview to its subviews through this call.
  std::shared_ptr<View> superview() const {
    return superview_ ? superview_->weak_from_this().lock() : nullptr;
  }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  bool isDescendant(const View* ancestor) const;
  // The window the view is in, if any.
  std::shared_ptr<Window> window() const;
  // A subview (at any depth, this view included) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);

  // Appearance.
  const std::shared_ptr<Layer>& layer() const { return layer_; }
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden) { layer_->setHidden(hidden); }
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);
  std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(std::optional<Color> color);
  // The own tint colour, or the nearest ancestor's, or the system blue.
  Color tintColor() const;
  std::optional<Color> ownTintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  ContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ContentMode mode);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  SemanticContentAttribute semanticContentAttribute() const { return semanticContentAttribute_; }
  void setSemanticContentAttribute(SemanticContentAttribute a) { semanticContentAttribute_ = a; }
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool is) { accessibilityElement_ = is; }
  uint64_t accessibilityTraits() const { return accessibilityTraits_; }
  void setAccessibilityTraits(uint64_t traits) { accessibilityTraits_ = traits; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  // Layout. A layout pass runs layoutSubviews() of every view marked as needing it, top down,
  // at layoutIfNeeded() or soon after on the main queue for views in a window. The base
  // layoutSubviews() places subviews by their constraints. Layout code that changes constraints
  // (a constant set in viewDidLayoutSubviews) has its change applied within the same pass.
  virtual void layoutSubviews();
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    translatesAutoresizingMask_ = translates;
  }
  // The natural size of the content, kNoIntrinsicMetric on an axis without one.
  virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  // The size that fits best in `size` (the intrinsic size, else the current size).
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  EdgeInsets safeAreaInsets() const;

  // Anchors for constraints.
  LayoutAnchor topAnchor() { return {lifetime_, LayoutAttribute::top}; }
  LayoutAnchor bottomAnchor() { return {lifetime_, LayoutAttribute::bottom}; }
  LayoutAnchor leadingAnchor() { return {lifetime_, LayoutAttribute::leading}; }
  LayoutAnchor trailingAnchor() { return {lifetime_, LayoutAttribute::trailing}; }
  LayoutAnchor leftAnchor() { return {lifetime_, LayoutAttribute::left}; }
  LayoutAnchor rightAnchor() { return {lifetime_, LayoutAttribute::right}; }
  LayoutAnchor centerXAnchor() { return {lifetime_, LayoutAttribute::centerX}; }
  LayoutAnchor centerYAnchor() { return {lifetime_, LayoutAttribute::centerY}; }
  LayoutAnchor widthAnchor() { return {lifetime_, LayoutAttribute::width}; }
  LayoutAnchor heightAnchor() { return {lifetime_, LayoutAttribute::height}; }
  LayoutGuide safeAreaLayoutGuide() { return LayoutGuide(lifetime_); }
  // The active constraints this view takes part in.
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

  // Drawing. draw() is called by the display pass for views marked with setNeedsDisplay() (and for
  // views whose content mode is redraw when their size changes), with a bitmap context of the
  // bounds made current (GraphicsContext::current()); the bitmap becomes the layer's contents.
  // A subclass that draws marks itself when it is made.
  virtual void draw(const Rect& rect);
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  void displayIfNeeded();
  // Built-in content (label text, button parts) drawn by the renderer over the layer's own content.
  virtual void drawContent(GraphicsContext& context) const;

  // Coordinates.
  Point convert(Point point, const View* to) const;
  Point convertFrom(Point point, const View* from) const;
  Rect convert(const Rect& rect, const View* to) const;
  Point convertToWindow(Point point) const;
  Point convertFromWindow(Point point) const;

  // Touches: the deepest visible, interactive view containing the point (in this view's space).
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool pointInside(Point point) const;

  // Gesture recognizers attached to the view (the view keeps them).
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestureRecognizers_;
  }

  Responder* nextResponder() const override;

  // The view controller whose root view this is, if any.
  ViewController* owningViewController() const { return owningViewController_; }

  // View animations: `animations` sets the end state at once; `completion` runs on the main queue
  // after delay + duration on its clock, with true unless the view's animations were removed first.
  // Each view property changed inside records an animation on the view's layer (keys "position",
  // "bounds", "opacity", "transform", "backgroundColor") from its value before the block to its
  // new one: Point, Rect, double, AffineTransform and Color (clear for none).
  static void animate(double duration, double delay, uint64_t options,
                      const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void performWithoutAnimation(const std::function<void()>& actions);

  // Hooks for subclasses.
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }
  virtual void tintColorDidChange() {}

 protected:
  // For subclasses backed by a layer of their own kind.
  explicit View(std::shared_ptr<Layer> layer, const Rect& frame = {});

 private:
  friend class ViewController;
  friend class LayoutConstraint;
  void attach(const std::shared_ptr<View>& view, size_t index);
  void detachFromSuperview();
  void notifyMovedToWindow(bool wasInWindow);
  void recordAnimation(const char* keyPath, AnimationValue fromValue, AnimationValue toValue);
  void layoutSubtree();
  bool subtreeNeedsLayout() const;
  void solveConstraintsOfSubviews();
  void tintChanged();

  std::shared_ptr<Layer> layer_;
  ViewToken lifetime_ = std::make_shared<View*>(this);  // nulled when the view goes
  View* superview_ = nullptr;  // the superview owns this view; cleared when either goes
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::optional<Color> tintColor_;
  ContentMode contentMode_ = ContentMode::scaleToFill;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool needsLayout_ = true;
  bool needsDisplay_ = false;
  bool translatesAutoresizingMask_ = true;
  bool accessibilityElement_ = false;
  uint64_t accessibilityTraits_ = kAccessibilityTraitNone;
  std::string accessibilityLabel_;
  int tag_ = 0;
  SemanticContentAttribute semanticContentAttribute_ = SemanticContentAttribute::unspecified;
  ViewController* owningViewController_ = nullptr;  // set and cleared by the controller
};

}  // namespace vorla::platform
