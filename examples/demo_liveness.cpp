#include "examples/demo_liveness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "examples/demo_documents.h"
#include "examples/demo_real_engines.h"
#include "examples/face_picture.h"
#include "liveness/liveness_check_view_controller.h"
#include "liveness/vorla_liveness_check.h"
#include "platform/audio/scripted_audio_input.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/file_frame_sources.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/face/face_detector.h"
#include "platform/graphics/view_renderer.h"
#include "platform/image/image.h"
#include "platform/speech/scripted_speech_recognizer.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "service/network_helper.h"
#include "service/vorla.h"
#include "service/vorla_multipart_api_client.h"
#include "service/vorla_utilities.h"

namespace vorla::examples {
namespace {

using platform::DispatchQueue;

constexpr double kGiveUpSeconds = 40.0;
// A real person gets time for a few attempts.
constexpr double kPersonGiveUpSeconds = 180.0;
// Once the photo is taken: an upload, then the requests, each ended by the library's own timeout
// when the service stays silent; the demo waits a little longer than that.
constexpr double kAnswerGiveUpSeconds =
    VorlaMultipartAPIClient::kUploadTimeoutSeconds + NetworkHelper::kRequestTimeoutSeconds + 5.0;
// Attempts at the whole list that the time limit leaves room for, and the seconds each takes beyond
// its steps' countdowns (reading the prompt, the error panel, the photo).
constexpr int kAttempts = 3;
constexpr double kSecondsAroundAnAttempt = 10.0;
constexpr double kStepCountdownSeconds = 10.0;
constexpr double kSpokenCodeCountdownSeconds = 30.0;
// A user reads the error panel before tapping its button.
constexpr double kOkAfterErrorSeconds = 1.0;

std::vector<DetectionOptions>& challenges() {
  static std::vector<DetectionOptions> list = {DetectionOptions::blink, DetectionOptions::lookLeft,
                                               DetectionOptions::speechRecognition};
  return list;
}
constexpr double kWatchIntervalSeconds = 0.05;
constexpr double kReactionSeconds = 0.3;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string describe(const VorlaError& error) {
  return std::string(toString(error.error)) + ": " + error.errorString;
}

std::filesystem::path screensFolder() {
  return demoScreensFolder();
}

// A generated identity card, for a journey that has no scanned document front yet.
platform::Image cardPicture() {
  return platform::Image::filled(856, 540, platform::BGRA{210, 200, 180, 255});
}

// The user steps in front of the camera once the empty screen has been pictured (main thread).
bool userInView = false;

platform::Face faceFor(std::optional<DetectionOptions> step) {
  platform::Face face;
  face.frame = {140, 100, 200, 260};
  face.leftEyeOpenProbability = 0.95;
  face.rightEyeOpenProbability = 0.93;
  face.smilingProbability = 0.1;
  face.headEulerAngleY = 2;
  if (!step) return face;
  switch (*step) {
    case DetectionOptions::blink:
      face.leftEyeOpenProbability = 0.05;
      face.rightEyeOpenProbability = 0.08;
      break;
    case DetectionOptions::lookLeft:
      face.headEulerAngleY = 41;
      break;
    case DetectionOptions::lookRight:
      face.headEulerAngleY = -43;
      break;
    case DetectionOptions::smile:
      face.smilingProbability = 0.96;
      break;
    case DetectionOptions::singleFaceDetect:
    case DetectionOptions::speechRecognition:
      break;
  }
  return face;
}

// The face detector stand-in: a cooperative user who does what the screen asks, one answer per
// analysed frame, on the main queue like a real detector.
class ScriptedUserFaceDetector final : public platform::FaceDetector {
 public:
  explicit ScriptedUserFaceDetector(platform::FaceDetectorOptions options) : options_(options) {}
  const platform::FaceDetectorOptions& options() const override { return options_; }
  void process(const platform::Image&, Completion completion) override {
    DispatchQueue::main().async([completion = std::move(completion)] {
      if (!userInView) return completion(platform::FaceDetectionResult::found({}));
      std::optional<DetectionOptions> step;
      if (auto screen = Vorla::livenessCheck()->currentScreen()) step = screen->sequence()->currentStepEnum();
      // The user reads each new instruction before acting on it.
      static std::optional<DetectionOptions> shownStep;
      static double shownSince = 0;
      const double now = DispatchQueue::main().now();
      if (step != shownStep) {
        shownStep = step;
        shownSince = now;
      }
      const bool acting = now - shownSince >= kReactionSeconds;
      completion(platform::FaceDetectionResult::found({faceFor(acting ? step : std::nullopt)}));
    });
  }

 private:
  const platform::FaceDetectorOptions options_;
};

class LivenessDemo final : public VorlaLivenessCheckDelegate,
                           public std::enable_shared_from_this<LivenessDemo> {
 public:
  explicit LivenessDemo(std::function<void(bool)> next) : next_(std::move(next)) {}

  void start() {
    installStandIns();
    ensureWindow();
    Vorla::livenessCheck()->setDelegate(shared_from_this());
    std::vector<DetectionOptions> asked = challenges();
    if (realEnginesInUse() && !microphoneInUse() &&
        std::erase(asked, DetectionOptions::speechRecognition) > 0) {
      say("liveness: no microphone, so the spoken code is left out");
    }
    std::string names;
    for (const auto challenge : asked)
      names += (names.empty() ? "" : ", ") + std::string(toString(challenge));
    say("liveness check: " + (names.empty() ? std::string("(no challenges)") : names) + " (order kept)...");
    Vorla::livenessCheck()->checkLiveness(shared_from_this(), asked, true);
    watch();
    giveUpAfter(livenessTimeLimitSeconds());
  }

  // The screen's events.
  // The person closed the check: the journey goes on without it rather than wait for the time limit.
  void didPressCancel() override {
    say("  liveness screen closed");
    finish(false);
  }
  void didGetError(const std::string& errorMessage) override {
    say("  liveness step failed: " + errorMessage);
  }
  void cameraAccessDeniedError(const VorlaError& error) override {
    say("  camera refused (" + describe(error) + ")");
    finish(false);
  }
  void didGetImageSuccessfully(const platform::Image& data) override {
    const auto size = data.size();
    say("  photo taken: " + std::to_string(static_cast<int>(size.width)) + " x " +
        std::to_string(static_cast<int>(size.height)));
    writeScreen("photo", nullptr, data);
    giveUpAfter(kAnswerGiveUpSeconds);
    withFrontPage([weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->done_) return;
      say("uploading the liveness photo...");
      self->giveUpAfter(kAnswerGiveUpSeconds);
      // The upload alone sets a new identifier; an error while it is unchanged is the upload's own.
      self->imageIdBeforeUpload_ = Vorla::shared().livenessImageId();
      self->uploading_ = true;
      Vorla::livenessCheck()->uploadLivenessCheckImage();
    });
  }

  // The upload's outcome: the result report and the matching, in either order.
  void LivenessCheckDone() override {
    say("  liveness result accepted");
    answered();
  }
  void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse& response) override {
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, "%.2f", response.confidence.value_or(0));
    say(std::string("  face matching: ") +
        (response.isIdentical.value_or(false) ? "same person" : "not matched") + ", confidence " +
        confidence);
    answered();
  }
  void LivenessCheckPageError(const VorlaError& error) override {
    say("  liveness failed (" + describe(error) + ")");
    failed_ = true;
    // Refused before anything was sent, or the photo upload failed: no other answer follows.
    if (!uploading_ || Vorla::shared().livenessImageId() == imageIdBeforeUpload_) {
      finish(false);
      return;
    }
    answered();
  }

 private:
  void installStandIns() {
    // A person in front of a real camera: nothing to stand in for.
    if (realEnginesInUse()) return;
    platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::authorized);
    // The front camera films the generated picture; a camera the host installed stays.
    auto devices = platform::CameraDevice::devices();
    const bool hasFront = std::any_of(devices.begin(), devices.end(), [](const auto& device) {
      return device->position() == platform::CameraDevicePosition::front;
    });
    if (!hasFront) {
      devices.push_back(std::make_shared<platform::CameraDevice>(
          "demo-front", platform::CameraDevicePosition::front,
          platform::CameraDeviceCapabilities::frontCamera(),
          std::make_shared<platform::StillImageFrameSource>(facePicture())));
      platform::CameraDevice::setDevices(devices);
    }
    platform::FaceDetector::setProvider([](const platform::FaceDetectorOptions& options) {
      return std::make_shared<ScriptedUserFaceDetector>(options);
    });
    platform::AudioInputSource::setSystemDefault(std::make_shared<platform::ScriptedAudioInput>());
    platform::SpeechRecognizer::setAuthorizationStatus(
        platform::SpeechRecognizerAuthorizationStatus::authorized);
    recognizer_ = std::make_shared<platform::ScriptedSpeechRecognizer>();
    platform::SpeechRecognizer::setProvider(
        [recognizer = recognizer_](const std::string&) -> std::shared_ptr<platform::SpeechRecognizer> {
          return recognizer;
        });
  }

  static void ensureWindow() {
    if (platform::Application::shared().keyWindow()) return;
    auto window = std::make_shared<platform::Window>();
    window->setRootViewController(std::make_shared<platform::ViewController>());
    window->makeKeyAndVisible();
  }

  // Follows the screen: writes each new state and reads the code aloud when it is asked for.
  void watch() {
    if (done_) return;
    auto screen = Vorla::livenessCheck()->currentScreen();
    if (screen && screen->isViewLoaded() && !screen->errorView->isHidden() && !tapOkAsked_) {
      tapOkAsked_ = true;
      say("  screen: error panel: " + screen->errorLabel->text().value_or(""));
      writeScreen("liveness-error", screen, std::nullopt);
      DispatchQueue::main().asyncAfter(kOkAfterErrorSeconds,
                                       [weak = weak_from_this(), weakScreen = std::weak_ptr(screen)] {
                                         auto self = weak.lock();
                                         auto shown = weakScreen.lock();
                                         if (!self) return;
                                         self->tapOkAsked_ = false;
                                         if (!shown || self->done_ || shown->errorView->isHidden()) return;
                                         say("  user taps \"Ok\"");
                                         shown->errorOkButton->simulateTap();
                                       });
    }
    auto capture = screen ? screen->videoCapture() : nullptr;
    auto preview = capture ? capture->previewLayer() : nullptr;
    // The screen is worth a picture once the camera's first frame shows.
    if (screen && screen->isViewLoaded() && preview && preview->displayedFrameCount() > 0) {
      const std::string prompt = screen->requestLabel->text().value_or("");
      const std::string step = screen->stepNumberLabel->text().value_or("");
      if (prompt != lastPrompt_) {
        lastPrompt_ = prompt;
        say("  screen: " + (step.empty() ? std::string() : step + "  ") + prompt);
        writeScreen("liveness", screen, std::nullopt);
        userInView = true;
      }
      if (auto task = recognizer_ ? recognizer_->lastTask() : nullptr; task && task != answeredTask_) {
        answeredTask_ = task;
        const std::string code = screen->sequence()->randomStr().value_or("");
        say("  user reads aloud: " + code);
        task->deliver(platform::transcriptionOfWords(code));
      }
    }
    DispatchQueue::main().asyncAfter(kWatchIntervalSeconds, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->watch();
    });
  }

  void writeScreen(const std::string& name, const std::shared_ptr<LivenessCheckViewController>& screen,
                   const std::optional<platform::Image>& photo) {
    if (screensFolder().empty()) return;
    const auto file = screensFolder() / (name + "-" + std::to_string(++shots_) + ".png");
    bool written = false;
    if (photo) {
      const auto png = photo->pngData();
      if (FILE* out = png.empty() ? nullptr : std::fopen(file.c_str(), "wb")) {
        written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
        std::fclose(out);
      }
    } else if (auto window = platform::Application::shared().keyWindow(); window && screen) {
      window->layoutIfNeeded();
      written = platform::ViewRenderer::writePNG(*window, file, 2.0);
    }
    if (written) say("    (" + file.string() + ")");
  }

  // Matching needs a front page: a journey without scanned documents gets a generated one.
  void withFrontPage(std::function<void()> then) {
    const auto pages = Vorla::shared().imagesIds().value_or(std::vector<ServerImageDocument>{});
    for (const auto& page : pages) {
      if (page.documentSide == DocumentSideEnum::front) return then();
    }
    say("  no document front uploaded in this journey: uploading a generated one for the matching...");
    VorlaMultipartAPIClient().upload(
        cardPicture(),
        [then](const std::string& imageId) {
          Vorla::shared().setImagesIds(std::vector<ServerImageDocument>{{imageId, DocumentSideEnum::front}});
          then();
        },
        [weak = weak_from_this()] {
          say("  the generated front page could not be uploaded");
          if (auto self = weak.lock()) self->finish(false);
        });
  }

  // Ends the check as failed unless it is done within `seconds`; a later call replaces the limit.
  void giveUpAfter(double seconds) {
    const int generation = ++giveUpGeneration_;
    DispatchQueue::main().asyncAfter(seconds, [weak = weak_from_this(), generation] {
      auto self = weak.lock();
      if (!self || self->done_ || generation != self->giveUpGeneration_) return;
      say("  liveness: no result in time");
      if (auto screen = Vorla::livenessCheck()->currentScreen()) screen->closeButtonAction();
      self->finish(false);
    });
  }

  void answered() {
    if (++answers_ == 2) finish(!failed_);
  }

  void finish(bool ok) {
    if (done_) return;
    done_ = true;
    Vorla::livenessCheck()->setDelegate(nullptr);
    say(ok ? "liveness check done" : "liveness check finished with failures");
    DispatchQueue::main().async([next = std::move(next_), ok] { next(ok); });
  }

  std::function<void(bool)> next_;
  std::shared_ptr<platform::ScriptedSpeechRecognizer> recognizer_;
  std::shared_ptr<platform::ScriptedSpeechRecognitionTask> answeredTask_;
  std::string lastPrompt_ = "\x01";
  int shots_ = 0;
  int answers_ = 0;
  int giveUpGeneration_ = 0;
  std::optional<std::string> imageIdBeforeUpload_;
  bool uploading_ = false;
  bool tapOkAsked_ = false;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace

std::optional<std::vector<DetectionOptions>> parseLivenessChallenges(const std::string& list) {
  std::vector<DetectionOptions> parsed;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    bool known = false;
    for (const auto option :
         {DetectionOptions::blink, DetectionOptions::lookLeft, DetectionOptions::lookRight,
          DetectionOptions::smile, DetectionOptions::speechRecognition}) {
      if (toString(option) == name) {
        parsed.push_back(option);
        known = true;
      }
    }
    if (!known) return std::nullopt;
    start = comma + 1;
  }
  return parsed;
}

void setLivenessChallenges(std::vector<DetectionOptions> list) {
  challenges() = std::move(list);
}

double livenessTimeLimitSeconds() {
  // The screen adds the face check (no countdown) before and a smile after the host's challenges.
  double countdowns = kStepCountdownSeconds;
  for (const auto challenge : challenges()) {
    countdowns += challenge == DetectionOptions::speechRecognition ? kSpokenCodeCountdownSeconds
                                                                   : kStepCountdownSeconds;
  }
  const double attempts = kAttempts * (countdowns + kSecondsAroundAnAttempt);
  return std::max(realEnginesInUse() ? kPersonGiveUpSeconds : kGiveUpSeconds, attempts);
}

bool runLivenessOnce(std::function<void(bool ok)> next) {
  static bool ran = false;
  if (ran) return false;
  ran = true;
  auto demo = std::make_shared<LivenessDemo>(std::move(next));
  demo->start();
  // The demo object lives through its own callbacks (the feature holds it as delegate until it finishes).
  return true;
}

}  // namespace vorla::examples
