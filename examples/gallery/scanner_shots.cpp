// The document scanner's camera screens and its corner editing overlay, fed by one still picture of a
// page on a desk (drawn here), the way a phone's camera would see it held upright.
#include <cmath>
#include <memory>

#include "documents/scanner/camera_scanner_view_controller.h"
#include "documents/scanner/capture_device.h"
#include "documents/scanner/capture_session.h"
#include "documents/scanner/quadrilateral_view.h"
#include "documents/scanner/scanner_view_controller.h"
#include "documents/scanner/zoom_gesture_controller.h"
#include "examples/gallery/gallery.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"

namespace vorla::gallery {
namespace {

using platform::Color;
using platform::Image;
using platform::Point;
using platform::Rect;

constexpr int kSceneWidth = 1080;
constexpr int kSceneHeight = 1920;
constexpr int kFramesToSettle = 6;

// The desk, and on it (when asked) a pale blue form lying slightly turned, as seen holding the phone
// upright; drawn at `scale` pixels a point.
Image drawScene(bool withPage, double scale) {
  platform::GraphicsContext context({kSceneWidth, kSceneHeight}, scale, true);
  context.fill(Rect(0, 0, kSceneWidth, kSceneHeight), Color::rgba(0.28, 0.2, 0.14));
  for (int i = 0; i < 24; ++i) {  // wood grain
    context.fill(Rect(0, i * 80.0 + 20, kSceneWidth, 6), Color::rgba(0.24, 0.17, 0.12));
  }
  if (!withPage) return context.makeImage();
  platform::BezierPath page;
  const Point corners[] = {{250, 420}, {880, 470}, {840, 1460}, {190, 1420}};
  page.moveTo(corners[0]);
  for (int i = 1; i < 4; ++i) page.addLineTo(corners[i]);
  page.close();
  context.fill(page, Color::rgba(0.72, 0.8, 0.9), platform::FillRule::nonZero);
  context.saveGState();
  context.clip(page, platform::FillRule::nonZero);
  for (int line = 0; line < 18; ++line) {
    const double y = 560 + line * 48;
    platform::BezierPath text;
    text.moveTo({300, y});
    text.addLineTo({300.0 + (line % 3 == 2 ? 300 : 480), y + 2});
    context.stroke(text, Color::rgba(0.35, 0.35, 0.4), 10);
  }
  context.restoreGState();
  return context.makeImage();
}

const Image& pageOnDesk() {
  static const Image scene = drawScene(true, 1);
  return scene;
}

const Image& emptyDesk() {
  static const Image scene = drawScene(false, 1);
  return scene;
}

// The same scene as a phone's full-size photo (about 12 megapixels), whose detail the loupe shows.
const Image& photoOfPage() {
  static const Image photo = drawScene(true, 2.8);
  return photo;
}

// A back camera with a torch, showing what the shot pushes.
std::shared_ptr<platform::ScriptedFrameSource> installCamera() {
  auto source = std::make_shared<platform::ScriptedFrameSource>();
  auto camera = std::make_shared<platform::CameraDevice>("gallery", platform::CameraDevicePosition::back,
                                                         platform::CameraDeviceCapabilities{}, source);
  platform::CameraDevice::setDevices({camera});
  CaptureSession::shared().setDevice(std::make_shared<CameraCaptureDevice>(camera));
  CaptureSession::shared().setEditing(false);
  CaptureSession::shared().setAutoScanEnabled(true);
  return source;
}

// Frames of the still scene until detection and the preview have settled.
void feed(platform::ScriptedFrameSource& source, const Image& scene) {
  for (int i = 0; i < kFramesToSettle; ++i) {
    source.pushUpright(scene, i / 15.0);
    platform::DispatchQueue::main().runUntilIdle();
  }
  platform::DispatchQueue::main().advance(1);
}

std::shared_ptr<ScannerViewController> showScanner(platform::Window& window, const Image& scene,
                                                   bool autoScan) {
  auto source = installCamera();
  CaptureSession::shared().setAutoScanEnabled(autoScan);
  auto screen = std::make_shared<ScannerViewController>();
  window.setRootViewController(std::make_shared<platform::NavigationController>(screen));
  window.layoutIfNeeded();
  platform::DispatchQueue::main().runUntilIdle();
  feed(*source, scene);
  // Automatic capture would end the live state the shot is about.
  CaptureSession::shared().setEditing(true);
  return screen;
}

const Registration noDocument({"scanner", "camera-no-document",
                               [](platform::Window& window) { showScanner(window, emptyDesk(), true); }});

const Registration outlineAuto({"scanner", "camera-outline-auto",
                                [](platform::Window& window) { showScanner(window, pageOnDesk(), true); }});

const Registration outlineManual({"scanner", "camera-outline-manual", [](platform::Window& window) {
                                    showScanner(window, pageOnDesk(), false);
                                  }});

const Registration torchOn({"scanner", "camera-torch-on", [](platform::Window& window) {
                              auto screen = showScanner(window, pageOnDesk(), true);
                              screen->toggleFlash();
                            }});

const Registration processing({"scanner", "camera-processing-photo", [](platform::Window& window) {
                                 auto screen = showScanner(window, pageOnDesk(), true);
                                 // As when a photo has arrived: the camera stops and the spinner turns while
                                 // it is decoded. (A real capture would finish at its own pace.)
                                 screen->captureSessionManager()->stop();
                                 screen->photoProcessingStarted();
                               }});

// The embeddable camera inside a host screen's area, with a tap's focus square.
class HostScreen : public platform::ViewController {
 public:
  void viewDidLoad() override {
    view()->setBackgroundColor(Color::black());
    camera = std::make_shared<CameraScannerViewController>();
    addChild(camera);
    camera->view()->setFrame(Rect(0, 100, view()->bounds().width(), view()->bounds().height() - 220));
    view()->addSubview(camera->view());
    camera->didMove(this);
  }
  std::shared_ptr<CameraScannerViewController> camera;
};

const Registration embedded({"scanner", "camera-view-embedded", [](platform::Window& window) {
                               auto source = installCamera();
                               auto host = std::make_shared<HostScreen>();
                               window.setRootViewController(host);
                               window.layoutIfNeeded();
                               platform::DispatchQueue::main().runUntilIdle();
                               feed(*source, pageOnDesk());
                               CaptureSession::shared().setEditing(true);
                               const Point tap = host->camera->view()->convertToWindow({120, 300});
                               window.sendTouch(platform::TouchPhase::began, tap);
                               window.sendTouch(platform::TouchPhase::ended, tap);
                               platform::DispatchQueue::main().advance(0.3);
                             }});

// The editable overlay over the photo with a corner being dragged: the loupe shows in the enlarged
// handle.
class CornerDragScreen : public platform::ViewController {
 public:
  void viewDidLoad() override {
    const Rect bounds = view()->bounds();
    view()->setBackgroundColor(Color::black());
    const Image& photo = photoOfPage();
    const double fit = std::min(bounds.width() / photo.size().width, bounds.height() / photo.size().height);
    const platform::Size shown{photo.size().width * fit, photo.size().height * fit};
    const Rect imageFrame(bounds.midX() - shown.width / 2, bounds.midY() - shown.height / 2, shown.width,
                          shown.height);
    auto imageView = std::make_shared<platform::ImageView>(photo);
    imageView->setFrame(imageFrame);
    view()->addSubview(imageView);
    overlay = std::make_shared<QuadrilateralView>(imageFrame);
    overlay->setEditable(true);
    view()->addSubview(overlay);
    overlay->layoutIfNeeded();
    auto at = [&](Point p) { return Point{p.x * fit, p.y * fit}; };
    overlay->display({at({250, 420}), at({880, 470}), at({840, 1460}), at({190, 1420})}, false);
    zoom = std::make_shared<ZoomGestureController>(photo, overlay);
    press = std::make_shared<platform::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0);
    press->addTarget(zoom, &ZoomGestureController::handle);
    overlay->addGestureRecognizer(press);
  }
  std::shared_ptr<QuadrilateralView> overlay;
  std::shared_ptr<ZoomGestureController> zoom;
  std::shared_ptr<platform::LongPressGestureRecognizer> press;
};

const Registration cornerDrag(
    {"scanner", "corner-drag-loupe", [](platform::Window& window) {
       auto screen = std::make_shared<CornerDragScreen>();
       window.setRootViewController(screen);
       window.layoutIfNeeded();
       const Point start = screen->overlay->quad()->bottomRight;
       screen->press->simulate(platform::GestureRecognizerState::began, start);
       screen->press->simulate(platform::GestureRecognizerState::changed, {start.x + 3, start.y + 5});
     }});

}  // namespace
}  // namespace vorla::gallery
