#pragma once

#include <vector>

namespace vorla::platform {

// One haptic the device was asked to play.
struct HapticEvent {
  enum class Kind { impact, notification, selection };
  Kind kind;
  int style;  // the impact style or notification type, raw value
  friend bool operator==(const HapticEvent&, const HapticEvent&) = default;
};

// The haptics played so far in the process (the latest 1024); safe from any thread.
class HapticLog {
 public:
  static std::vector<HapticEvent> events();
  static void clear();
  static void record(HapticEvent event);
};

class ImpactFeedbackGenerator {
 public:
  enum class Style { light = 0, medium = 1, heavy = 2, soft = 3, rigid = 4 };
  explicit ImpactFeedbackGenerator(Style style = Style::medium) : style_(style) {}
  void prepare() { prepared_ = true; }
  bool isPrepared() const { return prepared_; }
  void impactOccurred() { HapticLog::record({HapticEvent::Kind::impact, static_cast<int>(style_)}); }
  Style style() const { return style_; }

 private:
  Style style_;
  bool prepared_ = false;
};

class NotificationFeedbackGenerator {
 public:
  enum class FeedbackType { success = 0, warning = 1, error = 2 };
  void prepare() {}
  void notificationOccurred(FeedbackType type) {
    HapticLog::record({HapticEvent::Kind::notification, static_cast<int>(type)});
  }
};

// The device's orientation as the interface sees it; the platform's raw values. Screens may force
// it (the "orientation" value of the current device); safe from any thread.
enum class DeviceOrientation {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeLeft = 3,
  landscapeRight = 4,
  faceUp = 5,
  faceDown = 6,
};

class DeviceOrientationState {
 public:
  static DeviceOrientation current();
  static void set(DeviceOrientation orientation);
  // The orientations set so far, in order (the latest 1024).
  static std::vector<DeviceOrientation> history();
  static void reset();
};

}  // namespace vorla::platform
