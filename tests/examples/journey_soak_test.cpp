// A host that links the library once and runs journey after journey in one process, as a banking
// app or a kiosk does: each journey walks the service calls, the document pages and the liveness
// screen on the real clock, with scripted engines (camera pictures, a face detector and a speech
// recogniser that play a cooperative person). Some journeys are left half way, by a screen's close
// button or by the host closing its window, and the next one starts at once. Threads and open
// files must not grow from journey to journey (resident memory and the heap are printed, to read),
// nothing may reach a journey that it did not ask for, and every screen and host object, and every
// timer, must go with its journey.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "documents/pages/document_scenes.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/vorla_documents.h"
#include "liveness/liveness_check_view_controller.h"
#include "liveness/vorla_liveness_check.h"
#include "platform/audio/scripted_audio_input.h"
#include "platform/camera/camera_authorization.h"
#include "platform/camera/camera_device.h"
#include "platform/camera/file_frame_sources.h"
#include "platform/console/console.h"
#include "platform/face/face_detector.h"
#include "platform/speech/scripted_speech_recognizer.h"
#include "platform/ui/window.h"
#include "service/vorla.h"
#include "service/vorla_close_journey.h"
#include "service/vorla_comply.h"
#include "service/vorla_countries.h"
#include "service/vorla_kyc.h"
#include "service/vorla_products.h"
#include "service/vorla_utilities.h"
#include "tests/examples/working_service.h"
#include "tests/support/document_photo_generator.h"
#include "tests/support/heap_usage.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {
namespace {

using platform::DispatchQueue;

// What the process holds at one moment. The service runs in this process too: each connection the
// loader keeps open to it costs a socket at either end and a thread of the service, counted apart
// (the loader keeps idle connections for reuse, as many as were ever needed at once).
struct Usage {
  size_t threads = 0;
  size_t files = 0;
  size_t connections = 0;
  long residentKiB = 0;
  long heapKiB = 0;  // allocated and not yet freed

  // What the library and the host hold, the service's connections aside.
  size_t ownThreads() const { return threads - connections; }
  size_t ownFiles() const { return files - 2 * connections; }
};

size_t entriesIn(const char* folder) {
  size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// Established connections whose local end is the service's port.
size_t connectionsTo(uint16_t port) {
  size_t count = 0;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = local.rfind(':');
      if (state == "01" && colon != std::string::npos &&
          std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        ++count;
    }
  }
  return count;
}

Usage usage(uint16_t servicePort) {
  Usage now;
  now.threads = entriesIn("/proc/self/task");
  now.files = entriesIn("/proc/self/fd") - 1;  // the folder being read
  now.connections = connectionsTo(servicePort);
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  now.residentKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
  now.heapKiB = static_cast<long>(heapBytesInUse() / 1024);
  return now;
}

// Where a person leaves the journey, and how.
enum class Leave {
  never,
  beforeTheJourneyReply,       // the host starts over while the journey request is unanswered
  onTheCameraPage,             // the camera page's close button
  duringTheCustomerForm,       // the host starts over while the customer form is unanswered
  onTheCropPage,               // the host closes its window while the crop page shows
  asThePagesGo,                // the host closes its window as the confirmed pages go
  duringTheUpload,             // the host starts over while a page's upload is unanswered
  duringAChallenge,            // the liveness screen's close button at the first challenge
  duringRecognition,           // the liveness screen's close button while the code is listened for
  closingTheWindowOnLiveness,  // the host closes its window while the liveness screen shows
  asThePhotoIsTaken,           // the host closes its window once every challenge has passed
  duringThePhotoUpload,        // the host starts over while the liveness photo's upload is unanswered
};

const char* toString(Leave leave) {
  switch (leave) {
    case Leave::never:
      return "whole journey";
    case Leave::beforeTheJourneyReply:
      return "left before the journey reply";
    case Leave::onTheCameraPage:
      return "camera page closed";
    case Leave::onTheCropPage:
      return "window closed on the crop page";
    case Leave::duringTheCustomerForm:
      return "left during the customer form";
    case Leave::asThePagesGo:
      return "window closed as the pages go";
    case Leave::asThePhotoIsTaken:
      return "window closed as the photo is taken";
    case Leave::duringTheUpload:
      return "left during the page upload";
    case Leave::duringAChallenge:
      return "liveness closed at a challenge";
    case Leave::duringRecognition:
      return "liveness closed while listening";
    case Leave::closingTheWindowOnLiveness:
      return "window closed on liveness";
    case Leave::duringThePhotoUpload:
      return "left during the photo upload";
  }
  return "?";
}

// The person in front of the front camera: does what the screen asks once they have read it.
class CooperativeFaceDetector final : public platform::FaceDetector {
 public:
  static constexpr double kReactionSeconds = 0.2;

  explicit CooperativeFaceDetector(platform::FaceDetectorOptions options) : options_(options) {}
  const platform::FaceDetectorOptions& options() const override { return options_; }
  void process(const platform::Image&, Completion completion) override {
    DispatchQueue::main().async([read = read_, completion = std::move(completion)] {
      std::optional<DetectionOptions> step;
      if (auto screen = Vorla::livenessCheck()->currentScreen()) step = screen->sequence()->currentStepEnum();
      const double now = DispatchQueue::main().now();
      if (step != read->step) {
        read->step = step;
        read->since = now;
      }
      completion(platform::FaceDetectionResult::found(
          {face(now - read->since >= kReactionSeconds ? step : std::nullopt)}));
    });
  }

 private:
  static platform::Face face(std::optional<DetectionOptions> step) {
    platform::Face face;
    face.frame = {140, 100, 200, 260};
    face.leftEyeOpenProbability = 0.95;
    face.rightEyeOpenProbability = 0.93;
    face.smilingProbability = 0.1;
    face.headEulerAngleY = 2;
    if (step == DetectionOptions::blink) face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.05;
    if (step == DetectionOptions::lookLeft) face.headEulerAngleY = 41;
    if (step == DetectionOptions::lookRight) face.headEulerAngleY = -43;
    if (step == DetectionOptions::smile) face.smilingProbability = 0.96;
    return face;
  }

  // The instruction the person last read, and since when (main thread).
  struct Read {
    std::optional<DetectionOptions> step;
    double since = 0;
  };
  const platform::FaceDetectorOptions options_;
  const std::shared_ptr<Read> read_ = std::make_shared<Read>();
};

// The host application's side of one journey: every delegate of the library, a window of its own,
// and the person who presses the pages' buttons. Anything that reaches it before it asked, or after
// it left, is recorded as stray.
class Journey final : public VorlaJourneyDelegate,
                      public VorlaCountriesDelegate,
                      public VorlaProductsDelegate,
                      public VorlaKYCDelegate,
                      public VorlaComplyDelegate,
                      public VorlaCloseJourneyDelegate,
                      public VorlaDocumentsDelegate,
                      public VorlaLivenessCheckDelegate,
                      public std::enable_shared_from_this<Journey> {
 public:
  static constexpr double kLookSeconds = 0.05;
  static constexpr double kHandPhotoAfterSeconds = 3.0;
  int photosHanded = 0;

  // `underWay` runs once the service has opened the journey.
  Journey(int number, Leave leave, std::string server, std::shared_ptr<ServiceControls> service,
          std::function<std::shared_ptr<platform::ScriptedSpeechRecognizer>()> recognizer,
          std::function<void()> underWay)
      : number_(number),
        leave_(leave),
        server_(std::move(server)),
        service_(std::move(service)),
        recognizer_(std::move(recognizer)),
        underWay_(std::move(underWay)) {}

  bool over = false;
  bool failed = false;
  std::vector<std::string> steps;
  std::vector<std::string> strays;
  // Every screen the journey showed, to check that it goes with the journey.
  std::vector<std::weak_ptr<platform::ViewController>> screens;

  void start() {
    auto self = shared_from_this();
    Vorla::shared().setDelegate(self);
    Vorla::countries()->setDelegate(self);
    Vorla::product()->setDelegate(self);
    Vorla::kyc()->setDelegate(self);
    Vorla::comply()->setDelegate(self);
    Vorla::closeJourney()->setDelegate(self);
    Vorla::documentsCheck()->setDelegate(self);
    Vorla::livenessCheck()->setDelegate(self);
    window_ = std::make_shared<platform::Window>();
    window_->setRootViewController(std::make_shared<platform::ViewController>());
    window_->makeKeyAndVisible();
    const int ticket = leave_ == Leave::beforeTheJourneyReply ? service_->hold("/api/CreateNewJourney") : 0;
    expect("journey");
    Vorla::shared().setSettings("soak-subscription-key", server_, false, VorlaJourneyType::newJourney,
                                std::string("soak-" + std::to_string(number_)), std::nullopt, "Soak");
    if (ticket) return leaveWhen([this, ticket] { return service_->isHeld(ticket); });
    look();
  }

  void uninstall() {
    Vorla::shared().setDelegate(nullptr);
    Vorla::countries()->setDelegate(nullptr);
    Vorla::product()->setDelegate(nullptr);
    Vorla::kyc()->setDelegate(nullptr);
    Vorla::comply()->setDelegate(nullptr);
    Vorla::closeJourney()->setDelegate(nullptr);
    Vorla::documentsCheck()->setDelegate(nullptr);
    Vorla::livenessCheck()->setDelegate(nullptr);
  }

  // The host goes on to another journey: this one hears nothing more that counts.
  void forget() {
    left_ = true;
    if (window_) window_->close();
    window_.reset();
  }

  // Journey and reference lists.
  void didFinishCreatingJourneyWithSuccess(const std::string&) override {
    if (!heard("journey")) return;
    underWay_();
    expect("countries");
    Vorla::countries()->getNationalities();
  }
  void didFinishCreatingJourneyWithError(const VorlaError& error) override { failure("journey", error); }
  void didGetNationalitiesWithSuccess(const CountriesAndCitiesResponse&) override {
    if (!heard("countries")) return;
    expect("products");
    Vorla::product()->getProducts();
  }
  void didGetNationalitiesWithError(const VorlaError& error) override { failure("countries", error); }
  void products(const std::vector<ProductsResponseElement>& list) override {
    if (!heard("products")) return;
    expect("form information");
    Vorla::product()->getFormInfo(list.empty() ? 1 : list.front().id.value_or(1), false);
  }
  void productsFinishedWithError(const VorlaError& error) override { failure("products", error); }
  void FormInfofields(const std::vector<IntegrationInfo>&) override { askForm(); }
  void EmptyFormInfofields() override { askForm(); }

  // Customer form.
  void kycFields(const std::vector<VorlaKYCFieldItem>& fields) override {
    if (!heard("customer form")) return;
    std::vector<VorlaKYCFieldItem> filled = fields;
    for (auto& item : filled) {
      for (auto& field : item.dynamicFields.value_or(std::vector<VorlaKYCDynamicField>{})) {
        field.value = "Sample " + field.fieldLabel.value_or("answer");
      }
    }
    expect("form update");
    Vorla::kyc()->updateKYC(filled);
  }
  void kycFinishedWithError(const VorlaError& error) override { failure("customer form", error); }
  void didUpdateKYCSuccessfully(std::optional<int64_t>) override {
    if (!heard("form update")) return;
    expect("documents");
    Vorla::documentsCheck()->captureDocuments(NationalityIDType{1, NationalityIdTypeName::idCard, 2},
                                              std::nullopt);
  }
  void updateKYCFinishedWithError(const std::string& error) override {
    failure("form update", VorlaError{VorlaErrorEnum::serverError, error});
  }

  // Documents.
  void userDidCloseCamera() override {
    if (!heard("documents")) return;
    finish();
  }
  void userFinishCapturingDocument(const std::vector<VorlaDocument>&) override {
    if (!heard("documents")) return;
    expect("verification");
    if (leave_ == Leave::duringTheUpload) {
      const int ticket = service_->hold("/api/UploadImage");
      Vorla::documentsCheck()->extractData();
      return leaveWhen([this, ticket] { return service_->isHeld(ticket); });
    }
    Vorla::documentsCheck()->extractData();
  }
  void didFinishWithError(const VorlaError& error) override { failure("documents", error); }
  void userFinishCapturingDocumentsWithResponse(const std::vector<VorlaDocument>&,
                                                const VorlaDocumentVerificationResponse&) override {
    if (!heard("verification")) return;
    expect("liveness");
    Vorla::livenessCheck()->checkLiveness(
        shared_from_this(), {DetectionOptions::blink, DetectionOptions::speechRecognition}, true);
  }
  void userFinishCapturingDocumentsWithError(const std::vector<VorlaDocument>&,
                                             const VorlaError& error) override {
    failure("verification", error);
  }

  // Liveness.
  void didPressCancel() override {
    if (!heard("liveness")) return;
    finish();
  }
  void didGetImageSuccessfully(const platform::Image&) override {
    if (!heard("liveness")) return;
    expect("liveness result");
    answers_ = 0;
    if (leave_ == Leave::duringThePhotoUpload) {
      const int ticket = service_->hold("/api/UploadImage");
      Vorla::livenessCheck()->uploadLivenessCheckImage();
      return leaveWhen([this, ticket] { return service_->isHeld(ticket); });
    }
    Vorla::livenessCheck()->uploadLivenessCheckImage();
  }
  void didGetError(const std::string&) override {}
  void LivenessCheckDone() override { livenessAnswer(); }
  void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse&) override { livenessAnswer(); }
  void LivenessCheckPageError(const VorlaError& error) override { failure("liveness result", error); }
  void cameraAccessDeniedError(const VorlaError& error) override { failure("liveness", error); }

  // Screening and the journey's end.
  void screeningFinishedWithSuccess(const VorlaScreeningResponse&) override {
    if (!heard("screening")) return;
    expect("close");
    Vorla::closeJourney()->closeJourneyAPI(Vorla::shared().customerId());
  }
  void screeningFinishedWithError(const VorlaError& error) override { failure("screening", error); }
  void emptyNamesError(const VorlaError& error) override { failure("screening", error); }
  void didFinishCloseJourneyWithSuccess() override {
    if (!heard("close")) return;
    finish();
  }
  void didFinishCloseJourneyWithError(const VorlaError& error) override { failure("close", error); }

 private:
  void expect(const std::string& step) {
    expected_ = step;
    steps.push_back(step);
  }
  // True when the call answers what the journey waits for. A journey that ended or was left may
  // still hear of what it had under way; a call that it never asked for is stray.
  bool heard(const std::string& step) {
    if (left_ || over) return false;
    if (expected_ == step) return true;
    strays.push_back(step + " while waiting for " + expected_);
    return false;
  }
  void failure(const std::string& step, const VorlaError& error) {
    if (!heard(step)) return;
    steps.push_back(step + " failed: " + std::string(vorla::toString(error.error)) + " " + error.errorString);
    failed = true;
    finish();
  }
  void askForm() {
    if (!heard("form information")) return;
    expect("customer form");
    const int ticket = leave_ == Leave::duringTheCustomerForm ? service_->hold("/api/GetKYC") : 0;
    Vorla::kyc()->getKYCFields({formDataValueFields{std::string("channel"), std::string("soak")}}, 1);
    if (ticket) leaveWhen([this, ticket] { return service_->isHeld(ticket); });
  }
  void livenessAnswer() {
    if (!heard("liveness result")) return;
    if (++answers_ < 2) return;
    expect("screening");
    Vorla::comply()->screenCustomer("Sample", std::nullopt, std::nullopt, "Customer");
  }

  void finish() {
    over = true;
    if (window_) window_->close();
    window_.reset();
  }

  // Leaves as soon as the condition holds: the next journey starts at once.
  void leaveWhen(std::function<bool()> condition) {
    if (left_ || over) return;
    if (condition()) {
      steps.push_back("left");
      over = true;
      return;
    }
    DispatchQueue::main().asyncAfter(kLookSeconds,
                                     [weak = weak_from_this(), condition = std::move(condition)] {
                                       if (auto self = weak.lock()) self->leaveWhen(condition);
                                     });
  }

  // The person looks at the screen and does what a page asks (or leaves, as planned).
  void look() {
    if (left_ || over) return;
    DispatchQueue::main().asyncAfter(kLookSeconds, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->act();
    });
  }

  void act() {
    if (left_ || over) return;
    auto top = topRootViewController();
    if (top && top != window_->rootViewController() &&
        std::none_of(screens.begin(), screens.end(), [&](const auto& seen) { return seen.lock() == top; })) {
      screens.push_back(top);
    }
    if (!top || top->appearanceState() != platform::AppearanceState::appeared) return look();
    if (auto camera = std::dynamic_pointer_cast<NewCameraViewController>(top)) {
      onCameraPage(camera);
    } else if (auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(top)) {
      if (top != acted_.lock()) {
        acted_ = top;
        if (leave_ == Leave::onTheCropPage) return leaveNow(false);
        crop->cropTapped();
      }
    } else if (auto review = std::dynamic_pointer_cast<ReviewImageViewController>(top)) {
      if (top != acted_.lock()) {
        acted_ = top;
        review->confirmImageAction();
        if (leave_ == Leave::asThePagesGo && review->documentSide == DocumentSideEnum::back)
          return leaveNow(false);
      }
    } else if (auto liveness = std::dynamic_pointer_cast<LivenessCheckViewController>(top)) {
      onLiveness(liveness);
    }
    look();
  }

  void onCameraPage(const std::shared_ptr<NewCameraViewController>& camera) {
    const auto side = camera->documentSide.value_or(DocumentSideEnum::front);
    if (camera != camera_.lock() || side != cameraSide_) {
      camera_ = camera;
      cameraSide_ = side;
      cameraSince_ = DispatchQueue::main().now();
      handed_ = false;
      if (leave_ == Leave::onTheCameraPage) {
        camera->closeButtonAction();
        return;
      }
    }
    // The person presses the capture button (again once it takes presses again); the page is
    // handed a photo if none comes.
    const double now = DispatchQueue::main().now();
    const double waited = now - cameraSince_;
    if (now - tappedAt_ > NewCameraViewController::kCaptureButtonPauseSeconds) {
      tappedAt_ = now;
      camera->captureTapped();
    }
    if (!handed_ && waited >= kHandPhotoAfterSeconds) {
      handed_ = true;
      ++photosHanded;
      camera->captureImageSuccess(cardPhoto().image, cardOutline());
    }
  }

  void onLiveness(const std::shared_ptr<LivenessCheckViewController>& screen) {
    if (!screen->isViewLoaded()) return;
    const auto step = screen->sequence()->currentStepEnum();
    if (leave_ == Leave::duringAChallenge && step == DetectionOptions::blink) return leaveNow(true, screen);
    if (leave_ == Leave::closingTheWindowOnLiveness && step == DetectionOptions::blink)
      return leaveNow(false);
    if (leave_ == Leave::asThePhotoIsTaken && !screen->sequence()->wantsFrames()) return leaveNow(false);
    if (step != DetectionOptions::speechRecognition) return;
    auto recognizer = recognizer_();
    auto task = recognizer ? recognizer->lastTask() : nullptr;
    if (!task || task == answered_) return;
    if (leave_ == Leave::duringRecognition) return leaveNow(true, screen);
    answered_ = task;
    task->deliver(platform::transcriptionOfWords(screen->sequence()->randomStr().value_or("")));
  }

  // The person closes the shown screen with its own button, or the host closes its window.
  void leaveNow(bool closeButton, const std::shared_ptr<LivenessCheckViewController>& liveness = nullptr) {
    steps.push_back("left");
    if (closeButton && liveness) liveness->closeButtonAction();
    over = true;
  }

 public:
  static const DocumentPhoto& cardPhoto() {
    static const DocumentPhoto photo = [] {
      const Corners corners{platform::Point{104, 470}, platform::Point{616, 470}, platform::Point{616, 794},
                            platform::Point{104, 794}};
      DocumentPhotoCanvas canvas(720, 1280, PhotoBackground::wood, 7);
      canvas.addDocument(corners, DocumentShape::idCard, 7);
      return DocumentPhoto{canvas.finish(false), corners, "soak card"};
    }();
    return photo;
  }
  static Quadrilateral cardOutline() {
    const auto& c = *cardPhoto().corners;
    return {c[0], c[1], c[2], c[3]};
  }

 private:
  const int number_;
  const Leave leave_;
  const std::string server_;
  const std::shared_ptr<ServiceControls> service_;
  const std::function<std::shared_ptr<platform::ScriptedSpeechRecognizer>()> recognizer_;
  const std::function<void()> underWay_;
  std::shared_ptr<platform::Window> window_;
  std::string expected_;
  bool left_ = false;
  int answers_ = 0;
  std::weak_ptr<platform::ViewController> acted_;
  std::weak_ptr<NewCameraViewController> camera_;
  DocumentSideEnum cameraSide_ = DocumentSideEnum::front;
  double cameraSince_ = 0;
  double tappedAt_ = -1e9;
  bool handed_ = false;
  std::shared_ptr<platform::ScriptedSpeechRecognitionTask> answered_;
};

// One process, many journeys: the real clock, the cameras and engines a host installs once.
class JourneySoak : public MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    mainQueue().setManualClock(false);
    server.setHandler(workingService(service));
    platform::Console::setSink([](std::string_view) {});
    registerDocumentScenes();
    platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::authorized);
    platform::CameraDevice::setDevices(
        {std::make_shared<platform::CameraDevice>(
             "soak-back", platform::CameraDevicePosition::back, platform::CameraDeviceCapabilities{},
             std::make_shared<platform::StillImageFrameSource>(Journey::cardPhoto().image)),
         std::make_shared<platform::CameraDevice>(
             "soak-front", platform::CameraDevicePosition::front,
             platform::CameraDeviceCapabilities::frontCamera(),
             std::make_shared<platform::StillImageFrameSource>(
                 platform::Image::filled(480, 640, platform::BGRA{150, 135, 120, 255})))});
    platform::FaceDetector::setProvider([](const platform::FaceDetectorOptions& options) {
      return std::make_shared<CooperativeFaceDetector>(options);
    });
    platform::AudioInputSource::setSystemDefault(std::make_shared<platform::ScriptedAudioInput>());
    platform::SpeechRecognizer::setAuthorizationStatus(
        platform::SpeechRecognizerAuthorizationStatus::authorized);
    platform::SpeechRecognizer::setProvider(
        [this](const std::string&) -> std::shared_ptr<platform::SpeechRecognizer> {
          recognizer = std::make_shared<platform::ScriptedSpeechRecognizer>();
          return recognizer;
        });
  }

  void TearDown() override {
    service->release();
    platform::SpeechRecognizer::setProvider({});
    platform::AudioInputSource::setSystemDefault(nullptr);
    MainLoopTest::TearDown();
  }

  // Runs one journey to its end or to where it is left; the next one may start at once.
  std::shared_ptr<Journey> run(int number, Leave leave) {
    // What the journey before left under way is answered once this one is under way, so that a late
    // answer meets the new journey.
    auto journey = std::make_shared<Journey>(
        number, leave, server.baseURL(), service, [this] { return recognizer; },
        [this] { service->release(); });
    journey->start();
    const bool ended = mainQueue().runUntil([&] { return journey->over; }, kJourneySeconds);
    EXPECT_TRUE(ended) << toString(leave) << " journey " << number << " did not end: " << describe(*journey);
    journey->forget();
    return journey;
  }

  // Lets whatever the left journeys still had in flight end, then measures.
  Usage settle() {
    service->release();
    server.forgetRequests();
    mainQueue().runUntil([] { return false; }, kSettleSeconds);
    return usage(server.port());
  }

  static void report(const std::string& what, const Usage& now) {
    std::printf(
        "%-45s threads %3zu  files %3zu  (service connections %zu)  resident %7ld KiB  heap %7ld KiB\n",
        what.c_str(), now.ownThreads(), now.ownFiles(), now.connections, now.residentKiB, now.heapKiB);
  }

  static std::string describe(const Journey& journey) {
    std::string text;
    for (const auto& step : journey.steps) text += (text.empty() ? "" : ", ") + step;
    return text;
  }

  static constexpr double kJourneySeconds = 60;
  static constexpr double kSettleSeconds = 1.0;

  HTTPTestServer server;
  std::shared_ptr<ServiceControls> service = std::make_shared<ServiceControls>();
  std::shared_ptr<platform::ScriptedSpeechRecognizer> recognizer;
};

// One whole journey starts what the library makes once (pools, the loader, fonts); then every way
// of leaving, once a round (VORLA_SOAK_ROUNDS, one by default), must leave the process as it was.
TEST_F(JourneySoak, JourneyAfterJourneyNothingGrowsAndNothingStrays) {
  // Each journey that leaves something under way is followed by one that would hear of it.
  const Leave cases[] = {
      Leave::beforeTheJourneyReply, Leave::onTheCameraPage,      Leave::duringTheCustomerForm,
      Leave::onTheCropPage,         Leave::asThePagesGo,         Leave::duringTheUpload,
      Leave::duringAChallenge,      Leave::duringRecognition,    Leave::closingTheWindowOnLiveness,
      Leave::asThePhotoIsTaken,     Leave::duringThePhotoUpload, Leave::never};
  const char* asked = std::getenv("VORLA_SOAK_ROUNDS");
  const int rounds = asked ? std::max(1, std::atoi(asked)) : 1;
  int number = 0;
  std::vector<std::shared_ptr<Journey>> journeys;
  // Runs one journey, checks it and says what the process holds after it.
  auto walk = [&](Leave leave) {
    const double began = mainQueue().now();
    auto journey = run(++number, leave);
    char took[32];
    std::snprintf(took, sizeof took, " (%.1f s)", mainQueue().now() - began);
    if (leave == Leave::never) {
      EXPECT_FALSE(journey->failed) << describe(*journey);
      EXPECT_EQ(journey->steps.back(), "close") << describe(*journey);
    }
    journeys.push_back(journey);
    report("journey " + std::to_string(number) + ", " + toString(leave) + took, usage(server.port()));
  };
  // Once all have ended: nothing strayed, and nothing of them is left.
  auto settleAndCheck = [&](const std::string& what) {
    const Usage settled = settle();
    report(what, settled);
    std::fflush(stdout);
    EXPECT_FALSE(mainQueue().nextDueTime()) << "work is left on the main queue after every journey ended";
    for (const auto& journey : journeys) {
      EXPECT_TRUE(journey->strays.empty()) << describe(*journey) << "\n  strays: " << journey->strays.front();
      for (const auto& screen : journey->screens)
        EXPECT_TRUE(screen.expired()) << "a screen outlived its journey";
    }
    // The host is done with the library for now: the last journey goes too.
    journeys.back()->uninstall();
    std::vector<std::weak_ptr<Journey>> gone(journeys.begin(), journeys.end());
    journeys.clear();
    for (const auto& journey : gone) EXPECT_TRUE(journey.expired()) << "the library holds a journey it left";
    return settled;
  };

  walk(Leave::never);
  const Usage warm = settleAndCheck("after the first journey");
  for (int round = 1; round <= rounds; ++round) {
    for (const Leave leave : cases) walk(leave);
    const Usage now = settleAndCheck("round " + std::to_string(round) + " settled");
    EXPECT_LE(now.ownThreads(), warm.ownThreads()) << "round " << round;
    EXPECT_LE(now.ownFiles(), warm.ownFiles()) << "round " << round;
  }
}

}  // namespace
}  // namespace vorla::testing
