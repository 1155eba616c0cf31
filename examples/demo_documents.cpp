#include "examples/demo_documents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/pages/document_scenes.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/vorla_documents.h"
#include "examples/demo_real_engines.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/camera_setup.h"
#include "platform/camera/file_frame_sources.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/bezier_path.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bundle.h"
#include "platform/ui/window.h"
#include "records/vorla_error.h"
#include "service/vorla.h"
#include "service/vorla_utilities.h"

namespace vorla::examples {

std::optional<std::string>& documentsCameraSetting();

namespace {

using platform::Color;
using platform::Point;

constexpr double kPollSeconds = 0.05;
// The scene as the user sees it holding the phone upright: a card lying across a desk.
constexpr double kPhotoWidth = 720;
constexpr double kPhotoHeight = 1280;
constexpr double kCardWidth = 856;  // an ID-1 card, 85.6 mm by 54 mm, drawn at 10 units a millimetre
constexpr double kCardHeight = 540;
constexpr double kCardScale = 0.6;
constexpr double kCardTiltRadians = -0.06;
// The card slides into view over these frames, then lies still.
constexpr int kSlideFrames = 6;
constexpr double kSlidePixels = 420;
constexpr double kFramesPerSecond = 15;
// What the user does when the page has not taken its photo by itself: tap the button, and at last
// the demo hands the page the photo itself.
constexpr double kCameraPageShotSeconds = 1.2;
constexpr double kTapCaptureAfterSeconds = 8;
constexpr double kHandPhotoAfterSeconds = 16;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool personPresses = false;

// A photo of one side of an identity card lying on a desk, and where the card's corners are in it.
struct CardPhoto {
  platform::Image image;
  Quadrilateral outline;
};

CardPhoto photographCard(DocumentSideEnum side, double slide = 0) {
  platform::GraphicsContext context({kPhotoWidth, kPhotoHeight}, 1, true);
  context.fill(platform::Rect{0, 0, kPhotoWidth, kPhotoHeight}, Color::rgba(0.36, 0.25, 0.17));
  for (int plank = 0; plank < 8; ++plank) {
    context.fill(platform::Rect{plank * 120.0 + 58, 0, 3, kPhotoHeight}, Color::rgba(0.30, 0.20, 0.13));
  }
  const auto place =
      platform::AffineTransform::scale(kCardScale, kCardScale)
          .concatenating(platform::AffineTransform::rotation(kCardTiltRadians))
          .concatenating(platform::AffineTransform::translation(kPhotoWidth / 2 + slide, kPhotoHeight / 2));
  context.saveGState();
  context.concatenate(place);
  context.translateBy(-kCardWidth / 2, -kCardHeight / 2);
  const platform::Rect card{0, 0, kCardWidth, kCardHeight};
  context.fill(platform::BezierPath::roundedRect(card, 30), Color::rgba(0.96, 0.96, 0.93),
               platform::FillRule::nonZero);
  const auto bold = platform::Font::boldSystemFont(34);
  const auto plain = platform::Font::systemFont(28);
  const Color ink = Color::rgba(0.1, 0.12, 0.2);
  if (side == DocumentSideEnum::front) {
    context.fill(platform::Rect{0, 40, kCardWidth, 70}, Color::rgba(0.13, 0.38, 0.62));
    context.drawText("REPUBLIC OF VORLA - IDENTITY CARD", bold, Color::white(), {40, 55, 780, 50});
    context.fill(platform::Rect{40, 150, 220, 280}, Color::rgba(0.62, 0.68, 0.74));
    context.fill(platform::BezierPath::oval({95, 190, 110, 130}), Color::rgba(0.45, 0.5, 0.56),
                 platform::FillRule::nonZero);
    const char* lines[] = {"Surname  DOE", "Given names  JANE", "Born  01.02.1990", "No.  VRL-0425-7731"};
    double y = 160;
    for (const char* line : lines) {
      context.drawText(line, plain, ink, {300, y, 520, 40});
      y += 62;
    }
  } else {
    context.fill(platform::Rect{0, 60, kCardWidth, 60}, Color::rgba(0.1, 0.1, 0.1));
    context.drawText("Address  12 Harbour Road, Vorla City", plain, ink, {40, 170, 780, 40});
    context.drawText("Issued  05.03.2024    Expires  04.03.2034", plain, ink, {40, 230, 780, 40});
    context.drawText("IDVRL04257731<<<<<<<<<<<<<<<", platform::Font::systemFont(30), ink, {40, 400, 780, 40});
    context.drawText("DOE<<JANE<<<<<<<<<<<<<<<<<<<", platform::Font::systemFont(30), ink, {40, 450, 780, 40});
  }
  context.restoreGState();

  auto corner = [&](double x, double y) {
    return place.apply(Point{x - kCardWidth / 2, y - kCardHeight / 2});
  };
  return {context.makeImage(),
          {corner(0, 0), corner(kCardWidth, 0), corner(kCardWidth, kCardHeight), corner(0, kCardHeight)}};
}

// The demo's camera: a short film of the card side that the walk asks for sliding onto the desk, then
// lying still. Frames are drawn beforehand; the source's thread only hands them out.
class CardOnDeskSource final : public platform::ThreadedFrameSource {
 public:
  CardOnDeskSource() : ThreadedFrameSource(kFramesPerSecond) {
    for (const auto side : {DocumentSideEnum::front, DocumentSideEnum::back}) {
      auto& film = side == DocumentSideEnum::front ? front_ : back_;
      for (int frame = 0; frame <= kSlideFrames; ++frame) {
        film.push_back(photographCard(side, kSlidePixels * (kSlideFrames - frame) / kSlideFrames).image);
      }
    }
  }
  ~CardOnDeskSource() override { stopAndJoin(); }

  // Starts the film of that side from its first frame.
  void show(DocumentSideEnum side) {
    std::lock_guard lock(mutex_);
    side_ = side;
    frame_ = 0;
  }

  std::string description() const override { return "generated: an identity card on a desk"; }

 protected:
  std::optional<platform::Image> nextImage() override {
    std::lock_guard lock(mutex_);
    const auto& film = side_ == DocumentSideEnum::front ? front_ : back_;
    const auto& image = film[std::min<size_t>(frame_, film.size() - 1)];
    ++frame_;
    return image;
  }

 private:
  std::vector<platform::Image> front_;
  std::vector<platform::Image> back_;
  std::mutex mutex_;
  DocumentSideEnum side_ = DocumentSideEnum::front;
  size_t frame_ = 0;
};

// The images a host application gives the capture page's buttons.
platform::Image buttonImage(bool capture) {
  platform::GraphicsContext context({64, 64}, 3);
  if (capture) {
    context.fill(platform::BezierPath::oval({4, 4, 56, 56}), Color::white(), platform::FillRule::nonZero);
    context.stroke(platform::BezierPath::oval({10, 10, 44, 44}), Color::black(), 3);
  } else {
    platform::BezierPath cross;
    cross.moveTo({18, 18});
    cross.addLineTo({46, 46});
    cross.moveTo({46, 18});
    cross.addLineTo({18, 46});
    context.stroke(cross, Color::white(), 5);
  }
  return context.makeImage();
}

std::string sideName(std::optional<DocumentSideEnum> side) {
  return side == DocumentSideEnum::back ? "back" : "front";
}

// Plays the user: waits for each page to be on screen, draws it, and does what the user would.
class DocumentsWalk final : public VorlaDocumentsDelegate,
                            public std::enable_shared_from_this<DocumentsWalk> {
 public:
  DocumentsWalk(std::function<void(bool)> done, std::filesystem::path folder)
      : done_(std::move(done)), folder_(std::move(folder)) {}

  void start() {
    platform::Bundle::main().registerImage("cameraCapture", buttonImage(true));
    platform::Bundle::main().registerImage("closeButton", buttonImage(false));
    registerDocumentScenes();
    savedDevices_ = platform::CameraDevice::devices();
    if (documentsCameraSetting()) {
      if (!platform::CameraSetup::install(*documentsCameraSetting() + ",back")) {
        finish("documents: the camera " + *documentsCameraSetting() + " does not open", true);
        return;
      }
      say("documents: camera: " + *documentsCameraSetting());
    } else if (!platform::CameraDevice::defaultVideoDevice() || realEnginesInUse()) {
      // The liveness camera films a face, not a card.
      cardSource_ = std::make_shared<CardOnDeskSource>();
      platform::CameraDevice::setDevices(
          {std::make_shared<platform::CameraDevice>("demo-back-camera", platform::CameraDevicePosition::back,
                                                    platform::CameraDeviceCapabilities{}, cardSource_)});
      say("documents: camera: " + cardSource_->description());
    }
    window_ = std::make_shared<platform::Window>();
    auto home = std::make_shared<platform::ViewController>();
    home->view()->setBackgroundColor(Color::systemBackground());
    window_->setRootViewController(home);
    window_->makeKeyAndVisible();
    shoot("host");

    Vorla::documentsCheck()->setDelegate(shared_from_this());
    say("documents: capturing an identity card...");
    Vorla::documentsCheck()->captureDocuments(NationalityIDType{1, NationalityIdTypeName::idCard, 2},
                                              std::nullopt);
    poll();
  }

  // The host's side.
  void userDidCloseCamera() override { finish("documents: the user closed the camera", true); }
  void userFinishCapturingDocument(const std::vector<VorlaDocument>& documents) override {
    captured_ = true;
    shoot("host-after-capture");
    say("documents: " + std::to_string(documents.size()) + " page(s) captured; uploading and verifying...");
    Vorla::documentsCheck()->extractData();
  }
  void didFinishWithError(const VorlaError& error) override {
    finish("documents: " + std::string(toString(error.error)) + ": " + error.errorString, true);
  }
  void userFinishCapturingDocumentsWithResponse(const std::vector<VorlaDocument>& documents,
                                                const VorlaDocumentVerificationResponse& response) override {
    const auto ids = Vorla::shared().imagesIds();
    say("documents: " + std::to_string(ids ? ids->size() : 0) + " image(s) uploaded");
    say("documents: verified " + std::to_string(documents.size()) + " page(s): " +
        (response.validationResult ? response.validationResult->result.value_or("?") : std::string("?")));
    for (const auto& field : response.extractedFields.value_or(std::vector<ExtractedField>{})) {
      say("  " + field.name.value_or("?") + ": " + field.value.value_or(""));
    }
    finish({}, false);
  }
  void userFinishCapturingDocumentsWithError(const std::vector<VorlaDocument>&,
                                             const VorlaError& error) override {
    finish("documents: not verified (" + std::string(toString(error.error)) + ": " + error.errorString + ")",
           true);
  }

 private:
  void poll() {
    if (finished_) return;
    platform::DispatchQueue::main().asyncAfter(kPollSeconds, [self = shared_from_this()] { self->step(); });
  }

  // One look at the screen; acts when a settled page waits for the user.
  void step() {
    auto top = topRootViewController();
    if (!top || top->appearanceState() != platform::AppearanceState::appeared || actedOn(top) || captured_) {
      poll();
      return;
    }
    if (personPresses) {
      // The person presses the buttons; the film still shows the side each camera page asks for.
      if (auto camera = std::dynamic_pointer_cast<NewCameraViewController>(top)) noticeCamera(camera);
      announce(top);
      poll();
      return;
    }
    if (auto camera = std::dynamic_pointer_cast<NewCameraViewController>(top)) {
      watchCamera(camera);
      poll();
      return;
    }
    if (auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(top)) {
      // The camera page under it has taken its photo.
      if (auto camera = camera_.lock()) acted_.push_back(camera);
      camera_.reset();
      shoot("crop-" + sideName(crop->documentSide));
      say("documents: photo taken; cropping the " + sideName(crop->documentSide));
      crop->cropTapped();
    } else if (auto review = std::dynamic_pointer_cast<ReviewImageViewController>(top)) {
      shoot("review-" + sideName(review->documentSide));
      say("documents: confirming the " + sideName(review->documentSide));
      review->confirmImageAction();
    }
    acted_.push_back(top);
    poll();
  }

  // The camera page takes its photo by itself once the outline holds still; the user helps when not.
  void watchCamera(const std::shared_ptr<NewCameraViewController>& camera) {
    if (noticeCamera(camera)) return;
    const auto side = camera->documentSide.value_or(DocumentSideEnum::front);
    const double waited = platform::DispatchQueue::main().now() - cameraSince_;
    if (!cameraShot_ && waited >= kCameraPageShotSeconds) {
      cameraShot_ = true;
      shoot("camera-" + sideName(side));
    }
    if (!tapped_ && waited >= kTapCaptureAfterSeconds) {
      tapped_ = true;
      say("documents: no photo by itself yet; tapping the capture button");
      camera->captureTapped();
    }
    if (waited >= kHandPhotoAfterSeconds) {
      say("documents: the camera took no photo; handing the page one");
      acted_.push_back(camera);
      const CardPhoto photo = photographCard(side);
      camera->captureImageSuccess(photo.image, photo.outline);
    }
  }

  // True for a camera page seen for the first time, or asking for another side: the film of the side
  // it asks for starts.
  bool noticeCamera(const std::shared_ptr<NewCameraViewController>& camera) {
    const auto side = camera->documentSide.value_or(DocumentSideEnum::front);
    if (camera == camera_.lock() && side == cameraSide_) return false;
    camera_ = camera;
    cameraSide_ = side;
    cameraSince_ = platform::DispatchQueue::main().now();
    cameraShot_ = tapped_ = false;
    if (cardSource_) cardSource_->show(side);
    say("documents: camera page for the " + sideName(side) + "; the card comes into view");
    return true;
  }

  // Says which page the person has before them, once each time one comes on show.
  void announce(const std::shared_ptr<platform::ViewController>& page) {
    if (page == announced_.lock()) return;
    announced_ = page;
    if (auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(page)) {
      say("documents: crop page for the " + sideName(crop->documentSide));
    } else if (auto review = std::dynamic_pointer_cast<ReviewImageViewController>(page)) {
      say("documents: review page for the " + sideName(review->documentSide));
    }
  }

  // A page uncovered while the capture screens go away is not the user's to touch again.
  bool actedOn(const std::shared_ptr<platform::ViewController>& page) const {
    for (const auto& done : acted_) {
      if (done.lock() == page) return true;
    }
    return false;
  }

  void shoot(const std::string& name) {
    if (folder_.empty()) return;
    ++shots_;
    std::string file = std::to_string(shots_);
    if (file.size() < 2) file.insert(0, 1, '0');
    file.append("-").append(name).append(".png");
    if (!platform::ViewRenderer::writePNG(*window_, folder_ / file, platform::Screen::main().scale())) {
      say("documents: could not write " + (folder_ / file).string());
    }
  }

  void finish(const std::string& text, bool failed) {
    if (finished_) return;
    finished_ = true;
    if (!text.empty()) say(text);
    if (!folder_.empty())
      say("documents: " + std::to_string(shots_) + " screen(s) written to " + folder_.string());
    Vorla::documentsCheck()->setDelegate(nullptr);
    if (window_) window_->close();
    platform::CameraDevice::setDevices(savedDevices_);
    done_(failed);
  }

  std::function<void(bool)> done_;
  std::filesystem::path folder_;
  std::shared_ptr<platform::Window> window_;
  std::vector<std::weak_ptr<platform::ViewController>> acted_;
  std::shared_ptr<CardOnDeskSource> cardSource_;
  std::vector<std::shared_ptr<platform::CameraDevice>> savedDevices_;
  std::weak_ptr<NewCameraViewController> camera_;
  std::weak_ptr<platform::ViewController> announced_;
  DocumentSideEnum cameraSide_ = DocumentSideEnum::front;
  double cameraSince_ = 0;
  bool cameraShot_ = false;
  bool tapped_ = false;
  int shots_ = 0;
  bool captured_ = false;
  bool finished_ = false;
};

}  // namespace

std::optional<std::string>& documentsCameraSetting() {
  static std::optional<std::string> setting;
  return setting;
}

bool setDocumentsCamera(const std::string& setting) {
  // A device or a video file; a full camera setting ("still:card.jpg") passes as it is.
  std::string full = setting;
  if (setting.find(':') == std::string::npos) {
    full = (setting.starts_with("/dev/video") ? "webcam:" : "video:") + setting;
  }
  const auto saved = platform::CameraDevice::devices();
  const bool opens = platform::CameraSetup::install(full);
  platform::CameraDevice::setDevices(saved);
  if (opens) documentsCameraSetting() = full;
  return opens;
}

std::filesystem::path demoScreensFolder() {
  // Made once, on first use, so every part of the journey writes into the same folder, in order.
  // A folder that cannot be made costs the pictures only: the journey goes on without them.
  static const std::filesystem::path folder = []() -> std::filesystem::path {
    std::error_code error;
    if (const char* chosen = std::getenv("VORLA_DEMO_SCREENS"); chosen && *chosen) {
      std::filesystem::create_directories(chosen, error);
      std::error_code notFolder;
      if (!std::filesystem::is_directory(chosen, notFolder)) {
        say("VORLA_DEMO_SCREENS: cannot use " + std::string(chosen) + " as the screens folder (" +
            (error ? error.message() : std::string("not a folder")) + "); screens are not written");
        return {};
      }
      return std::filesystem::path(chosen);
    }
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    std::string pattern =
        ((error ? std::filesystem::path("/tmp") : temporary) / "vorla-demo-screens-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      say("cannot make a folder for the screens (" + pattern + "); screens are not written");
      return {};
    }
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void letPersonPress() {
  personPresses = true;
}

bool walkDocuments(std::function<void(bool failed)> done) {
  static bool walked = false;
  if (walked) return false;
  walked = true;
  std::make_shared<DocumentsWalk>(std::move(done), demoScreensFolder())->start();
  return true;
}

}  // namespace vorla::examples
