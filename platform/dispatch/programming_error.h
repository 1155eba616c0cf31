#pragma once

#include <functional>
#include <string>

namespace vorla::platform {

// Broken rules of the platform that are bugs in the calling code: a queue task that let an
// exception escape, a main-thread-only call made on another thread. By default the message goes to
// stderr and, in debug builds, the process aborts so the bug cannot pass unnoticed; tests install a
// handler that fails the running test instead.
using ProgrammingErrorHandler = std::function<void(const std::string& message)>;

// Installs the handler (an empty one restores the default) and returns the previous one.
ProgrammingErrorHandler setProgrammingErrorHandler(ProgrammingErrorHandler handler);
void reportProgrammingError(const std::string& message);

// Reports `function` when it is called away from the thread that drives the main queue.
void checkMainThread(const char* function);

}  // namespace vorla::platform

// Views, view controllers and presentation belong to the main thread. Checked in debug builds only.
#ifdef NDEBUG
#define VORLA_DCHECK_MAIN_THREAD() ((void)0)
#else
#define VORLA_DCHECK_MAIN_THREAD() ::vorla::platform::checkMainThread(__PRETTY_FUNCTION__)
#endif
