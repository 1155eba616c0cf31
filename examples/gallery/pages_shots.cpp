// The library's document capture pages: camera, crop and review, fed by a still photo of a generated card.
#include <memory>

#include "documents/pages/document_scenes.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/scanner/capture_device.h"
#include "documents/scanner/capture_session.h"
#include "documents/scanner/scan_image_processing.h"
#include "documents/vorla_documents.h"
#include "examples/gallery/gallery.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/bundle.h"
#include "resources/scene_registry.h"
#include "service/vorla.h"
#include "tests/support/document_photo_generator.h"

namespace vorla::gallery {
namespace {

using platform::Color;
using platform::Image;

// Where the card lies in the photo: slightly turned, as a hand holds it.
constexpr testing::Corners kCardCorners{{{230, 380}, {1000, 330}, {1040, 830}, {250, 900}}};

// Drawn once on the first call and kept for the life of the process; the crop and review shots all
// use this one 1280×1280 photo.
const Image& cardPhoto() {
  static const Image photo = [] {
    testing::DocumentPhotoCanvas canvas(1280, 1280, testing::PhotoBackground::textured, 7);
    canvas.addDocument(kCardCorners, testing::DocumentShape::idCard, 11);
    return canvas.finish(false);
  }();
  return photo;
}

// The same four corners in kCardCorners order, given to the crop page as its quad and to the
// perspective correction.
Quadrilateral cardOutline() {
  return {kCardCorners[0], kCardCorners[1], kCardCorners[2], kCardCorners[3]};
}

// What the back camera sees, held upright: the card on a table, filling a good part of the frame.
const Image& cameraScene() {
  // A 1080×1920 portrait scene, built once like cardPhoto, with the card at different corners from
  // kCardCorners.
  static const Image photo = [] {
    testing::DocumentPhotoCanvas canvas(1080, 1920, testing::PhotoBackground::textured, 5);
    canvas.addDocument({{{170, 700}, {930, 660}, {960, 1160}, {190, 1210}}}, testing::DocumentShape::idCard,
                       11);
    return canvas.finish(false);
  }();
  return photo;
}

// A back camera that shows the card scene; photos come only from the capture button.
std::shared_ptr<platform::ScriptedFrameSource> installCamera() {
  auto source = std::make_shared<platform::ScriptedFrameSource>();
  auto camera = std::make_shared<platform::CameraDevice>("back", platform::CameraDevicePosition::back,
                                                         platform::CameraDeviceCapabilities{}, source);
  // Replaces the process-wide device list with this one camera and points the shared capture
  // session at it; the session's settings stay set for later shots.
  platform::CameraDevice::setDevices({camera});
  platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::authorized);
  CaptureSession::shared().setDevice(std::make_shared<CameraCaptureDevice>(camera));
  // Auto scan is off, so a photo is taken only from the capture button.
  CaptureSession::shared().setAutoScanEnabled(false);
  return source;
}

// Frames until the scanner has settled on the card's outline.
void showCameraFrames(platform::ScriptedFrameSource& source) {
  // Converted to a sensor-oriented buffer once, then pushed 12 times with timestamps 0, 1/30 …
  // 11/30 s, draining the queue after each push so each frame is handled before the next.
  const platform::PixelBuffer frame = platform::sensorFrameFromUprightImage(cameraScene());
  for (int i = 0; i < 12; ++i) {
    source.push(frame, i / 30.0);
    platform::DispatchQueue::main().runUntilIdle();
  }
}

// The page as the crop page hands it to the review page.
Image croppedCard() {
  // When correctedPerspective gives no value, the review page gets the uncorrected photo instead.
  return correctedPerspective(cardPhoto(), cardOutline()).value_or(cardPhoto());
}

Image drawnIcon(bool capture) {
  // A 64×64-point canvas at scale 3.
  platform::GraphicsContext context({64, 64}, 3);
  if (capture) {
    // Capture icon: a white disc inset 4 points, with a black ring inset 10.
    context.fill(platform::BezierPath::oval({4, 4, 56, 56}), Color::white(), platform::FillRule::nonZero);
    context.stroke(platform::BezierPath::oval({10, 10, 44, 44}), Color::black(), 3);
  } else {
    // Close icon: two white strokes crossing corner to corner, as an X.
    platform::BezierPath cross;
    cross.moveTo({18, 18});
    cross.addLineTo({46, 46});
    cross.moveTo({46, 18});
    cross.addLineTo({18, 46});
    context.stroke(cross, Color::white(), 5);
  }
  return context.makeImage();
}

// What a host application provides, and the scenes as the library registers them.
void prepareHost() {
  // Called at the start of every page shot, before any storyboard page is made.
  registerDocumentScenes();
  platform::Bundle::main().registerImage("cameraCapture", drawnIcon(true));
  platform::Bundle::main().registerImage("closeButton", drawnIcon(false));
}

// The host's screen at the root and the page presented full screen over it, settled.
void presentOverHost(platform::Window& window, const std::shared_ptr<platform::ViewController>& page) {
  // A plain host controller with the system background, so the full-screen page is presented over
  // a host screen.
  auto host = std::make_shared<platform::ViewController>();
  host->view()->setBackgroundColor(Color::systemBackground());
  window.setRootViewController(host);
  page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  host->present(page, false);
  platform::DispatchQueue::main().runUntilIdle();
  // Forces the page's layout after the queue drains, so its frames are final when the gallery
  // renders the window.
  page->view()->layoutIfNeeded();
}

// Order matters: host and camera come first, then the page is configured and presented, and only
// then are frames pushed, so the page is on screen when they arrive.
void showCameraPage(platform::Window& window, DocumentTypeEnum type, DocumentSideEnum side,
                    std::optional<ConfigureScanDocumentsViews> look) {
  prepareHost();
  auto source = installCamera();
  auto page =
      Storyboard(kVorlaStoryboardName).instantiate<NewCameraViewController>(kNewCameraSceneIdentifier);
  page->documentType = type;
  page->documentSide = side;
  // Moved into the field as it is spelled, configureScanDocumetsViews; std::nullopt leaves it
  // unset.
  page->configureScanDocumetsViews = std::move(look);
  presentOverHost(window, page);
  showCameraFrames(*source);
}

ConfigureScanDocumentsViews defaultLook() {
  // The library's own scan configuration, unchanged.
  return Vorla::documentsCheck()->ourScanConfiguration();
}

// A host's own look: a teal hint, a lettered capture button, a dark crop page, a review page with its turn
// button shown.
ConfigureScanDocumentsViews hostLook() {
  // Starting from the default keeps every camera-page setting that is not changed below.
  ConfigureScanDocumentsViews look = defaultLook();
  // Dereferenced without a check, so defaultLook() must carry a camera-page configuration.
  auto& camera = *look.ConfigureDocumentsCameraPage;
  camera.topHintCameraLabelTitle = "Place the card inside the frame";
  camera.topHintCameraLabelColor = Color::rgba(0.4, 0.9, 0.85);
  camera.frontIDLabelColor = Color::yellow();
  ConfigureDocumentsEditPage edit(Color::rgba(0.1, 0.12, 0.16), Color::orange(), std::nullopt, std::nullopt,
                                  " Retake", false, std::nullopt, Color::white(), std::nullopt,
                                  Color::white(), std::nullopt, std::nullopt, " Use this", false,
                                  Color::orange(), Color::black(), std::nullopt, Color::black());
  ConfigureDocumentsPreviewPage preview(
      Color::rgba(0.1, 0.12, 0.16), "Is the whole card sharp and readable?", Color::white(), 2, false,
      std::nullopt, std::nullopt, " Edit", false, std::nullopt, Color::white(), std::nullopt, Color::white(),
      std::nullopt, std::nullopt, " Confirm", false, Color::orange(), Color::black(), std::nullopt,
      Color::black(), std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
      std::nullopt, Color::white());
  // The edit and preview configurations are replaced whole, so none of defaultLook()'s settings
  // for those two pages carry over.
  look.ConfigureDocumentsEditPage = edit;
  look.ConfigureDocumentsPreviewPage = preview;
  return look;
}

// No camera is installed here; the page gets the full photo, the card's outline, and an ID card's
// front side.
void showCropPage(platform::Window& window, std::optional<ConfigureScanDocumentsViews> look) {
  prepareHost();
  auto page =
      Storyboard(kVorlaStoryboardName).instantiate<EditImageUIViewController>(kNewEditImageSceneIdentifier);
  page->captureImage = cardPhoto();
  page->quad = cardOutline();
  page->documentType = DocumentTypeEnum::id;
  page->documentSide = DocumentSideEnum::front;
  // With a look, its edit-page part is also set separately on configureEditPage; without one, both
  // fields are left untouched.
  if (look) {
    page->configureScanDocumetsViews = look;
    page->configureEditPage = look->ConfigureDocumentsEditPage;
  }
  presentOverHost(window, page);
}

void showReviewPage(platform::Window& window, DocumentSideEnum side,
                    std::optional<ConfigureScanDocumentsViews> look) {
  prepareHost();
  auto page =
      Storyboard(kVorlaStoryboardName).instantiate<ReviewImageViewController>(kReviewImageSceneIdentifier);
  // Both the cropped card and the uncropped photo are handed over.
  page->croppedImage = croppedCard();
  page->originalImage = cardPhoto();
  page->documentType = DocumentTypeEnum::id;
  page->documentSide = side;
  // Only the preview-page part of the look is used, through the field spelled
  // configuarePreviewPage.
  if (look) page->configuarePreviewPage = look->ConfigureDocumentsPreviewPage;
  presentOverHost(window, page);
}

// Nine shots, constructed in array order; the gallery's stable sort by group keeps that order in
// its output.
const Registration shots[] = {
    Registration({"pages", "camera-id-front",
                  [](platform::Window& w) {
                    showCameraPage(w, DocumentTypeEnum::id, DocumentSideEnum::front, defaultLook());
                  }}),
    Registration({"pages", "camera-id-back",
                  [](platform::Window& w) {
                    showCameraPage(w, DocumentTypeEnum::id, DocumentSideEnum::back, defaultLook());
                  }}),
    Registration({"pages", "camera-passport",
                  [](platform::Window& w) {
                    showCameraPage(w, DocumentTypeEnum::passport, DocumentSideEnum::front, defaultLook());
                  }}),
    Registration({"pages", "camera-driving-licence-back",
                  [](platform::Window& w) {
                    showCameraPage(w, DocumentTypeEnum::drivingLicense, DocumentSideEnum::back,
                                   defaultLook());
                  }}),
    Registration({"pages", "camera-host-look",
                  [](platform::Window& w) {
                    // The same ID-card front as the first shot, with hostLook() instead of the
                    // default.
                    showCameraPage(w, DocumentTypeEnum::id, DocumentSideEnum::front, hostLook());
                  }}),
    Registration({"pages", "crop", [](platform::Window& w) { showCropPage(w, std::nullopt); }}),
    Registration({"pages", "crop-host-look", [](platform::Window& w) { showCropPage(w, hostLook()); }}),
    Registration({"pages", "review-front",
                  [](platform::Window& w) { showReviewPage(w, DocumentSideEnum::front, std::nullopt); }}),
    Registration({"pages", "review-back-host-look",
                  [](platform::Window& w) { showReviewPage(w, DocumentSideEnum::back, hostLook()); }}),
};

}  // namespace
}  // namespace vorla::gallery
