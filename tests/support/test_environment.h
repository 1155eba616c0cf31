#pragma once

#include "platform/dispatch/programming_error.h"
#include "resources/scene_registry.h"

namespace vorla::testing {

// Every fixture owns one (MainLoopTest does, so every fixture built on it does too). Made, it puts
// every process-wide thing a test can touch back to its start state; gone, it runs what is left on
// the main queue and does so again. The one place that knows every global:
//   - the main queue (nothing pending, manual clock, driven by this thread),
//   - the entry object Vorla and the feature objects (settings, journey state, delegates),
//   - the scene registry (back to the scenes registered when the environment was made),
//   - the transition, haptic and orientation logs, the application's windows, the main screen,
//   - the cameras and their frame sources (none), camera authorisation (authorised, granting),
//     the accelerometer (none),
//   - the console sink (stdout),
//   - the handler that fails the running test on a programming error (a throwing queue task, a
//     main-thread-only call made elsewhere).
// A subsystem that adds a global adds its reset to resetGlobals().
class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // Puts every global back to its start state (the scene registry excepted: see the destructor).
  static void resetGlobals();

 private:
  SceneRegistry::Scenes scenes_;
  platform::ProgrammingErrorHandler previousHandler_;
};

// Programming errors fail the running test (GoogleTest collects failures from any thread).
void installFailingProgrammingErrorHandler();

}  // namespace vorla::testing
