/*
 * Provides test fixtures around the main dispatch queue and captures console output. MainLoopTest
 * resets the queue and puts it on a manual clock before each test, then drains and resets it
 * afterwards. ConsoleCapture swaps in its own console sink for its lifetime and puts the previous
 * sink back when destroyed.
 */
#include "tests/support/main_loop.h"

#include <mutex>

#include "platform/console/console.h"

namespace vorla::testing {

void MainLoopTest::SetUp() {
  mainQueue().reset();
  mainQueue().setManualClock(true);
}

void MainLoopTest::TearDown() {
  mainQueue().runUntilIdle();
  mainQueue().reset();
}

bool MainLoopTest::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  const bool met = mainQueue().runUntil(predicate, timeoutSeconds);
  EXPECT_TRUE(met) << "condition not met within " << timeoutSeconds << " s";
  return met;
}

struct ConsoleCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

ConsoleCapture::ConsoleCapture() : state_(std::make_shared<State>()) {
  // The sink holds its own share of State, so its lines stay valid even if a copy of the sink
  // outlives this capture.
  previous_ = platform::Console::setSink([state = state_](std::string_view line) {
    std::lock_guard lock(state->mutex);
    state->lines.emplace_back(line);
  });
}

ConsoleCapture::~ConsoleCapture() { platform::Console::setSink(previous_); }

std::vector<std::string> ConsoleCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::string ConsoleCapture::text() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

}  // namespace vorla::testing
