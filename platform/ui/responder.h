#pragma once

#include <memory>
#include <vector>

#include "platform/geometry/geometry.h"

namespace vorla::platform {

class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen. Its location is kept in window coordinates and converted on request.
struct Touch {
  Point locationInWindow;
  Point previousLocationInWindow;
  TouchPhase phase = TouchPhase::began;
  std::weak_ptr<View> view;      // the view hit when the touch began
  std::weak_ptr<Window> window;  // the window it belongs to
  double timestamp = 0;          // seconds on the main queue's clock

  // The location in the view's coordinates (in the window's when the view is null).
  Point location(const View* view) const;
  Point previousLocation(const View* view) const;
};

using TouchSet = std::vector<Touch>;

// Something that can handle touches; unhandled ones travel up the responder chain
// (view -> its view controller -> superview ... -> window).
class Responder {
 public:
  virtual ~Responder() = default;
  virtual Responder* nextResponder() const { return nullptr; }

  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);
};

}  // namespace vorla::platform
