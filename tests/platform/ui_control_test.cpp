/*
 * Tests controls and gesture recognisers in a test window. It covers target/action delivery for
 * buttons, weakly held targets, per-state titles, colours and images that fall back to the normal
 * state, and long-press and tap recognisers that report points in view or window coordinates.
 * Touches are sent either straight to a control or through the window's hit-testing.
 */
#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "tests/support/ui_test_support.h"

namespace vorla::platform {
namespace {

using ControlTest = testing::UIWindowTest;

// Counts plain taps and records the sender passed to the sender-taking action.
struct Target {
  void tapped() { ++taps; }
  void tappedWith(Button& sender) { senders.push_back(&sender); }
  int taps = 0;
  std::vector<Button*> senders;
};

TEST_F(ControlTest, TouchUpInsideReachesTargetsOnlyWhenTheButtonTakesTouches) {
  auto button = std::make_shared<Button>(Button::ButtonType::system, Rect{10, 10, 100, 44});
  window->addSubview(button);
  auto target = std::make_shared<Target>();
  // Two actions on the same event; each tap calls both, so taps and senders grow together.
  button->addTarget(target, &Target::tapped, kControlEventTouchUpInside);
  button->addTarget(target, &Target::tappedWith, kControlEventTouchUpInside);
  struct Case {
    const char* name;
    bool enabled, hidden, interactive;
    int taps;
  };
  // Only an enabled, visible, interactive button receives taps; each of the other flags alone
  // blocks delivery.
  const Case cases[] = {{"enabled", true, false, true, 1},
                        {"disabled", false, false, true, 0},
                        {"hidden", true, true, true, 0},
                        {"not interactive", true, false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts are reset per case, while the button's flags are set fresh from the table.
    target->taps = 0;
    button->setEnabled(c.enabled);
    button->setHidden(c.hidden);
    button->setUserInteractionEnabled(c.interactive);
    button->simulateTap();
    EXPECT_EQ(target->taps, c.taps);
    // (50, 30) lies inside the button's frame of x 10–110 and y 10–54, so a deliverable tap counts
    // a second time.
    window->tap({50, 30});  // the same through the window's touch delivery
    EXPECT_EQ(target->taps, 2 * c.taps);
  }
  // The sender-taking action received the button itself.
  EXPECT_EQ(target->senders.front(), button.get());
}

TEST_F(ControlTest, TargetsAreHeldWeakly) {
  auto button = std::make_shared<Button>();
  auto target = std::make_shared<Target>();
  button->addTarget(target, &Target::tapped, kControlEventTouchUpInside);
  std::weak_ptr<Target> weak = target;
  // The button holds no strong reference, so dropping the last shared_ptr frees the target.
  target.reset();
  EXPECT_TRUE(weak.expired());
  button->simulateTap();  // nothing happens, nothing fails
}

TEST_F(ControlTest, ButtonStateValuesFallBackToNormal) {
  auto button = std::make_shared<Button>(Button::ButtonType::custom);
  button->setTitle("Next", kControlStateNormal);
  button->setTitleColor(Color::white(), kControlStateNormal);
  button->setTitle("Pressed", kControlStateHighlighted);
  EXPECT_EQ(button->currentTitle(), "Next");
  EXPECT_EQ(button->titleLabel()->text(), "Next");
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Pressed");
  EXPECT_EQ(button->titleLabel()->text(), "Pressed");
  // No colour is set for the highlighted state, so it falls back to the normal state's white.
  EXPECT_EQ(button->currentTitleColor(), Color::white());
  button->setHighlighted(false);
  button->setSelected(true);
  // No title is set for selected, so it falls back to the normal "Next".
  EXPECT_EQ(button->currentTitle(), "Next");
  button->setTitle(std::nullopt, kControlStateNormal);
  // With the normal title cleared, the selected state has nothing left to fall back to.
  EXPECT_EQ(button->title(kControlStateSelected), std::nullopt);
}

TEST_F(ControlTest, TitleLabelTextSetDirectlySurvivesStateChangesUntilATitleIsSet) {
  auto button = std::make_shared<Button>(Button::ButtonType::custom, Rect{0, 0, 200, 44});
  // Text set straight on the label, with no per-state title.
  button->titleLabel()->setText("Retake");
  button->layoutIfNeeded();
  EXPECT_GT(button->titleLabel()->frame().width(), 0) << "the text is shown";
  button->setHighlighted(true);
  button->setHighlighted(false);
  button->setEnabled(false);
  button->setEnabled(true);
  // State changes do not overwrite the directly set text while no title exists for any state.
  EXPECT_EQ(button->titleLabel()->text(), "Retake");
  button->layoutIfNeeded();
  EXPECT_GT(button->titleLabel()->frame().width(), 0);

  // Titles per state take over the label.
  button->setTitle("Use photo", kControlStateNormal);
  EXPECT_EQ(button->titleLabel()->text(), "Use photo");
  button->setHighlighted(true);
  // The highlighted state has no title of its own, so it keeps the normal one.
  EXPECT_EQ(button->titleLabel()->text(), "Use photo");
}

TEST_F(ControlTest, SystemButtonsDrawImagesAsTemplatesUnlessTheImageSaysOtherwise) {
  auto button = std::make_shared<Button>(Button::ButtonType::system);
  const Image icon = Image::filled(4, 4, BGRA{0, 0, 0, 255});
  button->setImage(icon, kControlStateNormal);
  // A system button draws images as templates by default; an image marked alwaysOriginal overrides
  // this.
  EXPECT_TRUE(button->imageView()->drawsAsTemplate());
  button->setImage(icon.withRenderingMode(ImageRenderingMode::alwaysOriginal), kControlStateNormal);
  EXPECT_FALSE(button->imageView()->drawsAsTemplate());
  // Changing the rendering mode keeps the same image data.
  EXPECT_TRUE(button->currentImage()->isSameImage(icon));
}

class Dragger {
 public:
  // Records each callback's state and the touch point in the recogniser's own view.
  void handle(LongPressGestureRecognizer& g) { steps.emplace_back(g.state(), g.location(g.view())); }
  std::vector<std::pair<GestureRecognizerState, Point>> steps;
};

TEST_F(ControlTest, LongPressWithoutDelayTracksTheFingerUntilItLifts) {
  auto area = std::make_shared<View>(Rect{0, 100, 300, 300});
  window->addSubview(area);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  // A zero minimum duration makes the press begin at touch-down instead of after a delay.
  press->setMinimumPressDuration(0);
  auto dragger = std::make_shared<Dragger>();
  press->addTarget(dragger, &Dragger::handle);
  area->addGestureRecognizer(press);
  window->sendTouch(TouchPhase::began, {10, 110});
  window->sendTouch(TouchPhase::moved, {40, 150});
  window->sendTouch(TouchPhase::ended, {40, 150});
  using S = GestureRecognizerState;
  ASSERT_EQ(dragger->steps.size(), 3u);
  // The area sits at window y 100, so window (10, 110) becomes (10, 10) and (40, 150) becomes (40,
  // 50).
  EXPECT_EQ(dragger->steps[0], std::make_pair(S::began, Point{10, 10}));
  EXPECT_EQ(dragger->steps[1], std::make_pair(S::changed, Point{40, 50}));
  EXPECT_EQ(dragger->steps[2], std::make_pair(S::ended, Point{40, 50}));
  // After ending, the recogniser goes back to possible, ready for the next press.
  EXPECT_EQ(press->state(), S::possible);
}

TEST_F(ControlTest, LongPressBeginsAfterItsMinimumDurationOnTheMainClock) {
  auto area = std::make_shared<View>(Rect{0, 0, 300, 300});
  window->addSubview(area);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  auto dragger = std::make_shared<Dragger>();
  press->addTarget(dragger, &Dragger::handle);
  area->addGestureRecognizer(press);
  window->sendTouch(TouchPhase::began, {10, 10});
  // The default minimum is half a second on the main queue's clock: 0.49 s gives nothing, and the
  // next 0.01 s begins the press.
  mainQueue().advance(0.49);
  EXPECT_TRUE(dragger->steps.empty());
  mainQueue().advance(0.01);
  ASSERT_EQ(dragger->steps.size(), 1u);
  EXPECT_EQ(dragger->steps[0].first, GestureRecognizerState::began);
  // A short press fails and calls nothing.
  window->sendTouch(TouchPhase::ended, {10, 10});
  window->sendTouch(TouchPhase::began, {10, 10});
  window->sendTouch(TouchPhase::ended, {10, 10});
  mainQueue().advance(1);
  // Two steps: began and ended from the first press. The short second press lifted before its
  // timer fired, so it added none.
  EXPECT_EQ(dragger->steps.size(), 2u);
}

TEST_F(ControlTest, SimulatedGestureReportsItsLocationInTheView) {
  auto area = std::make_shared<View>(Rect{50, 50, 100, 100});
  window->addSubview(area);
  auto tap = std::make_shared<TapGestureRecognizer>();
  area->addGestureRecognizer(tap);
  Point seen;
  tap->addAction([&](GestureRecognizer& g) { seen = g.location(area.get()); });
  // Simulates an ended tap at (5, 6) in the area's coordinates, which runs the action at once.
  tap->simulate(GestureRecognizerState::ended, {5, 6});
  EXPECT_EQ(seen, (Point{5, 6}));
  // A null view means window coordinates: the area's origin (50, 50) plus (5, 6) gives (55, 56).
  EXPECT_EQ(tap->location(nullptr), (Point{55, 56}));
}

}  // namespace
}  // namespace vorla::platform
