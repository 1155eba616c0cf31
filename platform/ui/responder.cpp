/*
 * Converts a touch's window-coordinate points into a view's space. It also gives the responder
 * base class its default handling of every touch phase: pass the touches unchanged to the next
 * responder, stopping without notice once the chain runs out.
 */
#include "platform/ui/responder.h"

#include "platform/ui/view.h"

namespace vorla::platform {

Point Touch::location(const View* v) const {
  // A null view gets the stored window coordinates unchanged.
  if (!v) return locationInWindow;
  return v->convertFromWindow(locationInWindow);
}

Point Touch::previousLocation(const View* v) const {
  if (!v) return previousLocationInWindow;
  return v->convertFromWindow(previousLocationInWindow);
}

void Responder::touchesBegan(const TouchSet& touches) {
  // A responder that does not override a phase hands it up the chain, and nothing happens at the
  // end of the chain.
  if (auto* next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const TouchSet& touches) {
  if (auto* next = nextResponder()) next->touchesCancelled(touches);
}

}  // namespace vorla::platform
