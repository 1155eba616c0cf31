// Runs the document scanner headless on pictures from a file and writes what a host would get.
//
// Usage: vorla_scan --frames PATH [--out DIR] [--window]
//   PATH: a still image (JPEG or PNG), a folder of images, or a video file.
//   DIR (default "."; made when missing) receives cropped.jpg, enhanced.jpg (when the black-and-white
//   page could be made), scan.pdf, and screen-scanner.png, screen-edit.png, screen-review.png.
//
// The scanner screen sees every frame once (none is dropped); it captures by itself when the outline has
// stood still long enough, else the shutter is pressed on the last frame. Then the edit screen's Next
// and the review screen's Done are pressed. One JSON line on stdout names the files and gives the
// outline used, in pixels of the captured picture (y down, top left first, clockwise); "found" tells
// whether the detector found the document (false: the edit screen's default outline was used, which
// is also said on stderr).
//
// With --window the screens are shown in a window and a person does the pressing: the pictures play
// on until a photo is taken (by itself or with the shutter), then the person adjusts the corners and
// presses Next and Done; no screen PNGs are written. Closing the window is the screen's Cancel.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "documents/scanner/capture_device.h"
#include "documents/scanner/capture_session.h"
#include "documents/scanner/edit_scan_view_controller.h"
#include "documents/scanner/image_scanner_controller.h"
#include "documents/scanner/review_view_controller.h"
#include "documents/scanner/scanner_view_controller.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/file_frame_sources.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_display.h"

namespace {

using namespace vorla;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFramesPerSecond = 30;
// A still picture is shown this many times: enough for automatic capture to decide.
constexpr int64_t kStillFrames = 90;
constexpr double kSecondsPerFolderImage = 2;
// When a video does not say how long it is.
constexpr int64_t kFallbackVideoFrames = 300;
// After the last frame, time for an automatic capture already under way to arrive.
constexpr double kLastFrameGraceSeconds = 1.5;
constexpr double kScannerShotIntervalSeconds = 0.3;
constexpr double kTimeoutSeconds = 300;
constexpr double kJPEGQuality = 0.9;

// Plays a file source once: every frame waits until the camera's outputs have handled it, and frames
// after the last one of the first play are dropped.
class PlayOnceSource : public platform::FrameSource {
 public:
  PlayOnceSource(std::shared_ptr<platform::ThreadedFrameSource> inner, int64_t frames)
      : inner_(std::move(inner)), frames_(frames) {}
  ~PlayOnceSource() override { inner_->stop(); }

  void start(Sink sink) override {
    inner_->start([this, sink = std::move(sink)](const platform::SampleBuffer& sample, Delivery) {
      if (delivered_.load() >= frames_) return;
      sink(sample, Delivery::waitUntilHandled);
      delivered_.fetch_add(1);
    });
  }
  void stop() override { inner_->stop(); }
  std::optional<platform::Size> frameSize() const override { return inner_->frameSize(); }
  std::string description() const override { return inner_->description(); }

  bool ended() const { return delivered_.load() >= frames_; }
  // A person at a window takes their time: the pictures play on (called before the camera starts).
  void playOn() { frames_ = std::numeric_limits<int64_t>::max(); }

 private:
  const std::shared_ptr<platform::ThreadedFrameSource> inner_;
  int64_t frames_;
  std::atomic<int64_t> delivered_{0};
};

// True for a JPEG file whose data stops before its end-of-image marker: decoders fill the rest of
// such a picture with grey, which would pass for a page.
bool jpegEndsEarly(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > platform::Image::kMaximumFileBytes)
    return false;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!bytes.starts_with("\xFF\xD8\xFF")) return false;
  // Inside the compressed data a 0xFF byte is always followed by 0x00 or a restart marker, so an
  // end-of-image marker after the first start-of-scan marker is the real one.
  const size_t scan = bytes.find("\xFF\xDA");
  return scan == std::string::npos || bytes.find("\xFF\xD9", scan) == std::string::npos;
}

std::shared_ptr<PlayOnceSource> openFrames(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    auto folder =
        platform::ImageFolderFrameSource::fromFolder(path, kSecondsPerFolderImage, kFramesPerSecond);
    if (!folder) return nullptr;
    const auto perImage = static_cast<int64_t>(kSecondsPerFolderImage * kFramesPerSecond);
    return std::make_shared<PlayOnceSource>(folder, perImage * static_cast<int64_t>(folder->files().size()));
  }
  if (auto image = platform::Image::load(path); image && !image->empty()) {
    auto still = std::make_shared<platform::StillImageFrameSource>(*image, kFramesPerSecond);
    return std::make_shared<PlayOnceSource>(still, kStillFrames);
  }
  auto video = platform::VideoFileFrameSource::fromFile(path);
  if (!video) return nullptr;
  return std::make_shared<PlayOnceSource>(video, video->frameCount().value_or(kFallbackVideoFrames));
}

class ResultsKeeper : public ImageScannerControllerDelegate {
 public:
  void imageScannerController(ImageScannerController&, const ImageScannerResults& scanned) override {
    results = scanned;
  }
  void imageScannerControllerDidCancel(ImageScannerController&) override { failure = "cancelled"; }
  void imageScannerController(ImageScannerController&, const ScannerError& error) override {
    failure = error.localizedDescription();
  }

  std::optional<ImageScannerResults> results;
  std::optional<std::string> failure;
};

bool writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vorla_scan: %s\n", message.c_str());
  return 1;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A person scans in the window; each screen says what it wants. Non-zero when no page came of it.
int scanInWindow(platform::WindowDisplay& display, ImageScannerController& scanner, ResultsKeeper& keeper) {
  // The window's close button is the screen's own Cancel.
  display.setCloseHandler([&scanner, &keeper] {
    auto top = scanner.topViewController();
    if (auto screen = std::dynamic_pointer_cast<ScannerViewController>(top)) {
      return screen->cancelImageScannerController();
    }
    if (auto cancel = top ? top->navigationItem().leftBarButtonItem() : nullptr; cancel && cancel->hasAction()) {
      return cancel->performAction();
    }
    keeper.failure = "cancelled";
  });
  std::shared_ptr<platform::ViewController> told;
  auto tell = [&] {
    auto top = scanner.topViewController();
    if (!top || top == told || top->appearanceState() != platform::AppearanceState::appeared) return;
    told = top;
    const char* what = nullptr;
    if (std::dynamic_pointer_cast<ScannerViewController>(top)) {
      what = "scanner screen: the photo is taken once the page holds still, or press the shutter";
    } else if (std::dynamic_pointer_cast<EditScanViewController>(top)) {
      what = "edit screen: drag the corners onto the page's corners, then press Next";
    } else if (std::dynamic_pointer_cast<ReviewViewController>(top)) {
      what = "review screen: press Done";
    }
    if (what) std::fprintf(stderr, "vorla_scan: %s\n", what);
  };
  display.runUntil(
      [&] {
        tell();
        return keeper.results || keeper.failure;
      },
      std::numeric_limits<double>::infinity());
  if (keeper.results) return 0;
  return fail(keeper.failure.value_or("the window was closed"));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> framesPath;
  fs::path outDir = ".";
  bool inWindow = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--window") {
      inWindow = true;
    } else if (arg == "--frames" && i + 1 < argc) {
      framesPath = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s --frames PATH [--out DIR] [--window]\n", argv[0]);
      return 2;
    }
  }
  if (!framesPath) {
    std::fprintf(stderr, "usage: %s --frames PATH [--out DIR] [--window]\n", argv[0]);
    return 2;
  }
  std::error_code error;
  fs::create_directories(outDir, error);
  if (!fs::is_directory(outDir, error)) return fail("cannot make the folder " + outDir.string());

  if (jpegEndsEarly(*framesPath)) return fail("the JPEG data of " + framesPath->string() + " ends early");
  auto source = openFrames(*framesPath);
  if (!source) return fail("cannot read pictures from " + framesPath->string());
  std::unique_ptr<platform::WindowDisplay> display;
  if (inWindow) {
    std::string why;
    platform::WindowDisplayOptions options;
    options.title = "vorla_scan";
    display = platform::WindowDisplay::open(options, &why);
    if (!display) return fail(why);
    source->playOn();
  }
  auto camera = std::make_shared<platform::CameraDevice>("back", platform::CameraDevicePosition::back,
                                                         platform::CameraDeviceCapabilities{}, source);
  platform::CameraDevice::setDevices({camera});
  platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::authorized);
  CaptureSession& shared = CaptureSession::shared();
  shared.setDevice(std::make_shared<CameraCaptureDevice>(camera));
  shared.setAutoScanEnabled(true);
  shared.setEditing(false);

  platform::MainQueue& main = platform::DispatchQueue::main();
  const double screenScale = platform::Screen::main().scale();
  auto window = std::make_shared<platform::Window>();
  window->makeKeyAndVisible();
  // Whether the photo came with the detector's outline of the document, as the edit screen receives it.
  bool found = false;
  ScannerViewController::setEditScanScreenFactory(
      [&found](const platform::Image& image, const std::optional<Quadrilateral>& quad, bool rotateImage) {
        found = quad.has_value();
        return std::make_shared<EditScanViewController>(image, quad, rotateImage);
      });
  auto keeper = std::make_shared<ResultsKeeper>();
  auto scanner = ImageScannerController::make(std::nullopt, keeper);
  window->setRootViewController(scanner);
  window->layoutIfNeeded();

  if (display) {
    if (const int status = scanInWindow(*display, *scanner, *keeper)) return status;
  }
  const auto started = Clock::now();
  auto timedOut = [&] { return secondsSince(started) > kTimeoutSeconds; };
  auto runFor = [&](double seconds) {
    if (display) {
      display->runUntil([] { return false; }, seconds);
    } else {
      main.runUntil([] { return false; }, seconds);
    }
  };

  // The scanner screen until a photo opens the edit screen.
  std::optional<platform::Image> scannerShot;
  std::optional<Clock::time_point> lastShot, endedAt;
  bool shutterPressed = false;
  std::shared_ptr<EditScanViewController> edit;
  while (!edit && !keeper->results) {
    if (timedOut()) return fail("no photo was taken");
    if (keeper->failure) return fail(*keeper->failure);
    runFor(0.05);
    edit = std::dynamic_pointer_cast<EditScanViewController>(scanner->topViewController());
    auto screen = std::dynamic_pointer_cast<ScannerViewController>(scanner->topViewController());
    if (edit || !screen) continue;
    const bool capturing = screen->activityIndicator()->isAnimating() || shared.isEditing() || shutterPressed;
    if (!capturing && (!lastShot || secondsSince(*lastShot) >= kScannerShotIntervalSeconds)) {
      scannerShot = platform::ViewRenderer::render(*window, screenScale);
      lastShot = Clock::now();
    }
    if (source->ended() && !endedAt) endedAt = Clock::now();
    if (endedAt && !capturing && secondsSince(*endedAt) >= kLastFrameGraceSeconds) {
      scannerShot = platform::ViewRenderer::render(*window, screenScale);
      screen->captureImage();
      shutterPressed = true;
    }
  }
  const bool autoCaptured = !shutterPressed;

  // The edit screen: its picture of the page, then Next.
  std::optional<platform::Image> editShot, reviewShot;
  if (!keeper->results) {
    window->layoutIfNeeded();
    main.runUntilIdle();
    editShot = platform::ViewRenderer::render(*window, screenScale);
    edit->pushReviewController();
    std::shared_ptr<ReviewViewController> review;
    while (!review || review->appearanceState() != platform::AppearanceState::appeared) {
      if (timedOut()) return fail("the review screen did not open");
      if (keeper->failure) return fail(*keeper->failure);
      runFor(0.05);
      review = std::dynamic_pointer_cast<ReviewViewController>(scanner->topViewController());
    }
    window->layoutIfNeeded();
    main.runUntilIdle();
    reviewShot = platform::ViewRenderer::render(*window, screenScale);
    review->finishScan();
  }
  if (!keeper->results) return fail(keeper->failure.value_or("the scan gave no results"));
  const ImageScannerResults results = *keeper->results;

  // The PDF is made off the main thread and handed back through the main queue.
  std::optional<ImageScannerScan::PDFResult> pdf;
  const ImageScannerScan& chosen = results.doesUserPreferEnhancedScan && results.enhancedScan
                                       ? *results.enhancedScan
                                       : results.croppedScan;
  chosen.generatePDFData([&main, &pdf](const ImageScannerScan::PDFResult& result) {
    main.async([&pdf, result] { pdf = result; });
  });
  while (!pdf) {
    if (timedOut()) return fail("the PDF was not made");
    runFor(0.05);
  }

  std::vector<std::string> screens;
  auto writeShot = [&](const std::optional<platform::Image>& shot, const std::string& name) {
    if (shot && writeFile(outDir / name, shot->pngData())) screens.push_back(name);
  };
  writeShot(scannerShot, "screen-scanner.png");
  writeShot(editShot, "screen-edit.png");
  writeShot(reviewShot, "screen-review.png");
  if (!writeFile(outDir / "cropped.jpg", results.croppedScan.image.jpegData(kJPEGQuality)))
    return fail("cannot write cropped.jpg");
  std::string enhanced = "null";
  if (results.enhancedScan &&
      writeFile(outDir / "enhanced.jpg", results.enhancedScan->image.jpegData(kJPEGQuality)))
    enhanced = jsonString("enhanced.jpg");
  const auto* pdfBytes = std::get_if<std::vector<uint8_t>>(&*pdf);
  if (!pdfBytes || !writeFile(outDir / "scan.pdf", *pdfBytes)) return fail("cannot write scan.pdf");

  // The outline is in points of the captured picture; pixels are what a measuring program compares.
  // Named from where the corners lie, as a measuring program lists them.
  const double scale = results.originalScan.image.scale();
  Quadrilateral q = results.detectedRectangle;
  q.sortCorners();
  char quad[256];
  std::snprintf(quad, sizeof quad, "[[%.2f, %.2f], [%.2f, %.2f], [%.2f, %.2f], [%.2f, %.2f]]",
                q.topLeft.x * scale, q.topLeft.y * scale, q.topRight.x * scale, q.topRight.y * scale,
                q.bottomRight.x * scale, q.bottomRight.y * scale, q.bottomLeft.x * scale,
                q.bottomLeft.y * scale);
  std::string screenList = "[";
  for (size_t i = 0; i < screens.size(); ++i) screenList += (i ? ", " : "") + jsonString(screens[i]);
  screenList += "]";
  const platform::Image& picture = results.originalScan.image;
  std::printf(
      "{\"out\": %s, \"cropped\": \"cropped.jpg\", \"enhanced\": %s, \"pdf\": \"scan.pdf\", \"screens\": %s, "
      "\"autoCaptured\": %s, \"found\": %s, \"picture\": [%d, %d], \"quad\": %s}\n",
      jsonString(outDir.string()).c_str(), enhanced.c_str(), screenList.c_str(),
      display ? "null" : autoCaptured ? "true" : "false", found ? "true" : "false",
      static_cast<int>(picture.size().width * scale), static_cast<int>(picture.size().height * scale), quad);
  std::fflush(stdout);
  if (!found) std::fprintf(stderr, "vorla_scan: no document found; the default outline was used\n");

  window->setRootViewController(nullptr);
  window->close();
  main.runUntilIdle();
  ScannerViewController::setEditScanScreenFactory({});
  platform::CameraDevice::setDevices({});
  shared.setDevice(nullptr);
  return 0;
}
