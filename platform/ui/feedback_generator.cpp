/*
 * Keeps one process-wide record, behind a single mutex, of the haptics played, the current device
 * orientation and the orientations set. Every accessor locks that mutex and returns copies. Both
 * histories are capped at kMaxHistory, dropping the oldest entry first.
 */
#include "platform/ui/feedback_generator.h"

#include <mutex>

namespace vorla::platform {
namespace {

constexpr size_t kMaxHistory = 1024;

struct Shared {
  std::mutex mutex;
  std::vector<HapticEvent> haptics;
  DeviceOrientation orientation = DeviceOrientation::portrait;
  std::vector<DeviceOrientation> orientations;
};

Shared& shared() {
  // The function-local static is built on first use, so it exists before any caller locks its
  // mutex.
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
  // A long-running host keeps only the recent history.
  if (shared().haptics.size() >= kMaxHistory) shared().haptics.erase(shared().haptics.begin());
  shared().haptics.push_back(event);
}

DeviceOrientation DeviceOrientationState::current() {
  std::lock_guard lock(shared().mutex);
  return shared().orientation;
}

void DeviceOrientationState::set(DeviceOrientation orientation) {
  std::lock_guard lock(shared().mutex);
  shared().orientation = orientation;
  if (shared().orientations.size() >= kMaxHistory) shared().orientations.erase(shared().orientations.begin());
  shared().orientations.push_back(orientation);
}

std::vector<DeviceOrientation> DeviceOrientationState::history() {
  std::lock_guard lock(shared().mutex);
  return shared().orientations;
}

void DeviceOrientationState::reset() {
  std::lock_guard lock(shared().mutex);
  // A reset restores portrait and clears the orientation history only; the haptic log is left as
  // it is.
  shared().orientation = DeviceOrientation::portrait;
  shared().orientations.clear();
}

}  // namespace vorla::platform
