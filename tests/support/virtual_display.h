#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace vorla::testing {

// An X server of the test's own (Xvfb) on a display number it picks itself, with the X tools the
// window tests drive it with: xdotool for the mouse, xwd for screenshots. Child programs run with
// DISPLAY set to it; a test that opens windows in its own process sets DISPLAY itself (useHere()).
class VirtualDisplay {
 public:
  // None, with the reason, when Xvfb is not installed or does not come up.
  static std::unique_ptr<VirtualDisplay> start(int width, int height, std::string& whyNot);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N".
  const std::string& name() const { return name_; }
  // Points this process's window system at the display (DISPLAY set, WAYLAND_DISPLAY unset).
  void useHere() const;

  struct Outcome {
    bool finished = false;  // false: killed at the timeout
    int exitStatus = -1;
    std::string output;  // standard output
  };
  // Runs a program on the display, calling `meanwhile` (e.g. one turn of a window's event loop)
  // until it ends or the timeout passes.
  Outcome run(const std::vector<std::string>& argv, double timeoutSeconds,
              const std::function<void()>& meanwhile = {}) const;
  // Starts a program on the display with its standard output and error going to files; its pid, or
  // -1. finish() waits for it (killing it at the timeout) and gives its exit status, -1 if killed.
  int launch(const std::vector<std::string>& argv, const std::string& stdoutFile,
             const std::string& stderrFile) const;
  static int finish(int pid, double timeoutSeconds);
  // xdotool with the arguments; true when it succeeded.
  bool xdotool(const std::vector<std::string>& arguments, const std::function<void()>& meanwhile = {}) const;
  // The id of the first visible window with that title, looked for until the timeout.
  std::optional<std::string> findWindow(const std::string& title, double timeoutSeconds,
                                        const std::function<void()>& meanwhile = {}) const;
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> geometry(const std::string& windowId,
                                   const std::function<void()>& meanwhile = {}) const;
  // Asks the window to close, as its close button would; true when the request was sent (false when
  // the window is gone).
  bool requestClose(const std::string& windowId) const;
  // The window's pixels as the X server holds them (xwd), opaque.
  std::optional<platform::Image> screenshot(const std::string& windowId,
                                            const std::function<void()>& meanwhile = {}) const;

 private:
  VirtualDisplay(int pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  int pid_;
  std::string name_;
};

// True when the program is found on PATH.
bool programInstalled(const std::string& name);

// A program of ours run in a window on a display of the test's own, with a folder for its files and
// output; skipped where Xvfb or xdotool is missing. The program still running at the end is killed.
class ProgramWindowTest : public ::testing::Test {
 protected:
  explicit ProgramWindowTest(std::string folderName) : folderName_(std::move(folderName)) {}
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<VirtualDisplay> server;
  std::filesystem::path dir;
  int pid = -1;

 private:
  std::string folderName_;
};

// The whole file, empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// Runs a shell command and gives what it wrote on its standard output; its status as pclose() gives
// it goes to `status` (-1 when it could not start).
std::string runCommand(const std::string& command, int& status);

// Reads an X window dump (xwd's format, 24 or 32 bits a pixel, TrueColor) into an opaque image.
std::optional<platform::Image> decodeXWD(const std::string& bytes);

}  // namespace vorla::testing
