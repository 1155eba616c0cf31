/*
 * Keeps one process-wide handler behind a mutex: setProgrammingErrorHandler swaps it in, and
 * reportProgrammingError copies it under the lock and then calls it, or else prints to stderr and,
 * without NDEBUG, aborts. checkMainThread sends calls made off the main queue's thread down the
 * same path.
 */
#include "platform/dispatch/programming_error.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  ProgrammingErrorHandler handler;
};

HandlerSlot& slot() {
  // Never destroyed: worker threads may report while the process exits.
  static HandlerSlot* s = new HandlerSlot();
  return *s;
}

}  // namespace

ProgrammingErrorHandler setProgrammingErrorHandler(ProgrammingErrorHandler handler) {
  std::lock_guard lock(slot().mutex);
  std::swap(slot().handler, handler);
  return handler;
}

void reportProgrammingError(const std::string& message) {
  ProgrammingErrorHandler handler;
  {
    std::lock_guard lock(slot().mutex);
    // The copy lets the handler run after the lock is released, so a handler that reports again or
    // installs another handler does not deadlock on this mutex.
    handler = slot().handler;
  }
  if (handler) return handler(message);
  std::fprintf(stderr, "vorla: %s\n", message.c_str());
#ifndef NDEBUG
  std::abort();
#endif
}

void checkMainThread(const char* function) {
  if (DispatchQueue::isMainThread()) return;
  reportProgrammingError(std::string(function) + " called off the main thread");
}

}  // namespace vorla::platform
