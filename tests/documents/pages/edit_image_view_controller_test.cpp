#include "documents/pages/edit_image_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "documents/pages/edit_image_geometry.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/zoom_gesture_controller.h"
#include "platform/ui/gesture_recognizer.h"
#include "tests/documents/pages/page_test_support.h"

namespace vorla {
namespace {

using platform::GestureRecognizerState;
using platform::Image;
using platform::ImageOrientation;
using platform::Size;

class CroppedPages : public EditImageViewDelegate {
 public:
  void cropped(const Image& image) override { pages.push_back(image); }
  std::vector<Image> pages;
};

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
  EXPECT_EQ(screen->quad(), (Quadrilateral{{75, 75}, {925, 75}, {925, 725}, {75, 725}}));
  const Size overlay = screen->quadView()->bounds().size;
  const double width = platform::Screen::main().bounds().width();
  EXPECT_NEAR(overlay.width, width, 1e-9);
  EXPECT_NEAR(overlay.height, width * 0.8, 1e-9);
  ASSERT_TRUE(screen->quadView()->quad());
  expectNear(*screen->quadView()->quad(),
             screen->quad().transformed(AffineTransform::scale(width / 1000, width / 1000)));
  EXPECT_TRUE(screen->quadView()->editable());
}

TEST_F(EditImageScreenTest, CropWidensTheShownOutlineAndHandsTheCorrectedPageToTheDelegate) {
  // A square: every corner moves along its diagonal.
  const Quadrilateral outline{{200, 200}, {600, 200}, {600, 600}, {200, 600}};
  auto screen = show(testing::cardPhoto(1000, 800), outline);
  screen->cropImage();
  const double d = kCropMarginPoints / std::sqrt(2.0);
  expectNear(screen->quad(),
             {{200 - d, 200 - d}, {600 + d, 200 - d}, {600 + d, 600 + d}, {200 - d, 600 + d}});
  ASSERT_EQ(receiver->pages.size(), 1u);
  EXPECT_NEAR(receiver->pages[0].size().width, 400 + 2 * d, 2);
  EXPECT_NEAR(receiver->pages[0].size().height, 400 + 2 * d, 2);

  // After a layout pass the overlay shows the widened outline, and the next crop widens it again.
  screen->view()->setNeedsLayout();
  screen->view()->layoutIfNeeded();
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
  const double s = screen->quadView()->bounds().width() / 1000;
  const auto& recognizer = screen->view()->gestureRecognizers().back();
  // Drag the top-left handle 50 photo points left and up.
  const Point start = screen->quadView()->convert(Point{200 * s, 200 * s}, screen->view().get());
  recognizer->simulate(GestureRecognizerState::began, start);
  recognizer->simulate(GestureRecognizerState::changed, {start.x - 50 * s, start.y - 50 * s});
  recognizer->simulate(GestureRecognizerState::ended, {start.x - 50 * s, start.y - 50 * s});
  ASSERT_TRUE(screen->quadView()->quad());
  EXPECT_NEAR(screen->quadView()->quad()->topLeft.x, 150 * s, 1e-6);

  screen->view()->setNeedsLayout();
  screen->view()->layoutIfNeeded();
  EXPECT_NEAR(screen->quadView()->quad()->topLeft.x, 200 * s, 1e-6);

  recognizer->simulate(GestureRecognizerState::began, start);
  recognizer->simulate(GestureRecognizerState::changed, {start.x - 50 * s, start.y - 50 * s});
  recognizer->simulate(GestureRecognizerState::ended, {start.x - 50 * s, start.y - 50 * s});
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
  EXPECT_EQ(screen->quad(), before);
}

TEST_F(EditImageScreenTest, EachQuarterTurnSwapsTheSidesAndResetsTheOutlineLeavingOneLivePress) {
  auto screen = show(testing::cardPhoto(1000, 800), Quadrilateral{{1, 2}, {3, 4}, {5, 6}, {7, 8}});
  const auto firstController = screen->zoomGestureController();
  for (int turn = 1; turn <= 4; ++turn) {
    SCOPED_TRACE(turn);
    screen->rotateImage();
    const Size size = screen->image().size();
    EXPECT_EQ(size.width, turn % 2 ? 800 : 1000);
    EXPECT_EQ(screen->quad(), defaultOutline(size));
    EXPECT_TRUE(screen->imageView()->image()->isSameImage(screen->image()));
    EXPECT_EQ(screen->view()->gestureRecognizers().size(), 1u);
    EXPECT_NE(screen->zoomGestureController(), firstController);
    EXPECT_TRUE(screen->zoomGestureController()->image().isSameImage(screen->image()));
  }
}

TEST_F(EditImageScreenTest, ThePhotoIsSetUprightOnlyWhenAsked) {
  const Image sideways = testing::cardPhoto(400, 300, ImageOrientation::right);
  auto kept = std::make_shared<EditImageViewController>(sideways, std::nullopt, false, std::nullopt);
  EXPECT_TRUE(kept->image().isSameImage(sideways));
  auto upright = std::make_shared<EditImageViewController>(sideways, std::nullopt, true, std::nullopt);
  EXPECT_EQ(upright->image().orientation(), ImageOrientation::up);
  EXPECT_EQ(upright->image().size().width, 300);
  // The default outline belongs to the photo as supplied.
  EXPECT_EQ(upright->quad(), defaultOutline(sideways.size()));
}

}  // namespace
}  // namespace vorla
