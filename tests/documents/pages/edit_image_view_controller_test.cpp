/*
 * Exercises the edit screen on its own: it shows a photo under a draggable outline overlay, widens
 * and crops the outline for its delegate, turns the photo a quarter at a time and shows a loupe
 * under a dragged corner. The stored outline is in photo points while the overlay works in view
 * points; a layout pass rescales the stored outline onto the overlay, replacing any drag that was
 * not yet cropped. Crop needs an outline on the overlay, which exists only after layout, so show
 * presents and lays out every screen. CroppedPages stands in for the delegate and keeps each
 * cropped page.
 */
#include "documents/pages/edit_image_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "documents/pages/edit_image_geometry.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/zoom_gesture_controller.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"
#include "tests/documents/pages/page_test_support.h"

namespace vorla {
namespace {

using platform::GestureRecognizerState;
using platform::Image;
using platform::ImageOrientation;
using platform::Size;

// Keeps every image the screen hands out, in order, so tests can count crops and check their
// sizes.
class CroppedPages : public EditImageViewDelegate {
 public:
  void cropped(const Image& image) override { pages.push_back(image); }
  std::vector<Image> pages;
};

// Looser than equality because widened corners carry the irrational diagonal offset.
void expectNear(const Quadrilateral& a, const Quadrilateral& b, double tolerance = 0.01) {
  for (CornerPosition p : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                           CornerPosition::bottomLeft}) {
    EXPECT_NEAR(a.corner(p).x, b.corner(p).x, tolerance);
    EXPECT_NEAR(a.corner(p).y, b.corner(p).y, tolerance);
  }
}

class EditImageScreenTest : public testing::DocumentPagesTest {
 protected:
  // The screen shown full screen, laid out.
  std::shared_ptr<EditImageViewController> show(Image photo, std::optional<Quadrilateral> quad,
                                                bool rotate = true) {
    // The fourth argument is left empty in every test here.
    auto screen = std::make_shared<EditImageViewController>(std::move(photo), quad, rotate, std::nullopt);
    screen->delegate = receiver;
    presentOnTop(screen);
    screen->view()->layoutIfNeeded();
    return screen;
  }

  std::shared_ptr<CroppedPages> receiver = std::make_shared<CroppedPages>();
};

TEST_F(EditImageScreenTest, WithoutAnOutlineTheDefaultOneIsShownScaledOntoTheVisiblePhoto) {
  auto screen = show(testing::cardPhoto(1000, 800), std::nullopt);
  // No outline given: the stored one is the default inset, 75 points from each edge of 1000 x 800.
  EXPECT_EQ(screen->quad(), (Quadrilateral{{75, 75}, {925, 75}, {925, 725}, {75, 725}}));
  const Size overlay = screen->quadView()->bounds().size;
  // The 1000 x 800 photo fills the screen's width, so the overlay is width by width x 0.8 and
  // photo points scale by width / 1000.
  const double width = platform::Screen::main().bounds().width();
  EXPECT_NEAR(overlay.width, width, 1e-9);
  EXPECT_NEAR(overlay.height, width * 0.8, 1e-9);
  ASSERT_TRUE(screen->quadView()->quad());
  expectNear(*screen->quadView()->quad(),
             screen->quad().transformed(AffineTransform::scale(width / 1000, width / 1000)));
  // The overlay accepts drags of its corners.
  EXPECT_TRUE(screen->quadView()->editable());
}

TEST_F(EditImageScreenTest, CropWidensTheShownOutlineAndHandsTheCorrectedPageToTheDelegate) {
  // A square: every corner moves along its diagonal.
  const Quadrilateral outline{{200, 200}, {600, 200}, {600, 600}, {200, 600}};
  auto screen = show(testing::cardPhoto(1000, 800), outline);
  // Crop widens the stored outline, crops that area and hands one page to the receiver.
  screen->cropImage();
  const double d = kCropMarginPoints / std::sqrt(2.0);
  expectNear(screen->quad(),
             {{200 - d, 200 - d}, {600 + d, 200 - d}, {600 + d, 600 + d}, {200 - d, 600 + d}});
  ASSERT_EQ(receiver->pages.size(), 1u);
  // The page is about 400 + 2d on each side, within 2 points to allow for rounding to whole
  // pixels.
  EXPECT_NEAR(receiver->pages[0].size().width, 400 + 2 * d, 2);
  EXPECT_NEAR(receiver->pages[0].size().height, 400 + 2 * d, 2);

  // After a layout pass the overlay shows the widened outline, and the next crop widens it again.
  screen->view()->setNeedsLayout();
  screen->view()->layoutIfNeeded();
  // The layout pass copied the widened stored outline onto the overlay, so this crop starts from
  // it and adds another d per axis.
  screen->cropImage();
  expectNear(screen->quad(),
             {{200 - 2 * d, 200 - 2 * d},
              {600 + 2 * d, 200 - 2 * d},
              {600 + 2 * d, 600 + 2 * d},
              {200 - 2 * d, 600 + 2 * d}},
             0.05);
  EXPECT_EQ(receiver->pages.size(), 2u);
}

TEST_F(EditImageScreenTest, ADraggedCornerIsCroppedButALayoutPassBeforeTheCropPutsTheStoredOutlineBack) {
  const Quadrilateral outline{{200, 200}, {800, 200}, {800, 600}, {200, 600}};
  auto screen = show(testing::cardPhoto(1000, 800), outline);
  // Photo-to-overlay scale, as the 1000-point photo fills the overlay's width.
  const double s = screen->quadView()->bounds().width() / 1000;
  // The last recognizer on the screen's view drives the corner drag; it takes points in the view's
  // coordinates, hence the conversion from overlay points.
  const auto& recognizer = screen->view()->gestureRecognizers().back();
  // Drag the top-left handle 50 photo points left and up.
  const Point start = screen->quadView()->convert(Point{200 * s, 200 * s}, screen->view().get());
  recognizer->simulate(GestureRecognizerState::began, start);
  recognizer->simulate(GestureRecognizerState::changed, {start.x - 50 * s, start.y - 50 * s});
  recognizer->simulate(GestureRecognizerState::ended, {start.x - 50 * s, start.y - 50 * s});
  ASSERT_TRUE(screen->quadView()->quad());
  // The overlay's corner moved by 50 photo points, scaled: 150 x s.
  EXPECT_NEAR(screen->quadView()->quad()->topLeft.x, 150 * s, 1e-6);

  screen->view()->setNeedsLayout();
  screen->view()->layoutIfNeeded();
  // A layout pass rescales the stored outline, still 200 at top left, and so discards the drag.
  EXPECT_NEAR(screen->quadView()->quad()->topLeft.x, 200 * s, 1e-6);

  recognizer->simulate(GestureRecognizerState::began, start);
  recognizer->simulate(GestureRecognizerState::changed, {start.x - 50 * s, start.y - 50 * s});
  recognizer->simulate(GestureRecognizerState::ended, {start.x - 50 * s, start.y - 50 * s});
  // Dragged again with no layout pass between: the crop takes the dragged corner at 150, 150 and
  // widens that.
  screen->cropImage();
  expectNear(screen->quad(), widenedOutline({{150, 150}, {800, 200}, {800, 600}, {200, 600}}, {1000, 800}),
             0.05);
  EXPECT_EQ(receiver->pages.size(), 1u);
}

TEST_F(EditImageScreenTest, CropBeforeAnyOutlineWasShownDoesNothing) {
  auto screen =
      std::make_shared<EditImageViewController>(testing::cardPhoto(), std::nullopt, true, std::nullopt);
  screen->delegate = receiver;
  const Quadrilateral before = screen->quad();
  screen->cropImage();
  EXPECT_TRUE(receiver->pages.empty());
  // Nothing is cropped and the stored outline is untouched.
  EXPECT_EQ(screen->quad(), before);
}

TEST_F(EditImageScreenTest, EachQuarterTurnSwapsTheSidesAndResetsTheOutlineLeavingOneLivePress) {
  // An arbitrary outline, so the reset to the default after a turn is visible.
  auto screen = show(testing::cardPhoto(1000, 800), Quadrilateral{{1, 2}, {3, 4}, {5, 6}, {7, 8}});
  const auto firstController = screen->zoomGestureController();
  for (int turn = 1; turn <= 4; ++turn) {
    SCOPED_TRACE(turn);
    screen->rotateImage();
    const Size size = screen->image().size();
    // Odd turns give 800 wide, even turns 1000 wide again.
    EXPECT_EQ(size.width, turn % 2 ? 800 : 1000);
    EXPECT_EQ(screen->quad(), defaultOutline(size));
    EXPECT_TRUE(screen->imageView()->image()->isSameImage(screen->image()));
    // Each turn replaces the gesture recognizer and the zoom controller rather than adding one,
    // and the new controller zooms the turned image.
    EXPECT_EQ(screen->view()->gestureRecognizers().size(), 1u);
    EXPECT_NE(screen->zoomGestureController(), firstController);
    EXPECT_TRUE(screen->zoomGestureController()->image().isSameImage(screen->image()));
  }
}

// A picture as shown: blue top left, red top right, green bottom left, white bottom right.
Image quarterColours(int width, int height) {
  // Four bytes per pixel in blue, green, red, alpha order; the quarters split at width / 2 and
  // height / 2.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const platform::BGRA c =
          !bottom ? (right ? platform::BGRA{0, 0, 255, 255} : platform::BGRA{255, 0, 0, 255})
                  : (right ? platform::BGRA{255, 255, 255, 255} : platform::BGRA{0, 255, 0, 255});
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
  }
  // No orientation given, so the bitmap is stored as shown.
  return Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

// Host photos from a phone's gallery carry an orientation tag: the loupe of a dragged corner shows the
// part of the picture under the finger, not the stored bitmap's.
TEST_F(EditImageScreenTest, TheLoupeShowsThePictureUnderTheFingerForEveryOrientation) {
  const Image shown = quarterColours(400, 300);
  struct Case {
    ImageOrientation orientation;
    ImageOrientation undoes;  // stores the shown picture so that the tag shows it upright again
  };
  const Case cases[] = {
      {ImageOrientation::up, ImageOrientation::up},
      {ImageOrientation::down, ImageOrientation::down},
      {ImageOrientation::left, ImageOrientation::right},
      {ImageOrientation::right, ImageOrientation::left},
      {ImageOrientation::upMirrored, ImageOrientation::upMirrored},
      {ImageOrientation::downMirrored, ImageOrientation::downMirrored},
      {ImageOrientation::leftMirrored, ImageOrientation::leftMirrored},
      {ImageOrientation::rightMirrored, ImageOrientation::rightMirrored},
  };
  struct Corner {
    CornerPosition position;
    platform::BGRA colour;
  };
  const Corner corners[] = {{CornerPosition::topLeft, shown.pixelAt(0, 0)},
                            {CornerPosition::topRight, shown.pixelAt(399, 0)},
                            {CornerPosition::bottomRight, shown.pixelAt(399, 299)},
                            {CornerPosition::bottomLeft, shown.pixelAt(0, 299)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // Tagging with the inverse orientation and normalising stores the pixels so that the real tag
    // shows them upright; the two assertions check the photo displays as shown, 400 x 300.
    const Image photo = shown.withScale(1, c.undoes).normalized().withScale(1, c.orientation);
    ASSERT_EQ(photo.size(), (Size{400, 300}));
    ASSERT_EQ(photo.normalized().pixelAt(390, 290), shown.pixelAt(390, 290));
    // rotate false keeps the tagged photo, so the loupe has to apply the tag itself.
    auto screen = show(photo, std::nullopt, /*rotate=*/false);
    const auto overlay = screen->quadView();
    for (const auto& corner : corners) {
      SCOPED_TRACE(static_cast<int>(corner.position));
      // The corner's overlay point in window coordinates, where touches are delivered.
      const Point at = overlay->convertToWindow(overlay->quad()->corner(corner.position));
      window->sendTouch(platform::TouchPhase::began, at);
      // A small move after the press turns it into a drag, which shows the loupe.
      window->sendTouch(platform::TouchPhase::moved, {at.x + 2, at.y + 2});
      const auto loupe = overlay->cornerView(corner.position)->image();
      ASSERT_TRUE(loupe.has_value());
      EXPECT_EQ(loupe->orientation(), ImageOrientation::up);
      // The loupe is upright and its centre shows the colour of the photo's matching corner
      // quarter.
      EXPECT_EQ(loupe->pixelAt(loupe->pixelWidth() / 2, loupe->pixelHeight() / 2), corner.colour);
      window->sendTouch(platform::TouchPhase::ended, {at.x + 2, at.y + 2});
    }
    // Dismissed without animation and the queue drained, so the next case starts with a clear
    // window.
    screen->dismiss(false);
    mainQueue().runUntilIdle();
  }
}

TEST_F(EditImageScreenTest, ThePhotoIsSetUprightOnlyWhenAsked) {
  const Image sideways = testing::cardPhoto(400, 300, ImageOrientation::right);
  auto kept = std::make_shared<EditImageViewController>(sideways, std::nullopt, false, std::nullopt);
  // rotate false: the very same image, tag kept.
  EXPECT_TRUE(kept->image().isSameImage(sideways));
  auto upright = std::make_shared<EditImageViewController>(sideways, std::nullopt, true, std::nullopt);
  EXPECT_EQ(upright->image().orientation(), ImageOrientation::up);
  // Set upright, the right-tagged photo is 300 wide.
  EXPECT_EQ(upright->image().size().width, 300);
  // The default outline belongs to the photo as supplied.
  EXPECT_EQ(upright->quad(), defaultOutline(sideways.size()));
}

}  // namespace
}  // namespace vorla
