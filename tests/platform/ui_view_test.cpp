/*
 * Tests for views and layers: subview order and the sublayer order that mirrors it, geometry and
 * point conversion, layout passes and constraints, how labels fit and draw text (checked pixel by
 * pixel on ViewRenderer output), view and layer animations, hit testing, safe areas, and reporting
 * of calls made off the main thread. The fixture is testing::UIWindowTest, which supplies a window
 * and a main queue that tests drive by hand. Tests that need a window's layout or an animation
 * timer call runUntilIdle or advance; views outside a window are laid out directly with
 * layoutIfNeeded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/dispatch/programming_error.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/ui_test_support.h"

namespace vorla::platform {
namespace {

using ViewTest = testing::UIWindowTest;

// Returns the subviews' tags from back to front.
std::vector<int> tagsOf(const View& v) {
  std::vector<int> tags;
  for (const auto& s : v.subviews()) tags.push_back(s->tag());
  return tags;
}

// Returns the sublayers' order as tags, using -1 for a layer with no owning view, such as a plain
// Layer added directly.
std::vector<int> layerTagsOf(const View& v) {
  std::vector<int> tags;
  for (const auto& l : v.layer()->sublayers())
    tags.push_back(l->delegateView() ? l->delegateView()->tag() : -1);
  return tags;
}

// Worked trace: adding 0 and 1 gives [0, 1]; inserting 2 at index 0 gives [2, 0, 1]; inserting 3
// above 2 gives [2, 3, 0, 1]. The view layers stay above the plain layer, which was added first.
TEST_F(ViewTest, SubviewOrderAndLayerOrderAgree) {
  auto parent = std::make_shared<View>();
  std::shared_ptr<View> v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = std::make_shared<View>();
    v[i]->setTag(i);
  }
  auto plain = std::make_shared<Layer>();
  parent->layer()->addSublayer(plain);  // a preview-style layer below every view added later
  parent->addSubview(v[0]);
  parent->addSubview(v[1]);
  parent->insertSubview(v[2], 0);
  parent->insertSubviewAbove(v[3], v[2]);
  EXPECT_EQ(tagsOf(*parent), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(layerTagsOf(*parent), (std::vector<int>{-1, 2, 3, 0, 1}));
  parent->bringSubviewToFront(v[2]);
  EXPECT_EQ(tagsOf(*parent), (std::vector<int>{3, 0, 1, 2}));
  // Sending a view to the back puts its layer below the plain layer as well, which gives the layer
  // order [1, -1, 3, 0, 2].
  parent->sendSubviewToBack(v[1]);
  EXPECT_EQ(tagsOf(*parent), (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(layerTagsOf(*parent), (std::vector<int>{1, -1, 3, 0, 2}));
  v[3]->removeFromSuperview();
  EXPECT_EQ(tagsOf(*parent), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(v[3]->superview(), nullptr);
  // Adding a view elsewhere moves it.
  auto other = std::make_shared<View>();
  // Adding a view to another parent takes it out of its old parent's subviews.
  other->addSubview(v[0]);
  EXPECT_EQ(tagsOf(*parent), (std::vector<int>{1, 2}));
  EXPECT_EQ(v[0]->superview(), other);
}

// Overlay-style views build their subview tree while they are being made.
class Overlay : public View {
 public:
  // addSubview and the constraints run while the Overlay is still being built, before make_shared
  // returns a pointer to it; the test checks that superview() still gives back that pointer
  // afterwards.
  explicit Overlay(const Rect& frame) : View(frame) {
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(inner);
    addSubview(handle);
    LayoutConstraint::activate({inner->topAnchor().constraintEqualTo(topAnchor()),
                                inner->leadingAnchor().constraintEqualTo(leadingAnchor()),
                                inner->bottomAnchor().constraintEqualTo(bottomAnchor()),
                                inner->trailingAnchor().constraintEqualTo(trailingAnchor())});
    // The handle was added last, so sending it to the back gives the order [handle, inner].
    sendSubviewToBack(handle);
  }
  // Member initializers run before the constructor body, so both subviews exist by the time it
  // adds them.
  std::shared_ptr<View> inner = std::make_shared<View>();
  std::shared_ptr<View> handle = std::make_shared<View>(Rect{0, 0, 20, 20});
};

TEST_F(ViewTest, ViewsCanBuildTheirTreeInTheirConstructor) {
  auto overlay = std::make_shared<Overlay>(Rect{0, 0, 120, 80});
  EXPECT_EQ(overlay->inner->superview(), overlay);
  EXPECT_EQ(overlay->subviews().front(), overlay->handle);
  window->addSubview(overlay);
  mainQueue().runUntilIdle();
  // inner is pinned to all four edges of the overlay, so after the window's layout pass it matches
  // the overlay's 120 by 80 frame.
  EXPECT_EQ(overlay->inner->frame(), Rect(0, 0, 120, 80));
  EXPECT_EQ(overlay->handle->window(), window);
  overlay->handle->removeFromSuperview();
  EXPECT_EQ(overlay->subviews().size(), 1u);
}

// Removing the child deactivates its constraints, which leaves the parent's list empty. The
// constraint objects outlive the child, and changing them and laying out afterwards must simply
// return.
TEST_F(ViewTest, ConstraintsOutlivingTheirViewAreHarmless) {
  auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
  auto child = std::make_shared<View>();
  parent->addSubview(child);
  auto width = child->widthAnchor().constraintEqualToConstant(10);
  auto left = child->leftAnchor().constraintEqualTo(parent->leftAnchor(), 5);
  LayoutConstraint::activate({width, left});
  child->removeFromSuperview();
  child.reset();
  EXPECT_TRUE(parent->constraints().empty());
  width->setConstant(20);
  left->setActive(true);
  parent->layoutIfNeeded();
}

// Worked example: frame {10, 20, 100, 50} has its centre at (10 + 50, 20 + 25) = (60, 45). Setting
// the centre to (0, 0) moves the origin to (-50, -25). Scaling by 2 about the centre doubles the
// frame to (-100, -50, 200, 100), while bounds keep the untransformed size.
TEST_F(ViewTest, FrameBoundsCentreAndTransform) {
  auto v = std::make_shared<View>(Rect{10, 20, 100, 50});
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setCenter({0, 0});
  EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
  v->setTransform(AffineTransform::scale(2, 2));
  EXPECT_EQ(v->frame(), Rect(-100, -50, 200, 100));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
}

// b sits at (20, 30) inside a, so (1, 2) becomes (21, 32) in a. With nullptr, which means the
// window's space, a's origin (10, 10) is added too, giving (31, 42); convertFrom reverses this.
TEST_F(ViewTest, ConvertsPointsBetweenViews) {
  auto a = std::make_shared<View>(Rect{10, 10, 200, 200});
  auto b = std::make_shared<View>(Rect{20, 30, 50, 50});
  window->addSubview(a);
  a->addSubview(b);
  EXPECT_EQ(b->convert(Point{1, 2}, a.get()), (Point{21, 32}));
  EXPECT_EQ(b->convert(Point{1, 2}, nullptr), (Point{31, 42}));
  EXPECT_EQ(b->convertFrom(Point{31, 42}, nullptr), (Point{1, 2}));
}

class LayoutCounter : public View {
 public:
  // Counts the layout passes that actually run.
  void layoutSubviews() override {
    View::layoutSubviews();
    ++passes;
  }
  int passes = 0;
};

// A new view gets its first pass from layoutIfNeeded. Two size changes in a row cost a single
// pass, and a move that keeps the size costs none. Inside a window, setNeedsLayout is carried out
// by the main queue.
TEST_F(ViewTest, LayoutPassRunsOnceForAChangeAndSoonAfterInAWindow) {
  auto v = std::make_shared<LayoutCounter>();
  v->layoutIfNeeded();
  EXPECT_EQ(v->passes, 1);
  v->layoutIfNeeded();
  EXPECT_EQ(v->passes, 1);
  v->setFrame({0, 0, 10, 10});
  v->setFrame({0, 0, 20, 20});
  v->layoutIfNeeded();
  EXPECT_EQ(v->passes, 2);
  v->setFrame({5, 5, 20, 20});  // a move alone needs no layout
  v->layoutIfNeeded();
  EXPECT_EQ(v->passes, 2);
  window->addSubview(v);
  v->setNeedsLayout();
  mainQueue().runUntilIdle();
  EXPECT_EQ(v->passes, 3);
}

// Worked example: centred is 0 wide and 100 tall, centred in 375 by 812, which puts it at (187.5,
// 406 - 50 = 356). pinned sits at 187.5 - 32.5 = 155, and its bottom is 8 above the safe area's
// bottom. Once the width is 300, x becomes 187.5 - 150 = 37.5.
TEST_F(ViewTest, ConstraintsPlaceSubviewsAndFollowConstantChanges) {
  window->setFrame({0, 0, 375, 812});
  auto parent = std::make_shared<View>(Rect{0, 0, 375, 812});
  window->addSubview(parent);
  auto fill = std::make_shared<View>();
  auto centred = std::make_shared<View>();
  auto pinned = std::make_shared<View>();
  for (auto& v : {fill, centred, pinned}) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
  }
  auto width = centred->widthAnchor().constraintEqualToConstant(0);
  LayoutConstraint::activate({
      fill->topAnchor().constraintEqualTo(parent->topAnchor()),
      fill->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
      parent->bottomAnchor().constraintEqualTo(fill->bottomAnchor()),
      parent->trailingAnchor().constraintEqualTo(fill->trailingAnchor()),
      centred->centerXAnchor().constraintEqualTo(parent->centerXAnchor()),
      centred->centerYAnchor().constraintEqualTo(parent->centerYAnchor()),
      width,
      centred->heightAnchor().constraintEqualToConstant(100),
      pinned->widthAnchor().constraintEqualToConstant(65),
      pinned->heightAnchor().constraintEqualToConstant(65),
      pinned->centerXAnchor().constraintEqualTo(parent->centerXAnchor()),
      pinned->bottomAnchor().constraintEqualTo(parent->safeAreaLayoutGuide().bottomAnchor(), -8),
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(fill->frame(), Rect(0, 0, 375, 812));
  EXPECT_EQ(centred->frame(), Rect(187.5, 356, 0, 100));
  const double safeBottom = 812 - Window::kDefaultSafeAreaInsets.bottom;
  EXPECT_EQ(pinned->frame(), Rect(155, safeBottom - 8 - 65, 65, 65));
  width->setConstant(300);
  // The parent is in the window, so a constant change is applied by the queued layout pass with no
  // explicit layoutIfNeeded.
  mainQueue().runUntilIdle();
  EXPECT_EQ(centred->frame(), Rect(37.5, 356, 300, 100));
}

// The label has only position constraints, so its size comes from its text while its origin comes
// from the constraints.
TEST_F(ViewTest, LabelSizesToItsText) {
  auto label = std::make_shared<Label>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto parent = std::make_shared<View>(Rect{0, 0, 300, 300});
  parent->addSubview(label);
  LayoutConstraint::activate({label->leftAnchor().constraintEqualTo(parent->leftAnchor(), 24),
                              label->topAnchor().constraintEqualTo(parent->topAnchor(), 10)});
  label->setText("Cancel");
  parent->layoutIfNeeded();
  EXPECT_GT(label->frame().width(), 20);
  EXPECT_GT(label->frame().height(), 10);
  EXPECT_EQ(label->frame().origin, (Point{24, 10}));
}

// What a label of each mode shows when its text does not fit: every line inside its width, the lines
// that fit its height, and an ellipsis where the mode truncates.
TEST_F(ViewTest, LabelTextStaysInsideItsBoundsInEveryLineBreakMode) {
  const Font font = Font::systemFont(15);
  const double line = GraphicsContext::lineHeight(font);
  const std::string ellipsis = "\u2026";
  const std::string longWord(41, 'm');
  // Fifteen letters of the long word to a line.
  const double width = GraphicsContext::measureText(std::string(15, 'm'), font).width + 1;
  const std::string sentence =
      "Hold the card flat inside the frame and keep it still while the camera finds its edges and still";
  struct Case {
    const char* name;
    std::string text;
    int numberOfLines;
    // Multiplied by the font's line height to give the label's frame height.
    double lines;  // the label's height, in lines
    LineBreakMode mode;
    size_t shown;             // 0: three or more
    // An empty first or last always matches, so it checks nothing for that case.
    std::string first, last;  // how the first line starts and the last line ends
  };
  const Case cases[] = {
      {"a long word breaks at a character", longWord, 0, 4, LineBreakMode::byTruncatingTail, 3,
       std::string(15, 'm'), std::string(11, 'm')},
      {"and fills the lines its height holds", longWord, 0, 2, LineBreakMode::byTruncatingTail, 2, "mmm",
       "m" + ellipsis},
      {"one line, truncated at the tail", sentence, 1, 1, LineBreakMode::byTruncatingTail, 1, "Hold",
       ellipsis},
      {"one line, truncated at the head", sentence, 1, 1, LineBreakMode::byTruncatingHead, 1, ellipsis,
       "still"},
      {"one line, truncated in the middle", sentence, 1, 1, LineBreakMode::byTruncatingMiddle, 1, "Hold",
       "still"},
      {"one line, clipped", sentence, 1, 1, LineBreakMode::byClipping, 1, "Hold", "still"},
      {"one line of wrapped words", sentence, 1, 1, LineBreakMode::byWordWrapping, 1, "Hold the", ""},
      {"two lines asked, truncated", sentence, 2, 3, LineBreakMode::byTruncatingTail, 2, "Hold", ellipsis},
      {"as many lines as it needs", sentence, 0, 20, LineBreakMode::byTruncatingTail, 0, "Hold", "still"},
      {"by character", sentence, 0, 20, LineBreakMode::byCharWrapping, 0, "Hold", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto label = std::make_shared<Label>(Rect{0, 0, width, c.lines * line});
    label->setFont(font);
    label->setText(c.text);
    label->setNumberOfLines(c.numberOfLines);
    label->setLineBreakMode(c.mode);
    const auto lines = label->visibleLines();
    if (c.shown == 0) {
      ASSERT_GE(lines.size(), 3u);
    } else {
      ASSERT_EQ(lines.size(), c.shown);
    }
    // rfind with position 0 checks that the first line starts with c.first.
    EXPECT_EQ(lines.front().rfind(c.first, 0), 0u) << lines.front();
    // Checks that the last line ends with c.last.
    EXPECT_TRUE(lines.back().size() >= c.last.size() &&
                lines.back().compare(lines.back().size() - c.last.size(), c.last.size(), c.last) == 0)
        << lines.back();
    // Clipping may leave a line wider than the label, because the excess is cut off when drawn, so
    // the width check skips it.
    if (c.mode == LineBreakMode::byClipping) continue;
    for (const auto& shown : lines) EXPECT_LE(GraphicsContext::measureText(shown, font).width, width);
  }
}

// White text on black: a pixel with green above 60 counts as lit, and no lit pixel may fall
// outside the label's 100 by 60 rectangle at (100, 20).
TEST_F(ViewTest, ALabelDrawsNothingOutsideItsBounds) {
  auto root = std::make_shared<View>(Rect{0, 0, 300, 100});
  root->setBackgroundColor(Color::black());
  auto label = std::make_shared<Label>(Rect{100, 20, 100, 60});
  label->setTextColor(Color::white());
  label->setTextAlignment(TextAlignment::center);
  label->setNumberOfLines(0);
  label->setText(std::string(60, 'W'));
  root->addSubview(label);
  for (LineBreakMode mode :
       {LineBreakMode::byTruncatingTail, LineBreakMode::byClipping, LineBreakMode::byWordWrapping}) {
    SCOPED_TRACE(static_cast<int>(mode));
    label->setLineBreakMode(mode);
    // The clipping run is held to one line, while the other modes may use as many lines as they
    // need.
    label->setNumberOfLines(mode == LineBreakMode::byClipping ? 1 : 0);
    const Image shot = ViewRenderer::render(*root);
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 300; ++x) {
        const bool lit = shot.pixelAt(x, y).g > 60;
        const bool within = x >= 100 && x < 200 && y >= 20 && y < 80;
        (within ? inside : outside) += lit ? 1 : 0;
      }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
  }
}

// Each text is drawn in a label exactly its intrinsic size and in one 200 points wider. Only the
// snug label's area is compared, in pixels (points times scale), and a green difference above 40
// counts as a mismatch.
TEST_F(ViewTest, ALabelSizedToItsTextShowsAllOfItAtEveryScale) {
  // The same text in a label of its own size and in a much wider one: the same pixels, so the
  // snug label was not truncated.
  for (const char* text : {"Cancel", "Retake", "Use this", "Scan your ID front face", "Blink \U0001F440"}) {
    for (double scale : {1.0, 2.0, 3.0}) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(scale));
      auto snug = std::make_shared<Label>();
      snug->setText(std::string(text));
      const Size size = snug->intrinsicContentSize();
      snug->setFrame({0, 0, size.width, size.height});
      auto wide = std::make_shared<Label>(Rect{0, 0, size.width + 200, size.height});
      wide->setText(std::string(text));
      for (const auto& label : {snug, wide}) label->setTextColor(Color::white());
      const Image a = ViewRenderer::render(*snug, scale);
      const Image b = ViewRenderer::render(*wide, scale);
      int differing = 0;
      for (int y = 0; y < static_cast<int>(a.size().height * scale); ++y) {
        for (int x = 0; x < static_cast<int>(a.size().width * scale); ++x) {
          differing += std::abs(a.pixelAt(x, y).g - b.pixelAt(x, y).g) > 40 ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

// White text has equal channels, so a pixel whose channels differ by more than 40 can only come
// from a font that draws in colour. The two arrow cases differ only by the U+FE0F variation
// selector, and only the one that has it is expected in colour.
TEST_F(ViewTest, CharactersTheTextFontLacksAreDrawnFromAFontThatHasThem) {
  // The liveness prompts end in emoji, which the text font draws as empty boxes or plain outlines in the
  // text's colour. Drawn from the emoji font, as a phone shows them, they bring colours of their own.
  struct Case {
    const char* text;
    bool coloured;
  };
  const Case cases[] = {{"Smile \U0001F60A", true},
                        {"Look left \u2B05\uFE0F", true},
                        {"Look left \u2B05", false},
                        {"Caf\u00e9 \u00fc\u00df \u2026", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto label = std::make_shared<Label>();
    label->setText(std::string(c.text));
    label->setTextColor(Color::white());
    const Size size = label->intrinsicContentSize();
    label->setFrame({0, 0, size.width, size.height});
    const Image shot = ViewRenderer::render(*label, 2);
    int coloured = 0;
    for (int y = 0; y < static_cast<int>(size.height * 2); ++y) {
      for (int x = 0; x < static_cast<int>(size.width * 2); ++x) {
        const auto p = shot.pixelAt(x, y);
        coloured += std::max({std::abs(p.r - p.g), std::abs(p.g - p.b), std::abs(p.r - p.b)}) > 40 ? 1 : 0;
      }
    }
    if (c.coloured) {
      EXPECT_GT(coloured, 50);
    } else {
      EXPECT_EQ(coloured, 0);
    }
  }
}

// animate with a duration of 0.3 and a delay of 1.0 sets the model value at once and attaches an
// "opacity" animation. The completion fires at 1.0 + 0.3 = 1.3: nothing has happened at 1.29, and
// it runs with true 0.01 later, removing the animation.
TEST_F(ViewTest, ViewAnimationReachesItsEndAtOnceAndCompletesAfterDelayAndDuration) {
  auto v = std::make_shared<View>(Rect{0, 0, 200, 200});
  window->addSubview(v);
  std::vector<bool> finished;
  View::animate(
      0.3, 1.0, kAnimationOptionNone, [&] { v->setAlpha(0); }, [&](bool f) { finished.push_back(f); });
  EXPECT_EQ(v->alpha(), 0);
  ASSERT_NE(v->layer()->animation("opacity"), nullptr);
  EXPECT_EQ(v->layer()->animation("opacity")->duration, 0.3);
  EXPECT_EQ(v->layer()->animation("opacity")->beginTime, 1.0);
  mainQueue().advance(1.29);
  EXPECT_TRUE(finished.empty());
  mainQueue().advance(0.01);
  EXPECT_EQ(finished, (std::vector<bool>{true}));
  EXPECT_EQ(v->layer()->animation("opacity"), nullptr);

  View::animate(
      0.2,
      [&] {
        v->setFrame({60, 60, 80, 80});
      },
      [&](bool f) { finished.push_back(f); });
  // Removing the animations early runs the completion with false, and the frame keeps the end
  // value set inside the block.
  v->layer()->removeAllAnimations();
  mainQueue().advance(0.2);
  EXPECT_EQ(finished, (std::vector<bool>{true, false}));
  EXPECT_EQ(v->frame(), Rect(60, 60, 80, 80));
}

// "path" keeps the default removal and is gone after its 0.2. "transform" is kept with a forwards
// fill, so it is still there after 1.2 s.
TEST_F(ViewTest, LayerAnimationsLeaveAfterTheirDurationUnlessKept) {
  auto layer = std::make_shared<ShapeLayer>();
  Animation path = Animation::basic("path");
  path.duration = 0.2;
  layer->addAnimation(path, "path");
  Animation press = Animation::keyframe("transform");
  press.values = {Transform3D::scale(1, 1, 1), Transform3D::scale(0.9, 0.9, 0.9)};
  press.duration = 0.35;
  press.isRemovedOnCompletion = false;
  press.fillMode = FillMode::forwards;
  layer->addAnimation(press, "transform");
  mainQueue().advance(0.2);
  EXPECT_EQ(layer->animation("path"), nullptr);
  mainQueue().advance(1);
  ASSERT_NE(layer->animation("transform"), nullptr);
  EXPECT_EQ(layer->animation("transform")->values.size(), 2u);
  // A replacement under the same key is not taken away by the first one's timer.
  layer->addAnimation(path, "path");
  mainQueue().advance(0.1);
  layer->addAnimation(path, "path");
  mainQueue().advance(0.1);
  EXPECT_NE(layer->animation("path"), nullptr);
  mainQueue().advance(0.1);
  EXPECT_EQ(layer->animation("path"), nullptr);
}

// Hit testing returns the frontmost view under the point and passes over one that is hidden or has
// interaction turned off.
TEST_F(ViewTest, HitTestSkipsHiddenAndNonInteractiveViews) {
  auto back = std::make_shared<View>(Rect{0, 0, 100, 100});
  auto front = std::make_shared<View>(Rect{0, 0, 100, 100});
  window->addSubview(back);
  window->addSubview(front);
  EXPECT_EQ(window->hitTest({50, 50}), front);
  front->setHidden(true);
  EXPECT_EQ(window->hitTest({50, 50}), back);
  front->setHidden(false);
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(window->hitTest({50, 50}), back);
}

// A view that fills the window gets the window's insets; the view at (0, 100), 100 by 100, gets
// zero insets here. Changing the window's insets reaches the full view.
TEST_F(ViewTest, SafeAreaInsetsComeFromTheWindow) {
  auto full = std::make_shared<View>(window->bounds());
  window->addSubview(full);
  EXPECT_EQ(full->safeAreaInsets(), Window::kDefaultSafeAreaInsets);
  auto middle = std::make_shared<View>(Rect{0, 100, 100, 100});
  window->addSubview(middle);
  EXPECT_EQ(middle->safeAreaInsets(), EdgeInsets{});
  window->setSafeAreaInsets({20, 0, 0, 0});
  EXPECT_EQ(full->safeAreaInsets().top, 20);
}

// A page that sizes a bar from its own bounds once they are known, as screens do in
// viewDidLayoutSubviews.
class BarSizingController : public ViewController {
 public:
  // With settles set to false the bar's height never comes to rest.
  explicit BarSizingController(bool settles = true) : settles_(settles) {}

  // Builds a 300 by 600 root whose bar is pinned to the top and both sides, with a height
  // constraint that starts at 10.
  void loadView() override {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 600});
    bar = std::make_shared<View>();
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(bar);
    height = bar->heightAnchor().constraintEqualToConstant(10);
    LayoutConstraint::activate({bar->topAnchor().constraintEqualTo(root->topAnchor()),
                                bar->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                bar->trailingAnchor().constraintEqualTo(root->trailingAnchor()), height});
    setView(root);
  }
  void viewDidLayoutSubviews() override {
    ++layouts;
    // One that never settles flips between two heights.
    const double quarter = view()->bounds().height() / 4;
    // Worked example: a 600-point-tall view gives a quarter of 150. A settling page sets 150 each
    // pass, so the next pass finds nothing changed. A restless one sets 151 when the constant is
    // already 150 and 150 otherwise, so every pass changes it again.
    height->setConstant(settles_ || height->constant() != quarter ? quarter : quarter + 1);
  }

  std::shared_ptr<View> bar;
  std::shared_ptr<LayoutConstraint> height;
  int layouts = 0;

 private:
  bool settles_;
};

TEST_F(ViewTest, ConstantChangedInViewDidLayoutSubviewsTakesEffectInTheSamePass) {
  // Outside a window: nothing else would ever lay the view out again.
  auto loose = std::make_shared<BarSizingController>();
  // Two passes: the first sets the height to 150 and the second finds it already right, all within
  // this one layoutIfNeeded call.
  loose->view()->layoutIfNeeded();
  EXPECT_EQ(loose->bar->frame(), Rect(0, 0, 300, 150));
  EXPECT_EQ(loose->layouts, 2) << "the second pass finds the constant already right";

  // In a window, where the window's own layout pass drives it.
  auto shown = std::make_shared<BarSizingController>();
  window->setRootViewController(shown);
  mainQueue().runUntilIdle();
  EXPECT_EQ(shown->bar->frame(), Rect(0, 0, window->bounds().width(), window->bounds().height() / 4));
  // The new 400-point height gives a quarter of 100 once the window's queued pass runs.
  window->setFrame({0, 0, 300, 400});
  mainQueue().runUntilIdle();
  EXPECT_EQ(shown->bar->frame(), Rect(0, 0, 300, 100));
}

// The non-settling controller would keep asking for layout forever, so the count of passes stops
// at exactly kMaxLayoutPasses.
TEST_F(ViewTest, LayoutCodeThatNeverSettlesStopsAfterABoundedNumberOfPasses) {
  auto restless = std::make_shared<BarSizingController>(false);
  restless->view()->layoutIfNeeded();
  EXPECT_EQ(restless->layouts, View::kMaxLayoutPasses);
}

// Each animation's from-value is the property's value before the block: opacity starts at 0.5, not
// 0.8. The frame change is recorded as a position (the centre, (50, 25) to (120, 55)) plus bounds.
TEST_F(ViewTest, ViewAnimationsRecordWhereEachPropertyStarted) {
  auto v = std::make_shared<View>(Rect{0, 0, 100, 50});
  v->setAlpha(0.5);
  window->addSubview(v);
  View::animate(0.25, [&] {
    v->setAlpha(0.8);
    v->setAlpha(1);  // a second change keeps the first start value
    v->setFrame({20, 30, 200, 50});
    v->setBackgroundColor(Color::red());
    v->setTransform(AffineTransform::scale(2, 2));
  });
  struct Case {
    const char* key;
    AnimationValue from;
    AnimationValue to;
  };
  const Case cases[] = {
      {"opacity", 0.5, 1.0},
      {"position", Point{50, 25}, Point{120, 55}},
      {"bounds", Rect(0, 0, 100, 50), Rect(0, 0, 200, 50)},
      {"backgroundColor", Color::clear(), Color::red()},
      {"transform", AffineTransform(), AffineTransform::scale(2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Animation* animation = v->layer()->animation(c.key);
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(animation->fromValue.has_value());
    ASSERT_TRUE(animation->toValue.has_value());
    EXPECT_TRUE(*animation->fromValue == c.from);
    EXPECT_TRUE(*animation->toValue == c.to);
  }
}

#ifndef NDEBUG
// Compiled only when NDEBUG is not defined. Each call runs on a new thread, which is joined before
// checking. The handler runs on that thread, so the reports vector is guarded by a mutex, and the
// previous handler is restored after each case.
TEST_F(ViewTest, MutatorsCalledOffTheMainThreadAreReportedInDebugBuilds) {
  struct Case {
    const char* name;
    const char* reported;
    std::function<void()> call;
  };
  auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
  auto child = std::make_shared<View>();
  auto controller = std::make_shared<ViewController>();
  const Case cases[] = {
      {"frame", "setFrame",
       [&] {
         view->setFrame({1, 1, 5, 5});
       }},
      {"subview", "attach", [&] { view->addSubview(child); }},
      {"layout", "layoutIfNeeded", [&] { view->layoutIfNeeded(); }},
      {"controller view", "loadViewIfNeeded", [&] { controller->view(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<std::string> reports;
    auto previous = setProgrammingErrorHandler([&](const std::string& message) {
      std::lock_guard lock(mutex);
      reports.push_back(message);
    });
    std::thread(c.call).join();
    setProgrammingErrorHandler(previous);
    ASSERT_FALSE(reports.empty());
    // The report must name the call that was made and say that it happened off the main thread.
    EXPECT_THAT(reports.front(), ::testing::HasSubstr(c.reported));
    EXPECT_THAT(reports.front(), ::testing::HasSubstr("off the main thread"));
  }
}
#endif

// Work that the main queue runs on the test's own thread counts as main-thread work, and so does
// the direct layoutIfNeeded call afterwards, so nothing is reported.
TEST_F(ViewTest, MutatorsOnTheThreadDrivingTheMainQueueAreNotReported) {
  std::vector<std::string> reports;
  auto previous = setProgrammingErrorHandler([&](const std::string& message) { reports.push_back(message); });
  auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
  // Work the main queue runs (here, on the test's thread) is on the main thread too.
  mainQueue().async([&] {
    view->setFrame({0, 0, 20, 20});
    window->addSubview(view);
  });
  mainQueue().runUntilIdle();
  view->layoutIfNeeded();
  setProgrammingErrorHandler(previous);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace vorla::platform
