/*
 * Tests ImageScannerController, the navigation controller that leads from the scanner screen
 * through the edit screen to the review screen. RecordingScannerDelegate logs each finish, cancel
 * or fail in order with the calling controller, and pagePhoto draws a synthetic page whose true
 * corners are known. The tests drive the screens through their buttons, simulated touches, layout
 * passes and the test main queue, and read the navigation stack and TransitionLog to check which
 * screen is on top and whether each move was animated. Screens built outside a scanner controller
 * are checked to report nothing.
 */
#include "documents/scanner/image_scanner_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/scanner/edit_scan_view_controller.h"
#include "documents/scanner/review_view_controller.h"
#include "documents/scanner/scanner_view_controller.h"
#include "platform/ui/window.h"
#include "tests/documents/scanner/scan_test_pictures.h"
#include "tests/support/document_photo_generator.h"
#include "tests/support/document_photo_printing.h"
#include "tests/support/ui_test_support.h"

namespace vorla {
namespace {

using platform::BarButtonItem;
using platform::Image;
using platform::TransitionLog;
using platform::TransitionRecord;

// Each callback appends its name to events, so a test can assert both the order and the kind of
// calls; controllers shows which scanner made them.
class RecordingScannerDelegate : public ImageScannerControllerDelegate {
 public:
  void imageScannerController(ImageScannerController& scanner, const ImageScannerResults& results) override {
    events.push_back("finish");
    this->results.push_back(results);
    controllers.push_back(&scanner);
  }
  void imageScannerControllerDidCancel(ImageScannerController& scanner) override {
    events.push_back("cancel");
    controllers.push_back(&scanner);
  }
  void imageScannerController(ImageScannerController& scanner, const ScannerError& error) override {
    events.push_back("fail");
    errors.push_back(error);
    controllers.push_back(&scanner);
  }
  std::vector<std::string> events;
  std::vector<ImageScannerResults> results;
  std::vector<ScannerError> errors;
  std::vector<ImageScannerController*> controllers;
};

// A 640 x 480 photo of an A4 page on a plain desk, with the page's corners.
struct PagePhoto {
  Image image;
  testing::Corners corners;
};

// The page's corners are in pixels, top left first and clockwise; withScale re-tags the pixels at
// the given scale, so found outlines in points must be multiplied by scale to compare.
PagePhoto pagePhoto(double scale = 1) {
  const testing::Corners corners{platform::Point{180, 50}, platform::Point{470, 62},
                                 platform::Point{455, 430}, platform::Point{170, 418}};
  testing::DocumentPhotoCanvas canvas(640, 480, testing::PhotoBackground::plain, 11);
  canvas.addDocument(corners, testing::DocumentShape::a4, 11);
  const Image image = canvas.finish(false);
  return {image.withScale(scale, platform::ImageOrientation::up), corners};
}

class ImageScannerControllerTest : public testing::UIWindowTest {
 protected:
  // Making it root and laying out loads the views; running the main queue until idle lets deferred
  // work, such as the scanner's camera failure, finish before the test checks.
  void show(const std::shared_ptr<ImageScannerController>& controller) {
    window->setRootViewController(controller);
    window->layoutIfNeeded();
    mainQueue().runUntilIdle();
  }
  // Returns null when the top screen is not an edit screen, so tests can ASSERT_TRUE on it.
  std::shared_ptr<EditScanViewController> editOnTop(ImageScannerController& controller) {
    return std::dynamic_pointer_cast<EditScanViewController>(controller.topViewController());
  }

  std::shared_ptr<RecordingScannerDelegate> delegate = std::make_shared<RecordingScannerDelegate>();
};

TEST_F(ImageScannerControllerTest, MadeWithoutAPhotoItHoldsAScannerScreenWhoseViewWaitsUntilShown) {
  auto controller = ImageScannerController::make(std::nullopt, delegate);
  const auto stack = controller->viewControllers();
  ASSERT_EQ(stack.size(), 1u);
  ASSERT_TRUE(std::dynamic_pointer_cast<ScannerViewController>(stack[0]));
  // The scanner screen's view loads only when the controller is shown.
  EXPECT_FALSE(stack[0]->isViewLoaded());
  EXPECT_FALSE(controller->isViewLoaded());
  EXPECT_EQ(controller->supportedInterfaceOrientations(), platform::kInterfaceOrientationMaskPortrait);
  EXPECT_FALSE(controller->navigationBar()->isTranslucent());
  EXPECT_EQ(controller->navigationBar()->tintColor(), platform::Color::label());
  show(controller);
  EXPECT_TRUE(stack[0]->isViewLoaded());
  // No camera on this machine: the scanner screen's failure reaches the host's delegate.
  EXPECT_EQ(delegate->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(delegate->controllers, std::vector<ImageScannerController*>{controller.get()});
}

TEST_F(ImageScannerControllerTest, MadeWithAPhotoOfAPageItOpensTheEditScreenOnTheOutlineAtOnce) {
  // Run at two scales to check that the detected outline is given in the photo's points, not its
  // pixels.
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // Cleared for each scale so only this construction's transitions are checked.
    TransitionLog::clear();
    const PagePhoto photo = pagePhoto(scale);
    auto controller = ImageScannerController::make(photo.image, delegate);
    const auto stack = controller->viewControllers();
    ASSERT_EQ(stack.size(), 1u);
    auto edit = std::dynamic_pointer_cast<EditScanViewController>(stack[0]);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->image().isSameImage(photo.image));
    // In points of the photo, top left first, y down.
    const Quadrilateral& quad = edit->quad();
    const Point found[] = {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft};
    for (size_t i = 0; i < 4; ++i) {
      // Found corners times scale must lie within 5 pixels of the drawn corners.
      EXPECT_NEAR(found[i].x * scale, photo.corners[i].x, 5) << i;
      EXPECT_NEAR(found[i].y * scale, photo.corners[i].y, 5) << i;
    }
    ASSERT_FALSE(TransitionLog::records().empty());
    // Opening the edit screen at construction makes no animated transition.
    for (const auto& record : TransitionLog::records()) EXPECT_FALSE(record.animated);
  }
}

TEST_F(ImageScannerControllerTest, APhotoWithoutAPageOpensTheEditScreenOnTheDefaultOutline) {
  auto controller = ImageScannerController::make(Image::filled(400, 300, {120, 120, 120, 255}), delegate);
  auto edit = editOnTop(*controller);
  ASSERT_TRUE(edit);
  EXPECT_EQ(controller->viewControllers().size(), 1u);
  // A flat grey photo has no page, so the default outline is 5 % inside: 20 of 400 and 15 of 300.
  EXPECT_EQ(edit->quad(), (Quadrilateral{{20, 15}, {380, 15}, {380, 285}, {20, 285}}));
  // An image without pixels cannot be searched: the scanner screen stays.
  auto unchanged = ImageScannerController::make(Image(), delegate);
  // The empty image is not searched, so the stack keeps its scanner screen.
  EXPECT_TRUE(std::dynamic_pointer_cast<ScannerViewController>(unchanged->topViewController()));
}

TEST_F(ImageScannerControllerTest, UseImageStartsOverOnlyFromTheScannerScreen) {
  auto controller = ImageScannerController::make(std::nullopt, delegate);
  show(controller);
  TransitionLog::clear();
  // From the scanner screen, useImage replaces the whole stack with one animated
  // setViewControllers.
  controller->useImage(Image::filled(400, 300, {120, 120, 120, 255}));
  mainQueue().advance(1);
  auto edit = editOnTop(*controller);
  ASSERT_TRUE(edit);
  EXPECT_EQ(controller->viewControllers().size(), 1u);
  ASSERT_EQ(TransitionLog::records().size(), 1u);
  EXPECT_EQ(TransitionLog::records()[0].kind, TransitionRecord::Kind::setViewControllers);
  EXPECT_TRUE(TransitionLog::records()[0].animated);
  // With the edit screen on top nothing happens.
  controller->useImage(Image::filled(100, 100, {0, 0, 0, 255}));
  mainQueue().advance(1);
  EXPECT_EQ(editOnTop(*controller), edit);
}

TEST_F(ImageScannerControllerTest, ResetScannerPutsAFreshScannerScreenInPlaceOfTheWholeStack) {
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  show(controller);
  // Pushing the review puts three screens on the stack, so the reset replaces more than the top.
  editOnTop(*controller)->pushReviewController();
  mainQueue().advance(1);
  ASSERT_TRUE(std::dynamic_pointer_cast<ReviewViewController>(controller->topViewController()));
  TransitionLog::clear();
  controller->resetScanner();
  mainQueue().advance(1);
  const auto stack = controller->viewControllers();
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ScannerViewController>(stack[0]));
  ASSERT_EQ(TransitionLog::records().size(), 1u);
  EXPECT_TRUE(TransitionLog::records()[0].animated);
}

TEST_F(ImageScannerControllerTest, TheBlackFlashCoversEverythingForAFiftiethOfASecond) {
  auto controller = ImageScannerController::make(std::nullopt, delegate);
  show(controller);
  const auto& flash = controller->blackFlashView();
  EXPECT_TRUE(flash->isHidden());
  // The flash view is black at half opacity, hidden, and sized to the controller's whole view.
  EXPECT_EQ(flash->backgroundColor(), platform::Color::white(0.0, 0.5));
  EXPECT_EQ(flash->frame(), controller->view()->bounds());
  controller->showBlackFlash();
  EXPECT_FALSE(flash->isHidden());
  // Showing the flash brings it in front of every other subview.
  EXPECT_EQ(controller->view()->subviews().back(), flash);
  // Fake time: the flash is still visible after 0.04 s and hidden by 0.06 s.
  mainQueue().advance(0.04);
  EXPECT_FALSE(flash->isHidden());
  mainQueue().advance(0.02);
  EXPECT_TRUE(flash->isHidden());
}

TEST_F(ImageScannerControllerTest, TheShuttersPhotoOpensTheEditScreenTurnedUpright) {
  auto controller = ImageScannerController::make(std::nullopt, delegate);
  show(controller);
  auto scanner = std::dynamic_pointer_cast<ScannerViewController>(controller->topViewController());
  ASSERT_TRUE(scanner);
  TransitionLog::clear();
  // As the camera delivers it: stored in the sensor's orientation, tagged right.
  scanner->photoCaptured(testing::quarters(80, 40, 1, platform::ImageOrientation::right), std::nullopt);
  auto edit = editOnTop(*controller);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->image().size(), (platform::Size{40, 80}));
  EXPECT_EQ(testing::topLeftColour(edit->image()), testing::kBottomLeftWhite);
  ASSERT_EQ(TransitionLog::records().size(), 1u);
  // The push from the shutter is not animated.
  EXPECT_FALSE(TransitionLog::records()[0].animated);
  // The bar buttons are checked only after the queue has run.
  mainQueue().runUntilIdle();
  // Pushed over the scanner screen: no Cancel, the back button leads back.
  EXPECT_EQ(edit->navigationItem().leftBarButtonItem(), nullptr);
  EXPECT_EQ(edit->navigationItem().rightBarButtonItem(), edit->nextButton());
}

TEST_F(ImageScannerControllerTest, TheEditScreenFirstInTheStackOffersCancelWhichOnlyTellsTheDelegate) {
  // Built with a photo, the edit screen is the stack's first screen, so it gets a Cancel button.
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  show(controller);
  auto edit = editOnTop(*controller);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title(), "Edit Scan");
  ASSERT_NE(edit->navigationItem().leftBarButtonItem(), nullptr);
  EXPECT_EQ(edit->cancelButton()->title(), "Cancel");
  EXPECT_EQ(edit->nextButton()->title(), "Next");
  EXPECT_EQ(edit->nextButton()->tintColor(), platform::Color::label());
  edit->navigationItem().leftBarButtonItem()->performAction();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"cancel"});
  // Cancel only tells the delegate; the edit screen stays on top.
  EXPECT_EQ(controller->topViewController(), edit);
  // A released delegate hears nothing and nothing fails.
  delegate.reset();
  edit->cancelButtonTapped();
}

TEST_F(ImageScannerControllerTest, NextPushesTheReviewAndDoneHandsTheResultsToTheDelegate) {
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  show(controller);
  auto edit = editOnTop(*controller);
  // The photo is 200 x 100 with no page, so the default outline (10, 5) to (190, 95) is used and
  // the crop is 180 x 90.
  edit->nextButton()->performAction();
  mainQueue().advance(1);
  auto review = std::dynamic_pointer_cast<ReviewViewController>(controller->topViewController());
  ASSERT_TRUE(review);
  EXPECT_TRUE(platform::TransitionLog::records().back().animated);
  EXPECT_EQ(review->title(), "Review");
  // The toolbar: fixed space, enhance, flexible space, rotate, the same fixed space.
  const auto& items = review->toolbarItems();
  ASSERT_EQ(items.size(), 5u);
  // The same fixed-space item is used at both ends, which keeps enhance and rotate the same
  // distance from the edges.
  EXPECT_EQ(items[0], items[4]);
  EXPECT_EQ(items[0]->systemItem(), BarButtonItem::SystemItem::fixedSpace);
  EXPECT_EQ(items[1], review->enhanceButton());
  EXPECT_EQ(items[2]->systemItem(), BarButtonItem::SystemItem::flexibleSpace);
  EXPECT_EQ(items[3], review->rotateButton());
  EXPECT_FALSE(controller->isToolbarHidden());
  EXPECT_EQ(controller->toolbar()->barStyle(), platform::BarStyle::blackTranslucent);
  EXPECT_EQ(review->enhanceButton()->tintColor(), platform::Color::white());
  review->enhanceButton()->performAction();
  // Tapping enhance turns its tint from white to yellow and marks the enhanced scan as preferred,
  // as the results show.
  EXPECT_EQ(review->enhanceButton()->tintColor(), platform::Color::yellow());
  review->rotateButton()->performAction();
  review->doneButton()->performAction();
  ASSERT_EQ(delegate->events, std::vector<std::string>{"finish"});
  const ImageScannerResults& results = delegate->results[0];
  EXPECT_TRUE(results.doesUserPreferEnhancedScan);
  // One rotate turns the 180 x 90 crop a quarter, making it 90 x 180.
  EXPECT_EQ(results.croppedScan.image.size(), (platform::Size{90, 180}));  // 180 x 90 turned a quarter
  // The edit screen under it keeps the confirmed outline and shows it at the same place on return.
  const Quadrilateral shown = *edit->quadView()->quad();
  controller->popViewController(true);
  mainQueue().advance(1);
  // Leaving the review hides the toolbar again.
  EXPECT_TRUE(controller->isToolbarHidden());
  EXPECT_TRUE(edit->quad().isClose(Quadrilateral{{10, 5}, {190, 5}, {190, 95}, {10, 95}}, 1e-6));
  EXPECT_EQ(*edit->quadView()->quad(), shown);
}

TEST_F(ImageScannerControllerTest, ALayoutPassDropsDragsNotConfirmedByNext) {
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  show(controller);
  auto edit = editOnTop(*controller);
  const Quadrilateral shown = *edit->quadView()->quad();
  // The drag moves the top-left corner on screen without confirming it with Next.
  edit->quadView()->dragCorner(*edit->quadView()->cornerView(CornerPosition::topLeft), {1, 1});
  EXPECT_NE(*edit->quadView()->quad(), shown);
  edit->view()->setNeedsLayout();
  edit->view()->layoutIfNeeded();
  // A layout pass redraws the outline from the confirmed quad, so the unconfirmed drag is lost.
  EXPECT_EQ(*edit->quadView()->quad(), shown);
  // The overlay covers exactly the picture as shown.
  const platform::Rect fitted = platform::aspectFitRect({200, 100}, edit->imageView()->bounds());
  // The overlay's size is the 200 x 100 picture fitted into the image view, so overlay coordinates
  // map linearly onto the picture.
  EXPECT_EQ(edit->quadView()->frame().size, fitted.size);
}

TEST_F(ImageScannerControllerTest, ACornerDraggedThenNextReachesTheResults) {
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  show(controller);
  auto edit = editOnTop(*controller);
  const auto overlay = edit->quadView();
  const Quadrilateral before = edit->quad();
  // s is overlay points per image pixel, so a move of 10 overlay points is 10 / s pixels in the
  // results.
  const double s = overlay->bounds().width() / 200;
  // The press may start anywhere; the nearest corner follows the finger.
  const platform::Point from = overlay->convertToWindow(overlay->quad()->topLeft);
  const platform::Point to{from.x - 10, from.y - 5};
  window->sendTouch(platform::TouchPhase::began, from);
  window->sendTouch(platform::TouchPhase::moved, to);
  window->sendTouch(platform::TouchPhase::ended, to);
  edit->nextButton()->performAction();
  mainQueue().advance(1);
  auto review = std::dynamic_pointer_cast<ReviewViewController>(controller->topViewController());
  ASSERT_TRUE(review);
  review->doneButton()->performAction();
  ASSERT_EQ(delegate->results.size(), 1u);
  const Quadrilateral& used = delegate->results[0].detectedRectangle;
  // Only the dragged corner moves, by the drag divided by s; the opposite corner is unchanged to
  // within rounding.
  EXPECT_NEAR(used.topLeft.x, before.topLeft.x - 10 / s, 1e-6);
  EXPECT_NEAR(used.topLeft.y, before.topLeft.y - 5 / s, 1e-6);
  EXPECT_NEAR(used.bottomRight.x, before.bottomRight.x, 1e-9);
  EXPECT_NEAR(used.bottomRight.y, before.bottomRight.y, 1e-9);
}

TEST_F(ImageScannerControllerTest, NextBeforeTheOutlineIsShownReportsTheFailure) {
  auto controller = ImageScannerController::make(testing::quarters(200, 100), delegate);
  auto edit = editOnTop(*controller);
  // Without show() the overlay has no outline, so the push fails.
  edit->pushReviewController();  // not shown yet: the overlay has no outline
  ASSERT_EQ(delegate->events, std::vector<std::string>{"fail"});
  // The failure reaches the delegate wrapped in a ScannerError, and the edit screen stays on top.
  EXPECT_EQ(delegate->errors[0], ScannerError(ImageScannerControllerError::ciImageCreation));
  EXPECT_EQ(controller->topViewController(), edit);
}

TEST_F(ImageScannerControllerTest, ScreensOutsideAScannerControllerReportNothing) {
  // The results have no enhanced scan, since std::nullopt is passed for it.
  auto results = ImageScannerResults(ImageScannerScanFactory::results(
      ImageScannerScanFactory::scan(testing::quarters(20, 20)),
      ImageScannerScanFactory::scan(testing::quarters(20, 20)), std::nullopt, Quadrilateral{}));
  auto review = std::make_shared<ReviewViewController>(results);
  auto navigation = std::make_shared<platform::NavigationController>(review);
  window->setRootViewController(navigation);
  window->layoutIfNeeded();
  mainQueue().runUntilIdle();
  // Without a black-and-white page there are no toolbar items, only Done.
  EXPECT_TRUE(review->toolbarItems().empty());
  EXPECT_TRUE(navigation->isToolbarHidden());
  review->finishScan();
  auto edit = std::make_shared<EditScanViewController>(testing::quarters(20, 20), std::nullopt, false);
  // None of these screens belongs to a scanner controller, so cancel, finish and push reach no
  // delegate.
  edit->cancelButtonTapped();
  edit->pushReviewController();
  EXPECT_TRUE(delegate->events.empty());
}

}  // namespace
}  // namespace vorla
