#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/dispatch/dispatch_queue.h"
#include "tests/support/test_environment.h"

namespace vorla::testing {

// A test that owns the main queue: manual clock, nothing pending before or after, every global
// reset by its test environment.
class MainLoopTest : public ::testing::Test {
 protected:
  TestEnvironment environment;

  void SetUp() override;
  void TearDown() override;

  static platform::MainQueue& mainQueue() { return platform::DispatchQueue::main(); }
  // Runs the main queue until the predicate holds; fails the test after a generous real-time limit.
  static bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
};

// Text printed through the console while the capture lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  std::string text() const;
  std::vector<std::string> lines() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::function<void(std::string_view)> previous_;
};

}  // namespace vorla::testing
