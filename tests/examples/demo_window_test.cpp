// The demo in a window, on an X server of the test's own, closed with the window's close button as
// a person would: each press closes the screen on show, and a press with none on show ends the demo
// at once with a clear message and a failure status, with nothing left running behind it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/document_video.h"
#include "tests/support/face_portraits.h"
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

  // Waits until the demo has said the words `count` times; false when it ended or the time ran out.
  bool waitFor(const std::string& words, size_t count = 1, double seconds = kWaitSeconds) {
    const auto started = Clock::now();
    while (occurrences(readFile(dir / "out.txt"), words) < count) {
      if (pid < 0 || ended() >= 0 || signalled || secondsSince(started) > seconds) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Starts the demo in a window, with these arguments after --window; the window's id, or empty (the
  // failure said) when the demo did not start or show its window.
  std::string launchDemo(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {VORLA_DEMO_PROGRAM, "--window"});
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    pid = server->launch(arguments, out.string(), err.string());
    if (pid <= 0) {
      ADD_FAILURE() << "the demo did not start";
      return {};
    }
    const auto id = server->findWindow("Vorla demo", kWaitSeconds);
    if (!id) ADD_FAILURE() << "no window\n" << readFile(out) << readFile(err);
    return id.value_or("");
  }

  // Two quick presses at a point of the window given in the screen's points (390 by 844).
  void doubleClick(const std::string& windowId, double x, double y) {
    const auto geometry = server->geometry(windowId);
    ASSERT_TRUE(geometry);
    const double scale = geometry->width / 390.0;
    ASSERT_TRUE(server->xdotool({"mousemove", "--window", windowId, std::to_string(std::lround(x * scale)),
                                 std::to_string(std::lround(y * scale)), "click", "--repeat", "2", "--delay",
                                 "80", "1"}));
  }

  // A clip of a real face (python3-skimage's portrait) for --camera, made in the test's folder;
  // empty without the portrait.
  fs::path faceClip() {
    const auto portraits = testing::FacePortraits::astronaut();
    if (!portraits) return {};
    const fs::path clip = dir / "face.avi";
    if (!testing::writeVideo(clip, testing::livenessClip(*portraits, 640, 480, 30), 30)) return {};
    return clip;
  }

  // Presses the close button until the demo ends, and checks that it ended by itself and cleanly.
  void closeToTheEnd(const std::string& windowId) {
    const auto started = Clock::now();
    while (pid > 0 && ended() < 0 && secondsSince(started) < kWaitSeconds) {
      server->requestClose(windowId);
      std::this_thread::sleep_for(kPressInterval);
    }
    const std::string complained = readFile(dir / "err.txt");
    EXPECT_EQ(pid, -1) << "still running";
    EXPECT_FALSE(signalled) << complained;
    EXPECT_EQ(complained.find("Sanitizer"), std::string::npos) << complained;
    EXPECT_EQ(complained.find("runtime error"), std::string::npos) << complained;
  }

  bool signalled = false;
};

TEST_F(DemoWindowTest, TheCloseButtonClosesTheScreenOnShowThenEndsTheDemo) {
  struct Case {
    const char* name;
    const char* pressesStartAfter;  // a line of the demo's output
    // Once the liveness check is closed the journey goes on without screens, and may end by itself
    // before the next press finds none on show.
    bool mayEndByItself;
  };
  const Case cases[] = {
      {"before any screen", "opening a journey", false},
      {"on the documents' camera page", "documents: capturing", true},
      {"during the liveness check", "liveness check:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    const std::string id = launchDemo({});
    ASSERT_FALSE(id.empty());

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
      server->requestClose(id);
      ++presses;
      std::this_thread::sleep_for(kPressInterval);
      status = ended();
    }
    ASSERT_EQ(pid, -1) << "still running after " << presses << " presses\n" << readFile(out);
    const std::string said = readFile(out), complained = readFile(err);
    EXPECT_FALSE(signalled) << said << complained;
    EXPECT_EQ(status, 1) << said << complained;
    if (c.mayEndByItself) {
      EXPECT_LE(occurrences(said, "the window was closed"), 1u) << said;
    } else {
      EXPECT_EQ(occurrences(said, "the window was closed"), 1u) << said;
    }
    EXPECT_NE(said.find("demo finished with failures"), std::string::npos) << said;
    EXPECT_EQ(said.find("giving up"), std::string::npos) << said;
    EXPECT_EQ(complained.find("Sanitizer"), std::string::npos) << complained;
    EXPECT_EQ(complained.find("runtime error"), std::string::npos) << complained;
  }
}

// A person who double-clicks the buttons of the crop and review pages: the second press of each
// double click lands where the next page is coming in, and must not act on it unseen.
TEST_F(DemoWindowTest, ADoubleClickActsOnlyOnThePageOnShow) {
  const fs::path clip = faceClip();
  if (clip.empty()) GTEST_SKIP() << "no sample portrait (python3-skimage)";
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const std::string id = launchDemo({"--camera", clip.string(), "--liveness", "blink"});
  ASSERT_FALSE(id.empty());
  // The pages' buttons, in points: the crop page's Crop, the review page's Confirm at the same place.
  constexpr double kCropX = 314, kCropY = 784, kConfirmX = 338, kConfirmY = 788;

  ASSERT_TRUE(waitFor("documents: crop page for the front")) << readFile(out) << readFile(err);
  doubleClick(id, kCropX, kCropY);
  // The review page comes, and stays: its Confirm did not take the second press.
  EXPECT_FALSE(waitFor("documents: camera page for the back", 1, 5))
      << "the review page was confirmed by the second press on Crop\n"
      << readFile(out);
  ASSERT_TRUE(waitFor("documents: review page for the front")) << readFile(out) << readFile(err);

  doubleClick(id, kConfirmX, kConfirmY);
  EXPECT_TRUE(waitFor("documents: camera page for the back")) << readFile(out) << readFile(err);
  ASSERT_TRUE(waitFor("documents: crop page for the back")) << readFile(out) << readFile(err);
  EXPECT_EQ(occurrences(readFile(out), "documents: camera page for the back"), 1u) << readFile(out);

  // Done: the close button takes the pages away one by one, then ends the demo.
  closeToTheEnd(id);
}

// Two quick presses of the close button on the documents' camera page: the first closes the camera,
// the second comes while the liveness check slides in and leaves it be.
TEST_F(DemoWindowTest, TwoQuickPressesOfTheCloseButtonCloseOneScreen) {
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const std::string id = launchDemo({});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor("documents: camera page for the front")) << readFile(out) << readFile(err);

  server->requestClose(id);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->requestClose(id);
  ASSERT_TRUE(waitFor("liveness check:")) << readFile(out) << readFile(err);
  EXPECT_FALSE(waitFor("liveness screen closed", 1, 3)) << "the second press closed the liveness check\n"
                                                        << readFile(out);
  EXPECT_EQ(occurrences(readFile(out), "documents: the user closed the camera"), 1u) << readFile(out);
  closeToTheEnd(id);
}

// A person presses the camera page's close button and holds it while the page takes its photo by
// itself and the crop page comes in; let go there, the press closes nothing.
TEST_F(DemoWindowTest, APressHeldWhileTheCropPageCameInClosesNothing) {
  const fs::path clip = faceClip();
  if (clip.empty()) GTEST_SKIP() << "no sample portrait (python3-skimage)";
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const std::string id = launchDemo({"--camera", clip.string(), "--liveness", "blink"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor("documents: camera page for the front")) << readFile(out) << readFile(err);
  const auto geometry = server->geometry(id);
  ASSERT_TRUE(geometry);
  // The camera page's close button, in points.
  const double scale = geometry->width / 390.0;
  ASSERT_TRUE(server->xdotool({"mousemove", "--window", id, std::to_string(std::lround(40 * scale)),
                               std::to_string(std::lround(79 * scale)), "mousedown", "1"}));
  ASSERT_TRUE(waitFor("documents: crop page for the front")) << readFile(out) << readFile(err);
  ASSERT_TRUE(server->xdotool({"mouseup", "1"}));
  EXPECT_FALSE(waitFor("documents: the user closed the camera", 1, 3)) << readFile(out);
  closeToTheEnd(id);
}

// A person who closes the liveness check: the journey goes on without it at once and ends by
// itself, with failures, rather than leave an empty window until the check's time limit.
TEST_F(DemoWindowTest, ClosingTheLivenessCheckLetsTheJourneyGoOn) {
  const fs::path clip = faceClip();
  if (clip.empty()) GTEST_SKIP() << "no sample portrait (python3-skimage)";
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const std::string id = launchDemo({"--camera", clip.string(), "--liveness", "blink"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor("documents: camera page for the front")) << readFile(out) << readFile(err);
  server->requestClose(id);
  ASSERT_TRUE(waitFor("  screen: ")) << readFile(out) << readFile(err);
  // Past the screen's coming in.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  server->requestClose(id);
  ASSERT_TRUE(waitFor("liveness screen closed")) << readFile(out);
  EXPECT_TRUE(waitFor("demo finished with failures", 1, 30)) << readFile(out);
  EXPECT_NE(readFile(out).find("screening"), std::string::npos) << readFile(out);
  if (pid > 0) closeToTheEnd(id);
}

}  // namespace
}  // namespace vorla
