#include "platform/ui/feedback_generator.h"

#include <mutex>

namespace vorla::platform {
namespace {

struct Shared {
  std::mutex mutex;
  std::vector<HapticEvent> haptics;
  DeviceOrientation orientation = DeviceOrientation::portrait;
  std::vector<DeviceOrientation> orientations;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

std::vector<HapticEvent> HapticLog::events() {
  std::lock_guard lock(shared().mutex);
  return shared().haptics;
}

void HapticLog::clear() {
  std::lock_guard lock(shared().mutex);
  shared().haptics.clear();
}

void HapticLog::record(HapticEvent event) {
  std::lock_guard lock(shared().mutex);
  shared().haptics.push_back(event);
}

DeviceOrientation DeviceOrientationState::current() {
  std::lock_guard lock(shared().mutex);
  return shared().orientation;
}

void DeviceOrientationState::set(DeviceOrientation orientation) {
  std::lock_guard lock(shared().mutex);
  shared().orientation = orientation;
  shared().orientations.push_back(orientation);
}

std::vector<DeviceOrientation> DeviceOrientationState::history() {
  std::lock_guard lock(shared().mutex);
  return shared().orientations;
}

void DeviceOrientationState::reset() {
  std::lock_guard lock(shared().mutex);
  shared().orientation = DeviceOrientation::portrait;
  shared().orientations.clear();
}

}  // namespace vorla::platform
