// The scanner program in a window, on an X server of the test's own, used with the mouse as a person
// would: a corner dragged on the edit screen, then Next and Done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/geometry/geometry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/support/document_photo_generator.h"
#include "tests/support/virtual_display.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using platform::Point;
using testing::readFile;
using Clock = std::chrono::steady_clock;

// A portrait photo, so fitting it to the screen leaves margins on the sides or top.
constexpr int kPhotoWidth = 720;
constexpr int kPhotoHeight = 960;
// Sanitizer builds take a while to detect, capture and correct.
constexpr double kScreenWaitSeconds = 120;
// How far the top-left corner is dragged, in points of the screen.
constexpr Point kDrag{36, 28};
// Detected corners sit within a few pixels of the drawn ones.
constexpr double kCornerTolerancePixels = 10;

// The dir, server and pid used here come from ProgramWindowTest.
class VorlaScanWindowTest : public testing::ProgramWindowTest {
 protected:
  VorlaScanWindowTest() : ProgramWindowTest("vorla_scan_window_test") {}

  // Waits until the program has said the words on its standard error.
  bool waitForLine(const std::string& words) {
    // Polls err.txt every 50 ms until the words appear or kScreenWaitSeconds pass. If the program
    // exits first, it returns false at once.
    const auto started = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - started).count() < kScreenWaitSeconds) {
      if (readFile(dir / "err.txt").find(words) != std::string::npos) return true;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // waitpid has already reaped the process, so pid is set to -1 to keep it from being waited
        // on again.
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // vorla_scan in its window on a photo of a card with these corners, up to its edit screen.
  void openOnCardPhoto(const testing::Corners& card) {
    testing::DocumentPhotoCanvas canvas(kPhotoWidth, kPhotoHeight, testing::PhotoBackground::plain, 11, 0.25);
    canvas.addDocument(card, testing::DocumentShape::idCard, 5);
    const fs::path photo = dir / "page.png";
    {
      const auto png = canvas.finish(false).pngData();
      std::ofstream(photo, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // Standard output and standard error go to files. The program's screen announcements are read
    // from err.txt.
    pid = server->launch({VORLA_SCAN_PROGRAM, "--window", "--frames", photo.string(), "--out", dir.string()},
                         (dir / "out.txt").string(), (dir / "err.txt").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForLine("edit screen")) << readFile(dir / "err.txt");
    // Looks up the program's window by name, waiting at most the same timeout. An empty optional
    // fails the test.
    windowId = server->findWindow("vorla_scan", kScreenWaitSeconds);
    ASSERT_TRUE(windowId);
  }

  // xdotool takes whole pixels as text, so coordinates are rounded before being passed.
  std::string onScreen(double value) { return std::to_string(static_cast<int>(std::lround(value))); }

  std::optional<std::string> windowId;
};

TEST_F(VorlaScanWindowTest, ACornerDraggedWithTheMouseMovesTheWrittenOutline) {
  const testing::Corners truth{Point{170, 300}, Point{560, 318}, Point{548, 560}, Point{160, 545}};
  ASSERT_NO_FATAL_FAILURE(openOnCardPhoto(truth));
  const auto id = windowId;
  const auto geometry = server->geometry(*id);
  ASSERT_TRUE(geometry);

  // The edit screen shows the photo fitted into the whole screen; the window shows the screen scaled.
  const platform::Rect screen = platform::Screen::main().bounds();
  // The ratio of window pixels to screen points converts every point position into a desktop
  // position.
  const double scale = geometry->width / screen.width();
  // The 720 x 960 photo is fitted into the screen keeping its 3:4 shape, so one factor converts
  // pixels to points on both axes.
  const platform::Rect picture = platform::aspectFitRect({kPhotoWidth, kPhotoHeight}, screen);
  const double pointsPerPixel = picture.width() / kPhotoWidth;
  auto toScreen = [&](Point point) {
    return std::pair{onScreen(geometry->x + point.x * scale), onScreen(geometry->y + point.y * scale)};
  };
  // The top-left corner's photo pixel becomes a screen point offset by the fitted picture's
  // origin.
  const Point corner{picture.minX() + truth[0].x * pointsPerPixel,
                     picture.minY() + truth[0].y * pointsPerPixel};
  std::vector<std::string> drag{"mousemove"};
  const auto [x0, y0] = toScreen(corner);
  drag.insert(drag.end(), {x0, y0, "mousedown", "1"});
  // The drag moves in six steps with pauses so the gesture sees intermediate moves. Step 3, for
  // instance, is offset by (18, 14).
  constexpr int kSteps = 6;
  for (int step = 1; step <= kSteps; ++step) {
    const auto [x, y] = toScreen({corner.x + kDrag.x * step / kSteps, corner.y + kDrag.y * step / kSteps});
    drag.insert(drag.end(), {"sleep", "0.05", "mousemove", x, y});
  }
  drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1"});
  ASSERT_TRUE(server->xdotool(drag));

  // Next, then Done: both on the right of the navigation bar.
  const Point barItem{screen.maxX() - 30,
                      platform::Window::kDefaultSafeAreaInsets.top + platform::NavigationBar::kHeight / 2};
  const auto [bx, by] = toScreen(barItem);
  ASSERT_TRUE(server->xdotool({"mousemove", bx, by, "sleep", "0.2", "click", "1"}));
  // The same spot is clicked twice. Waiting for "review screen" between the clicks makes the
  // second click hit the new screen's Done and not Next again.
  ASSERT_TRUE(waitForLine("review screen")) << readFile(dir / "err.txt");
  ASSERT_TRUE(server->xdotool({"mousemove", bx, by, "sleep", "0.2", "click", "1"}));
  const int status = testing::VirtualDisplay::finish(pid, kScreenWaitSeconds);
  pid = -1;
  ASSERT_EQ(status, 0) << readFile(dir / "err.txt");

  const std::string out = readFile(dir / "out.txt");
  // Standard output may hold text before the JSON, so parsing starts at the first brace.
  const auto result = nlohmann::json::parse(out.substr(out.find('{')));
  ASSERT_EQ(result["picture"], nlohmann::json::array({kPhotoWidth, kPhotoHeight}));
  const auto& quad = result["quad"];
  ASSERT_EQ(quad.size(), 4u);
  // The dragged distance in points is divided by pointsPerPixel to give the expected shift in
  // photo pixels.
  const Point moved{truth[0].x + kDrag.x / pointsPerPixel, truth[0].y + kDrag.y / pointsPerPixel};
  EXPECT_NEAR(quad[0][0].get<double>(), moved.x, kCornerTolerancePixels) << out;
  EXPECT_NEAR(quad[0][1].get<double>(), moved.y, kCornerTolerancePixels) << out;
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE("corner " + std::to_string(i) + " stays");
    EXPECT_NEAR(quad[i][0].get<double>(), truth[i].x, kCornerTolerancePixels) << out;
    EXPECT_NEAR(quad[i][1].get<double>(), truth[i].y, kCornerTolerancePixels) << out;
  }
  EXPECT_TRUE(fs::exists(dir / "cropped.jpg"));
  EXPECT_TRUE(fs::exists(dir / "scan.pdf"));
}

TEST_F(VorlaScanWindowTest, ClosingTheWindowIsTheScreensCancel) {
  ASSERT_NO_FATAL_FAILURE(
      openOnCardPhoto({Point{170, 300}, Point{560, 318}, Point{548, 560}, Point{160, 545}}));
  const auto id = windowId;

  // Closing the window must act like Cancel: exit status 1, a "cancelled" message, and no cropped
  // picture written.
  ASSERT_TRUE(server->requestClose(*id));
  const int status = testing::VirtualDisplay::finish(pid, kScreenWaitSeconds);
  pid = -1;
  EXPECT_EQ(status, 1) << readFile(dir / "err.txt");
  EXPECT_NE(readFile(dir / "err.txt").find("vorla_scan: cancelled"), std::string::npos)
      << readFile(dir / "err.txt");
  EXPECT_FALSE(fs::exists(dir / "cropped.jpg"));
}

TEST(VorlaScanWithoutDisplayTest, SaysThereIsNoDisplayAndFails) {
  const fs::path photo =
      fs::temp_directory_path() / ("vorla_scan_no_display_" + std::to_string(::getpid()) + ".png");
  {
    const auto png = platform::Image::filled(64, 64, {200, 200, 200, 255}).pngData();
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // env -u removes both display variables, so the program has no way to open a window.
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + VORLA_SCAN_PROGRAM +
                              " --window --frames " + photo.string() + " --out " +
                              (fs::temp_directory_path() / "vorla_scan_no_display_out").string() + " 2>&1";
  int status = 0;
  const std::string out = testing::runCommand(command, status);
  // The photo is deleted before the checks so it is removed even when one fails.
  fs::remove(photo);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorla
