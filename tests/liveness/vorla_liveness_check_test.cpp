/*
 * Tests the liveness check feature as the host sees it. Uploading the stored photo sends it to the
 * image endpoint and keeps the returned identifier. It then sends a liveness result and an image
 * matching request that pairs the first front page with that identifier, and reports each reply to
 * the delegate on the main thread. A scripted server answers by path, and a `CallLog` records each
 * delegate call with its error kind, text, thread and whether it came during the call. The screen
 * tests present the check over a window's root and check how closing, photos and stacked screens
 * are reported and dismissed.
 */
#include "liveness/vorla_liveness_check.h"

#include <nlohmann/json.hpp>

#include "liveness/liveness_check_view_controller.h"
#include "liveness/liveness_scenes.h"
#include "platform/camera/camera_authorization.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "resources/scene_registry.h"
#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

using json = nlohmann::json;

// A matching reply that decodes: `isIdentical` is true and `confidence` is 0.93, which the first
// upload test reads back.
constexpr const char* kMatching = R"({"isIdentical":true,"confidence":0.93})";

class RecordingLivenessDelegate final : public VorlaLivenessCheckDelegate {
 public:
  explicit RecordingLivenessDelegate(CallLog& log) : log_(log) {}

  void didPressCancel() override {
    log_.record("didPressCancel");
    if (onCancel) onCancel();
  }
  // The check runs before the call is logged, so it shows whether the library had already stored a
  // photo of the same size when the host was told.
  void didGetImageSuccessfully(const platform::Image& data) override {
    photoStoredBeforeCall =
        Vorla::shared().livenessImage().has_value() && Vorla::shared().livenessImage()->size() == data.size();
    log_.record("didGetImageSuccessfully");
    // This starts a new upload from inside the callback, to show that the photo just captured is
    // the one sent.
    if (uploadFromCallback) Vorla::livenessCheck()->uploadLivenessCheckImage();
  }
  void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse& response) override {
    matching = response;
    log_.record("didGetImageMatchingResponseSuccessfully");
  }
  void didGetError(const std::string& errorMessage) override {
    log_.record("didGetError", std::nullopt, errorMessage);
  }
  void LivenessCheckPageError(const VorlaError& error) override {
    log_.record("LivenessCheckPageError", error);
  }
  void LivenessCheckDone() override { log_.record("LivenessCheckDone"); }
  void cameraAccessDeniedError(const VorlaError& error) override {
    log_.record("cameraAccessDeniedError", error);
  }

  std::optional<ImageMatchingResponse> matching;
  bool photoStoredBeforeCall = false;
  bool uploadFromCallback = false;
  std::function<void()> onCancel;

 private:
  CallLog& log_;
};

class LivenessFeatureTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    // The shared application and library singleton live across tests, so SetUp resets the
    // application and installs this test's delegate, photo and pages. TearDown clears them again.
    platform::Application::shared().reset();
    delegate = std::make_shared<RecordingLivenessDelegate>(log);
    Vorla::livenessCheck()->setDelegate(delegate);
    Vorla::shared().setLivenessImage(platform::Image::filled(48, 64, platform::BGRA{90, 120, 200, 255}));
    // Of these pages, the first with the front side and an identifier is FRONT-1. That is the page
    // the matching request is expected to pair with the photo.
    Vorla::shared().setImagesIds(std::vector<ServerImageDocument>{
        {std::string("BACK-1"), DocumentSideEnum::back},
        {std::string("FRONT-1"), DocumentSideEnum::front},
        {std::string("FRONT-2"), DocumentSideEnum::front},
    });
  }

  void TearDown() override {
    JourneyFixture::TearDown();
    Vorla::livenessCheck()->setDelegate(nullptr);
    Vorla::shared().setLivenessImage(std::nullopt);
    Vorla::shared().setLivenessImageId(std::nullopt);
    Vorla::shared().setImagesIds(std::nullopt);
  }

  // Answers by endpoint: the upload with the image identifier, the two requests as given.
  void answer(ScriptedResponse upload, ScriptedResponse livenessCheck, ScriptedResponse matching) {
    // The handler copies the three responses, so they outlive this call. Any other path gets a 404
    // with an empty object.
    server->setHandler([=](const RecordedRequest& request) {
      if (request.path() == "/api/UploadImage") return upload;
      if (request.path() == "/api/LivenessCheck") return livenessCheck;
      if (request.path() == "/api/ImageMatching") return matching;
      return ScriptedResponse::json(404, "{}");
    });
  }

  // Returns the first recorded request to the path, or nothing if none was sent.
  std::optional<RecordedRequest> requestTo(const std::string& path) const {
    for (const auto& request : server->requests()) {
      if (request.path() == path) return request;
    }
    return std::nullopt;
  }

  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const auto& call : log.calls()) names.push_back(call.name);
    return names;
  }

  // Uploads and waits until `calls` delegate calls have come and every exchange has ended.
  void uploadAndWait(size_t calls) {
    // Calls made while the upload call itself is running are the ones the log flags as during the
    // operation. Waiting for the exchanges to end keeps a late reply from leaking into the next
    // case.
    log.during([] { Vorla::livenessCheck()->uploadLivenessCheckImage(); });
    EXPECT_TRUE(waitFor([&] { return log.size() >= calls; }));
    waitForExchanges();
  }

  std::shared_ptr<RecordingLivenessDelegate> delegate;
};

TEST_F(LivenessFeatureTest, UploadSendsTheResultAndTheMatchingOfTheFirstFrontPage) {
  answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-77"})"), ScriptedResponse::json(200, R"({"ok":1})"),
         ScriptedResponse::json(200, kMatching));
  // Two calls are expected: one for the result's reply and one for the matching's reply.
  uploadAndWait(2);

  EXPECT_EQ(Vorla::shared().livenessImageId(), "LIVE-77");
  ASSERT_EQ(server->requestCount(), 3u);
  EXPECT_EQ(server->requests()[0].path(), "/api/UploadImage");

  const auto check = requestTo("/api/LivenessCheck");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->method, "POST");
  EXPECT_EQ(check->query(), "");
  // The result body carries status 1 and the list holding only the identifier from the upload
  // reply.
  EXPECT_EQ(json::parse(check->body), (json{{"status", 1}, {"images", {"LIVE-77"}}}));
  EXPECT_EQ(check->header("Content-type"), "application/json");
  EXPECT_EQ(check->header("Authorization"), std::string("Bearer ") + kToken);

  const auto matching = requestTo("/api/ImageMatching");
  ASSERT_TRUE(matching);
  EXPECT_EQ(matching->method, "POST");
  // The query carries the library's customer id and an empty reference key.
  EXPECT_EQ(matching->query(), "customerId=" + Vorla::shared().customerId() + "&referenceKey=");
  EXPECT_EQ(json::parse(matching->body),
            (json{{"SubscriptionKey", ""}, {"ImagesId", {"FRONT-1", "LIVE-77"}}}));
  EXPECT_EQ(matching->header("Content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(matching->header("Transaction"), "Image Matching");
  EXPECT_EQ(matching->header("SubscriptionKey"), "subscription-key-0123");
  EXPECT_EQ(matching->header("API-Key"), "subscription-key-0123");
  EXPECT_EQ(matching->header("Authorization"), std::string("Bearer ") + kToken);

  const auto names = callNames();
  ASSERT_EQ(names.size(), 2u);
  // The two replies come back in either order, so the names are looked up rather than compared by
  // position.
  EXPECT_NE(std::find(names.begin(), names.end(), "LivenessCheckDone"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "didGetImageMatchingResponseSuccessfully"), names.end());
  for (const auto& call : log.calls()) EXPECT_TRUE(call.onMainThread);
  ASSERT_TRUE(delegate->matching);
  EXPECT_EQ(delegate->matching->isIdentical, true);
  EXPECT_FLOAT_EQ(delegate->matching->confidence.value_or(0), 0.93f);
}

TEST_F(LivenessFeatureTest, TheMatchingGoesOutWithoutWaitingForTheResultsReply) {
  // The result endpoint holds its reply back, so the matching answer arriving first shows that the
  // matching request does not wait for the result's reply.
  answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-1"})"), ScriptedResponse::stall(),
         ScriptedResponse::json(200, kMatching));
  log.during([] { Vorla::livenessCheck()->uploadLivenessCheckImage(); });
  ASSERT_TRUE(waitFor([&] { return log.size() == 1; }));
  EXPECT_EQ(log.calls()[0].name, "didGetImageMatchingResponseSuccessfully");
  // The result request fails at last: the host hears of it.
  answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-1"})"), ScriptedResponse::json(502, "{}"),
         ScriptedResponse::json(200, kMatching));
  // The handler is replaced before the held request is released, so the result request now ends
  // with 502 and is reported as an image loading error.
  server->releaseStalled();
  ASSERT_TRUE(waitFor([&] { return log.size() == 2; }));
  EXPECT_EQ(log.calls()[1].name, "LivenessCheckPageError");
  EXPECT_EQ(log.calls()[1].kind, VorlaErrorEnum::imageLoadingError);
  waitForExchanges();
}

TEST_F(LivenessFeatureTest, GuardsReportAtOnceAndSendNothing) {
  struct Case {
    const char* name;
    Token token;
    bool photo;
    VorlaErrorEnum kind;
    const char* text;
  };
  // A missing journey is reported before a missing photo, as the case with neither shows. With a
  // valid or empty token and no photo, the photo error is the one expected.
  const Case cases[] = {
      {"no journey", Token::absent, true, VorlaErrorEnum::journeyIsNotGenerated, "Journey was not generated"},
      {"no journey, no photo", Token::absent, false, VorlaErrorEnum::journeyIsNotGenerated,
       "Journey was not generated"},
      {"no photo", Token::valid, false, VorlaErrorEnum::imageLoadingError, "Image loading error"},
      {"no photo, empty token", Token::empty, false, VorlaErrorEnum::imageLoadingError,
       "Image loading error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    setToken(c.token);
    if (!c.photo) Vorla::shared().setLivenessImage(std::nullopt);
    log.during([] { Vorla::livenessCheck()->uploadLivenessCheckImage(); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, "LivenessCheckPageError");
    EXPECT_EQ(log.calls()[0].kind, c.kind);
    EXPECT_EQ(log.calls()[0].text, c.text);
    // Each guard reports synchronously, inside the upload call.
    EXPECT_TRUE(log.calls()[0].duringOperation);
  }
  // After the loop, running the main queue must neither send a request nor add a delegate call to
  // the last case's log.
  mainQueue().runUntilIdle();
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(LivenessFeatureTest, AFailedUploadIsReportedAndNothingElseIsSent) {
  struct Case {
    const char* name;
    ScriptedResponse reply;
    bool refused;  // nothing listens at the address
  };
  const Case cases[] = {
      {"server error", ScriptedResponse::json(500, R"({"imageId":"X"})"), false},
      {"unauthorised", ScriptedResponse::json(401, "{}"), false},
      {"not JSON", ScriptedResponse::text(200, "<html>busy</html>"), false},
      {"connection refused", ScriptedResponse::json(200, R"({"imageId":"X"})"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    const size_t before = server->requestCount();
    answer(c.reply, ScriptedResponse::json(200, "{}"), ScriptedResponse::json(200, kMatching));
    // With a transport error queued, the request never reaches the scripted server, so the request
    // count does not grow.
    if (c.refused) enqueue(Reply::transportError, "");
    uploadAndWait(1);
    mainQueue().runUntilIdle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, "LivenessCheckPageError");
    EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::imageLoadingError);
    EXPECT_EQ(log.calls()[0].text, "Image loading error");
    // Unlike the guards, the upload failure is reported later from the reply, on the main thread.
    EXPECT_FALSE(log.calls()[0].duringOperation);
    EXPECT_TRUE(log.calls()[0].onMainThread);
    EXPECT_EQ(server->requestCount() - before, c.refused ? 0u : 1u);
    EXPECT_EQ(Vorla::shared().livenessImageId(), std::nullopt);
    // The library is pointed back at the scripted server before the next case.
    Vorla::shared().setServerURLString(server->baseURL());
  }
}

TEST_F(LivenessFeatureTest, RepliesOfTheTwoRequestsReachTheHost) {
  struct Case {
    const char* name;
    ScriptedResponse check;
    ScriptedResponse matching;
    // The expected names are sorted, and the received names are sorted before comparing, because
    // the two replies may arrive in either order.
    std::vector<std::string> expected;  // sorted
  };
  const std::string done = "LivenessCheckDone", matched = "didGetImageMatchingResponseSuccessfully",
                    error = "LivenessCheckPageError";
  const Case cases[] = {
      {"result body that does not decode still counts",
       ScriptedResponse::text(200, "accepted"),
       ScriptedResponse::json(200, kMatching),
       {done, matched}},
      {"result refused",
       ScriptedResponse::json(500, "{}"),
       ScriptedResponse::json(200, kMatching),
       {error, matched}},
      {"matching refused",
       ScriptedResponse::json(200, "{}"),
       ScriptedResponse::json(400, kMatching),
       {done, error}},
      {"both refused", ScriptedResponse::json(503, "{}"), ScriptedResponse::json(503, "{}"), {error, error}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-2"})"), c.check, c.matching);
    uploadAndWait(c.expected.size());
    mainQueue().runUntilIdle();
    auto names = callNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected);
    for (const auto& call : log.calls()) {
      if (call.name == error) {
        EXPECT_EQ(call.kind, VorlaErrorEnum::imageLoadingError);
      }
    }
  }
}

// An accepted matching reply the library cannot read is a server fault the host hears of.
TEST_F(LivenessFeatureTest, AMatchingReplyThatDoesNotDecodeIsReportedAsAServerError) {
  // Each of these answers is accepted with status 200 but cannot be decoded into a matching
  // response: markup, an empty body, truncated JSON, a string where a boolean belongs, a
  // confidence of 1e40 (beyond a float's range) and an array instead of an object.
  const ScriptedResponse replies[] = {
      ScriptedResponse::text(200, "<html/>"),
      ScriptedResponse::json(200, ""),
      ScriptedResponse::json(200, R"({"isIdentical":true,"confid)"),
      ScriptedResponse::json(200, R"({"isIdentical":"yes","confidence":0.9})"),
      ScriptedResponse::json(200, R"({"isIdentical":true,"confidence":1e40})"),
      ScriptedResponse::json(200, R"([{"isIdentical":true}])"),
  };
  for (const ScriptedResponse& matching : replies) {
    // The body is traced so a failure names the reply that caused it.
    SCOPED_TRACE(std::string(matching.body.begin(), matching.body.end()));
    log = CallLog();
    answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-3"})"), ScriptedResponse::json(200, "{}"),
           matching);
    uploadAndWait(2);
    mainQueue().runUntilIdle();
    auto names = callNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LivenessCheckDone", "LivenessCheckPageError"}));
    for (const auto& call : log.calls()) {
      if (call.name != "LivenessCheckPageError") continue;
      EXPECT_EQ(call.kind, VorlaErrorEnum::serverError);
      EXPECT_EQ(call.text, "Server Error");
    }
  }
}

TEST_F(LivenessFeatureTest, WithoutAFrontPageTheResultIsStillSentAndTheMatchingIsReported) {
  struct Case {
    const char* name;
    std::optional<std::vector<ServerImageDocument>> pages;
  };
  // The matching needs the first front page to carry an identifier. A leading front page without
  // one is not skipped in favour of the later F, and a page with no side does not count as front.
  const Case cases[] = {
      {"no pages", std::nullopt},
      {"back page only", std::vector<ServerImageDocument>{{std::string("B"), DocumentSideEnum::back}}},
      {"front page without identifier",
       std::vector<ServerImageDocument>{{std::nullopt, DocumentSideEnum::front},
                                        {std::string("F"), DocumentSideEnum::front}}},
      {"page without side", std::vector<ServerImageDocument>{{std::string("F"), std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = CallLog();
    const size_t before = server->requestCount();
    Vorla::shared().setImagesIds(c.pages);
    answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-3"})"), ScriptedResponse::json(200, "{}"),
           ScriptedResponse::json(200, kMatching));
    uploadAndWait(2);
    mainQueue().runUntilIdle();
    ASSERT_EQ(log.size(), 2u);
    // The matching is refused before the result's reply can come back.
    EXPECT_EQ(log.calls()[0].name, "LivenessCheckPageError");
    EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::imageLoadingError);
    EXPECT_EQ(log.calls()[1].name, "LivenessCheckDone");
    EXPECT_EQ(server->requestCount() - before, 2u);
    EXPECT_FALSE(requestTo("/api/ImageMatching"));
  }
}

TEST_F(LivenessFeatureTest, AnUploadReplyWithoutIdentifierSendsTheEmptyIdentifier) {
  answer(ScriptedResponse::json(200, "{}"), ScriptedResponse::json(200, "{}"),
         ScriptedResponse::json(200, kMatching));
  uploadAndWait(2);
  // An upload reply without `imageId` stores an empty identifier and sends it in both bodies.
  EXPECT_EQ(Vorla::shared().livenessImageId(), "");
  const auto check = requestTo("/api/LivenessCheck");
  ASSERT_TRUE(check);
  EXPECT_EQ(json::parse(check->body)["images"], json::array({""}));
  const auto matching = requestTo("/api/ImageMatching");
  ASSERT_TRUE(matching);
  EXPECT_EQ(json::parse(matching->body)["ImagesId"], json::array({"FRONT-1", ""}));
}

// ---- The screen's events and presentation ------------------------------------------------------

class LivenessFeatureScreenTest : public LivenessFeatureTest {
 protected:
  void SetUp() override {
    LivenessFeatureTest::SetUp();
    previousAuthorization = platform::CameraAuthorization::status();
    // Camera access is set to denied before any screen loads, so a loaded screen reports the
    // denial at once; the previous status is put back in TearDown.
    platform::CameraAuthorization::setStatus(platform::CameraAuthorizationStatus::denied);
    window = std::make_shared<platform::Window>();
    root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    platform::CameraAuthorization::setStatus(previousAuthorization);
    root.reset();
    window.reset();
    LivenessFeatureTest::TearDown();
  }

  std::shared_ptr<LivenessCheckViewController> present(std::vector<DetectionOptions> options,
                                                       std::optional<bool> sorted) {
    // The check is started inside the log's `during`, and the clock is then advanced by one
    // transition so the presentation has finished. The result is null when nothing, or something
    // other than a liveness screen, was presented.
    log.during([&] { Vorla::livenessCheck()->checkLiveness(delegate, options, sorted); });
    mainQueue().runUntilIdle();
    mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
    return std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController());
  }

  platform::CameraAuthorizationStatus previousAuthorization{};
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> root;
};

TEST_F(LivenessFeatureScreenTest, WithoutAJourneyNothingIsShown) {
  setToken(Token::absent);
  EXPECT_FALSE(present({DetectionOptions::blink}, true));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "LivenessCheckPageError");
  EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::journeyIsNotGenerated);
  EXPECT_TRUE(log.calls()[0].duringOperation);
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(LivenessFeatureScreenTest, PresentsANewScreenFullScreenWithTheHostsChallenges) {
  const std::vector<DetectionOptions> options = {DetectionOptions::lookLeft, DetectionOptions::blink};
  log.during([&] { Vorla::livenessCheck()->checkLiveness(delegate, options, true); });
  // Presented from the main queue, not within the call.
  EXPECT_FALSE(root->presentedViewController());
  mainQueue().runUntilIdle();
  auto screen = std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController());
  ASSERT_TRUE(screen);
  ASSERT_FALSE(platform::TransitionLog::records().empty());
  EXPECT_TRUE(platform::TransitionLog::records().back().animated);
  EXPECT_EQ(screen->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
  EXPECT_EQ(screen->arrayOfDetectOptions, options);
  EXPECT_EQ(screen->isDetectionOptionsSorted, true);
  // The screen's delegate is the shared liveness check object, which forwards events to the host's
  // delegate.
  EXPECT_EQ(screen->delegate(), Vorla::livenessCheck());

  mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
  // The first screen still covers the root, so the second check's screen is presented over it, and
  // `currentScreen` now points at the newer one.
  auto second = present({}, std::nullopt);
  // A second check makes a new screen; the first still covers the root, so the new one goes on top.
  ASSERT_TRUE(screen->presentedViewController());
  EXPECT_NE(screen->presentedViewController(), screen);
  auto other = std::dynamic_pointer_cast<LivenessCheckViewController>(screen->presentedViewController());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->isDetectionOptionsSorted, std::nullopt);
  EXPECT_EQ(Vorla::livenessCheck()->currentScreen(), other);
}

TEST_F(LivenessFeatureScreenTest, ASceneOfAnotherClassShowsNothing) {
  // The scene factory is replaced by one that makes a plain view controller; since the result is
  // not a liveness screen, nothing is presented and nothing is reported.
  SceneRegistry::registerScene(kVorlaStoryboardName, VorlaLivenessCheck::kLivenessScene,
                               [] { return std::make_shared<platform::ViewController>(); });
  EXPECT_FALSE(present({}, true));
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(LivenessFeatureScreenTest, TheScreensEventsReachTheHost) {
  auto screen = present({}, true);
  ASSERT_TRUE(screen);
  // Camera access was denied when it loaded.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "cameraAccessDeniedError");
  EXPECT_EQ(log.calls()[0].kind, VorlaErrorEnum::cameraAccessDenied);
  EXPECT_EQ(log.calls()[0].text, "Camera access denied");

  // A failed step reaches the host as `didGetError` carrying the step's text.
  Vorla::livenessCheck()->didFailLivenessStep("Time ended");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.calls()[1].name, "didGetError");
  EXPECT_EQ(log.calls()[1].text, "Time ended");
}

TEST_F(LivenessFeatureScreenTest, ClosingTellsTheHostFirstThenTakesOffOnlyTheScreen) {
  // The host shows a page of its own; the check goes over it.
  auto hostPage = std::make_shared<platform::ViewController>();
  // The host's own page already covers the root, so the check's screen goes over that page.
  root->present(hostPage, false);
  log.during([&] { Vorla::livenessCheck()->checkLiveness(delegate, {}, true); });
  mainQueue().runUntilIdle();
  mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
  auto screen = std::dynamic_pointer_cast<LivenessCheckViewController>(hostPage->presentedViewController());
  ASSERT_TRUE(screen);
  log = CallLog();

  bool shownAtCancel = false;
  // The callback checks, at the moment the host hears of the cancel, whether the screen is still
  // shown; the test expects it is, so the host is told before the dismissal.
  delegate->onCancel = [&] { shownAtCancel = hostPage->presentedViewController() == screen; };
  screen->closeButton->simulateTap();
  EXPECT_TRUE(shownAtCancel);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "didPressCancel");
  mainQueue().runUntilIdle();
  // Only the screen is taken off; the host's page stays presented over the root.
  EXPECT_FALSE(hostPage->presentedViewController());
  EXPECT_EQ(root->presentedViewController(), hostPage);
  EXPECT_TRUE(screen->isClosed());
}

TEST_F(LivenessFeatureScreenTest, AnythingShownOverTheScreenGoesWithIt) {
  auto screen = present({}, true);
  ASSERT_TRUE(screen);
  auto overlay = std::make_shared<platform::ViewController>();
  screen->present(overlay, false);
  // Closing the screen also removes the controller shown over it, leaving the root with nothing
  // presented.
  screen->closeButton->simulateTap();
  mainQueue().runUntilIdle();
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(LivenessFeatureScreenTest, ThePhotoIsStoredBeforeTheHostHearsOfItAndTheScreenGoes) {
  auto screen = present({}, true);
  ASSERT_TRUE(screen);
  log = CallLog();
  Vorla::shared().setLivenessImage(std::nullopt);
  const auto photo = platform::Image::filled(30, 40, platform::BGRA{1, 2, 3, 255});
  // The stored photo was cleared above, so a true flag shows that this call stored the new photo
  // before telling the host.
  Vorla::livenessCheck()->didCaptureLivenessImage(photo);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.calls()[0].name, "didGetImageSuccessfully");
  EXPECT_TRUE(delegate->photoStoredBeforeCall);
  ASSERT_TRUE(Vorla::shared().livenessImage());
  EXPECT_EQ(Vorla::shared().livenessImage()->size(), photo.size());
  mainQueue().runUntilIdle();
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(LivenessFeatureScreenTest, EachScreensOutcomeTakesOffThatScreen) {
  const auto photo = platform::Image::filled(30, 40, platform::BGRA{1, 2, 3, 255});
  struct Case {
    const char* name;
    bool firstReports;  // the covered first screen reports, rather than the one on top
    bool photo;         // a photo, rather than the close button
  };
  // Each case presents two stacked screens and lets either the covered first screen or the top
  // screen report a close or a photo.
  for (const Case& c : {Case{"first closes", true, false}, Case{"first's photo", true, true},
                        Case{"second closes", false, false}, Case{"second's photo", false, true}}) {
    SCOPED_TRACE(c.name);
    auto first = present({}, true);
    ASSERT_TRUE(first);
    present({}, true);
    // A second check's screen goes over the first.
    auto second = std::dynamic_pointer_cast<LivenessCheckViewController>(first->presentedViewController());
    ASSERT_TRUE(second);
    ASSERT_EQ(Vorla::livenessCheck()->currentScreen(), second);
    auto& reporter = c.firstReports ? *first : *second;
    if (c.photo) {
      // The photo is reported on behalf of the chosen screen, so the dismissal follows that screen
      // and not `currentScreen`.
      Vorla::livenessCheck()->screenDidCaptureLivenessImage(reporter, photo);
    } else {
      reporter.closeButton->simulateTap();
    }
    mainQueue().runUntilIdle();
    mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
    if (c.firstReports) {
      // The first screen goes, and the later one that it carried with it.
      EXPECT_FALSE(root->presentedViewController());
    } else {
      // Only the screen on top goes; the first one is shown again.
      EXPECT_EQ(root->presentedViewController(), first);
      EXPECT_FALSE(first->presentedViewController());
      // The first screen is dismissed by hand so the next case starts with nothing presented.
      root->dismiss(false);
      mainQueue().runUntilIdle();
      mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
    }
  }
}

TEST_F(LivenessFeatureScreenTest, AHostThatUploadsFromThePhotoCallbackSendsTheNewPhoto) {
  answer(ScriptedResponse::json(200, R"({"imageId":"LIVE-9"})"), ScriptedResponse::json(200, "{}"),
         ScriptedResponse::json(200, kMatching));
  Vorla::shared().setLivenessImage(std::nullopt);
  // The stored photo is cleared and the host uploads from the photo callback, so a successful
  // upload shows that the new photo was already stored by then.
  delegate->uploadFromCallback = true;
  Vorla::livenessCheck()->didCaptureLivenessImage(
      platform::Image::filled(30, 40, platform::BGRA{1, 2, 3, 255}));
  // Three calls are awaited: the photo callback, then the replies to the result and the matching.
  ASSERT_TRUE(waitFor([&] { return log.size() == 3; }));
  waitForExchanges();
  auto names = callNames();
  EXPECT_EQ(names[0], "didGetImageSuccessfully");
  EXPECT_EQ(Vorla::shared().livenessImageId(), "LIVE-9");
}

}  // namespace
}  // namespace vorla::testing
