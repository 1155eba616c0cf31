/*
 * Provides what the document suites share: a scripted verification service behind the test server,
 * a delegate that logs each host callback, and helpers that build pages and read back the requests
 * sent. The service's handler holds a shared_ptr to its State, so every answer reads whatever the
 * test last set under the mutex, and the handler can outlive the DocumentService object.
 * RecordingDocumentsDelegate stamps each call with its thread, main-queue time and whether it came
 * while extract() was running. DocumentsFixture wires these up in SetUp. A test can call captured,
 * then extract, then waitForHost, and then compare stepsSeen against frontStep, backStep and
 * verdictRequest.
 */
#pragma once

// Shared by the documents feature suites: a verification service on 127.0.0.1 that answers the
// upload and verification endpoints as a test scripts them, and a host delegate that logs its calls.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "documents/pages/document_scenes.h"
#include "documents/vorla_documents.h"
#include "platform/image/image.h"
#include "platform/ui/view_controller.h"
#include "records/vorla_document.h"
#include "service/vorla.h"
#include "service/vorla_utilities.h"
#include "tests/service/journey_fixture.h"

namespace vorla::testing {

// Pages are told apart on the server by their width.
inline constexpr int kFrontWidth = 64;
inline constexpr int kBackWidth = 96;

// Builds a 64 by 48 solid image for the front or a 96 by 48 one for the back, so sideOf on the
// server recovers the side from the decoded width alone.
inline VorlaDocument capturedPage(DocumentSideEnum side) {
  const int width = side == DocumentSideEnum::front ? kFrontWidth : kBackWidth;
  return {platform::Image::filled(width, 48, {40, 90, 200, 255}), side};
}
inline std::vector<VorlaDocument> twoSides() {
  return {capturedPage(DocumentSideEnum::front), capturedPage(DocumentSideEnum::back)};
}
inline std::vector<VorlaDocument> frontOnly() {
  return {capturedPage(DocumentSideEnum::front)};
}

// What the host's delegate heard, in order.
struct HostCall {
  std::string name;
  // Set only by the two error callbacks; it stays empty for the rest.
  std::optional<VorlaErrorEnum> kind;
  std::string text;
  // The page count handed to the callback; it stays zero for callbacks that take no pages.
  size_t documents = 0;
  std::optional<VorlaDocumentVerificationResponse> response;
  // Copied from inOperation when the call is recorded, so true means the callback ran
  // synchronously inside extract().
  bool duringOperation = false;
  bool onMainThread = false;
  double at = 0;  // main-queue clock
};

// Each override turns one delegate callback into a HostCall and appends it through record, which
// adds the shared context.
class RecordingDocumentsDelegate : public VorlaDocumentsDelegate {
 public:
  void userDidCloseCamera() override { record(named("userDidCloseCamera")); }
  void userFinishCapturingDocument(const std::vector<VorlaDocument>& documents) override {
    auto call = named("userFinishCapturingDocument");
    call.documents = documents.size();
    record(std::move(call));
  }
  void didFinishWithError(const VorlaError& error) override {
    auto call = named("didFinishWithError");
    call.kind = error.error;
    call.text = error.errorString;
    record(std::move(call));
  }
  void userFinishCapturingDocumentsWithResponse(const std::vector<VorlaDocument>& documents,
                                                const VorlaDocumentVerificationResponse& response) override {
    auto call = named("userFinishCapturingDocumentsWithResponse");
    call.documents = documents.size();
    call.response = response;
    record(std::move(call));
  }
  void userFinishCapturingDocumentsWithError(const std::vector<VorlaDocument>& documents,
                                             const VorlaError& error) override {
    auto call = named("userFinishCapturingDocumentsWithError");
    call.kind = error.error;
    call.text = error.errorString;
    call.documents = documents.size();
    record(std::move(call));
  }

  std::vector<HostCall> calls;
  // Toggled by DocumentsFixture::extract around the extractData call.
  bool inOperation = false;

 private:
  static HostCall named(std::string name) {
    HostCall call;
    call.name = std::move(name);
    return call;
  }
  // Stamps the operation flag, the thread and the main-queue time at the moment of the callback,
  // then appends.
  void record(HostCall call) {
    call.duringOperation = inOperation;
    call.onMainThread = platform::DispatchQueue::isMainThread();
    call.at = platform::DispatchQueue::main().now();
    calls.push_back(std::move(call));
  }
};

// The scripted answers of the document endpoints. Upload replies name the side they saw
// ("FRONT-1", "BACK-2", numbered in arrival order); uploads of a held side wait for release().
class DocumentService {
 public:
  explicit DocumentService(HTTPTestServer& server) {
    // The lambda captures a copy of the shared_ptr, so the server's handler keeps State alive on
    // its own.
    server.setHandler([state = state_](const RecordedRequest& request) { return state->answer(request); });
  }
  // Releasing on destruction wakes any upload still blocked in answer, so the server can finish
  // that request.
  ~DocumentService() { release(); }

  void setFrontStep(ScriptedResponse r) { set(&State::frontStep, std::move(r)); }
  void setBackStep(ScriptedResponse r) { set(&State::backStep, std::move(r)); }
  void setResult(ScriptedResponse r) { set(&State::result, std::move(r)); }
  void setFailingSide(std::optional<DocumentSideEnum> side) { set(&State::failingSide, side); }
  void setPrefix(std::string prefix) { set(&State::prefix, std::move(prefix)); }
  // Uploads whose decoded side equals this one block until release(); holding another side
  // replaces the previous one.
  void hold(DocumentSideEnum side) { set(&State::held, std::optional(side)); }
  // Blocks every upload until release(), including uploads whose side could not be read.
  void holdAll() { set(&State::holdEverything, true); }
  // Clears both holds and wakes every waiting upload, whose wait predicate then lets it through.
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->held.reset();
    state_->holdEverything = false;
    state_->changed.notify_all();
  }
  // Upload requests that are waiting for release().
  int waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
  }

  // A 200 JSON reply of the form {"message": text}; the default step answers are built from it.
  static ScriptedResponse message(const std::string& text) {
    return ScriptedResponse::json(200, nlohmann::json{{"message", text}}.dump());
  }
  // A successful verdict with one extracted field and both image ids; it is the default answer of
  // the result endpoint.
  static std::string goodVerdict() {
    return R"({"isSuccess":true,"errors":[],"response":{"extractedFields":[{"name":"Surname","value":"DOE"}],)"
           R"("validationResult":{"result":"Passed","validationChecks":[]},"frontImageId":"F","backImageId":"B"}})";
  }

 private:
  // Everything the handler reads, guarded by mutex; changed wakes blocked uploads whenever a
  // setter or release runs.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    ScriptedResponse frontStep = message("Please Send the Second Image");
    ScriptedResponse backStep = message("Finish");
    ScriptedResponse result = ScriptedResponse::json(200, goodVerdict());
    std::optional<DocumentSideEnum> failingSide;
    std::optional<DocumentSideEnum> held;
    bool holdEverything = false;
    std::string prefix;
    // Counts every upload in arrival order, held or not; the value after the increment numbers the
    // image id.
    int uploads = 0;
    // The number of uploads currently blocked in the wait, as read by waiting().
    int waiting = 0;

    // Dispatches on the path. An upload is numbered and may block, then gets 500 for failingSide
    // or an imageId. The verification step returns backStep when the JSON body has NextStep true,
    // and frontStep otherwise. The result path returns result, and any other path gets 404.
    ScriptedResponse answer(const RecordedRequest& request) {
      const std::string path = request.path();
      std::unique_lock lock(mutex);
      if (path == "/api/UploadImage") {
        const auto side = sideOf(request.body);
        // The number is taken before the wait, so it follows arrival rather than release: with the
        // front held and the back arriving second, the replies are FRONT-1 and BACK-2 whichever
        // finishes first.
        const int number = ++uploads;
        ++waiting;
        // The wait releases the mutex while blocked, so setters and release() can run. An upload
        // with no readable side never matches held, so only holdEverything blocks it.
        changed.wait(lock, [&] { return !holdEverything && !(held && side == held); });
        --waiting;
        // Checking side first stops an unreadable page from matching an unset failingSide, since
        // two empty optionals compare equal.
        if (side && side == failingSide) return ScriptedResponse::json(500, R"({"error":"upload failed"})");
        const std::string kind = !side ? "PAGE-" : *side == DocumentSideEnum::front ? "FRONT-" : "BACK-";
        // With prefix "X-", a back page arriving second becomes "X-BACK-2"; a page with an
        // unreadable side becomes "PAGE-" plus its number.
        const std::string id = prefix + kind + std::to_string(number);
        return ScriptedResponse::json(200, nlohmann::json{{"imageId", id}}.dump());
      }
      if (path == "/api/ProcessDocumentVerification") {
        // Parsing without exceptions gives a discarded value for a body that is not JSON;
        // is_object rejects it, so that request gets frontStep.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const bool next = body.is_object() && body.value("NextStep", false);
        return next ? backStep : frontStep;
      }
      if (path == "/api/ProcessDocumentVerificationResult") return result;
      return ScriptedResponse::json(404, "{}");
    }

    // The side of the uploaded JPEG, from its width.
    static std::optional<DocumentSideEnum> sideOf(const std::string& body) {
      const std::string marker = "Content-Type: image/jpeg\r\n\r\n";
      const auto start = body.find(marker);
      const auto end = body.rfind("\r\n--");
      if (start == std::string::npos || end == std::string::npos || end <= start) return std::nullopt;
      const auto* bytes = reinterpret_cast<const uint8_t*>(body.data()) + start + marker.size();
      const auto image = platform::Image::decode({bytes, end - start - marker.size()});
      if (!image) return std::nullopt;
      if (image->pixelWidth() == kFrontWidth) return DocumentSideEnum::front;
      if (image->pixelWidth() == kBackWidth) return DocumentSideEnum::back;
      return std::nullopt;
    }
  };

  // Assigns one State field through a member pointer under the mutex, then notifies, so a changed
  // hold reaches uploads that are already waiting.
  template <class T>
  void set(T State::*field, T value) {
    std::lock_guard lock(state_->mutex);
    (*state_).*field = std::move(value);
    state_->changed.notify_all();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One verification request as the service saw it.
struct StepSeen {
  std::string path;
  std::string method;
  std::optional<int64_t> documentType;
  std::string imageId;
  std::optional<bool> nextStep;

  // Defaulted equality lets tests compare whole vectors of steps; operator<< makes gtest print a
  // failing step readably.
  friend bool operator==(const StepSeen&, const StepSeen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const StepSeen& s) {
    out << s.method << " " << s.path;
    // stepsSeen fills documentType and nextStep together, so nextStep is set whenever documentType
    // is.
    if (s.documentType)
      out << " type " << *s.documentType << " image '" << s.imageId << "' next " << *s.nextStep;
    return out;
  }
};

// The expected first verification step: a POST carrying the front image id with NextStep false.
inline StepSeen frontStep(int64_t type, std::string id) {
  return {"/api/ProcessDocumentVerification", "POST", type, std::move(id), false};
}
inline StepSeen backStep(int64_t type, std::string id) {
  return {"/api/ProcessDocumentVerification", "POST", type, std::move(id), true};
}
// Matches a stepsSeen entry whose body did not parse as a JSON object, so all body fields stay
// empty.
inline StepSeen verdictRequest() {
  return {"/api/ProcessDocumentVerificationResult", "GET", {}, {}, {}};
}

class DocumentsFixture : public JourneyFixture {
 protected:
  // The service installs its handler on the server that JourneyFixture::SetUp creates, so the base
  // setup runs first. The shared image ids and scanned documents are reset so nothing from an
  // earlier test carries over.
  void SetUp() override {
    JourneyFixture::SetUp();
    service = std::make_unique<DocumentService>(*server);
    host = std::make_shared<RecordingDocumentsDelegate>();
    documents = Vorla::documentsCheck();
    registerDocumentScenes();
    documents->setDelegate(host);
    Vorla::shared().setImagesIds(std::nullopt);
    Vorla::shared().setScannedDocuments(std::nullopt);
  }

  void TearDown() override {
    // Released first so that an upload still blocked in the service can answer before the capture
    // is abandoned.
    service->release();
    // Whatever this test left running must not reach the next one.
    forgetCapture();
    JourneyFixture::TearDown();
    documents->setDelegate(nullptr);
    service.reset();
  }

  // Starts and abandons a capture: the feature forgets its pages and any chain in flight.
  void forgetCapture() {
    // Puts kToken in as the journey session for the restart and silences the delegate, so the
    // abandoned capture reports nothing to the host; both are restored afterwards.
    const auto saved = Vorla::shared().journeySession();
    Vorla::shared().setJourneySession(std::string(kToken));
    auto quiet = documents->delegate();
    documents->setDelegate(nullptr);
    documents->captureDocuments(NationalityIDType{1, NationalityIdTypeName::idCard, 2}, std::nullopt);
    documents->setDelegate(quiet);
    Vorla::shared().setJourneySession(saved);
    removeScreens();
  }

  // Takes every presented screen away at once, when there is a window.
  void removeScreens() {
    // Drains the main queue and advances past one transition, so presentations in flight settle
    // before the chain is walked.
    mainQueue().runUntilIdle();
    mainQueue().advance(platform::ViewController::kTransitionDurationSeconds);
    auto top = topRootViewController();
    while (top && top->presentingViewController()) top = top->presentingViewController();
    if (top) top->dismiss(false);
    mainQueue().runUntilIdle();
  }

  // Stores the pages as a finished capture would (there is no window: no screens to remove).
  void captured(std::vector<VorlaDocument> pages, int64_t type) {
    // Clears earlier pages, starts a capture for the given documentType and stores the pages.
    // Advancing one second lets delayed main-queue work run, and clearing calls leaves the test
    // seeing only what follows.
    forgetCapture();
    documents->captureDocuments(NationalityIDType{type, NationalityIdTypeName::idCard, 2}, std::nullopt);
    documents->didFinishCapturing(pages);
    mainQueue().runUntilIdle();
    mainQueue().advance(1.0);
    host->calls.clear();
  }

  void extract() {
    // Marks callbacks delivered synchronously inside extractData, so tests can tell them from ones
    // posted to run later.
    host->inOperation = true;
    documents->extractData();
    host->inOperation = false;
  }

  // Runs until the host has heard `count` calls and no exchange is left.
  void waitForHost(size_t count = 1) {
    // Compares with at least count rather than equality, so waiting for 1 also passes once more
    // calls have come. waitForExchanges then lets outstanding HTTP exchanges finish.
    waitFor([&] { return host->calls.size() >= count; });
    waitForExchanges();
  }

  // Turns each non-upload request into a StepSeen in arrival order. For a JSON object body, absent
  // keys read as type -1, image "?" and NextStep false, so a missing key shows in the comparison.
  std::vector<StepSeen> stepsSeen() const {
    std::vector<StepSeen> steps;
    for (const auto& r : server->requests()) {
      if (r.path() == "/api/UploadImage") continue;
      StepSeen s{r.path(), r.method, {}, {}, {}};
      const auto body = nlohmann::json::parse(r.body, nullptr, false);
      if (body.is_object()) {
        s.documentType = body.value("documentType", int64_t{-1});
        s.imageId = body.value("imageId", std::string("?"));
        s.nextStep = body.value("NextStep", false);
      }
      steps.push_back(std::move(s));
    }
    return steps;
  }

  size_t uploadsSeen() const {
    size_t n = 0;
    // Adds the comparison's bool, counting upload requests whether they succeeded or not.
    for (const auto& r : server->requests()) n += r.path() == "/api/UploadImage";
    return n;
  }

  std::unique_ptr<DocumentService> service;
  std::shared_ptr<RecordingDocumentsDelegate> host;
  std::shared_ptr<VorlaDocuments> documents;
};

}  // namespace vorla::testing
