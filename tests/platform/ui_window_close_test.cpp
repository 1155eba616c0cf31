// Closing a window takes down every controller on show in it, presented pages included: a page that
// never hears it went away keeps what it started (a camera, timers) running.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/ui_test_support.h"

namespace vorla::platform {
namespace {

using testing::RecordingViewController;
using Log = std::vector<std::string>;

// Fixture for these tests. The one log is shared by every RecordingViewController made here, so it
// holds each controller's appearance calls, prefixed by the controller's name, in the order they
// happened across all of them.
class WindowCloseTest : public testing::UIWindowTest {
 protected:
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(WindowCloseTest, EveryControllerOnShowDisappears) {
  struct Case {
    const char* name;
    ModalPresentationStyle style;
    Log calls;
  };
  // A full-screen page already took the presenter off show when it was presented, so closing calls
  // only the page. A page sheet leaves the presenter on show, so both get calls, paired: both
  // "will" calls come before both "did" calls, and the page comes first in each pair.
  const Case cases[] = {
      {"a full-screen page covers its presenter",
       ModalPresentationStyle::fullScreen,
       {"page.viewWillDisappear", "page.viewDidDisappear"}},
      {"a sheet leaves its presenter on show",
       ModalPresentationStyle::pageSheet,
       {"page.viewWillDisappear", "presenter.viewWillDisappear", "page.viewDidDisappear",
        "presenter.viewDidDisappear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = std::make_shared<Window>();
    auto presenter = std::make_shared<RecordingViewController>("presenter", log);
    shown->setRootViewController(presenter);
    shown->makeKeyAndVisible();
    auto page = std::make_shared<RecordingViewController>("page", log);
    page->setModalPresentationStyle(c.style);
    presenter->present(page, false);
    // Clears out the calls made while the page was presented, so that only what close() causes is
    // compared with c.calls.
    log->clear();

    shown->close();
    EXPECT_EQ(*log, c.calls);
    EXPECT_EQ(page->appearanceState(), AppearanceState::disappeared);
    EXPECT_EQ(presenter->appearanceState(), AppearanceState::disappeared);
    log->clear();
  }
}

TEST_F(WindowCloseTest, APageStillSlidingInDisappearsToo) {
  auto shown = std::make_shared<Window>();
  auto presenter = std::make_shared<RecordingViewController>("presenter", log);
  shown->setRootViewController(presenter);
  shown->makeKeyAndVisible();
  auto page = std::make_shared<RecordingViewController>("page", log);
  page->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  // Animated, with the manual clock not advanced: the page is still mid-transition when the window
  // closes.
  presenter->present(page, true);
  log->clear();

  shown->close();
  EXPECT_EQ(page->appearanceState(), AppearanceState::disappeared);
  // The transition's end, later, brings nothing back on show.
  mainQueue().advance(ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(page->appearanceState(), AppearanceState::disappeared);
  // Exactly one "will disappear" for the page: close() made it, and the transition's end adds no
  // second one.
  EXPECT_EQ(std::count(log->begin(), log->end(), "page.viewWillDisappear"), 1);
}

}  // namespace
}  // namespace vorla::platform
