#pragma once

// Shows the key window on the desktop and turns the mouse into touches.
//
//   std::string error;
//   auto display = WindowDisplay::open({.title = "Scanner"}, &error);
//   if (!display) return fail(error);          // no DISPLAY / WAYLAND_DISPLAY, or no window
//   window->makeKeyAndVisible();
//   display->run();                            // until DispatchQueue::main().stop()
//
// The display drives the main queue in place of MainQueue::run(): it sleeps in the window system's
// wait until an event comes, a task is posted (from any thread) or delayed work falls due, so an
// idle screen costs no CPU. After a turn in which tasks ran or input came, the key window's view
// tree is drawn with the view renderer at the window's scale and shown when its pixels changed (at
// most maximumFramesPerSecond times a second). A left-button press, drag and release is one touch
// in the key window's coordinates; the window's close button calls the close handler. Headless use
// stays the default: nothing opens a window unless a host asks for one. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorla::platform {

struct WindowDisplayOptions {
  std::string title = "Vorla";
  // The largest pixels per point; the window is drawn smaller until it fits the desktop. None:
  // the main screen's scale.
  std::optional<double> scale;
  double maximumFramesPerSecond = 60;
};

class WindowDisplay {
 public:
  // Opens the window. Null where the environment names no display (DISPLAY, WAYLAND_DISPLAY) or the
  // window cannot be made, with the reason in `error`. One display at a time.
  static std::unique_ptr<WindowDisplay> open(const WindowDisplayOptions& options = {},
                                             std::string* error = nullptr);
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Runs the main queue and the window until DispatchQueue::main().stop() is called.
  void run();
  // Runs them until the predicate holds or the real-time timeout passes; false on timeout or when
  // stop() was called. The predicate is looked at after every turn of the loop (tasks ran, an event
  // came, a frame was drawn), so it should watch what the main thread changes.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);

  // What the window's close button does; by default it stops run().
  void setCloseHandler(std::function<void()> handler);

  // Pixels per point of the frames drawn now.
  double scale() const;
  // Frames shown so far (a frame whose pixels did not change is not shown again).
  size_t framesShown() const;

 private:
  struct State;
  explicit WindowDisplay(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorla::platform
