// The document scanner's edit and review screens inside its own navigation container, on a generated
// photo of a page (the scanner started on a supplied photo, so the edit screen is first and offers
// Cancel).
#include <memory>

#include "documents/scanner/capture_session.h"
#include "documents/scanner/edit_scan_view_controller.h"
#include "documents/scanner/image_scanner_controller.h"
#include "documents/scanner/review_view_controller.h"
#include "examples/gallery/gallery.h"
#include "platform/dispatch/dispatch_queue.h"
#include "tests/support/document_photo_generator.h"

namespace vorla::gallery {
namespace {

// Size in pixels of the generated photo the scanner is started on.
constexpr int kPhotoWidth = 900;
constexpr int kPhotoHeight = 1200;

// A form lying slightly turned on a textured desk, as the user would hand it to the scanner.
const platform::Image& photoOfForm() {
  // Built once, on first use, by the immediately invoked lambda, so every registration's scanner
  // is handed this same image.
  static const platform::Image photo = [] {
    testing::DocumentPhotoCanvas canvas(kPhotoWidth, kPhotoHeight, testing::PhotoBackground::textured, 21);
    // The four points are the page's corners in photo pixels, drawn as an A4 page, so the page's
    // edges are not parallel to the photo's.
    canvas.addDocument({platform::Point{190, 170}, platform::Point{720, 215}, platform::Point{690, 1000},
                        platform::Point{140, 960}},
                       testing::DocumentShape::a4, 21);
    return canvas.finish(false);
  }();
  return photo;
}

std::shared_ptr<ImageScannerController> showEdit(platform::Window& window) {
  // Set on the shared capture session before the scanner is made, so every shot's edit screen
  // starts from the same orientation.
  CaptureSession::shared().setEditImageOrientation(ImagePropertyOrientation::up);
  auto scanner = ImageScannerController::make(photoOfForm());
  window.setRootViewController(scanner);
  window.layoutIfNeeded();
  // Drains the main queue so that work queued while the scanner appears finishes before the shot
  // is taken.
  platform::DispatchQueue::main().runUntilIdle();
  return scanner;
}

std::shared_ptr<ReviewViewController> showReview(platform::Window& window) {
  auto scanner = showEdit(window);
  // Shown from a photo, the scanner's top controller is the edit screen; pushing the review makes
  // the review screen the top.
  std::dynamic_pointer_cast<EditScanViewController>(scanner->topViewController())->pushReviewController();
  // Moves the main queue on by 1 rather than draining it, then lays out, before the new top is
  // read.
  platform::DispatchQueue::main().advance(1);
  window.layoutIfNeeded();
  // The cast gives null if the top controller is not a review screen.
  return std::dynamic_pointer_cast<ReviewViewController>(scanner->topViewController());
}

const Registration edit({"scanresults", "edit-scan", [](platform::Window& window) { showEdit(window); }});

const Registration editDrag(
    {"scanresults", "edit-scan-corner-drag", [](platform::Window& window) {
       auto scanner = showEdit(window);
       auto screen = std::dynamic_pointer_cast<EditScanViewController>(scanner->topViewController());
       // The first recognizer on the screen's view is driven directly, in place of a finger.
       auto& press = *screen->view()->gestureRecognizers().front();
       const Point corner = screen->quadView()->quad()->topRight;
       // The corner is held in the quad view's coordinates, but the gesture needs it in the screen
       // view's.
       const Point start = screen->quadView()->convert(corner, screen->view().get());
       press.simulate(platform::GestureRecognizerState::began, start);
       // The gesture is left in the changed state, 12 right and 20 down, and never ended, so the
       // shot shows the corner mid-drag.
       press.simulate(platform::GestureRecognizerState::changed, {start.x + 12, start.y + 20});
     }});

const Registration review({"scanresults", "review-colour",
                           [](platform::Window& window) { showReview(window); }});

const Registration reviewEnhanced({"scanresults", "review-black-and-white-turned",
                                   [](platform::Window& window) {
                                     auto screen = showReview(window);
                                     // The image is switched to the enhanced one and then turned,
                                     // which is the state the registration's name describes.
                                     screen->toggleEnhancedImage();
                                     screen->rotateImage();
                                   }});

}  // namespace
}  // namespace vorla::gallery
