/*
 * Exercises extractData, which uploads each captured page and records the returned image
 * identifiers by side. It then runs the verification chain: a front step, a back step when needed,
 * and a verdict request. It reports one outcome to the host. The fixture runs a scripted document
 * service on a local HTTP server. captured seeds the pages and the current type, and waitForHost
 * and waitForExchanges wait for the asynchronous replies. The cases cover a missing journey or
 * missing pages, the replies that decide whether the back step is sent, the order uploads answer
 * in, failures, and replies from an earlier call or capture that must be ignored.
 */
#include <gtest/gtest.h>

#include "documents/vorla_documents.h"
#include "tests/documents/documents_fixture.h"

namespace vorla {
namespace {

using testing::backStep;
using testing::capturedPage;
using testing::DocumentService;
using testing::frontOnly;
using testing::frontStep;
using testing::HostCall;
using testing::ScriptedResponse;
using testing::StepSeen;
using testing::twoSides;
using testing::verdictRequest;

// Names of the host callbacks, compared as strings with the recorded calls.
constexpr const char* kWithResponse = "userFinishCapturingDocumentsWithResponse";
constexpr const char* kWithError = "userFinishCapturingDocumentsWithError";

class ExtractDataTest : public testing::DocumentsFixture {};

// With no journey the error is reported during the call itself and no request reaches the server.
TEST_F(ExtractDataTest, WithoutJourneyReportsAtOnceAndSendsNothing) {
  captured(twoSides(), 1);
  Vorla::shared().setJourneySession(std::nullopt);
  extract();
  waitForExchanges();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "didFinishWithError");
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::journeyIsNotGenerated);
  EXPECT_EQ(host->calls[0].text, "Journey was not generated");
  EXPECT_TRUE(host->calls[0].duringOperation);
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ExtractDataTest, AnEmptyTokenStillCounts) {
  captured(twoSides(), 1);
  Vorla::shared().setJourneySession(std::string());
  extract();
  waitForHost();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, kWithResponse);
}

// Forgetting the capture leaves no pages at all, which is an image loading error, unlike an empty
// list.
TEST_F(ExtractDataTest, WithoutCapturedPagesReportsImageLoadingError) {
  forgetCapture();
  extract();
  waitForExchanges();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "didFinishWithError");
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::imageLoadingError);
  EXPECT_EQ(host->calls[0].text, "Image loading error");
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ExtractDataTest, APageWithoutImageIsReportedAndTheOthersStillGoUp) {
  // The back page has no image: the front is still uploaded, and the error goes to the host.
  captured({capturedPage(DocumentSideEnum::front), VorlaDocument{std::nullopt, DocumentSideEnum::back}}, 1);
  extract();
  waitForExchanges();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::imageLoadingError);
  EXPECT_EQ(uploadsSeen(), 1u);
  // The pages can no longer all have identifiers: nothing is verified.
  EXPECT_TRUE(stepsSeen().empty());
}

// A present but empty list of pages sends no request and reports no error.
TEST_F(ExtractDataTest, AnEmptyCaptureSendsAndReportsNothing) {
  captured({}, 1);
  extract();
  waitForExchanges();
  EXPECT_TRUE(host->calls.empty());
  EXPECT_EQ(server->requestCount(), 0u);
}

// Every reply class of the three verification requests, for one- and two-sided documents.
TEST_F(ExtractDataTest, VerificationStepsFollowTheRepliesAndTheDocumentType) {
  const ScriptedResponse verdict = ScriptedResponse::json(200, DocumentService::goodVerdict());
  const ScriptedResponse notDecodable = ScriptedResponse::json(200, "<html>busy</html>");
  // The body carries a Finish message, but the 500 status makes the front step fail anyway.
  const ScriptedResponse status500 = ScriptedResponse::json(500, R"({"message":"Finish"})");
  const ScriptedResponse finish = DocumentService::message("Finish");
  const ScriptedResponse second = DocumentService::message("Please Send the Second Image");
  struct Case {
    const char* name;
    int64_t type;
    bool bothSides;
    ScriptedResponse front;
    ScriptedResponse back;
    ScriptedResponse result;
    std::vector<StepSeen> steps;
    std::string call;
    std::optional<VorlaErrorEnum> kind;
  };
  const std::vector<Case> cases = {
      {"type 2, Finish: straight to the verdict",
       2,
       false,
       finish,
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), verdictRequest()},
       kWithResponse,
       {}},
      {"type 2, finish in any case",
       2,
       false,
       DocumentService::message("fINISH"),
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), verdictRequest()},
       kWithResponse,
       {}},
      {"type 2, second image wanted",
       2,
       false,
       DocumentService::message("PLEASE send the second image"),
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), verdictRequest()},
       kWithResponse,
       {}},
      {"type 2, another message: back step without a back page",
       2,
       false,
       DocumentService::message("Retry"),
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), backStep(2, ""), verdictRequest()},
       kWithResponse,
       {}},
      {"type 2, no message",
       2,
       false,
       ScriptedResponse::json(200, "{}"),
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), backStep(2, ""), verdictRequest()},
       kWithResponse,
       {}},
      {"type 2, undecodable front reply",
       2,
       false,
       notDecodable,
       finish,
       verdict,
       {frontStep(2, "FRONT-1"), backStep(2, ""), verdictRequest()},
       kWithResponse,
       {}},
      {"type 1, Finish still gets both steps",
       1,
       true,
       finish,
       finish,
       verdict,
       {frontStep(1, "FRONT-x"), backStep(1, "BACK-x"), verdictRequest()},
       kWithResponse,
       {}},
      {"type 3, second image",
       3,
       true,
       second,
       notDecodable,
       verdict,
       {frontStep(3, "FRONT-x"), backStep(3, "BACK-x"), verdictRequest()},
       kWithResponse,
       {}},
      {"front step fails",
       1,
       true,
       status500,
       finish,
       verdict,
       {frontStep(1, "FRONT-x")},
       kWithError,
       VorlaErrorEnum::serverError},
      {"back step fails",
       1,
       true,
       second,
       status500,
       verdict,
       {frontStep(1, "FRONT-x"), backStep(1, "BACK-x")},
       kWithError,
       VorlaErrorEnum::serverError},
      {"verdict fails",
       1,
       true,
       second,
       finish,
       ScriptedResponse::json(401, "{}"),
       {frontStep(1, "FRONT-x"), backStep(1, "BACK-x"), verdictRequest()},
       kWithError,
       VorlaErrorEnum::serverError},
      {"verdict not a success",
       1,
       true,
       second,
       finish,
       ScriptedResponse::json(200, R"({"isSuccess":false,"response":{"frontImageId":"F"}})"),
       {frontStep(1, "FRONT-x"), backStep(1, "BACK-x"), verdictRequest()},
       kWithError,
       VorlaErrorEnum::serverError},
      {"verdict a success without response",
       2,
       false,
       finish,
       finish,
       ScriptedResponse::json(200, R"({"isSuccess":true})"),
       {frontStep(2, "FRONT-1"), verdictRequest()},
       kWithError,
       VorlaErrorEnum::serverError},
      {"verdict undecodable",
       2,
       false,
       finish,
       finish,
       notDecodable,
       {frontStep(2, "FRONT-1"), verdictRequest()},
       kWithError,
       VorlaErrorEnum::serverError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and service per case keep recorded steps and request counts from leaking
    // between cases.
    server = std::make_unique<testing::HTTPTestServer>();
    Vorla::shared().setServerURLString(server->baseURL());
    service = std::make_unique<DocumentService>(*server);
    service->setFrontStep(c.front);
    service->setBackStep(c.back);
    service->setResult(c.result);
    const auto pages = c.bothSides ? twoSides() : frontOnly();
    captured(pages, c.type);
    extract();
    waitForHost();

    // Both sides upload in parallel, so their numbers depend on arrival.
    auto expected = c.steps;
    const auto ids = Vorla::shared().imagesIds();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), pages.size());
    for (auto& step : expected) {
      for (const auto& id : *ids) {
        const bool front = id.documentSide == DocumentSideEnum::front;
        if (step.imageId == (front ? "FRONT-x" : "BACK-x")) step.imageId = *id.imageID;
      }
    }
    EXPECT_EQ(stepsSeen(), expected);
    ASSERT_EQ(host->calls.size(), 1u);
    const HostCall& call = host->calls[0];
    EXPECT_EQ(call.name, c.call);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.documents, pages.size());
    // The outcome is delivered later on the main thread, never from inside the extract call.
    EXPECT_TRUE(call.onMainThread);
    EXPECT_FALSE(call.duringOperation);
    if (c.kind) {
      EXPECT_EQ(call.text, "Server Error");
    }
    // A response exists only on success, and then it must carry the verdict's fields and image
    // ids.
    if (call.response) {
      ASSERT_TRUE(call.response->extractedFields);
      EXPECT_EQ(call.response->extractedFields->at(0).value, "DOE");
      // The service's own keys, "frontImageId" and "backImageId", reach the host.
      EXPECT_EQ(call.response->frontImageID, "F");
      EXPECT_EQ(call.response->backImageID, "B");
    }
  }
}

TEST_F(ExtractDataTest, IdentifiersFollowTheirPagesWhateverOrderTheyAnswerIn) {
  captured(twoSides(), 1);
  // Holding the front upload makes the back's reply arrive first.
  service->hold(DocumentSideEnum::front);
  extract();
  // The back page answers first.
  waitFor(
      [&] { return service->waiting() == 1 && documents->imageIDs() && documents->imageIDs()->size() == 1; });
  // Local identifiers are kept in arrival order, and the shared ones are published only once every
  // page has one.
  EXPECT_EQ(documents->imageIDs()->at(0).documentSide, DocumentSideEnum::back);
  EXPECT_FALSE(Vorla::shared().imagesIds());
  service->release();
  waitForHost();

  const auto ids = Vorla::shared().imagesIds();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  // The shared list keeps arrival order, back first, yet the front step still gets the front's
  // identifier.
  EXPECT_EQ((*ids)[0].documentSide, DocumentSideEnum::back);
  EXPECT_EQ((*ids)[1].documentSide, DocumentSideEnum::front);
  const std::string backId = *(*ids)[0].imageID, frontId = *(*ids)[1].imageID;
  EXPECT_EQ(stepsSeen(),
            (std::vector<StepSeen>{frontStep(1, frontId), backStep(1, backId), verdictRequest()}));
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, kWithResponse);
}

TEST_F(ExtractDataTest, AFailedUploadIsReportedOnceAndNothingIsVerified) {
  // A failure of either side gives one error and no verification, and no identifiers are
  // published.
  for (const auto side : {DocumentSideEnum::front, DocumentSideEnum::back}) {
    SCOPED_TRACE(side == DocumentSideEnum::front ? "front fails" : "back fails");
    server = std::make_unique<testing::HTTPTestServer>();
    Vorla::shared().setServerURLString(server->baseURL());
    service = std::make_unique<DocumentService>(*server);
    service->setFailingSide(side);
    captured(twoSides(), 1);
    extract();
    waitForHost();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].name, kWithError);
    EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::failedToUploadImage);
    EXPECT_EQ(host->calls[0].text, "Failed to upload image");
    EXPECT_EQ(host->calls[0].documents, 2u);
    EXPECT_TRUE(stepsSeen().empty());
    EXPECT_FALSE(Vorla::shared().imagesIds());
  }
}

TEST_F(ExtractDataTest, AnUnreachableServiceIsReportedAsAFailedUpload) {
  captured(frontOnly(), 2);
  // A transport error with no HTTP reply counts as a failed upload too.
  enqueue(testing::Reply::transportError, "");
  extract();
  waitForHost();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::failedToUploadImage);
}

// Both calls' uploads are held, then answer together in any order: only the retry's count.
TEST_F(ExtractDataTest, ARetryWhileTheFirstIsInFlightIgnoresTheFirstCallsReplies) {
  captured(twoSides(), 1);
  // The prefixes mark which call each identifier came from.
  service->setPrefix("OLD-");
  service->holdAll();
  extract();
  waitFor([&] { return service->waiting() == 2; });

  // The retry's pages answer while the first call's are still held.
  service->setPrefix("NEW-");
  // The retry is made while both of the first call's uploads are still held.
  documents->extractData();
  waitFor([&] { return service->waiting() == 4; });
  service->release();
  waitForHost();
  waitForExchanges();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, kWithResponse);
  // All four uploads reach the server, but only the retry's identifiers and its three steps are
  // used.
  EXPECT_EQ(uploadsSeen(), 4u);
  EXPECT_EQ(stepsSeen().size(), 3u);
  const auto ids = Vorla::shared().imagesIds();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  for (const auto& id : *ids) EXPECT_EQ(id.imageID->substr(0, 4), "NEW-");
  for (const auto& step : stepsSeen()) {
    // Only the front and back steps carry a document type and an image identifier; the verdict
    // request has neither.
    if (step.documentType) {
      EXPECT_EQ(step.imageId.substr(0, 4), "NEW-");
    }
  }
}

TEST_F(ExtractDataTest, ASecondCallAfterAFinishedOneVerifiesAgain) {
  captured(frontOnly(), 2);
  service->setFrontStep(DocumentService::message("Finish"));
  extract();
  waitForHost();
  extract();
  // Each call runs its own front step and verdict, four steps in all, and the single identifier
  // replaces rather than adds to the first.
  waitForHost(2);
  ASSERT_EQ(host->calls.size(), 2u);
  EXPECT_EQ(host->calls[1].name, kWithResponse);
  EXPECT_EQ(stepsSeen().size(), 4u);
  EXPECT_EQ(Vorla::shared().imagesIds()->size(), 1u);
}

// The pages of a journey the host left belong to that journey's customer: a new journey that asks
// for an upload before capturing has nothing to upload.
TEST_F(ExtractDataTest, ThePagesOfAJourneyTheHostLeftAreNotUploadedInTheNext) {
  captured(twoSides(), 1);
  // Starting a new journey drops the previous journey's pages before anything is uploaded.
  Vorla::shared().beginJourney();
  extract();
  waitForExchanges();
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].name, "didFinishWithError");
  EXPECT_EQ(host->calls[0].kind, VorlaErrorEnum::imageLoadingError);
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_FALSE(documents->capturedImages());
}

TEST_F(ExtractDataTest, ANewCaptureDropsTheRepliesOfTheChainBeforeIt) {
  captured(twoSides(), 1);
  service->holdAll();
  extract();
  waitFor([&] { return service->waiting() == 2; });
  // Forgetting the capture while uploads are held makes their replies be dropped: no identifiers,
  // no steps, no host call.
  forgetCapture();
  service->release();
  waitForExchanges();
  EXPECT_TRUE(host->calls.empty());
  EXPECT_TRUE(stepsSeen().empty());
  EXPECT_FALSE(documents->imageIDs());
}

TEST_F(ExtractDataTest, WithoutDelegateTheChainStillRuns) {
  captured(frontOnly(), 2);
  documents->setDelegate(nullptr);
  service->setFrontStep(DocumentService::message("Finish"));
  documents->extractData();
  // Upload, front step and verdict: three requests, even though nobody is listening for the
  // result.
  waitFor([&] { return server->requestCount() == 3; });
  waitForExchanges();
  EXPECT_EQ(stepsSeen().size(), 2u);
}

}  // namespace
}  // namespace vorla
