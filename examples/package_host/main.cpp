// A host application built against the installed package, doing an application's job with only the
// installed headers: it names itself, opens a journey (against a small service stand-in of its own
// on 127.0.0.1), registers its bundle's button images, uses a still photo as its camera, captures a
// passport through the library's pages (the camera page takes the photo by itself; the host taps
// Crop and Confirm like a user), runs the liveness check with the scripted face detector up to the
// photo, and renders the screens it goes through to PNG files.
//
// Usage: package_host OUTDIR
// With VORLA_CAMERA set the host installs no camera: the library reads the variable itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vorla/vorla.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vorla;
using platform::DispatchQueue;

constexpr const char* kApplicationIdentifier = "org.vorla.package-host";
// Generous: the sanitizer trees run the library unoptimised.
constexpr double kStepTimeoutSeconds = 240;

bool check(bool condition, const std::string& what) {
  static const auto start = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %s (%.1f s)\n", condition ? "ok:  " : "FAIL:", what.c_str(), seconds);
  std::fflush(stdout);
  return condition;
}

// ---------------------------------------------------------------------------------------------
// The verification service as far as this host needs it: journey creation. One request per
// connection; each request's path and body are kept.

class ServiceStandIn {
 public:
  ServiceStandIn() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("service stand-in");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ServiceStandIn() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::pair<std::string, std::string>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    for (;;) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
      if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
        for (const char* name : {"Content-Length: ", "content-length: "}) {
          if (const size_t at = request.find(name); at != std::string::npos && at < headerEnd) {
            contentLength =
                std::strtoul(request.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
          }
        }
      }
      if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + contentLength) break;
    }
    const size_t pathStart = request.find(' ') + 1;
    const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(path, request.substr(headerEnd + 4, contentLength));
    }
    const std::string body =
        R"({"isSubscriped":true,"isSuccess":true,"token":"package-host-token","journeyGuid":"package-host-journey"})";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> requests_;
};

// ---------------------------------------------------------------------------------------------
// The host's own event loop, as a toolkit's would be: it runs the library's main queue when the
// queue says work is due or when the wake-up handler pokes it from another thread.

class HostLoop {
 public:
  HostLoop() {
    DispatchQueue::main().setWakeUpHandler([this] {
      std::lock_guard lock(mutex_);
      poked_ = true;
      cv_.notify_all();
    });
  }
  ~HostLoop() { DispatchQueue::main().setWakeUpHandler(nullptr); }

  // Runs until the predicate holds; false after the timeout.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds = kStepTimeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
      DispatchQueue::main().runUntilIdle();
      if (done()) return true;
      if (Clock::now() >= giveUp) return false;
      // Some conditions (a page appearing) follow from work on the main queue only, but the
      // camera's frames arrive on other threads: the queue's due time or a poke ends the wait.
      auto until = giveUp;
      if (const auto due = DispatchQueue::main().nextDueTime()) {
        const double wait = std::max(0.0, *due - DispatchQueue::main().now());
        until = std::min(until, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(wait)));
      }
      std::unique_lock lock(mutex_);
      cv_.wait_until(lock, until, [this] { return poked_; });
      poked_ = false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool poked_ = false;
};

// ---------------------------------------------------------------------------------------------

class Journey : public VorlaJourneyDelegate {
 public:
  void didFinishCreatingJourneyWithError(const VorlaError& error) override { failure = error.errorString; }
  void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) override { id = journeyId; }
  std::optional<std::string> id;
  std::optional<std::string> failure;
};

class Documents : public VorlaDocumentsDelegate {
 public:
  void userDidCloseCamera() override { closed = true; }
  void userFinishCapturingDocument(const std::vector<VorlaDocument>& documents) override {
    captured = documents;
  }
  void didFinishWithError(const VorlaError& error) override { failure = error.errorString; }
  void userFinishCapturingDocumentsWithResponse(const std::vector<VorlaDocument>&,
                                                const VorlaDocumentVerificationResponse&) override {}
  void userFinishCapturingDocumentsWithError(const std::vector<VorlaDocument>&, const VorlaError&) override {}
  std::optional<std::vector<VorlaDocument>> captured;
  std::optional<std::string> failure;
  bool closed = false;
};

class Liveness : public VorlaLivenessCheckDelegate {
 public:
  void didPressCancel() override { failure = "cancelled"; }
  void didGetImageSuccessfully(const platform::Image& data) override { photo = data; }
  void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse&) override {}
  void didGetError(const std::string& errorMessage) override { failure = errorMessage; }
  void LivenessCheckPageError(const VorlaError& error) override { failure = error.errorString; }
  void LivenessCheckDone() override {}
  void cameraAccessDeniedError(const VorlaError& error) override { failure = error.errorString; }
  std::optional<platform::Image> photo;
  std::optional<std::string> failure;
};

// A photo of a desk with a passport page on it, slightly turned, as the user holds the phone upright.
platform::Image passportOnDesk() {
  constexpr int kWidth = 540;
  constexpr int kHeight = 960;
  constexpr double kPageWidth = 375;
  constexpr double kPageHeight = 264;  // a passport's data page, 125 mm by 88 mm
  constexpr double kTurnRadians = 0.07;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  const double c = std::cos(kTurnRadians), s = std::sin(kTurnRadians);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      // In the page's own coordinates, from its top-left corner.
      const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
      const double u = c * dx + s * dy + kPageWidth / 2, v = -s * dx + c * dy + kPageHeight / 2;
      uint8_t b = 40, g = 62, r = 92;  // a brown desk
      if (u >= 0 && u < kPageWidth && v >= 0 && v < kPageHeight) {
        b = 226, g = 236, r = 240;
        if (v > 18 && v < 48) b = 150, g = 90, r = 40;                                     // a band
        if (u > 18 && u < 108 && v > 68 && v < 188) b = 170, g = 160, r = 150;             // the portrait
        if (u > 128 && u < 352 && static_cast<int>(v) % 27 < 5 && v > 72) b = g = r = 60;  // text lines
      }
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), kWidth, kHeight, static_cast<size_t>(kWidth) * 4);
}

// A round button image, as a host's asset catalogue would hold one.
platform::Image roundButton(uint8_t grey) {
  constexpr int kSide = 144;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (std::hypot(x - kSide / 2.0, y - kSide / 2.0) > kSide / 2.0 - 2) continue;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
      p[0] = p[1] = p[2] = grey, p[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), kSide, kSide, static_cast<size_t>(kSide) * 4, 3.0);
}

bool writePNG(const std::shared_ptr<platform::Window>& window, const std::filesystem::path& file) {
  const double scale = platform::Screen::main().scale();
  if (!platform::ViewRenderer::writePNG(*window, file, scale)) return false;
  // What was written is a picture of the whole screen.
  const auto written = platform::Image::load(file);
  const auto bounds = platform::Screen::main().bounds();
  return written && written->pixelWidth() == static_cast<int>(bounds.width() * scale) &&
         written->pixelHeight() == static_cast<int>(bounds.height() * scale);
}

// The page on top once it has finished appearing; null while a page moves.
std::shared_ptr<platform::ViewController> settledPage() {
  auto top = topRootViewController();
  if (!top || top->appearanceState() != platform::AppearanceState::appeared) return nullptr;
  return top;
}

// The settings operation and a feature's guard, before any journey.
bool checkGuards() {
  bool ok = true;
  try {
    Vorla::shared().setSettings("key", std::string(""), false, VorlaJourneyType::newJourney, std::nullopt,
                                std::nullopt, "package host");
    ok &= check(false, "an empty service address is refused");
  } catch (const VorlaError& error) {
    ok &= check(error.errorString == "Server URL is empty", "an empty service address is refused");
  }
  struct Countries : VorlaCountriesDelegate {
    void didGetNationalitiesWithSuccess(const CountriesAndCitiesResponse&) override {}
    void didGetNationalitiesWithError(const VorlaError& error) override { guard = error.error; }
    std::optional<VorlaErrorEnum> guard;
  };
  auto countries = std::make_shared<Countries>();
  Vorla::countries()->setDelegate(countries);
  Vorla::countries()->getNationalities();
  ok &= check(countries->guard == VorlaErrorEnum::journeyIsNotGenerated,
              "without a journey the countries feature says so at once");
  Vorla::countries()->setDelegate(nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  bool ok = checkGuards();

  // The host's identity, bundle and window.
  platform::Device::setApplicationIdentifier(kApplicationIdentifier);
  platform::Bundle::main().registerImage("cameraCapture", roundButton(250));
  platform::Bundle::main().registerImage("closeButton", roundButton(120));
  auto window = std::make_shared<platform::Window>();
  auto home = std::make_shared<platform::ViewController>();
  window->setRootViewController(home);
  window->makeKeyAndVisible();

  // The camera: a still photo, unless VORLA_CAMERA names one (the library reads it itself).
  if (!std::getenv("VORLA_CAMERA")) {
    const auto photo = out / "passport.png";
    const auto png = passportOnDesk().pngData();
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    ok &= check(platform::CameraSetup::install("still:" + photo.string()), "the still photo is the camera");
  }

  // The face detector: scripted, answering every picture with one smiling face.
  auto faces = std::make_shared<platform::ScriptedFaceDetector>();
  platform::FaceDetector::setProvider([faces](const platform::FaceDetectorOptions&) { return faces; });

  HostLoop loop;
  ServiceStandIn service;
  auto journey = std::make_shared<Journey>();
  Vorla::shared().setDelegate(journey);
  Vorla::shared().setSettings("package-host-key", service.address(), false, VorlaJourneyType::newJourney,
                              std::nullopt, std::nullopt, "package host");
  ok &= check(loop.runUntil([&] { return journey->id || journey->failure; }) && journey->id,
              "the journey is open");
  const auto requests = service.requests();
  std::string journeyBody = requests.empty() ? std::string() : requests.front().second;
  std::erase_if(journeyBody, [](char c) { return c == ' ' || c == '\n'; });
  ok &= check(journeyBody.find(std::string("\"application\":\"") + kApplicationIdentifier + "\"") !=
                  std::string::npos,
              "the journey names the application");
  if (!ok) {
    for (const auto& [path, body] : requests) std::printf("  %s %s\n", path.c_str(), body.c_str());
    return 1;
  }

  // Documents: a passport, one page.
  auto documents = std::make_shared<Documents>();
  Vorla::documentsCheck()->setDelegate(documents);
  Vorla::documentsCheck()->captureDocuments(NationalityIDType{2, NationalityIdTypeName::passport, 1},
                                            std::nullopt);
  auto camera = topRootViewController();
  ok &= check(loop.runUntil([&] { return settledPage() && settledPage() != home; }), "the camera page shows");
  camera = settledPage();
  ok &= check(writePNG(window, out / "1-camera.png"), "the camera page is drawn");
  ok &= check(loop.runUntil([&] { return settledPage() && settledPage() != camera; }),
              "the camera page takes the photo by itself");
  auto crop = settledPage();
  ok &= check(writePNG(window, out / "2-crop.png"), "the crop page is drawn");
  if (!ok) return 1;

  // The go-on button of the crop and review pages sits at the bottom right.
  const auto bounds = platform::Screen::main().bounds();
  const platform::Point goOn{bounds.width() - 70, bounds.height() - 60};
  window->tap(goOn);
  ok &= check(loop.runUntil([&] { return settledPage() && settledPage() != crop; }),
              "Crop leads to the review");
  ok &= check(writePNG(window, out / "3-review.png"), "the review page is drawn");
  window->tap(goOn);
  ok &= check(loop.runUntil([&] { return documents->captured || documents->failure || documents->closed; }) &&
                  documents->captured && documents->captured->size() == 1 &&
                  documents->captured->front().documentSide == DocumentSideEnum::front &&
                  documents->captured->front().image && !documents->captured->front().image->empty(),
              "Confirm hands the host the page");
  ok &= check(loop.runUntil([&] { return settledPage() == home; }), "the capture pages are gone");
  if (!ok) return 1;

  // Liveness: one face, then a smile, answered by the scripted detector.
  platform::Face smiling;
  smiling.frame = {120, 160, 240, 300};
  smiling.leftEyeOpenProbability = smiling.rightEyeOpenProbability = 0.95;
  smiling.smilingProbability = 0.95;
  // Far more answers than the check takes pictures (five a second).
  for (int i = 0; i < 300; ++i) faces->script(platform::FaceDetectionResult::found({smiling}));
  auto liveness = std::make_shared<Liveness>();
  Vorla::livenessCheck()->setDelegate(liveness);
  Vorla::livenessCheck()->checkLiveness(liveness, {DetectionOptions::smile}, true);
  bool drawn = false;
  const bool photographed = loop.runUntil([&] {
    if (!drawn && settledPage() && settledPage() != home) drawn = writePNG(window, out / "4-liveness.png");
    return liveness->photo || liveness->failure;
  });
  ok &= check(photographed && liveness->photo && !liveness->photo->empty(),
              "the liveness check ends with a photo");
  ok &= check(drawn, "the liveness screen is drawn");
  ok &= check(loop.runUntil([&] { return settledPage() == home; }), "the liveness screen is gone");
  ok &= check(writePNG(window, out / "5-host.png"), "the host's own screen is drawn");

  Vorla::documentsCheck()->setDelegate(nullptr);
  Vorla::livenessCheck()->setDelegate(nullptr);
  Vorla::shared().setDelegate(nullptr);
  platform::FaceDetector::setProvider({});
  platform::CameraSetup::install("none");
  window->close();
  DispatchQueue::main().runUntilIdle();
  check(ok, "the host is done");
  return ok ? 0 : 1;
}
