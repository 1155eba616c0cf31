#include "documents/scanner/zoom_gesture_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"
#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::GestureRecognizerState;
using platform::Image;
using platform::Point;
using platform::Rect;

constexpr double kWidth = 300;
constexpr double kHeight = 400;

// An editable overlay over a photo twice its size, with the press recognizer an editing screen adds.
class ZoomGestureControllerTest : public testing::UIWindowTest {
 protected:
  void SetUp() override {
    UIWindowTest::SetUp();
    overlay = std::make_shared<QuadrilateralView>(Rect(0, 0, kWidth, kHeight));
    window->addSubview(overlay);
    overlay->layoutIfNeeded();
    overlay->setEditable(true);
    overlay->display(outline, false);
    zoom = std::make_shared<ZoomGestureController>(photo, overlay);
    press = std::make_shared<platform::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0);
    press->addTarget(zoom, &ZoomGestureController::handle);
    overlay->addGestureRecognizer(press);
  }

  // A photo whose left half is blue and right half red, so the loupe shows where it looked.
  static Image halfAndHalf() {
    std::vector<uint8_t> pixels(600 * 800 * 4);
    for (int y = 0; y < 800; ++y) {
      for (int x = 0; x < 600; ++x) {
        uint8_t* p = &pixels[(y * 600 + x) * 4];
        p[0] = x < 300 ? 255 : 0, p[1] = 0, p[2] = x < 300 ? 0 : 255, p[3] = 255;
      }
    }
    return Image::fromBGRA(pixels.data(), 600, 800, 600 * 4);
  }

  const Quadrilateral outline{{50, 60}, {250, 70}, {240, 340}, {60, 330}};
  const Image photo = halfAndHalf();
  std::shared_ptr<QuadrilateralView> overlay;
  std::shared_ptr<ZoomGestureController> zoom;
  std::shared_ptr<platform::LongPressGestureRecognizer> press;
};

TEST_F(ZoomGestureControllerTest, TheNearestCornerFollowsTheFingerWithItsOffset) {
  press->simulate(GestureRecognizerState::began, {70, 80});  // nearest: top left at (50, 60)
  EXPECT_EQ(zoom->closestCorner(), CornerPosition::topLeft);
  EXPECT_EQ(overlay->quad()->topLeft, (Point{50, 60}));  // no jump under the finger

  press->simulate(GestureRecognizerState::changed, {90, 95});
  EXPECT_EQ(overlay->quad()->topLeft, (Point{70, 75}));
  EXPECT_EQ(overlay->cornerView(CornerPosition::topLeft)->center(), (Point{70, 75}));

  // Passing closer to another corner does not change the dragged one.
  press->simulate(GestureRecognizerState::changed, {245, 80});
  EXPECT_EQ(zoom->closestCorner(), CornerPosition::topLeft);
  EXPECT_EQ(overlay->quad()->topLeft, (Point{225, 60}));
  EXPECT_EQ(overlay->quad()->topRight, outline.topRight);

  const auto& handle = overlay->cornerView(CornerPosition::topLeft);
  EXPECT_TRUE(handle->isHighlighted());
  EXPECT_EQ(handle->frame().size, QuadrilateralView::highlightedCornerViewSize);
  EXPECT_EQ(handle->center(), (Point{225, 60}));
  ASSERT_TRUE(handle->image().has_value());
  // The loupe covers the overlay's size / 2.5 of the photo: 120 x 160 pixels.
  EXPECT_EQ(handle->image()->pixelWidth(), 120);
  EXPECT_EQ(handle->image()->pixelHeight(), 160);

  press->simulate(GestureRecognizerState::ended, {245, 80});
  EXPECT_FALSE(zoom->closestCorner().has_value());
  EXPECT_FALSE(zoom->previousPanPosition().has_value());
  EXPECT_FALSE(overlay->isHighlighted());
  EXPECT_EQ(handle->frame().size, QuadrilateralView::cornerViewSize);
  EXPECT_EQ(overlay->quad()->topLeft, (Point{225, 60}));
}

TEST_F(ZoomGestureControllerTest, ADragPastTheEdgeStopsTheCornerWhileTheLoupeFollows) {
  press->simulate(GestureRecognizerState::began, {240, 340});  // bottom right
  press->simulate(GestureRecognizerState::changed, {100, 380});
  EXPECT_EQ(overlay->quad()->bottomRight, (Point{100, 380}));
  // The loupe centres on the photo point under the corner: x 200 of 600 is in the blue half.
  EXPECT_EQ(overlay->cornerView(CornerPosition::bottomRight)->image()->pixelAt(60, 40).b, 255);

  press->simulate(GestureRecognizerState::changed, {100, 500});
  EXPECT_EQ(overlay->quad()->bottomRight, (Point{100, kHeight}));
  EXPECT_EQ(overlay->cornerView(CornerPosition::bottomRight)->center(), (Point{100, kHeight}));
  // Centred at (200, 1000) of an 800-high photo: only the rows down to the photo's edge remain.
  const auto loupe = overlay->cornerView(CornerPosition::bottomRight)->image();
  ASSERT_TRUE(loupe.has_value());
  EXPECT_LT(loupe->pixelHeight(), 160);

  // Back to the right: the handle keeps its offset from the finger, now measured from the clamped spot.
  press->simulate(GestureRecognizerState::changed, {250, 500});
  EXPECT_EQ(overlay->quad()->bottomRight, (Point{250, kHeight}));
}

TEST_F(ZoomGestureControllerTest, EachDragChoosesItsCornerAfresh) {
  press->simulate(GestureRecognizerState::began, {55, 65});
  press->simulate(GestureRecognizerState::ended, {55, 65});
  press->simulate(GestureRecognizerState::began, {235, 330});
  EXPECT_EQ(zoom->closestCorner(), CornerPosition::bottomRight);
}

TEST_F(ZoomGestureControllerTest, ACancelledPressEndsTheDragLikeALiftedFinger) {
  press->simulate(GestureRecognizerState::began, {55, 65});
  press->simulate(GestureRecognizerState::changed, {60, 70});
  press->simulate(GestureRecognizerState::cancelled, {60, 70});
  EXPECT_FALSE(zoom->closestCorner().has_value());
  EXPECT_FALSE(overlay->isHighlighted());
  press->simulate(GestureRecognizerState::began, {245, 75});
  EXPECT_EQ(zoom->closestCorner(), CornerPosition::topRight);
}

TEST_F(ZoomGestureControllerTest, WithoutAnOutlineNothingHappens) {
  auto empty = std::make_shared<QuadrilateralView>(Rect(0, 0, kWidth, kHeight));
  empty->setEditable(true);
  ZoomGestureController bare(photo, empty);
  auto recognizer = std::make_shared<platform::LongPressGestureRecognizer>();
  empty->addGestureRecognizer(recognizer);
  recognizer->addAction([&](platform::GestureRecognizer& g) { bare.handle(g); });
  recognizer->simulate(GestureRecognizerState::began, {50, 60});
  EXPECT_FALSE(bare.closestCorner().has_value());
  EXPECT_FALSE(empty->isHighlighted());
}

}  // namespace
}  // namespace vorla
