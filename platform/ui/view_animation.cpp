// View animations: the animations block sets the end state at once and every property it changes
// is recorded on the view's layer, from the value it had to the one it got.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/ui/view.h"

namespace vorla::platform {
namespace {

// The view animation being described, while its animations block runs.
struct AnimationContext {
  // Copied from the animate() call; every property recorded while this context is innermost gets
  // this duration, delay and curve.
  double duration = 0;
  double delay = 0;
  uint64_t options = 0;
  // One recorded animation: the layer and key it was added under. The layer is held weakly, so a
  // layer that is destroyed before the completion runs is skipped there.
  struct Entry {
    std::weak_ptr<Layer> layer;
    std::string key;
  };
  std::vector<Entry> entries;

  // True when this same block already recorded `key` on `layer`. Entries are scanned linearly, and
  // an expired layer never matches.
  bool records(const std::shared_ptr<Layer>& layer, const std::string& key) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.key == key && e.layer.lock() == layer; });
  }
};

// A stack of the blocks now running, innermost last. Nested animate() calls record with the inner
// call's parameters. The pointers refer to locals of animate() and are valid only while its block
// runs.
std::vector<AnimationContext*>& animationContexts() {
  static std::vector<AnimationContext*> contexts;
  return contexts;
}

// Set by performWithoutAnimation(). While it is true, property changes take effect without being
// recorded.
bool gAnimationsDisabled = false;

// The curve occupies bits 16–17 of the options. For example, EaseOut | AllowUserInteraction =
// (2<<16)|2 masks to 2<<16 and gives easeOut; a zero curve field gives easeInEaseOut.
TimingFunction timingOf(uint64_t options) {
  switch (options & (3u << 16)) {
    case kAnimationOptionCurveEaseIn:
      return TimingFunction::easeIn;
    case kAnimationOptionCurveEaseOut:
      return TimingFunction::easeOut;
    case kAnimationOptionCurveLinear:
      return TimingFunction::linear;
    default:
      return TimingFunction::easeInEaseOut;
  }
}

}  // namespace

void View::recordAnimation(const char* keyPath, AnimationValue fromValue, AnimationValue toValue) {
  auto& contexts = animationContexts();
  // Outside any animation block, or inside performWithoutAnimation(), the change is simply
  // applied.
  if (contexts.empty() || gAnimationsDisabled) return;
  AnimationContext* context = contexts.back();
  Animation animation = Animation::basic(keyPath);
  // A property changed twice in one block starts from where the block found it.
  if (auto it = layer_->animations_.find(keyPath); it != layer_->animations_.end() &&
                                                   it->second.animation.fromValue &&
                                                   context->records(layer_, keyPath)) {
    // The earlier from-value is kept. Alpha set 1→0.5→0 in one block gives one animation from 1 to
    // 0, not from 0.5.
    fromValue = *it->second.animation.fromValue;
  }
  animation.fromValue = std::move(fromValue);
  animation.toValue = std::move(toValue);
  animation.duration = context->duration;
  animation.beginTime = context->delay;
  animation.timingFunction = timingOf(context->options);
  animation.isRemovedOnCompletion = false;  // the completion takes it away
  // This replaces any animation already under this key on the layer, including one from an earlier
  // block.
  layer_->addAnimation(animation, keyPath);
  // Recorded after adding, so a later change to the same key in this block finds it through
  // records().
  context->entries.push_back({layer_, keyPath});
}

void View::animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  AnimationContext context{duration, delay, options, {}};
  animationContexts().push_back(&context);
  if (animations) animations();
  animationContexts().pop_back();
  // Serials identify this animation's entries, so a later one under the same key is not taken away.
  struct Pending {
    std::weak_ptr<Layer> layer;
    std::string key;
    uint64_t serial;
  };
  // Serials are read after the block ends, so each key holds its last animation from this block.
  // Keys already gone from the layer are not tracked.
  std::vector<Pending> pending;
  for (auto& e : context.entries) {
    if (auto layer = e.layer.lock()) {
      auto it = layer->animations_.find(e.key);
      if (it != layer->animations_.end()) pending.push_back({layer, e.key, it->second.serial});
    }
  }
  // Negative delays or durations count as zero. With delay 0.2 and duration 0.3, the completion
  // runs 0.5 seconds later.
  DispatchQueue::main().asyncAfter(std::max(0.0, delay) + std::max(0.0, duration),
                                   [pending = std::move(pending), completion = std::move(completion)] {
                                     bool finished = true;
                                     for (const auto& p : pending) {
                                       auto layer = p.layer.lock();
                                       if (!layer) continue;
                                       auto it = layer->animations_.find(p.key);
                                       // The animation was removed before the completion, so
                                       // `finished` is false.
                                       if (it == layer->animations_.end()) {
                                         finished = false;
                                       } else if (it->second.serial == p.serial) {
                                         layer->animations_.erase(it);
                                       }
                                     }
                                     if (completion) completion(finished);
                                   });
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  // No delay and no options, so the curve is easeInEaseOut.
  animate(duration, 0, kAnimationOptionNone, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  // The previous value is restored rather than cleared, so nested calls stay disabled until the
  // outermost one returns.
  const bool previous = gAnimationsDisabled;
  gAnimationsDisabled = true;
  if (actions) actions();
  gAnimationsDisabled = previous;
}

}  // namespace vorla::platform
