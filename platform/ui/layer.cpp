/*
 * Places content of a given size inside bounds, and models a tree of layers with geometry,
 * appearance, a mask and keyed animations. A superlayer owns its sublayers through shared
 * pointers, and each sublayer keeps a raw back pointer that is cleared on removal or when the
 * parent is destroyed. Animations are stored with a serial number so that timers on the main
 * dispatch queue can remove only the animation they were scheduled for.
 */
#include "platform/ui/layer.h"

#include <algorithm>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/graphics_context.h"

namespace vorla::platform {

Rect aspectFitRect(Size aspectRatio, const Rect& boundingRect) {
  const Rect r = boundingRect.standardized();
  // A degenerate ratio or empty bounds gives a zero-size rect at the centre. Otherwise the smaller
  // scale fits both sides: 4×3 in {0,0,200,100} gives s = 33.3, a 133.3×100 rect at x 33.3.
  if (aspectRatio.width <= 0 || aspectRatio.height <= 0 || r.isEmpty()) return {r.midX(), r.midY(), 0, 0};
  const double s = std::min(r.width() / aspectRatio.width, r.height() / aspectRatio.height);
  const double w = aspectRatio.width * s, h = aspectRatio.height * s;
  return {r.midX() - w / 2, r.midY() - h / 2, w, h};
}

Rect contentRect(ContentMode mode, Size size, const Rect& bounds) {
  const Rect b = bounds.standardized();
  switch (mode) {
    case ContentMode::scaleToFill:
    case ContentMode::redraw:
      return b;
    case ContentMode::scaleAspectFit:
      return aspectFitRect(size, b);
    case ContentMode::scaleAspectFill: {
      if (size.width <= 0 || size.height <= 0) return b;
      // The larger scale covers the bounds and overflows one axis: 100×50 in 100×100 scales by 2
      // to 200×100 at x −50.
      const double s = std::max(b.width() / size.width, b.height() / size.height);
      const double w = size.width * s, h = size.height * s;
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    // The remaining modes keep the content at its own size and pin it to the named edge, corner or
    // centre.
    case ContentMode::center:
      return {b.midX() - size.width / 2, b.midY() - size.height / 2, size.width, size.height};
    case ContentMode::top:
      return {b.midX() - size.width / 2, b.minY(), size.width, size.height};
    case ContentMode::bottom:
      return {b.midX() - size.width / 2, b.maxY() - size.height, size.width, size.height};
    case ContentMode::left:
      return {b.minX(), b.midY() - size.height / 2, size.width, size.height};
    case ContentMode::right:
      return {b.maxX() - size.width, b.midY() - size.height / 2, size.width, size.height};
    case ContentMode::topLeft:
      return {b.minX(), b.minY(), size.width, size.height};
    case ContentMode::topRight:
      return {b.maxX() - size.width, b.minY(), size.width, size.height};
    case ContentMode::bottomLeft:
      return {b.minX(), b.maxY() - size.height, size.width, size.height};
    case ContentMode::bottomRight:
      return {b.maxX() - size.width, b.maxY() - size.height, size.width, size.height};
  }
  // Reached only for a value outside the listed modes.
  return b;
}

Layer::~Layer() {
  // Sublayers kept alive by other owners must not point back at this destroyed layer.
  for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::setBounds(const Rect& bounds) {
  bounds_ = bounds;
}

AffineTransform Layer::transformToSuperlayer() const {
  // Move the anchor to the origin, apply the transform, then place the anchor at the position.
  const double ax = bounds_.origin.x + anchorPoint_.x * bounds_.size.width;
  const double ay = bounds_.origin.y + anchorPoint_.y * bounds_.size.height;
  // Example: bounds {0,0,100,50}, anchor (0.5,0.5), position (60,45) and identity transform map
  // the bounds origin to (−50,−25), then to (10,20).
  return AffineTransform::translation(-ax, -ay)
      .concatenating(transform_)
      .concatenating(AffineTransform::translation(position_.x, position_.y));
}

Rect Layer::frame() const {
  return bounds_.applying(transformToSuperlayer());
}

void Layer::setFrame(const Rect& frame) {
  const Rect f = frame.standardized();
  bounds_.size = f.size;
  // The bounds origin is kept; only the size and the anchor's position change. Example: frame
  // {10,20,100,50} with the default anchor gives position (60,45).
  position_ = {f.minX() + anchorPoint_.x * f.width(), f.minY() + anchorPoint_.y * f.height()};
}

void Layer::removeSublayer(const Layer* layer) {
  // Dropping the shared pointer destroys the layer if nothing else owns it.
  std::erase_if(sublayers_, [layer](const auto& l) { return l.get() == layer; });
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  // insertSublayer clamps the index past the end, so the layer goes on top.
  insertSublayer(layer, sublayers_.size() + 1);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // Detaching comes before the clamp, so a layer moved within this same layer is counted once.
  if (Layer* old = layer->superlayer_) old->removeSublayer(layer.get());
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  layer->superlayer_ = this;
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling,
                           bool above) {
  if (!layer || layer == sibling) return;
  if (Layer* old = layer->superlayer_) old->removeSublayer(layer.get());
  // The search runs after detaching, so the sibling's index already excludes the moved layer. An
  // unknown sibling puts the layer on top when above is set and at the bottom otherwise.
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  if (it == sublayers_.end()) {
    insertSublayer(layer, above ? sublayers_.size() : 0);
    return;
  }
  insertSublayer(layer, static_cast<size_t>(it - sublayers_.begin()) + (above ? 1 : 0));
}

void Layer::removeFromSuperlayer() {
  Layer* old = superlayer_;
  superlayer_ = nullptr;
  if (old) old->removeSublayer(this);  // may release this layer: nothing after it
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
  // An empty key gets a name built from the current serial, so unnamed animations never share an
  // entry.
  const std::string name = key.empty() ? "animation-" + std::to_string(nextAnimationSerial_) : key;
  const uint64_t serial = nextAnimationSerial_++;
  animations_[name] = {animation, serial};
  if (!animation.isRemovedOnCompletion) return;
  // The timer holds only a weak reference, so it does not keep the layer alive. It removes the
  // entry only if the serial still matches, so an animation that replaced this one under the same
  // key stays. weak_from_this is empty unless a shared_ptr owns the layer, and then no removal
  // happens.
  DispatchQueue::main().asyncAfter(animation.beginTime + animation.effectiveDuration(),
                                   [weak = weak_from_this(), name, serial] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     auto it = self->animations_.find(name);
                                     if (it != self->animations_.end() && it->second.serial == serial) {
                                       self->animations_.erase(it);
                                     }
                                   });
}

const Animation* Layer::animation(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  // Keys come out in the map's sorted order, not in the order they were added.
  for (const auto& [key, _] : animations_) keys.push_back(key);
  return keys;
}

void Layer::removeAnimation(const std::string& key) {
  animations_.erase(key);
}
void Layer::removeAllAnimations() {
  animations_.clear();
}

// Plain layers draw nothing of their own.
void Layer::drawInContext(GraphicsContext&) const {}

Point Layer::convertPointToAncestor(Point p, const Layer* ancestor) const {
  const Layer* layer = this;
  // Each step maps through one layer's transform. With a null ancestor, or one not above this
  // layer, the result is in the root's coordinates.
  while (layer && layer != ancestor) {
    p = layer->transformToSuperlayer().apply(p);
    layer = layer->superlayer_;
  }
  return p;
}

void ShapeLayer::drawInContext(GraphicsContext& context) const {
  if (!path_ || path_->isEmpty()) return;
  // The fill is drawn first so the stroke lies on top; a missing colour skips that pass.
  if (fillColor_) context.fill(*path_, *fillColor_, fillRule_);
  if (strokeColor_) context.stroke(*path_, *strokeColor_, lineWidth_);
}

}  // namespace vorla::platform
