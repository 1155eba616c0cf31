// The alternative document camera page: the front asked for, the back asked for, and after the last side.
#include <memory>
#include <vector>

#include "documents/pages/documents_camera_view_controller.h"
#include "examples/gallery/gallery.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/camera_photo_output.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla::gallery {
namespace {

constexpr double kLandscapeWidth = 844;
constexpr double kLandscapeHeight = 390;

// What the rear camera reads with the phone held landscape right: an identity card on a table.
platform::PixelBuffer cardOnTable() {
  constexpr int kWidth = 1280;
  constexpr int kHeight = 592;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  const int cardLeft = 330, cardTop = 110, cardRight = 950, cardBottom = 500;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      const double t = (x + y) / static_cast<double>(kWidth + kHeight);
      uint8_t b = static_cast<uint8_t>(60 + 40 * t), g = static_cast<uint8_t>(90 + 50 * t),
              r = static_cast<uint8_t>(120 + 60 * t);
      const bool onCard = x >= cardLeft && x < cardRight && y >= cardTop && y < cardBottom;
      if (onCard) {
        b = 235, g = 225, r = 210;
        const int cx = x - cardLeft, cy = y - cardTop;
        if (cy < 60) b = 170, g = 120, r = 40;                                        // header band
        if (cx >= 40 && cx < 200 && cy >= 90 && cy < 300) b = 150, g = 160, r = 170;  // photo
        const bool line = cx >= 240 && cx < 560 && (cy - 100) % 45 < 14 && cy >= 100 && cy < 330;
        if (line) b = 90, g = 80, r = 70;  // text lines
      }
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return platform::PixelBuffer::fromBGRA(pixels.data(), kWidth, kHeight, static_cast<size_t>(kWidth) * 4);
}

// Shows an identity-card page in a landscape window with the card in front of the camera, after
// `photos` presses of the capture button.
void showPage(platform::Window& window, int photos) {
  auto source = std::make_shared<platform::ScriptedFrameSource>();
  platform::CameraDevice::setDevices({std::make_shared<platform::CameraDevice>(
      "rear", platform::CameraDevicePosition::back, platform::CameraDeviceCapabilities{}, source)});
  window.setFrame({0, 0, kLandscapeWidth, kLandscapeHeight});
  window.setSafeAreaInsets({0, 47, 21, 47});
  auto root = std::make_shared<platform::ViewController>();
  window.setRootViewController(root);

  auto page = std::make_shared<DocumentsCameraViewController>();
  page->setDocumentType(DocumentTypeEnum::id);
  page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  root->present(page, false);
  auto& main = platform::DispatchQueue::main();
  main.runUntil([&] { return page->cameraController->previewLayer() != nullptr; }, 10.0);
  source->push(cardOnTable(), 0.0);
  main.runUntilIdle();
  for (int i = 0; i < photos; ++i) {
    page->captureButton()->simulateTap();
    platform::CameraPhotoOutput::waitForCallbacks();
    main.runUntilIdle();
  }
}

const Registration front{{"altcamera", "front", [](platform::Window& window) { showPage(window, 0); }}};
const Registration back{{"altcamera", "back", [](platform::Window& window) { showPage(window, 1); }}};
const Registration done{{"altcamera", "done", [](platform::Window& window) { showPage(window, 2); }}};

}  // namespace
}  // namespace vorla::gallery
