/*
 * Drives NetworkHelper::request against the fixture's scripted local server. For each kind of
 * reply it checks which of the success and failure callbacks runs, that it runs on the main
 * thread, and what the exchange log prints to the captured console. The fixture's send helper
 * wires both callbacks into a Delivered record, and finish pumps the main queue until a callback
 * has come or nothing is left in flight. Each test scripts the server, captures the console,
 * sends, finishes and then asserts. Later tests cover the masking of keys and tokens, size limits,
 * deep nesting, logging switched off, replies to a journey that was left, and a token changed from
 * another thread.
 */
#include "service/network_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/net/http_client.h"
#include "records/journey_responses.h"
#include "service/exchange_log.h"
#include "service/vorla.h"
#include "tests/support/service_fixture.h"

namespace vorla {
namespace {

using testing::ConsoleCapture;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// The frame line of 38 dashes that opens each logged exchange and closes a successful one;
// failureLines ends with the Error line instead.
const std::string kRule(38, '-');

// What reached the callbacks of one request.
struct Delivered {
  // Counts rather than flags, so a test can tell one call from a repeated delivery.
  int successes = 0;
  int failures = 0;
  std::optional<CloseJourneyResponse> reply;
  // Starts true and is ANDed with each callback's thread check, so a single call off the main
  // thread leaves it false for good.
  bool onMainThread = true;
  // Set when the success callback receives a DataResponse; every test here expects none.
  bool sawResponseWrapper = false;
  // Set when the success callback's status is anything other than cachedData.
  bool sawOtherStatus = false;
};

class NetworkHelperTest : public testing::ServiceTest {
 protected:
  // The endpoint most tests send; its three values show up in the expected Parameters log line as
  // customerId, journeyGuid and featureCount.
  static VorlaAPI closeJourney() { return VorlaAPI::closeJourney{"C-1", "G-1", 2}; }

  void send(const NetworkHelper& helper, const VorlaAPI& endpoint, Delivered& delivered) {
    // Both callbacks capture delivered by reference, so the caller's Delivered must outlive the
    // exchange; every caller runs finish or a wait before it goes out of scope.
    helper.request<CloseJourneyResponse>(
        endpoint,
        [&delivered](std::optional<CloseJourneyResponse> reply,
                     std::optional<NetworkHelper::DataResponse> response,
                     VorlaAPIClient::VorlaDataStatus status) {
          ++delivered.successes;
          // Holds the decoded record, which the cases below expect to be empty whenever the body
          // cannot be decoded as the requested type.
          delivered.reply = reply;
          delivered.onMainThread = delivered.onMainThread && platform::DispatchQueue::isMainThread();
          delivered.sawResponseWrapper = response.has_value();
          delivered.sawOtherStatus = status != VorlaAPIClient::VorlaDataStatus::cachedData;
        },
        [&delivered](std::optional<VorlaAPIFailed> failure) {
          ++delivered.failures;
          delivered.onMainThread = delivered.onMainThread && platform::DispatchQueue::isMainThread();
          // Every failure these tests provoke is expected to arrive without a VorlaAPIFailed
          // payload.
          EXPECT_FALSE(failure.has_value());
        });
  }

  // Waits until the exchange has ended: a callback came, or the client has nothing in flight and
  // the main queue nothing left to run.
  void finish(const Delivered& delivered) {
    // The second condition ends the wait for exchanges that never call back, once no transfer is
    // in flight and a pass over the main queue ran nothing.
    runUntil([&] {
      return delivered.successes + delivered.failures > 0 ||
             (platform::HTTPClient::shared().transfersInFlight() == 0 && mainQueue().runUntilIdle() == 0);
    });
    // Runs anything the last step posted, such as a callback queued just as the wait ended.
    mainQueue().runUntilIdle();
  }
};

TEST_F(NetworkHelperTest, OutcomesCallbacksAndLogLinesByReply) {
  // The server's base address ends with a slash, so the path is appended without one.
  const std::string url = server.baseURL() + "api/CloseJourney";
  const std::string parameters =
      "Parameters -----> [\"customerId\": \"C-1\", \"featureCount\": 2, \"journeyGuid\": \"G-1\"]";
  const std::string headers =
      "header -----> [\"Content-type\": \"application/json; charset=UTF-8\", \"Authorization\": \"Bearer "
      "***\"]";
  const std::string method = "headerMethod -----> HTTPMethod(rawValue: \"POST\")";
  // Expected lines for a reply counted as success: rule, status, URL, parameters, headers, body
  // and a closing rule, with no method line.
  auto replyLines = [&](int status, const std::string& body) {
    return std::vector<std::string>{kRule,
                                    "statusCode -----> " + std::to_string(status),
                                    "URL -----> " + url,
                                    parameters,
                                    headers,
                                    "Data -----> " + body,
                                    kRule};
  };
  // Failure replies also log the method line and end with an Error line that carries the status as
  // its code, in place of the closing rule.
  auto failureLines = [&](int status, const std::string& body) {
    return std::vector<std::string>{
        kRule,
        "statusCode -----> " + std::to_string(status),
        "URL -----> " + url,
        parameters,
        method,
        headers,
        "Data -----> " + body,
        "Error -----> Error Domain= Code=" + std::to_string(status) + " \"(null)\""};
  };
  // A redirect to another path; its case expects a failure logged with status 302, not a request
  // that follows it.
  ScriptedResponse redirect = ScriptedResponse::empty(302);
  redirect.headers = {{"Location", server.baseURL() + "api/Elsewhere"}};

  struct Case {
    const char* name;
    ScriptedResponse script;
    int successes;
    int failures;
    std::optional<std::string> status;  // the decoded reply's field, when one should arrive
    std::vector<std::string> lines;
  };
  // Statuses 200 to 299 succeed even when the body cannot be decoded, which leaves the reply
  // empty; 300 and above fail; a connection closed early fails silently, and a body cut short
  // fails after printing only the rule and the status line.
  const std::vector<Case> cases = {
      {"200 with a good body", ScriptedResponse::json(200, R"({"status":"closed"})"), 1, 0, "closed",
       replyLines(200, R"({"status":"closed"})")},
      {"299 with a good body", ScriptedResponse::json(299, R"({"status":"x"})"), 1, 0, "x",
       replyLines(299, R"({"status":"x"})")},
      {"204 without a body", ScriptedResponse::empty(204), 1, 0, std::nullopt, replyLines(204, "")},
      {"200 with a body of another type", ScriptedResponse::json(200, R"({"status":5})"), 1, 0, std::nullopt,
       replyLines(200, R"({"status":5})")},
      {"200 with text that is not JSON", ScriptedResponse::text(200, "not json"), 1, 0, std::nullopt,
       replyLines(200, "not json")},
      {"200 with bytes that are not UTF-8",
       ScriptedResponse::text(200,
                              "a\xFF"
                              "b"),
       1, 0, std::nullopt,
       replyLines(200,
                  "a\xEF\xBF\xBD"
                  "b")},
      {"300", ScriptedResponse::json(300, R"({"status":"closed"})"), 0, 1, std::nullopt,
       failureLines(300, R"({"status":"closed"})")},
      {"302 is not followed", redirect, 0, 1, std::nullopt, failureLines(302, "")},
      {"404 with a body", ScriptedResponse::text(404, "missing"), 0, 1, std::nullopt,
       failureLines(404, "missing")},
      {"500 without a body", ScriptedResponse::empty(500), 0, 1, std::nullopt, failureLines(500, "")},
      {"closed without a reply", ScriptedResponse::closeEarly(), 0, 1, std::nullopt, {}},
      {"200 with a body cut short",
       ScriptedResponse::shortBody(200, R"({"sta)", 50),
       0,
       1,
       std::nullopt,
       {kRule, "statusCode -----> 200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every request gets the script: a kept-alive connection closed without a reply is retried once.
    server.setDefaultResponse(c.script);
    ConsoleCapture console;
    Delivered delivered;
    // A fresh NetworkHelper with default options for each case.
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);

    EXPECT_EQ(delivered.successes, c.successes);
    EXPECT_EQ(delivered.failures, c.failures);
    // Whatever the outcome, callbacks run on the main thread, get no response wrapper and report
    // cachedData.
    EXPECT_TRUE(delivered.onMainThread);
    EXPECT_FALSE(delivered.sawResponseWrapper);
    EXPECT_FALSE(delivered.sawOtherStatus);
    EXPECT_EQ(delivered.reply ? delivered.reply->status : std::nullopt, c.status);
    // For the non-UTF-8 case, the invalid byte is expected in the log as the three-byte UTF-8
    // encoding of the replacement character.
    EXPECT_EQ(console.lines(), c.lines);
  }
  // At least one request per case, and more where a closed connection was retried.
  EXPECT_GE(server.requestCount(), cases.size());
}

TEST_F(NetworkHelperTest, TransportFailuresCallFailureOnceAndPrintNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The helper's timeout; only the stalled case uses a short one, so it fails after 0.2 seconds
    // rather than a minute.
    double timeoutSeconds;
  };
  const std::vector<Case> cases = {
      {"refused port", [] { Vorla::shared().setServerURLString("http://127.0.0.1:1/"); }, 60},
      {"stalled reply", [this] { server.enqueue(ScriptedResponse::stall()); }, 0.2},
      {"token with a line break", [] { Vorla::shared().setJourneySession("abc\r\nX-Injected: 1"); }, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again before each case, so each one starts from what SetUp establishes and not
    // from the previous case's changed address or token.
    SetUp();
    c.arrange();
    ConsoleCapture console;
    Delivered delivered;
    // The designated initialiser sets only the timeout among the helper's options.
    send(NetworkHelper({.timeoutSeconds = c.timeoutSeconds}), closeJourney(), delivered);
    finish(delivered);
    EXPECT_EQ(delivered.failures, 1);
    EXPECT_EQ(delivered.successes, 0);
    EXPECT_TRUE(delivered.onMainThread);
    // Transport failures print nothing, not even the frame line.
    EXPECT_TRUE(console.lines().empty());
  }
  // Releases the stalled reply from the second case before the recorded requests are inspected.
  server.releaseStalled();
  // No request reached the server carrying the header that the token's line break tried to add.
  for (const auto& r : server.requests()) EXPECT_FALSE(r.header("X-Injected"));
}

TEST_F(NetworkHelperTest, AnAddressThatCannotBeFormedSendsAndCallsNothing) {
  // Each base address is expected to yield no request URL at all, so no transfer starts and no
  // callback runs.
  for (const char* base : {"1nvalid:scheme/", "ftp://127.0.0.1/", "http://u@127.0.0.1/", "http://127.0.0.1/#x/"}) {
    SCOPED_TRACE(base);
    Vorla::shared().setServerURLString(base);
    ConsoleCapture console;
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    // Only the main queue is drained, since no transfer should exist to wait for.
    mainQueue().runUntilIdle();
    EXPECT_EQ(delivered.successes + delivered.failures, 0);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(platform::HTTPClient::shared().transfersInFlight(), 0u);
  }
}

TEST_F(NetworkHelperTest, GetCarriesNoBodyAndPostWithoutDictionaryAnEmptyObject) {
  struct Case {
    VorlaAPI endpoint;
    const char* method;
    const char* body;
  };
  const std::vector<Case> cases = {
      {VorlaAPI::getNationalities{}, "GET", ""},
      {VorlaAPI::ProcessDocumentVerificationResult{}, "GET", ""},
      {VorlaAPI::getProducts{}, "POST", "{}"},
      {VorlaAPI::getFormInfoByProductId{7, true}, "POST", "{}"},
  };
  // One Delivered is shared by all four sends, so the wait counts successes across them whatever
  // order the replies come in.
  Delivered delivered;
  for (const auto& c : cases) send(NetworkHelper(), c.endpoint, delivered);
  runUntil([&] { return delivered.successes == static_cast<int>(cases.size()); });
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (const auto& c : cases) {
    // Cutting the base address one character short keeps its trailing slash, so a URL of base plus
    // "api/getProducts" gives the target "/api/getProducts".
    const auto target = c.endpoint.snapshot().url->substr(server.baseURL().size() - 1);
    auto found = std::find_if(requests.begin(), requests.end(),
                              [&](const RecordedRequest& r) { return r.target == target; });
    ASSERT_NE(found, requests.end()) << target;
    EXPECT_EQ(found->method, c.method);
    // GET sends an empty body, and a POST endpoint without parameters sends an empty JSON object.
    EXPECT_EQ(found->body, c.body);
  }
}

TEST_F(NetworkHelperTest, TextRepliesDecodeOnlyFromAJSONString) {
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  };
  // Only a JSON string literal decodes into std::string; an object, bare text, an empty body, or a
  // string followed by a NUL and more bytes all give an empty reply.
  const Case cases[] = {{"\"done\"", "done"},
                        {"{\"a\":1}", std::nullopt},
                        {"done", std::nullopt},
                        {"", std::nullopt},
                        {std::string("\"done\"\0trailing", 15), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    server.enqueue(ScriptedResponse::json(200, c.body));
    int calls = 0;
    std::optional<std::string> reply;
    NetworkHelper().request<std::string>(
        VorlaAPI::livenessCheck{1, {"img"}},
        [&](std::optional<std::string> r, auto, auto) {
          ++calls;
          reply = r;
        },
        [&](auto) { ++calls; });
    // Either callback ends the wait; the decoded value is checked afterwards.
    runUntil([&] { return calls == 1; });
    EXPECT_EQ(reply, c.expected);
  }
}

TEST_F(NetworkHelperTest, SecretsNeverReachTheConsole) {
  // Short values are masked by where they stand; long ones also wherever they appear.
  const std::vector<std::pair<std::string, std::string>> credentials = {
      {"k3y", "t0k"}, {"LONG-KEY-5b1e9d", "LONG-TOKEN-77a0c3"}};
  for (const auto& [key, token] : credentials) {
    SCOPED_TRACE(key);
    Vorla::shared().setServerKey(key);
    Vorla::shared().setJourneySession(token);
    // The reply token is short or long to match the credential pair, so both masking rules are
    // exercised.
    const std::string replyToken = key == "k3y" ? "r3p" : "LONG-REPLY-TOKEN-0f9e";
    // The handler captures replyToken by reference and is cleared at the end of each iteration,
    // before replyToken goes out of scope.
    server.setHandler([&](const RecordedRequest& r) {
      const std::string body = R"({"isSubscriped":true,"token": ")" + replyToken + R"(","journeyGuid":"g"})";
      // The image-matching request gets a 404, so the failure log format must mask the secrets
      // too, as the check below for a 404 line confirms.
      return ScriptedResponse::json(r.path().ends_with("ImageMatching") ? 404 : 200, body);
    });
    ConsoleCapture console;
    int calls = 0;
    // The key is also passed into the first three endpoints, so it would reach the Parameters
    // lines if it were not masked there.
    const std::vector<VorlaAPI> endpoints = {
        VorlaAPI::createNewJourney{.subscriptionKey = key, .journeyType = 1},
        VorlaAPI::isSubscribed{.subscriptionKey = key},
        VorlaAPI::imageMatching{key, {"a"}, "c", "r"},
        VorlaAPI::screening{"f", "l", "s", "t", "c", "r"},
    };
    for (const auto& endpoint : endpoints) {
      NetworkHelper().request<SubscriptionResponse>(
          endpoint, [&](auto, auto, auto) { ++calls; }, [&](auto) { ++calls; });
    }
    runUntil([&] { return calls == static_cast<int>(endpoints.size()); });
    const std::string text = console.text();
    EXPECT_NE(text.find("statusCode -----> 404"), std::string::npos);
    // The journey token appears only as Bearer *** in the header line.
    EXPECT_NE(text.find("Bearer ***"), std::string::npos);
    for (const std::string& secret : {key, token, replyToken}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
    // Clears the handler so the next pair's requests do not use a lambda bound to this iteration's
    // locals.
    server.setHandler(nullptr);
  }
}

TEST_F(NetworkHelperTest, AReplyTokenIsMaskedHoweverItsKeyIsWrittenAndWhereverItIsRepeated) {
  const std::string token = "REPLY-TOKEN-ESCAPED-4c2d";
  // The same token key, written once with a JSON escape and twice in other letter case.
  const std::vector<std::string> keys = {"\\u0074oken", "TOKEN", "\\u0054oken"};
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    // The index makes each case's value distinct, for example REPLY-TOKEN-ESCAPED-4c2d0, so one
    // case's masking cannot pass for another's.
    const std::string value = token + std::to_string(i);
    // The plain copy under another key is caught only if the token is known before the body is printed.
    server.enqueue(ScriptedResponse::json(
        200, R"({"isSubscriped":true,")" + keys[i] + R"(":")" + value + R"(","echo":")" + value + R"("})"));
    ConsoleCapture console;
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);
    EXPECT_EQ(delivered.successes, 1);
    // Confirms that the body was printed, so the missing value shows masking rather than silence.
    EXPECT_NE(console.text().find("Data -----> "), std::string::npos);
    EXPECT_EQ(console.text().find(value), std::string::npos) << console.text();
  }
}

// Replies carrying token-named values of their own (an error body, a list) never unmask the
// journey tokens the library holds, the current one and the previous one.
TEST_F(NetworkHelperTest, RepliesWithTokensOfTheirOwnNeverUnmaskTheJourneyTokens) {
  // Setting the session twice leaves previous as the library's previous token and current as its
  // current one.
  const std::string previous = "JOURNEY-TOKEN-PREVIOUS-5e1a", current = "JOURNEY-TOKEN-CURRENT-9b7c";
  Vorla::shared().setJourneySession(previous);
  Vorla::shared().setJourneySession(current);
  // An error reply and a list, each full of token values of its own, go first; if they displaced
  // the journey tokens from the masked set, those tokens would print in the checks below.
  const ScriptedResponse noisy[] = {
      ScriptedResponse::json(400, R"({"token":"OTHER-TOKEN-AAAA-0001","Token":"OTHER-TOKEN-BBBB-0002"})"),
      ScriptedResponse::json(200, R"([{"token":"OTHER-TOKEN-CCCC-0003"},{"token":"OTHER-TOKEN-DDDD-0004"},)"
                                  R"({"token":"OTHER-TOKEN-EEEE-0005"}])"),
  };
  for (const ScriptedResponse& reply : noisy) {
    server.enqueue(reply);
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);
  }
  for (const std::string& token : {previous, current}) {
    SCOPED_TRACE(token);
    // The journey token comes back under an unrelated key, so only masking by value can hide it.
    server.enqueue(ScriptedResponse::json(200, R"({"status":")" + token + R"("})"));
    ConsoleCapture console;
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);
    EXPECT_NE(console.text().find("Data -----> "), std::string::npos);
    EXPECT_EQ(console.text().find(token), std::string::npos) << console.text();
  }
}

// A request that echoes a huge value (an identifier the service sent) prints a cut line with a
// note of the full size, like a long body.
TEST_F(NetworkHelperTest, LongParametersAreLoggedInPart) {
  // A one-million-character value, far beyond the log's body limit.
  const std::string imageId(1'000'000, 'i');
  server.enqueue(ScriptedResponse::json(200, R"("ok")"));
  ConsoleCapture console;
  bool answered = false;
  NetworkHelper().request<std::string>(
      VorlaAPI::livenessCheck{1, {imageId}}, [&](auto, auto, auto) { answered = true; },
      [&](auto) { answered = true; });
  runUntil([&] { return answered; });
  ASSERT_EQ(server.requestCount(), 1u);
  // The full value is sent on the wire; only the logged line is cut.
  EXPECT_NE(server.requests()[0].body.find(imageId), std::string::npos);
  std::string parameters;
  for (const std::string& line : console.lines()) {
    if (line.starts_with("Parameters -----> ")) parameters = line;
  }
  // The cut line stays within the log's body limit plus room for its prefix and the size note.
  EXPECT_LT(parameters.size(), exchange_log::kLoggedBodyLimitBytes + 100);
  // Either key order of the parameter dictionary is accepted.
  EXPECT_TRUE(parameters.starts_with(R"(Parameters -----> ["images": ["iiii)") ||
              parameters.starts_with(R"(Parameters -----> ["status": 1, "images": ["iiii)"))
      << parameters.substr(0, 80);
  EXPECT_NE(parameters.find("bytes in all"), std::string::npos);
}

TEST_F(NetworkHelperTest, RepliesOverTheSizeLimitFailAndLongBodiesAreLoggedInPart) {
  constexpr size_t kLimit = 1000;
  // The head takes 11 bytes and the tail 2, so bodyOf(1000) is a valid JSON object with a
  // 987-character status.
  auto bodyOf = [](size_t size) {
    const std::string head = R"({"status":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 's') + tail;
  };
  struct Case {
    size_t bodyBytes;
    int status;
    bool succeeds;
  };
  // A body of exactly the limit succeeds; one byte over fails, with a 200 or a 404 alike.
  const Case cases[] = {{kLimit, 200, true}, {kLimit + 1, 200, false}, {100 * kLimit, 200, false},
                        {kLimit + 1, 404, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bodyBytes << " bytes, status " << c.status);
    server.enqueue(ScriptedResponse::json(c.status, bodyOf(c.bodyBytes)));
    Delivered delivered;
    send(NetworkHelper({.maximumReplyBytes = kLimit}), closeJourney(), delivered);
    finish(delivered);
    EXPECT_EQ(delivered.successes, c.succeeds ? 1 : 0);
    EXPECT_EQ(delivered.failures, c.succeeds ? 0 : 1);
    if (c.succeeds) {
      // 987, which is 1000 minus the 13 bytes of head and tail.
      EXPECT_EQ(delivered.reply->status->size(), kLimit - 13);
    }
  }

  // Under the limit but long: the log holds its start and its size, not all of it.
  const std::string longBody = bodyOf(200'000);
  // Default options accept 200000 bytes, so this reply succeeds while its log entry is cut.
  server.enqueue(ScriptedResponse::json(200, longBody));
  ConsoleCapture console;
  Delivered delivered;
  send(NetworkHelper(), closeJourney(), delivered);
  finish(delivered);
  EXPECT_EQ(delivered.successes, 1);
  const std::string text = console.text();
  // The captured text stays under 70000 characters although the body alone is 200000.
  EXPECT_LT(text.size(), 70'000u);
  EXPECT_NE(text.find("200000 bytes in all"), std::string::npos);
}

// Replies of a few dozen kilobytes nested tens of thousands deep, printed and decoded with
// logging on: each is a bad reply (success with no record), and the process lives on.
TEST_F(NetworkHelperTest, DeeplyNestedRepliesAreBadRepliesNotCrashes) {
  // Builds depth openers followed by as many closers, so depth 2 with brackets gives [[]].
  auto nested = [](size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // The last body hides a secret-looking string after 30000 levels inside a token array, and that
  // string must not reach the console.
  const std::string bodies[] = {
      nested(24'000, "[", "]"),
      R"({"status":"closed","extra":)" + nested(24'000, "[", "]") + "}",
      R"({"status":"closed","token":)" + nested(12'000, R"({"a":)", "}") + "}",
      R"({"token":[)" + nested(30'000, "[", "]") + R"(,"LONG-NESTED-SECRET-1"]})",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    server.enqueue(ScriptedResponse::json(200, body));
    ConsoleCapture console;
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);
    // Success with no record: deep nesting counts as an undecodable body, yet the status line is
    // still printed.
    EXPECT_EQ(delivered.successes, 1);
    EXPECT_FALSE(delivered.reply.has_value());
    EXPECT_NE(console.text().find("statusCode -----> 200"), std::string::npos);
    EXPECT_EQ(console.text().find("LONG-NESTED-SECRET"), std::string::npos);
  }
}

TEST_F(NetworkHelperTest, WithoutLoggingNoExchangeIsPrinted) {
  // Logging is switched off for this test and switched back on at its end, so later tests in the
  // process still log.
  Vorla::shared().setNeedsLogging(false);
  const ScriptedResponse replies[] = {ScriptedResponse::json(200, R"({"status":"closed"})"),
                                      ScriptedResponse::json(404, "missing"), ScriptedResponse::empty(204)};
  for (const ScriptedResponse& reply : replies) {
    SCOPED_TRACE(reply.status);
    server.enqueue(reply);
    ConsoleCapture console;
    Delivered delivered;
    send(NetworkHelper(), closeJourney(), delivered);
    finish(delivered);
    // The request still goes out; only the printing stops.
    EXPECT_EQ(server.requestCount() > 0, true);
    EXPECT_TRUE(console.lines().empty()) << console.text();
  }
  Vorla::shared().setNeedsLogging(true);
}

// A host that leaves a journey and opens another: what the old one's requests bring back, good
// or bad, answers a journey that is gone. Its callbacks would hand the new journey a form, a verdict
// or a closing that it never asked for.
TEST_F(NetworkHelperTest, RepliesToAJourneyTheHostLeftReachNobody) {
  // A success, an HTTP failure and a transport failure, so neither callback may leak through to a
  // journey that is gone.
  const std::pair<const char*, ScriptedResponse> replies[] = {
      {"a good reply", ScriptedResponse::json(200, R"({"status":"Closed"})")},
      {"a refusal", ScriptedResponse::json(500, "{}")},
      {"a closed connection", ScriptedResponse::closeEarly()},
  };
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    server.setDefaultResponse(reply);
    Delivered left;
    // The count before sending lets the wait below watch for exactly this request.
    const size_t before = server.requestCount();
    send(NetworkHelper(), closeJourney(), left);
    // The reply has come off the wire before the new journey opens; it is handed on after.
    ASSERT_TRUE(server.waitForRequests(before + 1));
    ASSERT_TRUE(testing::waitForTransfers());
    // The new journey begins after the reply came off the wire but before the main queue has
    // handed it on.
    Vorla::shared().beginJourney();
    // Draining the main queue now must deliver nothing to the left journey's callbacks.
    finish(left);
    EXPECT_EQ(left.successes + left.failures, 0);

    // The new journey's own requests are answered as before.
    Delivered current;
    send(NetworkHelper(), closeJourney(), current);
    finish(current);
    EXPECT_EQ(current.successes + current.failures, 1);
  }
}

TEST_F(NetworkHelperTest, ManyRequestsInFlightWhileAnotherThreadChangesTheToken) {
  constexpr int kRequests = 60;
  std::atomic<bool> stop{false};
  // Keeps rewriting the token and the liveness image id from another thread while every request is
  // built and sent.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      Vorla::shared().setJourneySession("token-" + std::to_string(i % 7));
      Vorla::shared().setLivenessImageId("image-" + std::to_string(i % 5));
    }
  });
  int calls = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Alternates two endpoints so both the GET-style and POST-style paths read the changing state.
    const VorlaAPI endpoint = i % 2 ? VorlaAPI(VorlaAPI::getKYC{{}, i}) : VorlaAPI(VorlaAPI::getProducts{});
    NetworkHelper().request<SubscriptionResponse>(
        endpoint, [&](auto, auto, auto) { ++calls; }, [&](auto) { ++calls; });
  }
  // Callbacks arrive on the main thread, as the other tests check, so the plain int counter is
  // only touched there.
  runUntil([&] { return calls == kRequests; });
  // The writer stops only after every request has been answered, so all of them raced with it.
  stop = true;
  writer.join();
  EXPECT_EQ(server.requestCount(), static_cast<size_t>(kRequests));
  for (const auto& r : server.requests()) {
    const auto authorization = r.header("Authorization");
    ASSERT_TRUE(authorization);
    // Each request carries one whole token, either one the writer set or kJourneyToken, never a
    // mix of two.
    EXPECT_TRUE(authorization->starts_with("Bearer token-") ||
                *authorization == std::string("Bearer ") + kJourneyToken)
        << *authorization;
  }
}

}  // namespace
}  // namespace vorla
