// The key window in a real window, on an X server of the test's own (Xvfb), driven with xdotool.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/window_display.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_display.h"

namespace vorla::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Size of the virtual desktop passed to VirtualDisplay::start; in the fitted case the display's
// scale must bring the window within these pixels.
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 1024;
// Upper bound for each wait on the window's loop or on the X server, so that a test fails rather
// than hangs.
constexpr double kWaitSeconds = 20;

// Sets an environment variable for the scope, then puts the old value back.
class ScopedEnvironment {
 public:
  // Keeps the variable's old value only if it was set. A null value unsets the variable instead of
  // setting it.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the earlier state: the saved value if there was one, and otherwise unsets the
  // variable, so one absent before is absent again.
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied: the name passed in must outlive this object, as the string
  // literals used in this file do.
  const char* name_;
  std::optional<std::string> old_;
};

// A view that keeps the touches it gets.
class TouchLog : public View {
 public:
  using View::View;
  struct Entry {
    TouchPhase phase;
    Point location;
  };
  // Each handler records only the first touch of the set, at its location in this view's own
  // coordinates.
  void touchesBegan(const TouchSet& t) override {
    entries.push_back({TouchPhase::began, t.front().location(this)});
  }
  void touchesMoved(const TouchSet& t) override {
    entries.push_back({TouchPhase::moved, t.front().location(this)});
  }
  void touchesEnded(const TouchSet& t) override {
    entries.push_back({TouchPhase::ended, t.front().location(this)});
  }
  void touchesCancelled(const TouchSet& t) override {
    entries.push_back({TouchPhase::cancelled, t.front().location(this)});
  }
  std::vector<Entry> entries;
};

// CPU time used by every thread of the process, in seconds. Tests compare it with wall time to
// tell a loop that sleeps from one that spins.
double processCPUSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class WindowDisplayTest : public testing::MainLoopTest {
 protected:
  // One virtual X server for the whole suite. If it cannot start, the reason is kept so that SetUp
  // skips each test with it. The pointer is released into a static and deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    std::string whyNot;
    server = testing::VirtualDisplay::start(kDesktopWidth, kDesktopHeight, whyNot).release();
    if (!server) skipReason = new std::string(whyNot);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    MainLoopTest::SetUp();
    if (!server) GTEST_SKIP() << *skipReason;
    for (const char* tool : {"xdotool", "xwd"}) {
      if (!testing::programInstalled(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The window's loop waits in real time.
    mainQueue().setManualClock(false);
    // Points the window at the test's X server. DISPLAY names it, WAYLAND_DISPLAY is unset so no
    // Wayland server is picked, and the SDL video driver is forced to x11. Each is held in an
    // optional, so the old values come back when the fixture is destroyed.
    display_.emplace("DISPLAY", server->name().c_str());
    wayland_.emplace("WAYLAND_DISPLAY", nullptr);
    driver_.emplace("SDL_VIDEODRIVER", "x11");
    // A title unique to each test; show() finds the window on the server by this name.
    title =
        std::string("vorla-window-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Closes the display before the base fixture's TearDown runs.
  void TearDown() override {
    windowDisplay.reset();
    Application::shared().reset();
    MainLoopTest::TearDown();
  }

  // Opens the display over a window showing the controller, and waits for it on the server.
  void show(const std::shared_ptr<ViewController>& controller, std::optional<double> scale) {
    // Sets up the key window before the display opens. open() then runs the loop until at least
    // one frame has been shown, and the server is then polled for a window with this title. The
    // loop keeps turning during that poll.
    window = std::make_shared<Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    std::string error;
    windowDisplay = WindowDisplay::open({.title = title, .scale = scale}, &error);
    ASSERT_TRUE(windowDisplay) << error;
    ASSERT_TRUE(windowDisplay->runUntil([&] { return windowDisplay->framesShown() > 0; }, kWaitSeconds));
    auto found = server->findWindow(title, kWaitSeconds, turn());
    ASSERT_TRUE(found) << "the window never showed on " << server->name();
    windowId = *found;
  }

  // One short turn of the window's loop: what a test does while an X tool runs.
  std::function<void()> turn() {
    // The predicate is never true, so each call runs the loop for the full 5 ms. It is handed to
    // server calls so the window keeps handling its events while an X tool waits on it.
    return [this] { windowDisplay->runUntil([] { return false; }, 0.005); };
  }

  // Runs the loop for a fixed time, 0.2 s by default, so that pending input and frames land before
  // checks.
  void settle(double seconds = 0.2) {
    windowDisplay->runUntil([] { return false; }, seconds);
  }

  // Screen coordinates of a point of the key window.
  std::pair<std::string, std::string> onScreen(Point point) {
    // Adds the point, in points times the display scale, to the window's screen origin. Example:
    // origin (10, 20), scale 1, point (100, 300) gives "110", "320". If the geometry is missing
    // the expectation fails and the origin 0 is used.
    auto geometry = server->geometry(windowId, turn());
    EXPECT_TRUE(geometry);
    const double s = windowDisplay->scale();
    const int x = (geometry ? geometry->x : 0) + static_cast<int>(point.x * s);
    const int y = (geometry ? geometry->y : 0) + static_cast<int>(point.y * s);
    return {std::to_string(x), std::to_string(y)};
  }

  // Static so that SetUpTestSuite can set them; every test of the suite shares the one server.
  static inline testing::VirtualDisplay* server = nullptr;
  static inline std::string* skipReason = nullptr;
  // Optional so they are set only in SetUp after the skip checks; their destructors put the
  // environment back.
  std::optional<ScopedEnvironment> display_, wayland_, driver_;
  std::string title;
  std::string windowId;
  std::shared_ptr<Window> window;
  std::unique_ptr<WindowDisplay> windowDisplay;
};

// A screen with plain fills, a rounded corner, text, a button and a clipped aspect-fill image
// turned by an orientation tag. One render comparison then covers each of these drawing paths.
std::shared_ptr<ViewController> sampleScreen() {
  auto controller = std::make_shared<ViewController>();
  auto root = controller->view();
  root->setBackgroundColor(Color::rgba(0.93, 0.95, 0.98));
  auto card = std::make_shared<View>(Rect{30, 120, 330, 200});
  card->setBackgroundColor(Color::rgba(0.13, 0.38, 0.62));
  card->layer()->setCornerRadius(18);
  root->addSubview(card);
  auto label = std::make_shared<Label>(Rect{40, 360, 310, 40});
  label->setText(std::string("Hold the card inside the frame"));
  label->setTextColor(Color::black());
  root->addSubview(label);
  auto button = std::make_shared<Button>(Button::ButtonType::system, Rect{120, 700, 150, 50});
  button->setTitle(std::string("Capture"), 0);
  button->setBackgroundColor(Color::white());
  root->addSubview(button);
  // A camera-sized picture drawn a few times smaller, turned as a camera's frames are.
  GraphicsContext photo({850, 1170}, 1, true);
  photo.fill(Rect{0, 0, 850, 1170}, Color::rgba(0.3, 0.22, 0.15));
  photo.fill(Rect{120, 200, 560, 800}, Color::rgba(0.95, 0.95, 0.9));
  photo.fill(Rect{160, 260, 480, 40}, Color::rgba(0.2, 0.3, 0.6));
  auto picture = std::make_shared<ImageView>(Rect{30, 430, 330, 240});
  // The 850 x 1170 bitmap is tagged as turned right and shown with aspect fill, clipped to its 330
  // x 240 view.
  picture->setImage(photo.makeImage().withScale(1, ImageOrientation::right));
  picture->setContentMode(ContentMode::scaleAspectFill);
  picture->setClipsToBounds(true);
  root->addSubview(picture);
  return controller;
}

TEST_F(WindowDisplayTest, TheWindowShowsWhatThePNGRendererDrawsAtEveryScale) {
  struct Case {
    const char* what;
    std::optional<double> scale;
  };
  // One point a pixel, and the screen's own scale made small enough for the desktop.
  for (const Case& c : {Case{"scale 1", 1.0}, Case{"fitted to the desktop", std::nullopt}}) {
    SCOPED_TRACE(c.what);
    show(sampleScreen(), c.scale);
    if (HasFatalFailure()) return;
    settle();
    const auto shot = server->screenshot(windowId, turn());
    ASSERT_TRUE(shot);
    // The expected picture comes from drawing the same window off screen at the display's scale.
    const Image expected = ViewRenderer::render(*window, windowDisplay->scale());
    // The screenshot may be one pixel larger in each direction than the render, no more and no
    // less (shot - 2 < expected <= shot), and only the render's pixels are compared.
    ASSERT_LE(expected.pixelWidth(), shot->pixelWidth());
    ASSERT_LE(expected.pixelHeight(), shot->pixelHeight());
    ASSERT_GT(expected.pixelWidth(), shot->pixelWidth() - 2);
    ASSERT_GT(expected.pixelHeight(), shot->pixelHeight() - 2);
    if (!c.scale) {
      EXPECT_LT(windowDisplay->scale(), Screen::main().scale()) << "a 3x screen is fitted to 1024 pixels";
    }
    int differing = 0;
    for (int y = 0; y < expected.pixelHeight(); ++y) {
      for (int x = 0; x < expected.pixelWidth(); ++x) {
        // The renderer leaves nothing transparent here; the window is opaque.
        const BGRA want = expected.pixelAt(x, y), got = shot->pixelAt(x, y);
        // A tolerance of 2 per colour channel; alpha is not compared.
        if (std::abs(want.b - got.b) > 2 || std::abs(want.g - got.g) > 2 || std::abs(want.r - got.r) > 2) {
          ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0) << "of " << expected.pixelWidth() * expected.pixelHeight() << " pixels";
    const double s = windowDisplay->scale();
    // (195, 550) is the middle of the picture view: 30 + 330 / 2 and 430 + 240 / 2. The photo's
    // middle lies in its light fill (0.95, 0.95, 0.9), giving r = 0.95 x 255 = 242 and b = 0.9 x
    // 255 = 230.
    const BGRA card = shot->pixelAt(static_cast<int>(195 * s), static_cast<int>(550 * s));
    EXPECT_NEAR(card.r, 242, 3) << "the picture's card shows in the middle of its view";
    EXPECT_NEAR(card.b, 230, 3);
    // Closes this case's display so that the next case's show() opens a fresh one.
    windowDisplay.reset();
    Application::shared().reset();
  }
}

TEST_F(WindowDisplayTest, AMouseDragIsOneTouchAndClicksPressButtonsAndBarItems) {
  auto content = std::make_shared<ViewController>();
  // The log view spans window y 200 to 500. The drag's points at window y 300, 330 and 380 arrive
  // as y 100, 130 and 180 in its own coordinates.
  auto log = std::make_shared<TouchLog>(Rect{0, 200, 390, 300});
  content->view()->setBackgroundColor(Color::white());
  content->view()->addSubview(log);
  int pressed = 0;
  auto button = std::make_shared<Button>(Button::ButtonType::system, Rect{120, 600, 150, 60});
  button->setTitle(std::string("Press"), 0);
  button->addAction([&pressed](Control&) { ++pressed; }, kControlEventTouchUpInside);
  content->view()->addSubview(button);
  int next = 0;
  auto nextItem = BarButtonItem::withTitle(std::string("Next"));
  nextItem->setAction([&next](BarButtonItem&) { ++next; });
  content->navigationItem().setRightBarButtonItem(nextItem);
  show(std::make_shared<NavigationController>(content), 1.0);
  if (HasFatalFailure()) return;

  const auto [x0, y0] = onScreen({100, 300});
  const auto [x1, y1] = onScreen({140, 330});
  const auto [x2, y2] = onScreen({200, 380});
  // Presses at the first point and releases at the third. The short sleeps let each move reach the
  // window as its own event.
  ASSERT_TRUE(server->xdotool({"mousemove", x0, y0, "mousedown", "1", "sleep", "0.05", "mousemove", x1, y1,
                               "sleep", "0.05", "mousemove", x2, y2, "sleep", "0.05", "mouseup", "1"},
                              turn()));
  settle();
  ASSERT_GE(log->entries.size(), 3u);
  EXPECT_EQ(log->entries.front().phase, TouchPhase::began);
  EXPECT_NEAR(log->entries.front().location.x, 100, 1.5);
  EXPECT_NEAR(log->entries.front().location.y, 100, 1.5);
  // The number of entries depends on how many motion events arrived; every entry between the first
  // and last must be a move.
  for (size_t i = 1; i + 1 < log->entries.size(); ++i) EXPECT_EQ(log->entries[i].phase, TouchPhase::moved);
  EXPECT_EQ(log->entries.back().phase, TouchPhase::ended);
  EXPECT_NEAR(log->entries.back().location.x, 200, 1.5);
  EXPECT_NEAR(log->entries.back().location.y, 180, 1.5);

  const auto [bx, by] = onScreen({195, 630});
  ASSERT_TRUE(server->xdotool({"mousemove", bx, by, "click", "1"}, turn()));
  // The bar item sits at the right end of the navigation bar. The click is half the bar's height
  // below the window's top safe-area inset.
  const auto [nx, ny] = onScreen({360, Window::kDefaultSafeAreaInsets.top + NavigationBar::kHeight / 2});
  ASSERT_TRUE(server->xdotool({"mousemove", nx, ny, "click", "1"}, turn()));
  settle();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(next, 1);
}

TEST_F(WindowDisplayTest, APressDraggedOutOfTheWindowIsNoPressAndDoubleClicksPressTwice) {
  auto content = std::make_shared<ViewController>();
  content->view()->setBackgroundColor(Color::white());
  int pressed = 0;
  auto button = std::make_shared<Button>(Button::ButtonType::system, Rect{120, 600, 150, 60});
  button->setTitle(std::string("Press"), 0);
  button->addAction([&pressed](Control&) { ++pressed; }, kControlEventTouchUpInside);
  content->view()->addSubview(button);
  show(content, 1.0);
  if (HasFatalFailure()) return;

  // Released beside the window: the button does not fire, and the touch does not stay down.
  const auto [bx, by] = onScreen({195, 630});
  // x = -60 lies left of the window, so the release happens outside it.
  const auto [ox, oy] = onScreen({-60, 640});
  ASSERT_TRUE(server->xdotool({"mousemove", bx, by, "mousedown", "1", "sleep", "0.05", "mousemove", ox, oy,
                               "sleep", "0.05", "mouseup", "1"},
                              turn()));
  settle();
  EXPECT_EQ(pressed, 0);
  // Two clicks 80 ms apart; each must count as its own press, giving 2 in all.
  ASSERT_TRUE(server->xdotool({"mousemove", bx, by, "click", "--repeat", "2", "--delay", "80", "1"}, turn()));
  settle();
  EXPECT_EQ(pressed, 2);
}

TEST_F(WindowDisplayTest, AFrameIsShownOnlyWhenTheTreeLooksDifferent) {
  auto screen = sampleScreen();
  show(screen, 1.0);
  if (HasFatalFailure()) return;
  settle();
  // Frame count once the first frames are done; from here on, only a visible change may raise it.
  const size_t settled = windowDisplay->framesShown();
  settle(0.3);
  EXPECT_EQ(windowDisplay->framesShown(), settled) << "nothing happened";
  bool ran = false;
  // Waits until this task has run; it changes nothing on show.
  mainQueue().async([&ran] { ran = true; });
  windowDisplay->runUntil([&] { return ran; }, kWaitSeconds);
  settle();
  EXPECT_EQ(windowDisplay->framesShown(), settled) << "a task that changes nothing";
  // Changes the background, then posts an empty task so the loop wakes and draws; exactly one new
  // frame is expected.
  screen->view()->setBackgroundColor(Color::rgba(0.2, 0.6, 0.3));
  mainQueue().async([] {});
  settle();
  EXPECT_EQ(windowDisplay->framesShown(), settled + 1);
}

TEST_F(WindowDisplayTest, AnIdleLoopSleepsAndAPostFromAnotherThreadWakesIt) {
  show(sampleScreen(), 1.0);
  if (HasFatalFailure()) return;
  settle();
  constexpr double kIdleSeconds = 1.0;
  // Set once run() returns, so the helper thread knows whether it still needs to wake the loop.
  std::promise<void> returned;
  // Stops the loop from another thread; should the post not wake it, a mouse move does, later.
  std::thread poster([&, returnedLater = returned.get_future()] {
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    // Posting from another thread must wake the sleeping loop by itself. If run() has not returned
    // 8 s later, a mouse move wakes it so the test ends, and the wall-time check then fails.
    DispatchQueue::main().async([] { DispatchQueue::main().stop(); });
    if (returnedLater.wait_for(std::chrono::seconds(8)) != std::future_status::ready) {
      // Called from the helper thread with no turn function, while the main thread is inside
      // run().
      server->xdotool({"mousemove", "5", "5", "mousemove", "50", "50"});
    }
  });
  const double cpuBefore = processCPUSeconds();
  const auto started = Clock::now();
  windowDisplay->run();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = processCPUSeconds() - cpuBefore;
  returned.set_value();
  poster.join();
  EXPECT_LT(wall, kIdleSeconds + 2) << "the post did not wake the loop";
  // An idle loop must spend under a fifth of the wall time on the CPU: about 1 s idle allows under
  // about 0.2 s.
  EXPECT_LT(cpu, 0.2 * wall) << "an idle window busies the processor";
}

TEST_F(WindowDisplayTest, TheCloseButtonStopsTheLoopOrCallsTheHostsCloseHandler) {
  show(sampleScreen(), 1.0);
  if (HasFatalFailure()) return;
  settle();
  // Should the request never arrive, a post from another thread ends run() later.
  std::promise<void> returned;
  std::atomic<bool> gaveUp{false};
  // Stops run() if the close request has not done so within kWaitSeconds, and records that it had
  // to.
  std::thread watchdog([&gaveUp, returnedLater = returned.get_future()] {
    if (returnedLater.wait_for(std::chrono::duration<double>(kWaitSeconds)) == std::future_status::ready)
      return;
    gaveUp = true;
    DispatchQueue::main().async([] { DispatchQueue::main().stop(); });
  });
  // A close request to the window; with no close handler set, it must end run().
  ASSERT_TRUE(server->requestClose(windowId));
  windowDisplay->run();
  returned.set_value();
  watchdog.join();
  EXPECT_FALSE(gaveUp) << "closing the window did not stop the loop";

  int closes = 0;
  // With a handler set, the same request calls the handler once instead. The loop then keeps
  // drawing changes.
  windowDisplay->setCloseHandler([&closes] { ++closes; });
  ASSERT_TRUE(server->requestClose(windowId));
  EXPECT_TRUE(windowDisplay->runUntil([&] { return closes == 1; }, kWaitSeconds));
  // The host decides what closing means: the window stays and keeps showing changes.
  const size_t shown = windowDisplay->framesShown();
  window->rootViewController()->view()->setBackgroundColor(Color::rgba(0.7, 0.2, 0.2));
  mainQueue().async([] {});
  EXPECT_TRUE(windowDisplay->runUntil([&] { return windowDisplay->framesShown() > shown; }, kWaitSeconds));
  EXPECT_EQ(closes, 1);
}

// A press made while the app was busy acts on what was on show when it was made: the loop looks at
// its input before work that fell due meanwhile (the end of a screen's slide, say) runs.
TEST_F(WindowDisplayTest, InputThatCameWhileATaskWasBusyComesBeforeWorkThatFellDueMeanwhile) {
  show(sampleScreen(), 1.0);
  if (HasFatalFailure()) return;
  settle();
  std::string onShow = "first screen";
  std::vector<std::string> closed;
  windowDisplay->setCloseHandler([&] { closed.push_back(onShow); });
  bool requested = false;
  mainQueue().async([&] {
    // A timer due in 10 ms, then the close request. The task then blocks 100 ms, so both are
    // pending when it returns. The handler must still see "first screen".
    mainQueue().asyncAfter(0.01, [&] { onShow = "second screen"; });
    requested = server->requestClose(windowId);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_TRUE(windowDisplay->runUntil([&] { return !closed.empty(); }, kWaitSeconds));
  EXPECT_TRUE(requested);
  EXPECT_EQ(closed, (std::vector<std::string>{"first screen"}));
  settle();
  // The timer still runs after the close was handled.
  EXPECT_EQ(onShow, "second screen");
}

TEST(WindowDisplayWithoutDisplayTest, SaysThatThereIsNoDisplay) {
  // With both variables unset, open() returns null and its error names both.
  ScopedEnvironment display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  std::string error;
  EXPECT_EQ(WindowDisplay::open({}, &error), nullptr);
  EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
  EXPECT_NE(error.find("WAYLAND_DISPLAY"), std::string::npos) << error;
}

}  // namespace
}  // namespace vorla::platform
