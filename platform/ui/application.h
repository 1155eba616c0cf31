#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace vorla::platform {

class Window;
class ViewController;

// The shared application: its windows, the key window and the idle timer. Main thread only,
// except the idle-timer flag, which any thread may read.
class Application {
 public:
  static Application& shared();

  // Visible windows, in the order they were shown.
  const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
  std::shared_ptr<Window> keyWindow() const;

  bool isIdleTimerDisabled() const { return idleTimerDisabled_.load(); }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_.store(disabled); }

  // Runs the layout and display passes of every window (the end of a main-queue turn).
  void layoutWindows();

  // Closes every window and forgets the key window (between tests).
  void reset();

 private:
  friend class Window;
  void addWindow(const std::shared_ptr<Window>& window);
  void removeWindow(const Window* window);

  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::atomic<bool> idleTimerDisabled_{false};
};

}  // namespace vorla::platform
