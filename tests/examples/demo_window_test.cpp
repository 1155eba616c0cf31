// The demo in a window, on an X server of the test's own, closed with the window's close button as
// a person would: each press closes the screen on show, and a press with none on show ends the demo
// at once with a clear message and a failure status, with nothing left running behind it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/virtual_display.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using Clock = std::chrono::steady_clock;

// Sanitizer builds take a while to open the journey and show the screens.
constexpr double kWaitSeconds = 120;
// About as often as an impatient person presses the button.
constexpr auto kPressInterval = std::chrono::milliseconds(500);

size_t occurrences(const std::string& text, const std::string& words) {
  size_t count = 0;
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size()))
    ++count;
  return count;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class DemoWindowTest : public testing::ProgramWindowTest {
 protected:
  DemoWindowTest() : ProgramWindowTest("vorla_demo_window_test") {}

  // The exit status once the program ended, -1 while it runs (or when a signal ended it: `signalled`).
  int ended() {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return -1;
    pid = -1;
    signalled = !WIFEXITED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool signalled = false;
};

TEST_F(DemoWindowTest, TheCloseButtonClosesTheScreenOnShowThenEndsTheDemo) {
  struct Case {
    const char* name;
    const char* pressesStartAfter;  // a line of the demo's output
  };
  const Case cases[] = {
      {"before any screen", "opening a journey"},
      {"on the documents' camera page", "documents: capturing"},
      {"during the liveness check", "liveness check:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    pid = server->launch({VORLA_DEMO_PROGRAM, "--window"}, out.string(), err.string());
    ASSERT_GT(pid, 0);
    const auto id = server->findWindow("Vorla demo", kWaitSeconds);
    ASSERT_TRUE(id) << readFile(out) << readFile(err);

    const auto started = Clock::now();
    int status = -1;
    while (pid > 0 && readFile(out).find(c.pressesStartAfter) == std::string::npos &&
           secondsSince(started) < kWaitSeconds) {
      status = ended();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(pid, 0) << "the demo ended before the presses\n" << readFile(out) << readFile(err);
    int presses = 0;
    while (pid > 0 && secondsSince(started) < kWaitSeconds) {
      // Gone between the look and the press: the press finds no window, which is fine.
      server->requestClose(*id);
      ++presses;
      std::this_thread::sleep_for(kPressInterval);
      status = ended();
    }
    ASSERT_EQ(pid, -1) << "still running after " << presses << " presses\n" << readFile(out);
    const std::string said = readFile(out), complained = readFile(err);
    EXPECT_FALSE(signalled) << said << complained;
    EXPECT_EQ(status, 1) << said << complained;
    EXPECT_EQ(occurrences(said, "the window was closed"), 1u) << said;
    EXPECT_NE(said.find("demo finished with failures"), std::string::npos) << said;
    EXPECT_EQ(said.find("giving up"), std::string::npos) << said;
    EXPECT_EQ(complained.find("Sanitizer"), std::string::npos) << complained;
    EXPECT_EQ(complained.find("runtime error"), std::string::npos) << complained;
  }
}

}  // namespace
}  // namespace vorla
