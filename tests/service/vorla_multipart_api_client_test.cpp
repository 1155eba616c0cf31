/*
 * Tests the multipart uploader against the fixture's scripted server. The static builders
 * multipartBody and fileName are checked byte for byte. upload, which encodes an image as JPEG,
 * and uploadKYCFile, which sends raw bytes, are then run end to end. Each upload should report
 * through one completion carrying the image id or through one failure; Answer counts both and
 * notes whether every call ran on the main thread. Further tests cover masked logging, reply size
 * limits, journeys left mid-upload and the per-host cap on concurrent uploads.
 */
#include "service/vorla_multipart_api_client.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/device/device.h"
#include "platform/net/http_client.h"
#include "service/vorla.h"
#include "tests/support/service_fixture.h"

namespace vorla {
namespace {

using testing::ConsoleCapture;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// The 38-dash rule that brackets the reply block in the log.
const std::string kRule(38, '-');

// Counts each callback. onMainThread stays true only while every callback so far ran on the main
// thread.
struct Answer {
  int completions = 0;
  int failures = 0;
  std::string imageId;
  bool onMainThread = true;
};

class VorlaMultipartAPIClientTest : public testing::ServiceTest {
 protected:
  // A 40 by 30 solid-colour image, small enough to encode and decode back quickly.
  static platform::Image smallImage() { return platform::Image::filled(40, 30, {10, 200, 30, 255}); }

  // The callbacks capture answer by reference, so it must outlive the upload; wait keeps the test
  // running until an outcome arrives.
  VorlaMultipartAPIClient::Completion completion(Answer& answer) {
    return [&answer](std::string imageId) {
      ++answer.completions;
      answer.imageId = std::move(imageId);
      answer.onMainThread = answer.onMainThread && platform::DispatchQueue::isMainThread();
    };
  }
  VorlaMultipartAPIClient::Failure failure(Answer& answer) {
    return [&answer] {
      ++answer.failures;
      answer.onMainThread = answer.onMainThread && platform::DispatchQueue::isMainThread();
    };
  }
  void wait(const Answer& answer) {
    // Runs until one outcome of either kind has been counted.
    runUntil([&] { return answer.completions + answer.failures == 1; });
  }
};

TEST(MultipartBodyTest, BodyIsBuiltByteForByte) {
  // The zero, 0xFF and CR LF bytes show the body copies content untouched and does not stop at a
  // zero byte.
  const std::vector<uint8_t> content = {0x00, 0xFF, 0x0D, 0x0A, 'x', 0x00};
  const auto body = VorlaMultipartAPIClient::multipartBody(
      "B-1", "key", "iOS-app-V-2026-01-02 03:04:05 +0000.jpg", content);
  // Layout: a leading CRLF, the SubscriptionKey part, the Image part with its filename and
  // image/jpeg type, then the closing boundary with two trailing dashes. The explicit length 6
  // keeps the embedded zero bytes in the expected text.
  const std::string expected =
      std::string("\r\n--B-1\r\n") + "Content-Disposition: form-data; name=\"SubscriptionKey\"\r\n\r\n" +
      "key" + "\r\n--B-1\r\n" +
      "Content-Disposition: form-data; name=\"Image\"; "
      "filename=\"iOS-app-V-2026-01-02 03:04:05 +0000.jpg\"\r\n" +
      "Content-Type: image/jpeg\r\n\r\n" + std::string("\0\xFF\r\nx\0", 6) + "\r\n--B-1--\r\n";
  EXPECT_EQ(std::string(body.begin(), body.end()), expected);
}

TEST(MultipartBodyTest, FileNameCarriesApplicationVendorAndUniversalTime) {
  using namespace std::chrono;
  // The time is built from system-clock days, so the name shows it in universal time with +0000.
  const auto when = sys_days{year{2026} / 12 / 13} + hours{18} + minutes{5} + seconds{9};
  EXPECT_EQ(VorlaMultipartAPIClient::fileName("com.host.app", "VENDOR", when),
            "iOS-com.host.app-VENDOR-2026-12-13 18:05:09 +0000.jpg");
  // Empty application and vendor text still leave their separating dashes.
  EXPECT_EQ(VorlaMultipartAPIClient::fileName("", "", when), "iOS---2026-12-13 18:05:09 +0000.jpg");
  // A quote or line break in host text cannot end the header parameter early.
  const auto body = VorlaMultipartAPIClient::multipartBody("B", "", "a\"b\r\nc", {});
  EXPECT_NE(std::string(body.begin(), body.end()).find("filename=\"a%22b%0D%0Ac\"\r\n"), std::string::npos);
}

TEST_F(VorlaMultipartAPIClientTest, KYCFileGoesOutAsOneMultipartRequest) {
  const std::vector<uint8_t> file = {0x00, 0xFF, 0x80, 'p', 'd', 'f'};
  // One reply is queued, and its imageId is handed to the completion.
  server.enqueue(ScriptedResponse::json(200, R"({"imageId":"IMG-7"})"));
  Answer answer;
  VorlaMultipartAPIClient().uploadKYCFile(file, completion(answer), failure(answer));
  wait(answer);
  EXPECT_EQ(answer.completions, 1);
  EXPECT_EQ(answer.imageId, "IMG-7");
  EXPECT_TRUE(answer.onMainThread);

  const RecordedRequest r = server.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/UploadImage");
  const auto contentType = r.header("Content-Type");
  ASSERT_TRUE(contentType);
  std::smatch match;
  // The boundary is an upper-case version 4 UUID, so the test reads it from the header instead of
  // fixing it.
  ASSERT_TRUE(std::regex_match(
      *contentType, match,
      std::regex("multipart/form-data; "
                 "boundary=([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})")));
  const std::string boundary = match[1];
  EXPECT_EQ(r.header("SubscriptionKey"), kServerKey);
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kJourneyToken);
  // The request carries exactly these headers and no others.
  EXPECT_EQ(r.headerNames(), (std::vector<std::string>{"accept", "authorization", "content-length",
                                                       "content-type", "host", "subscriptionkey"}));
  const std::string prefix = "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"SubscriptionKey\"\r\n\r\n" +
                             kServerKey + "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"Image\"; filename=\"iOS-";
  ASSERT_TRUE(r.body.starts_with(prefix));
  const std::string tail = "\r\nContent-Type: image/jpeg\r\n\r\n" + std::string(file.begin(), file.end()) +
                           "\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(r.body.ends_with(tail));
  // The name starts at the iOS- that ends the prefix, hence minus 4. It stops one character before
  // the tail, leaving out the closing quote.
  const std::string name =
      r.body.substr(prefix.size() - 4, r.body.size() - tail.size() - prefix.size() + 4 - 1);
  // The application, vendor and timestamp text vary by host, so only the shape of the name is
  // checked.
  EXPECT_TRUE(
      std::regex_match(name, std::regex("iOS-.*-.*-\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\.jpg")))
      << name;
}

TEST_F(VorlaMultipartAPIClientTest, ImageIsSentAsJPEGWithinTheLimit) {
  // Status 201 counts as success too.
  server.enqueue(ScriptedResponse::json(201, R"({"imageId":"IMG-1"})"));
  Answer answer;
  VorlaMultipartAPIClient().upload(smallImage(), completion(answer), failure(answer));
  wait(answer);
  EXPECT_EQ(answer.imageId, "IMG-1");
  const std::string body = server.requests().at(0).body;
  // 28 is the length of the Content-Type line plus the blank line, so start is the first JPEG
  // byte. end is the closing boundary.
  const size_t start = body.find("Content-Type: image/jpeg\r\n\r\n") + 28;
  const size_t end = body.rfind("\r\n--");
  ASSERT_LT(start, end);
  const std::vector<uint8_t> jpeg(body.begin() + static_cast<std::ptrdiff_t>(start),
                                  body.begin() + static_cast<std::ptrdiff_t>(end));
  // FF D8 is the JPEG start-of-image marker.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  const auto decoded = platform::Image::decode(jpeg);
  ASSERT_TRUE(decoded);
  // Decoding back to 40 pixels wide shows a small image is not scaled.
  EXPECT_EQ(decoded->pixelWidth(), 40);
}

TEST_F(VorlaMultipartAPIClientTest, OutcomesReachCompletionOrFailure) {
  struct Case {
    const char* name;
    ScriptedResponse script;
    int completions;
    std::string imageId;
  };
  // Only a 200 or 201 JSON object whose imageId is a string, null or absent completes, with "" for
  // the last two. A numeric id, a non-JSON body, status 300 or 500, or a dropped connection fails.
  const std::vector<Case> cases = {
      {"200 with an identifier", ScriptedResponse::json(200, R"({"imageId":"A"})"), 1, "A"},
      {"200 with an empty object", ScriptedResponse::json(200, "{}"), 1, ""},
      {"200 with a null identifier", ScriptedResponse::json(200, R"({"imageId":null})"), 1, ""},
      {"201 decodable", ScriptedResponse::json(201, R"({"imageId":"B"})"), 1, "B"},
      {"200 with a number identifier", ScriptedResponse::json(200, R"({"imageId":5})"), 0, ""},
      {"200 not JSON", ScriptedResponse::text(200, "ok"), 0, ""},
      {"300 decodable", ScriptedResponse::json(300, R"({"imageId":"C"})"), 0, ""},
      {"500 not JSON", ScriptedResponse::text(500, "oops"), 0, ""},
      {"closed without reply", ScriptedResponse::closeEarly(), 0, ""},
  };
  // Both variants must give the same outcome for each row of the table.
  for (const bool image : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (image ? " (image)" : " (file)"));
      server.setDefaultResponse(c.script);
      Answer answer;
      if (image) {
        VorlaMultipartAPIClient().upload(smallImage(), completion(answer), failure(answer));
      } else {
        VorlaMultipartAPIClient().uploadKYCFile({1, 2, 3}, completion(answer), failure(answer));
      }
      wait(answer);
      EXPECT_EQ(answer.completions, c.completions);
      // Exactly one of the two callbacks fires for each upload.
      EXPECT_EQ(answer.failures, 1 - c.completions);
      EXPECT_EQ(answer.imageId, c.imageId);
      EXPECT_TRUE(answer.onMainThread);
    }
  }
}

// An upload of a journey that the host left (it opened another) tells nobody how it went: its
// identifier would otherwise join the new journey's pages or photo.
TEST_F(VorlaMultipartAPIClientTest, UploadsOfAJourneyTheHostLeftReachNobody) {
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good ? "uploaded" : "refused");
    server.setDefaultResponse(good ? ScriptedResponse::json(200, R"({"imageId":"OLD"})")
                                   : ScriptedResponse::json(500, "{}"));
    Answer left;
    const size_t before = server.requestCount();
    VorlaMultipartAPIClient().upload(smallImage(), completion(left), failure(left));
    // The reply has come off the wire before the new journey opens; it is handed on after.
    ASSERT_TRUE(server.waitForRequests(before + 1));
    ASSERT_TRUE(testing::waitForTransfers());
    Vorla::shared().beginJourney();
    Answer current;
    VorlaMultipartAPIClient().uploadKYCFile({1, 2, 3}, completion(current), failure(current));
    wait(current);
    // Draining the main queue gives any late callback for the left journey its chance to run
    // before the counts are checked.
    mainQueue().runUntilIdle();
    EXPECT_EQ(left.completions + left.failures, 0);
    EXPECT_EQ(current.completions + current.failures, 1);
  }
}

TEST_F(VorlaMultipartAPIClientTest, FailuresThatSendNothing) {
  struct Case {
    const char* name;
    std::string base;
    std::optional<platform::Image> image;
    double timeoutSeconds = 60;
  };
  // Each fails without a request reaching the server, except the stalled one, which its 0.2-second
  // timeout ends.
  const std::vector<Case> cases = {
      {"address that does not parse", "http://bad host/", smallImage()},
      {"image without pixels", server.baseURL(), platform::Image()},
      {"refused port", "http://127.0.0.1:1/", smallImage()},
      {"stalled reply", server.baseURL(), smallImage(), 0.2},
  };
  // The stall default makes the one request that does arrive hang until its timeout.
  server.setDefaultResponse(ScriptedResponse::stall());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The base address is read from the shared instance, so each case sets it before uploading.
    Vorla::shared().setServerURLString(c.base);
    Answer answer;
    VorlaMultipartAPIClient({.timeoutSeconds = c.timeoutSeconds})
        .upload(*c.image, completion(answer), failure(answer));
    wait(answer);
    EXPECT_EQ(answer.failures, 1);
    EXPECT_EQ(answer.completions, 0);
  }
  EXPECT_EQ(server.requestCount(), 1u);  // only the stalled one went out
  // Frees the stalled exchange the server is still holding.
  server.releaseStalled();
}

TEST_F(VorlaMultipartAPIClientTest, LogLinesOfBothVariantsWithSecretsMasked) {
  const std::string url = server.baseURL() + "api/UploadImage";
  // The logged headers show the key and token replaced by ***.
  const std::string headers =
      "[\"Content-type\": \"multipart/form-data\", \"SubscriptionKey\": \"***\", "
      "\"Authorization\": \"Bearer ***\"]";
  struct Case {
    const char* name;
    bool image;
    ScriptedResponse script;
    std::vector<std::string> lines;
  };
  const std::string sending = "URL = " + url + "\n";
  const std::string parameter = "\"SubscriptionKey\": \"***\",";
  const std::string completeUrl =
      "\n\ncomplete Url :--------------  " + url + "  \n\n-------------: complete Url";
  const std::string headerBlock = "\n\nHeaders :--------------  " + headers + " \n\n --------------: Headers";
  // The image variant logs only the URL and the masked parameter. The file variant adds the URL
  // and header blocks, then a reply block between kRule lines with status, URL, headers, masked
  // data and error. A 500 with decodable JSON stops after the status line, and a non-JSON reply
  // omits the Data line.
  const std::vector<Case> cases = {
      {"image, good reply", true, ScriptedResponse::json(200, R"({"imageId":"A"})"), {sending, parameter}},
      {"image, 500", true, ScriptedResponse::text(500, "x"), {sending, parameter}},
      {"file, good reply with a token",
       false,
       ScriptedResponse::json(200, R"({"imageId":"A","token":"zz9"})"),
       {sending, completeUrl, headerBlock, parameter, kRule, "statusCode -----> 200", "URL -----> " + url,
        "header -----> " + headers, R"(Data -----> {"imageId":"A","token":"***"})", "Error -----> nil",
        kRule}},
      {"file, 500 with JSON",
       false,
       ScriptedResponse::json(500, "{}"),
       {sending, completeUrl, headerBlock, parameter, kRule, "statusCode -----> 500"}},
      {"file, 500 without JSON",
       false,
       ScriptedResponse::text(500, "oops"),
       {sending, completeUrl, headerBlock, parameter, kRule, "statusCode -----> 500", "URL -----> " + url,
        "header -----> " + headers, "Error -----> nil", kRule}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setDefaultResponse(c.script);
    ConsoleCapture console;
    Answer answer;
    if (c.image) {
      VorlaMultipartAPIClient().upload(smallImage(), completion(answer), failure(answer));
    } else {
      VorlaMultipartAPIClient().uploadKYCFile({1}, completion(answer), failure(answer));
    }
    wait(answer);
    EXPECT_EQ(console.lines(), c.lines);
    const std::string text = console.text();
    // Neither the server key, the journey token nor the reply token may appear anywhere in the
    // output.
    for (const char* secret : {kServerKey, kJourneyToken, "zz9"})
      EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

TEST_F(VorlaMultipartAPIClientTest, WithoutLoggingNeitherVariantPrintsAndLargeRepliesFail) {
  // Logging stays off for the whole test and is switched back on at the end for later tests.
  Vorla::shared().setNeedsLogging(false);
  struct Case {
    const char* name;
    bool image;
    std::string body;
    size_t limit;
    bool succeeds;
  };
  const std::string reply = R"({"imageId":"A"})";
  // maximumReplyBytes caps the reply body: a reply of exactly the limit passes, and one byte over
  // fails.
  const Case cases[] = {
      {"image", true, reply, VorlaMultipartAPIClient::kMaximumReplyBytes, true},
      {"file", false, reply, VorlaMultipartAPIClient::kMaximumReplyBytes, true},
      {"file, reply at the limit", false, reply, reply.size(), true},
      {"file, reply over the limit", false, reply, reply.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(ScriptedResponse::json(200, c.body));
    ConsoleCapture console;
    Answer answer;
    const VorlaMultipartAPIClient client({.maximumReplyBytes = c.limit});
    if (c.image) {
      client.upload(smallImage(), completion(answer), failure(answer));
    } else {
      client.uploadKYCFile({1}, completion(answer), failure(answer));
    }
    wait(answer);
    EXPECT_EQ(answer.completions, c.succeeds ? 1 : 0);
    // Nothing is printed with logging off, whichever variant runs and whether or not it succeeds.
    EXPECT_TRUE(console.lines().empty()) << console.text();
  }
  Vorla::shared().setNeedsLogging(true);
}

TEST_F(VorlaMultipartAPIClientTest, WithoutATokenAuthorizationIsBearerAlone) {
  // With no journey session and an empty key, Authorization is "Bearer " and the key part of the
  // body is empty.
  Vorla::shared().setJourneySession(std::nullopt);
  Vorla::shared().setServerKey("");
  Answer answer;
  VorlaMultipartAPIClient().uploadKYCFile({1}, completion(answer), failure(answer));
  wait(answer);
  const RecordedRequest r = server.requests().at(0);
  EXPECT_EQ(r.header("Authorization"), "Bearer ");
  EXPECT_EQ(r.header("SubscriptionKey"), "");
  EXPECT_NE(r.body.find("name=\"SubscriptionKey\"\r\n\r\n\r\n--"), std::string::npos);
}

TEST_F(VorlaMultipartAPIClientTest, HundredUploadsInFlightCompleteEachOnce) {
  constexpr int kUploads = 100;
  // Each id is the body length, which differs between uploads because the content runs from 0 to
  // 99 bytes.
  server.setHandler([](const RecordedRequest& r) {
    return ScriptedResponse::json(200, R"({"imageId":")" + std::to_string(r.body.size()) + "\"}");
  });
  int completions = 0;
  for (int i = 0; i < kUploads; ++i) {
    // A failure callback would fail the test, so all hundred must complete.
    VorlaMultipartAPIClient().uploadKYCFile(
        std::vector<uint8_t>(static_cast<size_t>(i), 'a'), [&](std::string) { ++completions; },
        [] { ADD_FAILURE(); });
  }
  runUntil([&] { return completions == kUploads; });
  EXPECT_EQ(server.requestCount(), static_cast<size_t>(kUploads));
}

// A form of many file fields opens no more than six connections to the service at once; the rest
// go out in the order asked as earlier ones end, and every outcome is reported as before.
TEST_F(VorlaMultipartAPIClientTest, AtMostSixUploadsToOneHostRunAtOnceTheRestWaitInOrder) {
  constexpr size_t kUploads = 20, kLimit = VorlaMultipartAPIClient::kMaximumUploadsPerHost;
  static_assert(kLimit == 6);
  auto uploadNumber = [](const RecordedRequest& r) {
    const size_t at = r.body.find("UPLOAD-");
    return at == std::string::npos ? -1 : std::stoi(r.body.substr(at + 7));
  };
  // A private client lets the test count only its own transfers, apart from the shared client.
  platform::HTTPClient client;
  // Every request stalls, so the first batch stays open.
  server.setHandler([](const RecordedRequest&) { return ScriptedResponse::stall(); });
  std::vector<std::string> answers;
  size_t failures = 0;
  for (size_t i = 0; i < kUploads; ++i) {
    const std::string content = "UPLOAD-" + std::to_string(i) + "-END";
    VorlaMultipartAPIClient({.client = &client})
        .uploadKYCFile(
            std::vector<uint8_t>(content.begin(), content.end()),
            [&](std::string imageId) { answers.push_back(std::move(imageId)); }, [&] { ++failures; });
  }
  // Right after twenty uploads are asked for, only six are in flight.
  EXPECT_EQ(client.transfersInFlight(), kLimit);
  ASSERT_TRUE(server.waitForRequests(kLimit));
  std::set<int> first;
  for (const RecordedRequest& r : server.requests()) first.insert(uploadNumber(r));
  // The six that went out first are uploads 0 to 5, the first asked.
  EXPECT_EQ(first, (std::set<int>{0, 1, 2, 3, 4, 5}));

  // The stalled six end without a reply; each frees its place for the next one waiting.
  server.setHandler([uploadNumber](const RecordedRequest& r) {
    return ScriptedResponse::json(200, R"({"imageId":"ID-)" + std::to_string(uploadNumber(r)) + "\"}");
  });
  runUntil([&] {
    // A stalled exchange may still be on its way into the server's list when first asked.
    server.releaseStalled();
    return answers.size() + failures == kUploads;
  });
  // Each upload is reported once; those that waited all went out and were answered.
  EXPECT_EQ(answers.size() + failures, kUploads);
  // Only the six stalled uploads may fail when released; every upload that waited is answered.
  EXPECT_LE(failures, kLimit);
  const std::set<std::string> ids(answers.begin(), answers.end());
  EXPECT_EQ(ids.size(), answers.size());
  // Uploads 6 to 19 each appear exactly once among the identifiers.
  for (size_t i = kLimit; i < kUploads; ++i) EXPECT_EQ(ids.count("ID-" + std::to_string(i)), 1u) << i;
}

}  // namespace
}  // namespace vorla
