// A host program: opens a real journey and walks through the features without screens, printing
// each outcome. By default it talks to a verification-service stand-in that it starts on
// 127.0.0.1; --server URL points it at a real service instead.
//
//   vorla_demo [--server URL] [--key SUBSCRIPTION_KEY] [--verbose] [--window]
//
// With --window the screens show in a window: the generated film and user as without it, or with
// --camera a person who presses the buttons. Closing the window is the shown screen's close.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "examples/demo_documents.h"
#include "examples/demo_liveness.h"
#include "examples/demo_real_engines.h"
#include "examples/service_stand_in.h"
#include "platform/camera/camera_setup.h"
#include "platform/console/console.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/image/image.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/window_display.h"
#include "service/vorla.h"
#include "service/vorla_close_journey.h"
#include "service/vorla_comply.h"
#include "service/vorla_countries.h"
#include "service/vorla_kyc.h"
#include "service/vorla_products.h"
#include "service/vorla_utilities.h"
#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "documents/vorla_documents.h"
#include "liveness/liveness_check_view_controller.h"
#include "liveness/vorla_liveness_check.h"

using namespace vorla;

namespace {

// Seconds the headless run waits for the whole walk before it gives up; main adds the liveness
// part's own time limit to it before scheduling the give-up.
constexpr double kGiveUpSeconds = 150.0;
// The subscription key sent when no --key option is given; --key replaces it.
constexpr const char* kDefaultKey = "demo-subscription-key";

// Prints one line and flushes at once, so each outcome is out before a later step can stop the
// queue and end the process.
void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Formats an error as the name of its kind, a colon and its text, the shape every failure line of
// the demo uses.
std::string describe(const VorlaError& error) {
  return std::string(toString(error.error)) + ": " + error.errorString;
}

// Walks the journey one step at a time; every step starts from the report of the one before.
class Demo final : public VorlaJourneyDelegate,
                   public VorlaCountriesDelegate,
                   public VorlaProductsDelegate,
                   public VorlaKYCDelegate,
                   public VorlaComplyDelegate,
                   public VorlaCloseJourneyDelegate,
                   public std::enable_shared_from_this<Demo> {
 public:
  // Sticky: any step may set it and nothing clears it; main turns it into exit status 1.
  bool failed = false;
  // Set when the demo ends the run; the close handler and the give-up timer check it so they do
  // nothing after the end.
  bool finished = false;

  // Makes this one object the delegate of the journey and of all five features, so each report can
  // start the next step. shared_from_this needs the object to be owned by a shared_ptr already, as
  // main's make_shared ensures.
  void install() {
    auto self = shared_from_this();
    Vorla::shared().setDelegate(self);
    Vorla::countries()->setDelegate(self);
    Vorla::product()->setDelegate(self);
    Vorla::kyc()->setDelegate(self);
    Vorla::comply()->setDelegate(self);
    Vorla::closeJourney()->setDelegate(self);
  }

  // Clears every delegate that install set, once the run loop has returned, so no feature still
  // points at the demo.
  void uninstall() {
    Vorla::shared().setDelegate(nullptr);
    Vorla::countries()->setDelegate(nullptr);
    Vorla::product()->setDelegate(nullptr);
    Vorla::kyc()->setDelegate(nullptr);
    Vorla::comply()->setDelegate(nullptr);
    Vorla::closeJourney()->setDelegate(nullptr);
  }

  // Journey.
  void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) override {
    say("journey opened: " + journeyId);
    say("countries...");
    // The opened journey starts the chain: countries, products, form information, customer form,
    // documents, liveness, screening, close.
    Vorla::countries()->getNationalities();
  }
  void didFinishCreatingJourneyWithError(const VorlaError& error) override {
    say("journey not opened (" + describe(error) + ")");
    // Without a journey no later step can run, so the run stops here with a failure.
    stop(true);
  }

  // Countries.
  void didGetNationalitiesWithSuccess(const CountriesAndCitiesResponse& response) override {
    const auto& countries = response.countries;
    // A missing country list counts as zero countries and prints no lines.
    say("countries: " + std::to_string(countries ? countries->size() : 0));
    if (countries) {
      for (const Country& country : *countries) {
        std::string cities;
        for (const City& city : country.cities.value_or(std::vector<City>{})) {
          // The separator goes before every city but the first: cities A and B give "A, B"; a
          // country without cities prints nothing after the colon.
          cities += (cities.empty() ? "" : ", ") + city.name.value_or("?");
        }
        say("  " + country.name.value_or("?") + " (" + country.iso.value_or("?") + "): " + cities);
      }
    }
    askProducts();
  }
  void didGetNationalitiesWithError(const VorlaError& error) override {
    // The failure is recorded but the walk goes on to products, so one failed step does not end
    // the journey.
    step("countries failed (" + describe(error) + ")", true);
    askProducts();
  }

  // Products and form information.
  void products(const std::vector<ProductsResponseElement>& list) override {
    say("products: " + std::to_string(list.size()));
    for (const auto& product : list) {
      say("  #" + (product.id ? std::to_string(*product.id) : std::string("?")) + " " +
          product.name.value_or("?"));
    }
    // The first listed product is used; an empty list or a first product without an id falls back
    // to 1, the same as productId_'s starting value.
    productId_ = list.empty() ? 1 : list.front().id.value_or(1);
    say("form information of product #" + std::to_string(productId_) + "...");
    Vorla::product()->getFormInfo(productId_, false);
  }
  void productsFinishedWithError(const VorlaError& error) override {
    step("products failed (" + describe(error) + ")", true);
    // Without products the form is asked for with productId_ as it stands, which is 1 unless an
    // earlier products report set it.
    askForm();
  }
  void FormInfofields(const std::vector<IntegrationInfo>& fields) override {
    say("form information: " + std::to_string(fields.size()) + " block(s)");
    for (const auto& block : fields) {
      say("  " + block.integrationName.value_or("?") + ": " +
          std::to_string(block.integrationFields ? block.integrationFields->size() : 0) + " field(s)");
    }
    askForm();
  }
  void EmptyFormInfofields() override {
    say("form information: none for this product");
    askForm();
  }

  // Customer form.
  void kycFields(const std::vector<VorlaKYCFieldItem>& fields) override {
    say("customer form " + std::to_string(Vorla::shared().kycId()) + ": " + std::to_string(fields.size()) +
        " step(s)");
    // The received fields are copied and answered in the copy; items without dynamic fields pass
    // through untouched.
    std::vector<VorlaKYCFieldItem> filled = fields;
    for (auto& item : filled) {
      if (!item.dynamicFields) continue;
      for (auto& field : *item.dynamicFields) fill(field);
    }
    say("updating the form...");
    // The update's report, success or refusal, leads on to screen(), as does a failure to get the
    // fields.
    Vorla::kyc()->updateKYC(filled);
  }
  void kycFinishedWithError(const VorlaError& error) override {
    step("customer form failed (" + describe(error) + ")", true);
    screen();
  }
  void didUpdateKYCSuccessfully(std::optional<int64_t> id) override {
    say("form updated" + (id ? ": " + std::to_string(*id) : std::string()));
    screen();
  }
  void updateKYCFinishedWithError(const std::string& error) override {
    step("form update refused (" + error + ")", true);
    screen();
  }

  // Screening.
  void screeningFinishedWithSuccess(const VorlaScreeningResponse& response) override {
    say("screening: " + response.requestStatus.value_or("?") + " - " +
        response.requestStatusDescription.value_or(""));
    // Screening ends in closing the journey whatever its outcome.
    close();
  }
  void screeningFinishedWithError(const VorlaError& message) override {
    step("screening failed (" + describe(message) + ")", true);
    close();
  }
  void emptyNamesError(const VorlaError& error) override {
    step("screening refused (" + describe(error) + ")", true);
    close();
  }

  // Close journey.
  void didFinishCloseJourneyWithSuccess() override {
    say("journey closed");
    // The only path that stops without a failure of its own; failures recorded earlier still make
    // the exit status 1.
    stop(false);
  }
  void didFinishCloseJourneyWithError(const VorlaError& error) override {
    say("journey not closed (" + describe(error) + ")");
    stop(true);
  }

 private:
  // Prints the text and records a failure without ending the run.
  void step(const std::string& text, bool isFailure) {
    say(text);
    failed = failed || isFailure;
  }

  void askProducts() {
    say("products...");
    Vorla::product()->getProducts();
  }

  void askForm() {
    say("customer form of product #" + std::to_string(productId_) + "...");
    Vorla::kyc()->getKYCFields({formDataValueFields{std::string("channel"), std::string("demo")}},
                               productId_);
  }

  // Entered three times in a full run: walkDocuments returns true only on its first call and calls
  // back here when the documents part ends; then runLivenessOnce gets its turn the same way, and
  // screening runs once that call returns false.
  void screen() {
    // The documents part of the journey comes first, once.
    if (examples::walkDocuments([self = shared_from_this()](bool documentsFailed) {
          // The callback holds a shared pointer, so the demo lives until the documents part
          // reports, and that part's failure joins the demo's.
          self->failed = self->failed || documentsFailed;
          self->screen();
        })) {
      return;
    }
    // Then the liveness check, once.
    if (examples::runLivenessOnce([self = shared_from_this()](bool ok) {
          self->failed = self->failed || !ok;
          self->screen();
        }))
      return;
    say("screening \"Sample Customer\"...");
    Vorla::comply()->screenCustomer("Sample", std::nullopt, std::nullopt, "Customer");
  }

  void close() {
    say("closing the journey...");
    // The journey is closed for the customer id the library holds at this point.
    Vorla::closeJourney()->closeJourneyAPI(Vorla::shared().customerId());
  }

  // Answers a field the way a user of the form would.
  static void fill(VorlaKYCDynamicField& field) {
    // A field without a data type is answered as a text field. Choice fields get their first
    // enumerated value selected; a missing or empty list leaves them unanswered.
    switch (field.dataType.value_or(VorlaKYCFieldType::textField)) {
      case VorlaKYCFieldType::dropdown:
      case VorlaKYCFieldType::checkbox:
      case VorlaKYCFieldType::radioButton:
      case VorlaKYCFieldType::country:
      case VorlaKYCFieldType::yesNo:
      case VorlaKYCFieldType::countryandcity:
        if (field.enumeratedValues && !field.enumeratedValues->empty())
          field.enumeratedValues->front().isSelected = true;
        break;
      case VorlaKYCFieldType::file:
      case VorlaKYCFieldType::image: {
        // File and image fields both get the same generated 320 by 200 JPEG at quality 0.9, stored
        // in fileData or imageData by type.
        const auto jpeg = platform::Image::filled(320, 200, platform::BGRA{200, 180, 160, 255}).jpegData(0.9);
        if (field.dataType == VorlaKYCFieldType::file) {
          field.fileData = jpeg;
        } else {
          field.imageData = jpeg;
        }
        break;
      }
      default:
        // Every other type gets "Sample " and its label: label "City" gives "Sample City"; no
        // label gives "Sample answer".
        field.value = "Sample " + field.fieldLabel.value_or("answer");
    }
  }

  // Stopping the main queue ends the run loop in main, which then uninstalls the delegates and
  // picks the exit status.
  void stop(bool isFailure) {
    failed = failed || isFailure;
    finished = true;
    platform::DispatchQueue::main().stop();
  }

  // Starts at 1 so the form can be asked for even when products failed or listed none.
  int64_t productId_ = 1;
};

// The window's close button: the close of the screen on show, or the end of the demo without one.
void closeShownScreen(Demo& demo) {
  if (demo.finished) return;  // more presses of the close button, queued before the loop stopped
  // As for a touch: a press while screens move (the second of two quick presses) closes nothing,
  // rather than the screen coming in that the person has not seen yet.
  if (auto window = platform::Application::shared().keyWindow(); window && window->isMovingBetweenScreens())
    return;
  // The topmost page decides what the close means: a camera page closes, a crop or review page
  // goes back, as their own buttons would.
  auto top = topRootViewController();
  if (auto camera = std::dynamic_pointer_cast<NewCameraViewController>(top)) return camera->closeButtonAction();
  if (auto crop = std::dynamic_pointer_cast<EditImageUIViewController>(top)) return crop->backAction();
  if (auto review = std::dynamic_pointer_cast<ReviewImageViewController>(top)) return review->backAction();
  if (auto liveness = Vorla::livenessCheck()->currentScreen()) {
    // Made but not on show yet: the press came before the person could see it.
    if (liveness->appearanceState() != platform::AppearanceState::appeared) return;
    // The liveness screen closes only once it has appeared; while it is coming in the press is
    // ignored.
    return liveness->closeButtonAction();
  }
  // No library screen is on show, so the close ends the whole demo and counts as a failure.
  say("the window was closed");
  demo.failed = demo.finished = true;
  platform::DispatchQueue::main().stop();
}

void usage() {
  say("usage: vorla_demo [--server URL] [--key SUBSCRIPTION_KEY] [--verbose] [--camera "
      "/dev/video0|VIDEO_FILE] [--window]");
  say("                 [--liveness blink,lookLeft,lookRight,smile,speechRecognition] [--documents-camera "
      "SOURCE]");
  say("  without --server, a verification-service stand-in is started on 127.0.0.1");
}

}  // namespace

// Parses options, opens the window if asked, starts the local service when no --server is given,
// sets up the cameras, then opens a journey and runs until the demo stops. Exit codes: 0 success,
// 1 failed run or a window or camera that does not open, 2 bad options or refused settings.
int main(int argc, char** argv) {
  std::optional<std::string> server;
  std::string key = kDefaultKey;
  bool verbose = false;
  std::optional<std::string> camera;
  bool inWindow = false;
  std::optional<std::string> documentsCamera;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    // "--server URL" and "--server=URL" both work.
    std::optional<std::string> value;
    // Only options starting with "--" are split at the first "=": "--key=abc" gives arg "--key"
    // and value "abc".
    if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    if (arg == "--server" || arg == "--key" || arg == "--camera" || arg == "--liveness" ||
        arg == "--documents-camera") {
      if (!value) {
        // Without an inline value the next argument is taken as it is, even one starting with
        // "--"; such an option last on the line exits with 2.
        if (i + 1 >= argc) {
          say("vorla_demo: " + arg + " needs a value");
          usage();
          return 2;
        }
        value = argv[++i];
      }
      if (arg == "--server") {
        server = *value;
      } else if (arg == "--camera") {
        camera = *value;
      } else if (arg == "--liveness") {
        auto challenges = examples::parseLivenessChallenges(*value);
        if (!challenges) {
          say("vorla_demo: --liveness takes blink, lookLeft, lookRight, smile and speechRecognition, "
              "comma-separated");
          return 2;
        }
        examples::setLivenessChallenges(std::move(*challenges));
      } else if (arg == "--documents-camera") {
        documentsCamera = *value;
      } else {
        // The only option left in this group is --key.
        key = *value;
      }
    } else if (arg == "--verbose" && !value) {
      verbose = true;
    } else if (arg == "--window" && !value) {
      inWindow = true;
    } else {
      say("vorla_demo: unknown option '" + std::string(argv[i]) + "'");
      usage();
      return 2;
    }
  }
  std::unique_ptr<platform::WindowDisplay> display;
  if (inWindow) {
    std::string why;
    platform::WindowDisplayOptions options;
    options.title = "Vorla demo";
    // The window opens before the service or cameras are touched, so a display that cannot open
    // exits 1 at once.
    display = platform::WindowDisplay::open(options, &why);
    if (!display) {
      say("vorla_demo: " + why);
      return 1;
    }
  }
  // The library prints every exchange; the demo shows only outcomes unless asked.
  if (!verbose) platform::Console::setSink([](std::string_view) {});

  // Owned by main, so the local service lives until main returns, after the run loop ends.
  std::unique_ptr<examples::ServiceStandIn> standIn;
  if (!server) {
    standIn = std::make_unique<examples::ServiceStandIn>();
    server = standIn->baseURL();
    say("verification-service stand-in listening on " + *server);
  }
  say("device: " + deviceModelName() + ", vendor identifier " + vendorIdentifier().value_or("(none)"));
  platform::Device::setApplicationIdentifier("com.example.vorla-demo");
  // Cameras are set in order: the environment first, then --camera, then --documents-camera, which
  // only checks that its setting opens and puts the installed cameras back.
  platform::CameraSetup::installFromEnvironment();  // VORLA_CAMERA picks the camera; none by default
  if (camera && !examples::useRealEngines(*camera)) return 1;
  if (documentsCamera && !examples::setDocumentsCamera(*documentsCamera)) {
    say("the documents camera " + *documentsCamera + " does not open");
    return 1;
  }
  // A person at the camera presses the document pages' buttons themselves.
  if (display && camera) examples::letPersonPress();

  auto demo = std::make_shared<Demo>();
  // Delegates must be in place before setSettings, which opens the journey whose report starts the
  // chain.
  demo->install();
  say("opening a journey on " + *server + "...");
  try {
    Vorla::shared().setSettings(key, server, verbose, VorlaJourneyType::newJourney,
                                std::string("demo-reference"), std::nullopt, "Vorla demo");
  } catch (const VorlaError& error) {
    // The delegates installed just before are removed so nothing is left pointing at the demo.
    say("settings refused (" + describe(error) + ")");
    demo->uninstall();
    return 2;
  }

  auto& main = platform::DispatchQueue::main();
  if (display) {
    // In a window no give-up timer is set: the run lasts until the demo stops the queue or the
    // close button ends it.
    display->setCloseHandler([demo] { closeShownScreen(*demo); });
    display->run();
    demo->uninstall();
    say(demo->failed ? "demo finished with failures" : "demo finished");
    return demo->failed ? 1 : 0;
  }
  // The liveness part gets its own time on top, so the limit never cuts its countdowns short.
  main.asyncAfter(kGiveUpSeconds + examples::livenessTimeLimitSeconds(), [demo] {
    // A run that already ended needs no give-up; finished guards the case where the timer still
    // fires.
    if (demo->finished) return;
    say("no answer in time; giving up");
    demo->failed = true;
    platform::DispatchQueue::main().stop();
  });
  main.run();
  demo->uninstall();
  say(demo->failed ? "demo finished with failures" : "demo finished");
  return demo->failed ? 1 : 0;
}
