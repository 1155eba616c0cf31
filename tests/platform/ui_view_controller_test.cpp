/*
 * Tests for modal presentation and dismissal, for child containment of view controllers and for
 * the transition log. Each test runs on a testing::UIWindowTest fixture that provides a window, a
 * root controller and a main queue that the test advances by hand. Animated transitions finish
 * only after the test calls advance(), so tests can check state halfway through a transition.
 * RecordingViewController writes its lifecycle callbacks into a shared log vector, and tests
 * compare that vector to an expected order. presentChain builds the root, a, b, c stack and then
 * clears the log, so the expectations that follow cover only what the test does after it.
 */
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/heap_usage.h"
#include "tests/support/ui_test_support.h"

namespace vorla::platform {
namespace {

using testing::RecordingViewController;
using Log = std::vector<std::string>;

class PresentationTest : public testing::UIWindowTest {
 protected:
  // Every controller made here writes to the fixture's one log and is forced to full screen, so
  // its presenter's view leaves the window and the presenter gets disappear callbacks.
  std::shared_ptr<RecordingViewController> make(const std::string& name) {
    auto c = std::make_shared<RecordingViewController>(name, log);
    c->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    return c;
  }
  // root -> a -> b -> c, all presented without animation.
  void presentChain() {
    a = make("a"), b = make("b"), c = make("c");
    root->present(a, false);
    a->present(b, false);
    b->present(c, false);
    // Clearing the log here drops the viewDidLoad and appear entries of building the chain, so a
    // test's expected log starts at its own first call.
    log->clear();
  }
  // Starts from the window's current root rather than the fixture's root and follows
  // presentedViewController to the end, so it returns the root itself when nothing is presented.
  std::shared_ptr<ViewController> top() {
    auto t = window->rootViewController();
    while (auto p = t->presentedViewController()) t = p;
    return t;
  }

  // Held through a shared_ptr so that each controller made by make() appends to this same vector.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<RecordingViewController> a, b, c;
};

// Before any advance only the "will" callbacks have run; the "did" callbacks and the completion
// wait for the full transition duration.
TEST_F(PresentationTest, FullScreenPresentationRunsTheLifecycleInOrder) {
  auto page = make("page");
  auto presenter = make("presenter");
  window->setRootViewController(presenter);
  log->clear();
  bool completed = false;
  presenter->present(page, true, [&] { completed = true; });
  EXPECT_EQ(*log, (Log{"page.viewDidLoad", "presenter.viewWillDisappear", "page.viewWillAppear"}));
  EXPECT_TRUE(page->isBeingPresented());
  EXPECT_EQ(presenter->presentedViewController(), page);
  EXPECT_EQ(page->presentingViewController(), presenter);

  // Advancing by the duration minus 0.01 leaves the transition unfinished; the next 0.01 reaches
  // the full duration, so the completion and both "did" callbacks fire in the same step.
  mainQueue().advance(ViewController::kTransitionDurationSeconds - 0.01);
  EXPECT_FALSE(completed);
  mainQueue().advance(0.01);
  EXPECT_TRUE(completed);
  EXPECT_EQ(*log, (Log{"page.viewDidLoad", "presenter.viewWillDisappear", "page.viewWillAppear",
                       "page.viewDidAppear", "presenter.viewDidDisappear"}));
  EXPECT_FALSE(page->isBeingPresented());
  // A full-screen page replaces its presenter in the window.
  EXPECT_EQ(page->view()->window(), window);
  EXPECT_EQ(presenter->view()->window(), nullptr);
}

// With animated set to false the completion runs inside present() and dismiss() themselves, before
// they return, and the whole lifecycle appears in the log at once.
TEST_F(PresentationTest, UnanimatedTransitionsCompleteBeforeTheCallReturns) {
  auto page = make("page");
  bool presented = false, dismissed = false;
  root->present(page, false, [&] { presented = true; });
  EXPECT_TRUE(presented);
  page->dismiss(false, [&] { dismissed = true; });
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(*log, (Log{"page.viewDidLoad", "page.viewWillAppear", "page.viewDidAppear",
                       "page.viewWillDisappear", "page.viewDidDisappear"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(root->view()->window(), window);
}

// A page sheet, unlike full screen, leaves the presenter's view in the window, so the presenter
// gets no disappear callbacks.
TEST_F(PresentationTest, SheetLeavesThePresenterOnScreen) {
  auto presenter = make("presenter");
  window->setRootViewController(presenter);
  auto sheet = std::make_shared<RecordingViewController>("sheet", log);
  sheet->setModalPresentationStyle(ModalPresentationStyle::pageSheet);
  log->clear();
  presenter->present(sheet, false);
  EXPECT_EQ(*log, (Log{"sheet.viewDidLoad", "sheet.viewWillAppear", "sheet.viewDidAppear"}));
  EXPECT_EQ(presenter->view()->window(), window);
}

// asker indexes {root, a, b, c}. remaining lists the indexes still in the chain after the
// dismissal. Worked example: a (1) dismisses b and c, so {0, 1} remain and a is the top; only c,
// the top, gets disappear callbacks, and b gets none.
TEST_F(PresentationTest, DismissalFollowsWhoIsAsked) {
  struct Case {
    const char* name;
    int asker;  // 0 root, 1 a, 2 b, 3 c
    std::vector<int> remaining;
    Log calls;
  };
  const Case cases[] = {
      {"the top asks its presenter",
       3,
       {0, 1, 2},
       {"c.viewWillDisappear", "b.viewWillAppear", "b.viewDidAppear", "c.viewDidDisappear"}},
      {"the middle dismisses what it presents",
       2,
       {0, 1, 2},
       {"c.viewWillDisappear", "b.viewWillAppear", "b.viewDidAppear", "c.viewDidDisappear"}},
      {"a lower one takes everything above it",
       1,
       {0, 1},
       {"c.viewWillDisappear", "a.viewWillAppear", "a.viewDidAppear", "c.viewDidDisappear"}},
      {"the root clears the screen",
       0,
       {0},
       {"c.viewWillDisappear", "a.viewDidAppear", "c.viewDidDisappear"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    window->setRootViewController(root);
    presentChain();
    std::shared_ptr<ViewController> all[] = {root, a, b, c};
    bool completed = false;
    all[test.asker]->dismiss(false, [&] { completed = true; });
    EXPECT_TRUE(completed);
    std::vector<int> remaining;
    for (int i = 0; i < 4; ++i) {
      // The root always counts; any other controller counts only while something still presents
      // it.
      if (i == 0 || all[i]->presentingViewController()) remaining.push_back(i);
    }
    EXPECT_EQ(remaining, test.remaining);
    EXPECT_EQ(top(), all[test.remaining.back()]);
    // The root case's log is not compared with test.calls.
    if (test.asker != 0) {
      EXPECT_EQ(*log, test.calls);
    }
    // Empties the chain so the next case can present from the root again.
    root->dismiss(false);
  }
}

TEST_F(PresentationTest, RootDismissalReturnsTheRootToScreen) {
  // A recording root takes the place of the fixture's root so that its appear callbacks show up in
  // the log.
  auto recordedRoot = make("root");
  window->setRootViewController(recordedRoot);
  root = recordedRoot;
  presentChain();
  root->dismiss(false);
  // Only the top (c) and the root get callbacks; a and b leave the chain without any.
  EXPECT_EQ(*log,
            (Log{"c.viewWillDisappear", "root.viewWillAppear", "root.viewDidAppear", "c.viewDidDisappear"}));
  EXPECT_EQ(root->view()->window(), window);
  EXPECT_EQ(c->view()->window(), nullptr);
  EXPECT_EQ(a->presentingViewController(), nullptr);
  EXPECT_EQ(b->presentedViewController(), nullptr);
}

// A second dismiss of a page that is already gone never runs its completion, even after a second
// of queue time, and logs nothing.
TEST_F(PresentationTest, ADismissedControllerAskedAgainDoesNothing) {
  auto page = make("page");
  root->present(page, false);
  page->dismiss(false);
  log->clear();
  bool completed = false;
  page->dismiss(true, [&] { completed = true; });
  mainQueue().advance(1);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(log->empty());
  // Neither presenting nor presented: the root does nothing either.
  root->dismiss(false, [&] { completed = true; });
  EXPECT_FALSE(completed);
}

// The second present is ignored: the first page stays, the second gets no presenter and its
// completion never runs.
TEST_F(PresentationTest, PresentingWhileAlreadyPresentingDoesNothing) {
  auto first = make("first"), second = make("second");
  root->present(first, false);
  bool completed = false;
  root->present(second, false, [&] { completed = true; });
  EXPECT_FALSE(completed);
  EXPECT_EQ(root->presentedViewController(), first);
  EXPECT_EQ(second->presentingViewController(), nullptr);
}

// The dismiss requested during the animated present waits for it. After one duration the present
// has finished and the dismissal has only begun; a second duration finishes the dismissal, two
// durations in all.
TEST_F(PresentationTest, RequestsDuringAnAnimatedTransitionWaitForIt) {
  auto page = make("page");
  bool dismissed = false;
  root->present(page, true);
  page->dismiss(true, [&] { dismissed = true; });
  EXPECT_EQ(root->presentedViewController(), page);
  mainQueue().advance(ViewController::kTransitionDurationSeconds);
  EXPECT_FALSE(dismissed);
  EXPECT_TRUE(page->isBeingDismissed());
  mainQueue().advance(ViewController::kTransitionDurationSeconds);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A page whose whole view is one button that counts its presses.
struct PressablePage {
  // A plain ViewController, so this page writes nothing to the fixture's log.
  std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
  std::shared_ptr<int> presses = std::make_shared<int>(0);

  PressablePage() {
    controller->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    auto button = std::make_shared<Button>(Button::ButtonType::system);
    // The button fills the screen, so a tap at the screen's centre always lands on it.
    button->setFrame(Screen::main().bounds());
    button->addAction([presses = presses](Control&) { ++*presses; }, kControlEventTouchUpInside);
    controller->view()->addSubview(button);
  }
};

// A press while pages move (a double click whose second press lands on the page coming in, or on
// the one going) reaches no page; once they stand still, presses work again.
TEST_F(PresentationTest, PressesWhilePagesMoveReachNoPage) {
  using Move = std::function<void(Window&, PressablePage & first, PressablePage & second)>;
  // Each case leaves exactly one animated transition running. The "dismissed" and "popped" cases
  // set up unanimated first, so only the way back is moving.
  const std::pair<const char*, Move> cases[] = {
      {"presented",
       [](Window& shown, PressablePage& first, PressablePage& second) {
         shown.setRootViewController(first.controller);
         first.controller->present(second.controller, true);
       }},
      {"dismissed",
       [](Window& shown, PressablePage& first, PressablePage& second) {
         shown.setRootViewController(first.controller);
         first.controller->present(second.controller, false);
         second.controller->dismiss(true);
       }},
      {"pushed",
       [](Window& shown, PressablePage& first, PressablePage& second) {
         auto navigation = std::make_shared<NavigationController>(first.controller);
         shown.setRootViewController(navigation);
         navigation->pushViewController(second.controller, true);
       }},
      {"popped",
       [](Window& shown, PressablePage& first, PressablePage& second) {
         auto navigation = std::make_shared<NavigationController>(first.controller);
         shown.setRootViewController(navigation);
         navigation->pushViewController(second.controller, false);
         navigation->popViewController(true);
       }},
  };
  const Point middle{Screen::main().bounds().width() / 2, Screen::main().bounds().height() / 2};
  for (const auto& [name, move] : cases) {
    SCOPED_TRACE(name);
    auto shown = std::make_shared<Window>();
    shown->makeKeyAndVisible();
    PressablePage first, second;
    move(*shown, first, second);
    shown->layoutIfNeeded();
    // The first tap comes at the start of the transition and the second at its halfway point; both
    // must reach no page.
    shown->tap(middle);
    mainQueue().advance(ViewController::kTransitionDurationSeconds / 2);
    shown->tap(middle);
    EXPECT_EQ(*first.presses + *second.presses, 0);
    // The second half brings the queue to the full duration, so the transition has ended and
    // exactly one press gets through.
    mainQueue().advance(ViewController::kTransitionDurationSeconds / 2);
    shown->layoutIfNeeded();
    shown->tap(middle);
    EXPECT_EQ(*first.presses + *second.presses, 1);
    shown->close();
  }
}

// A press on a page that another page then covers (a camera page that took its photo by itself and
// opened the crop page) does nothing when released, during the cover's coming in or after it.
TEST_F(PresentationTest, AReleaseOnAPageThatAnotherCameToCoverDoesNothing) {
  // The release comes halfway through the cover's transition in one run and exactly as it ends in
  // the other.
  for (const double releasedAfter :
       {ViewController::kTransitionDurationSeconds / 2, ViewController::kTransitionDurationSeconds}) {
    SCOPED_TRACE(releasedAfter);
    auto shown = std::make_shared<Window>();
    shown->makeKeyAndVisible();
    PressablePage first, second;
    shown->setRootViewController(first.controller);
    shown->layoutIfNeeded();
    const Point middle{Screen::main().bounds().width() / 2, Screen::main().bounds().height() / 2};
    // The press begins on the first page before the second page is presented over it.
    shown->sendTouch(TouchPhase::began, middle);
    first.controller->present(second.controller, true);
    mainQueue().advance(releasedAfter);
    shown->sendTouch(TouchPhase::ended, middle);
    EXPECT_EQ(*first.presses + *second.presses, 0);
    // One more duration ensures the cover has arrived in both runs, so a fresh tap must reach the
    // page on show.
    mainQueue().advance(ViewController::kTransitionDurationSeconds);
    shown->tap(middle);
    EXPECT_EQ(*second.presses, 1) << "the page on show takes the next press";
    shown->close();
  }
}

// A child's present goes out through the page that holds it: the page becomes the presenter. A
// dismiss from the child, with nothing left that it presents, removes that page.
TEST_F(PresentationTest, AChildPresentsThroughItsParentAndDismissesIt) {
  auto page = make("page");
  auto child = make("child");
  root->present(page, false);
  // addChild, then addSubview, then didMove is the containment order these tests use.
  page->addChild(child);
  page->view()->addSubview(child->view());
  child->didMove(page.get());
  auto next = make("next");
  child->present(next, false);
  EXPECT_EQ(page->presentedViewController(), next);
  EXPECT_EQ(next->presentingViewController(), page);
  next->dismiss(false);
  // The child's request dismisses the page that holds it.
  child->dismiss(false);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

// from and to are weak references, which is why the test calls lock() on them.
TEST_F(PresentationTest, TransitionsAreRecordedWithTheirAnimatedFlag) {
  auto page = make("page");
  root->present(page, true);
  mainQueue().advance(1);
  page->dismiss(false);
  const auto& records = TransitionLog::records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, TransitionRecord::Kind::present);
  EXPECT_EQ(records[0].from.lock(), root);
  EXPECT_EQ(records[0].to.lock(), page);
  EXPECT_TRUE(records[0].animated);
  EXPECT_EQ(records[1].kind, TransitionRecord::Kind::dismiss);
  EXPECT_FALSE(records[1].animated);
}

TEST_F(PresentationTest, TransitionLogKeepsOnlyTheRecentHistory) {
  auto page = make("page");
  // Writes kMaxRecords + 3 records and marks only the last as animated. Worked example: with N
  // records kept, the three oldest are dropped and back() is the one with i = N + 2.
  for (size_t i = 0; i < TransitionLog::kMaxRecords + 3; ++i) {
    TransitionLog::add({TransitionRecord::Kind::push, root, page, i == TransitionLog::kMaxRecords + 2});
  }
  EXPECT_EQ(TransitionLog::records().size(), TransitionLog::kMaxRecords);
  EXPECT_TRUE(TransitionLog::records().back().animated);
}

// A record names its screens weakly, yet a weak reference keeps the memory of a screen made with
// make_shared: a long-running host must not keep hundreds of gone screens' worth for the log.
TEST_F(PresentationTest, TheLogKeepsLittleOfTheScreensThatWentLongAgo) {
  // Each screen carries 16 KiB of state. Kept in full, 400 of them would be about 6.4 MB, while
  // the limit allows the memory of fewer than 64.
  struct LargeScreen : ViewController {
    char state[16 * 1024] = {};
  };
  constexpr int kScreens = 400;
  const size_t before = testing::heapBytesInUse();
  for (int i = 0; i < kScreens; ++i) {
    auto screen = std::make_shared<LargeScreen>();
    root->present(screen, false);
    screen->dismiss(false);
  }
  // Runs any queued work before measuring, so memory that deferred work releases is not counted.
  mainQueue().runUntilIdle();
  const size_t after = testing::heapBytesInUse();
  // heapBytesInUse returns size_t, so a drop in usage would wrap around if subtracted directly; it
  // counts as zero instead.
  const size_t kept = after > before ? after - before : 0;
  EXPECT_LT(kept, 64 * sizeof(LargeScreen)) << "the memory of " << kept / sizeof(LargeScreen) << " screens";
}

TEST_F(PresentationTest, ChainedDismissalsWithDelaysRemoveOneScreenAtATime) {
  presentChain();
  // What the capture flow does: dismiss the top, wait 0.2 s, dismiss the next top, and so on.
  int steps = 0;
  // step is a std::function that is captured by reference, so each completion can schedule step
  // itself again 0.2 s later; it stops once the top is the root.
  std::function<void()> step = [&] {
    auto t = top();
    if (t == root) return;
    t->dismiss(false, [&] {
      ++steps;
      mainQueue().asyncAfter(0.2, step);
    });
  };
  // The first dismiss is unanimated and runs at once, so b is already the top. Each 0.2 s advance
  // runs one more step, and the third leaves the root on top.
  step();
  EXPECT_EQ(top(), b);
  mainQueue().advance(0.2);
  EXPECT_EQ(top(), a);
  mainQueue().advance(0.2);
  EXPECT_EQ(top(), root);
  EXPECT_EQ(steps, 3);
}

class ContainmentTest : public testing::UIWindowTest {
 protected:
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

// The child's callbacks come right after the parent's matching ones: the parent's will, the
// child's will, the parent's did, the child's did, both on the way in and on the way out.
TEST_F(ContainmentTest, EmbeddedChildFollowsItsParent) {
  auto parent = std::make_shared<RecordingViewController>("parent", log);
  parent->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  auto child = std::make_shared<RecordingViewController>("child", log);
  parent->loadViewIfNeeded();
  child->view()->setFrame(parent->view()->bounds());
  parent->addChild(child);
  parent->view()->addSubview(child->view());
  child->didMove(parent.get());
  root->present(parent, false);
  parent->dismiss(false);
  EXPECT_EQ(*log, (Log{"parent.viewDidLoad", "child.viewDidLoad", "child.willMove", "child.didMove",
                       "parent.viewWillAppear", "child.viewWillAppear", "parent.viewDidAppear",
                       "child.viewDidAppear", "parent.viewWillDisappear", "child.viewWillDisappear",
                       "parent.viewDidDisappear", "child.viewDidDisappear"}));
}

// The fixture root is already in the window. addChild logs willMove before the child's view loads,
// which happens at the child->view() call on the next line; attaching the view makes the child
// appear and removing it makes the child disappear.
TEST_F(ContainmentTest, ChildAddedToAVisibleParentAppearsAndRemovalDisappears) {
  auto child = std::make_shared<RecordingViewController>("child", log);
  root->addChild(child);
  root->view()->addSubview(child->view());
  child->didMove(root.get());
  child->willMove(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParent();
  EXPECT_EQ(*log, (Log{"child.willMove", "child.viewDidLoad", "child.viewWillAppear", "child.viewDidAppear",
                       "child.didMove", "child.willMove(nil)", "child.viewWillDisappear",
                       "child.viewDidDisappear", "child.didMove(nil)"}));
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_TRUE(root->children().empty());
}

// view() loads the view on its first call and returns the same view afterwards, so viewDidLoad is
// logged once.
TEST_F(ContainmentTest, ViewLoadsOnceAndLazily) {
  auto controller = std::make_shared<RecordingViewController>("c", log);
  EXPECT_FALSE(controller->isViewLoaded());
  auto view = controller->view();
  EXPECT_EQ(controller->view(), view);
  EXPECT_EQ(*log, (Log{"c.viewDidLoad"}));
  EXPECT_EQ(view->owningViewController(), controller.get());
}

// Resizing the window schedules a layout pass on the main queue; after runUntilIdle the
// full-screen page's view matches the new window frame.
TEST_F(ContainmentTest, LayoutPassReachesTheController) {
  auto page = std::make_shared<RecordingViewController>("page", log);
  page->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  root->present(page, false);
  const int before = page->layoutPasses;
  window->setFrame({0, 0, 300, 500});
  mainQueue().runUntilIdle();
  EXPECT_GT(page->layoutPasses, before);
  EXPECT_EQ(page->view()->frame(), Rect(0, 0, 300, 500));
}

// Walks from the application's key window in the same way as top() does.
TEST_F(ContainmentTest, TopRootViewControllerStyleWalkFindsTheLastPresented) {
  auto keyWindow = Application::shared().keyWindow();
  ASSERT_EQ(keyWindow, window);
  auto page = std::make_shared<ViewController>();
  root->present(page, false);
  auto t = keyWindow->rootViewController();
  while (auto p = t->presentedViewController()) t = p;
  EXPECT_EQ(t, page);
}

}  // namespace
}  // namespace vorla::platform
