/*
 * Tests the navigation controller's stack and the view-controller lifecycle it drives. Recording
 * controllers write their lifecycle callbacks into one shared log, so tests can check the order
 * across controllers. Animated transitions finish only after the main queue advances by
 * kTransitionDurationSeconds. Further tests cover toolbar and bar items, taps hit-tested through
 * the window onto bar buttons, and the automatic back button.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/navigation_controller.h"
#include "tests/support/ui_test_support.h"

namespace vorla::platform {
namespace {

using testing::RecordingViewController;
using Log = std::vector<std::string>;

class NavigationTest : public testing::UIWindowTest {
 protected:
  // Builds a stack rooted at first, shows it in the window, then clears the log so each test sees
  // only its own events.
  void SetUp() override {
    UIWindowTest::SetUp();
    first = std::make_shared<RecordingViewController>("first", log);
    nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);
    log->clear();
  }
  std::shared_ptr<RecordingViewController> make(const std::string& name) {
    return std::make_shared<RecordingViewController>(name, log);
  }

  // One log shared by every recording controller, so events from different controllers interleave
  // in true order.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<RecordingViewController> first;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(NavigationTest, RootIsShownAndFindsItsNavigationController) {
  EXPECT_EQ(nav->topViewController(), first);
  EXPECT_EQ(first->navigationController(), nav);
  EXPECT_EQ(first->appearanceState(), AppearanceState::appeared);
  EXPECT_EQ(first->view()->window(), window);
}

TEST_F(NavigationTest, PushAndPopRunTheLifecycleInOrder) {
  auto second = make("second");
  // An animated push runs the will-callbacks and viewDidLoad at once; the did-callbacks wait for
  // the transition time.
  nav->pushViewController(second, true);
  EXPECT_EQ(nav->topViewController(), second);
  EXPECT_EQ(*log, (Log{"second.willMove", "first.viewWillDisappear", "second.viewDidLoad",
                       "second.viewWillAppear"}));
  mainQueue().advance(ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(*log,
            (Log{"second.willMove", "first.viewWillDisappear", "second.viewDidLoad", "second.viewWillAppear",
                 "second.viewDidAppear", "first.viewDidDisappear", "second.didMove"}));
  log->clear();
  // A non-animated pop runs the whole sequence at once and returns the popped controller. "(nil)"
  // marks the calls that detach it from its parent.
  EXPECT_EQ(nav->popViewController(false), second);
  EXPECT_EQ(*log, (Log{"second.willMove(nil)", "second.viewWillDisappear", "first.viewWillAppear",
                       "first.viewDidAppear", "second.viewDidDisappear", "second.didMove(nil)"}));
  EXPECT_EQ(second->navigationController(), nullptr);
  // The root is never popped; the call returns nullptr.
  EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
}

TEST_F(NavigationTest, PushDuringAnAnimatedPushWaitsForIt) {
  auto second = make("second"), third = make("third");
  nav->pushViewController(second, true);
  // A push made during an animated push is queued: the stack stays at two until the first
  // animation ends, and then third is added.
  nav->pushViewController(third, false);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  mainQueue().advance(ViewController::kTransitionDurationSeconds);
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{first, second, third}));
}

TEST_F(NavigationTest, SetViewControllersReplacesTheStack) {
  auto second = make("second");
  nav->pushViewController(second, false);
  auto edit = make("edit");
  // Replacing the stack detaches both old controllers, shows edit at once, and ends the second
  // controller's appearance.
  nav->setViewControllers({edit}, false);
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{edit}));
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(second->parent(), nullptr);
  EXPECT_EQ(edit->appearanceState(), AppearanceState::appeared);
  EXPECT_EQ(second->appearanceState(), AppearanceState::disappeared);
  const auto& last = TransitionLog::records().back();
  EXPECT_EQ(last.kind, TransitionRecord::Kind::setViewControllers);
  // The record holds its target weakly, so it is locked to compare.
  EXPECT_EQ(last.to.lock(), edit);
  EXPECT_FALSE(last.animated);
}

TEST_F(NavigationTest, BarsAndItems) {
  EXPECT_TRUE(nav->isToolbarHidden());
  nav->setToolbarHidden(false, true);
  EXPECT_FALSE(nav->isToolbarHidden());
  // The bar remembers whether the last visibility change was animated.
  EXPECT_TRUE(nav->lastBarVisibilityChangeAnimated());
  auto done = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::done);
  auto space = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::flexibleSpace);
  // The toolbar shows the top controller's items.
  first->setToolbarItems({space, done});
  EXPECT_EQ(nav->toolbar()->items().size(), 2u);
  int taps = 0;
  done->setAction([&](BarButtonItem&) { ++taps; });
  done->performAction();
  done->setEnabled(false);
  // A disabled item ignores performAction, so the count stays at 1.
  done->performAction();
  EXPECT_EQ(taps, 1);
  nav->navigationBar()->setBarStyle(BarStyle::blackTranslucent);
  nav->navigationBar()->setTintAdjustmentMode(TintAdjustmentMode::normal);
  nav->navigationBar()->setTintAdjustmentMode(TintAdjustmentMode::automatic);
  // The history keeps each mode set, in order.
  EXPECT_EQ(nav->navigationBar()->tintAdjustmentModeHistory(),
            (std::vector<TintAdjustmentMode>{TintAdjustmentMode::normal, TintAdjustmentMode::automatic}));
  first->navigationItem().setRightBarButtonItem(done);
  // The bar's top item is the top controller's navigation item.
  EXPECT_EQ(nav->navigationBar()->topItem()->rightBarButtonItem(), done);
}

TEST_F(NavigationTest, ATapOnABarItemPerformsItsActionAndOneThatSlidesOffItDoesNot) {
  int next = 0, cancel = 0, done = 0, rotate = 0;
  auto nextItem = BarButtonItem::withTitle(std::string("Next"));
  nextItem->setAction([&](BarButtonItem&) { ++next; });
  auto cancelItem = BarButtonItem::withTitle(std::string("Cancel"));
  cancelItem->setAction([&](BarButtonItem&) { ++cancel; });
  first->navigationItem().setRightBarButtonItem(nextItem);
  first->navigationItem().setLeftBarButtonItem(cancelItem);
  auto doneItem = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::done);
  doneItem->setAction([&](BarButtonItem&) { ++done; });
  auto rotateItem = BarButtonItem::withTitle(std::string("Rotate"));
  rotateItem->setAction([&](BarButtonItem&) { ++rotate; });
  first->setToolbarItems(
      {rotateItem, BarButtonItem::withSystemItem(BarButtonItem::SystemItem::flexibleSpace), doneItem});
  nav->setToolbarHidden(false, false);
  // Layout first, so the bar and toolbar frames used for hit-testing are real.
  window->layoutIfNeeded();

  const Rect bar = nav->navigationBar()->frame();
  const Rect tools = nav->toolbar()->frame();
  // The vertical middle of the bottom kHeight of the navigation bar, where its items sit.
  const double barRow = bar.maxY() - NavigationBar::kHeight / 2;
  // Right edge Next, left edge Cancel, middle the title (no action), then the toolbar's right Done
  // and left Rotate.
  window->tap({bar.maxX() - 30, barRow});
  window->tap({bar.minX() + 30, barRow});
  window->tap({bar.midX(), barRow});  // the title
  window->tap({tools.maxX() - 40, tools.midY()});
  window->tap({tools.minX() + 40, tools.midY()});
  // Pressed on Next, released on the title: no tap.
  window->sendTouch(TouchPhase::began, {bar.maxX() - 30, barRow});
  // The press started on Next but lifted over the title, so no action runs.
  window->sendTouch(TouchPhase::ended, {bar.midX(), barRow});
  nextItem->setEnabled(false);
  // Next is now disabled, so this tap leaves its count at 1.
  window->tap({bar.maxX() - 30, barRow});
  EXPECT_EQ(next, 1);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rotate, 1);
}

TEST_F(NavigationTest, ABackButtonOnAPushedScreenWithoutALeftItemPopsIt) {
  window->layoutIfNeeded();
  const Rect bar = nav->navigationBar()->frame();
  const Point back{bar.minX() + 30, bar.maxY() - NavigationBar::kHeight / 2};
  // The root has no back button, so a tap where it would be changes nothing.
  window->tap(back);
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "the root has no back button";

  struct Case {
    const char* name;
    std::function<void(ViewController& pushed)> dress;
    bool pops;
  };
  int cancels = 0;
  // Only a pushed screen with neither a hidden back button nor its own left item gets a working
  // back button.
  const Case cases[] = {
      {"no left item", [](ViewController&) {}, true},
      {"back button hidden", [](ViewController& c) { c.navigationItem().setHidesBackButton(true); }, false},
      {"own left item",
       [&](ViewController& c) {
         auto cancel = BarButtonItem::withTitle(std::string("Cancel"));
         cancel->setAction([&](BarButtonItem&) { ++cancels; });
         c.navigationItem().setLeftBarButtonItem(cancel);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto second = make("second");
    c.dress(*second);
    nav->pushViewController(second, false);
    window->layoutIfNeeded();
    window->tap(back);
    // Covers any animated pop the back button starts before checking the top.
    mainQueue().advance(ViewController::kTransitionDurationSeconds);
    EXPECT_EQ(nav->topViewController(), c.pops ? std::shared_ptr<ViewController>(first) : second);
    // Pops manually when the back tap did not, so each case starts from the root.
    if (!c.pops) nav->popViewController(false);
  }
  // Only the own-left-item case tapped Cancel, once.
  EXPECT_EQ(cancels, 1);
}

TEST_F(NavigationTest, TheBackButtonIsTitledAfterTheScreenBelow) {
  auto second = make("second");
  nav->pushViewController(second, false);
  // Reads the title of the bar's left item, or "(none)" when there is no item or no title.
  const auto backTitle = [&] {
    auto item = nav->navigationBar()->leftItem();
    return item && item->title() ? *item->title() : std::string("(none)");
  };
  // With no title below, the back button reads "Back" after the left-pointing angle quote.
  EXPECT_EQ(backTitle(), "\u2039 Back");
  first->navigationItem().setTitle(std::string("Camera"));
  EXPECT_EQ(backTitle(), "\u2039 Camera");
  first->navigationItem().setTitle(std::string("A title much too long to fit"));
  // A title too long for the button falls back to "Back".
  EXPECT_EQ(backTitle(), "\u2039 Back");
}

}  // namespace
}  // namespace vorla::platform
