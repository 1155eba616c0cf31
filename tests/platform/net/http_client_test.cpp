/*
 * Tests HTTPClient against HTTPTestServer, a local server that answers from enqueued
 * ScriptedResponses or a handler and records every request it receives. The fixture's send issues
 * one request and blocks for up to 10 seconds for its completion, capturing body, response, error
 * and the calling thread in an Outcome. Tests check what reaches the wire, that redirects are
 * handed back, how transport failures map to HTTPErrorCode values, the idle timeout, and
 * concurrent transfers on the client's network thread. The URL tests cover URL::parse and
 * percentEncode.
 */
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/net/http_url.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_environment.h"

namespace vorla::platform {
namespace {

using testing::HTTPTestServer;
using testing::ScriptedResponse;

// Fields stay empty when the completion supplied none; thread stays default-constructed if the
// completion never ran.
struct Outcome {
  std::optional<std::vector<uint8_t>> body;
  std::optional<HTTPResponse> response;
  std::optional<HTTPError> error;
  std::thread::id thread;
};

// Sends one request on its own client and waits (real time) for the completion.
class HTTPClientTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: environment first, then server, then client.
  // Destruction runs the other way, so client goes before server.
  testing::TestEnvironment environment;
  Outcome send(HTTPRequest request) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Outcome> outcome;
    // The completion sets outcome under m and notifies; the wait predicate covers a notification
    // that comes before the wait starts.
    client.send(std::move(request), [&](auto body, auto response, auto error) {
      std::lock_guard lock(m);
      outcome = Outcome{std::move(body), std::move(response), std::move(error), std::this_thread::get_id()};
      cv.notify_one();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return outcome.has_value(); }));
    // On timeout an empty Outcome is returned, so the caller's ASSERTs fail instead of an
    // exception from value().
    return outcome.value_or(Outcome{});
  }

  HTTPRequest post(std::string path, std::string body) {
    HTTPRequest r;
    // The path carries no leading slash; "api/Echo" is recorded by the server as target
    // "/api/Echo".
    r.url = server.baseURL() + path;
    r.method = "POST";
    r.body = std::vector<uint8_t>(body.begin(), body.end());
    return r;
  }

  HTTPTestServer server;
  HTTPClient client;
};

TEST_F(HTTPClientTest, PostSendsMethodTargetHeadersAndBodyAsGiven) {
  // The %20 escape must reach the server unchanged, as the recorded target shows.
  HTTPRequest r = post("api/Echo?x=1%202", "{\"a\": 1}");
  // The client sends "Content-type" and the server finds it as "Content-Type". A trailing-space
  // value and an empty value must both be sent as given.
  r.headers = {{"Content-type", "application/json"}, {"Authorization", "Bearer "}, {"SubscriptionKey", ""}};
  server.enqueue(ScriptedResponse::json(201, "{\"ok\":true}"));

  const Outcome o = send(r);

  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 201);
  // The response header is looked up in lower case, and the server's value includes a charset
  // parameter.
  EXPECT_EQ(o.response->header("content-type"), "application/json; charset=utf-8");
  EXPECT_FALSE(o.error);
  ASSERT_TRUE(o.body);
  EXPECT_EQ(std::string(o.body->begin(), o.body->end()), "{\"ok\":true}");
  // Completions run on the client's network thread, not the test thread.
  EXPECT_EQ(o.thread, client.networkThreadId());

  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].target, "/api/Echo?x=1%202");
  EXPECT_EQ(recorded[0].body, "{\"a\": 1}");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  EXPECT_EQ(recorded[0].header("Authorization"), "Bearer ");
  EXPECT_EQ(recorded[0].header("SubscriptionKey"), "");
  // No Expect header is added, even though the request has a body.
  EXPECT_FALSE(recorded[0].header("Expect"));
}

TEST_F(HTTPClientTest, GetSendsNoBodyAndNoMadeUpContentType) {
  HTTPRequest r;
  r.url = server.baseURL() + "api/List";
  // The method defaults to GET; its body is not sent, as the empty recorded body shows.
  r.body = std::vector<uint8_t>{'x'};
  EXPECT_FALSE(send(r).error);
  // A POST with no headers set gets no Content-Type from the client.
  HTTPRequest p = post("api/Form", "a=b");
  EXPECT_FALSE(send(p).error);

  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_EQ(recorded[0].body, "");
  EXPECT_FALSE(recorded[1].header("Content-Type"));
}

TEST_F(HTTPClientTest, RedirectIsHandedBackNotFollowed) {
  ScriptedResponse redirect = ScriptedResponse::empty(302);
  redirect.headers = {{"Location", server.baseURL() + "elsewhere"}};
  server.enqueue(redirect);
  const Outcome o = send(post("api/X", "{}"));
  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 302);
  // A single recorded request shows the Location header was not followed.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HTTPClientTest, TransportFailuresComeAsErrors) {
  struct Case {
    const char* name;
    std::function<HTTPRequest()> request;
    std::optional<ScriptedResponse> script;
    HTTPErrorCode code;
    bool hasResponse;
  };
  // Each case gives the expected error code and whether a response comes with it; only "body cut
  // short" has one, since its head arrived.
  const std::vector<Case> cases = {
      {"refused port",
       [] {
         HTTPRequest r;
         // Port 1 on loopback is expected to have no listener, so the connection is refused.
         r.url = "http://127.0.0.1:1/x";
         return r;
       },
       std::nullopt, HTTPErrorCode::cannotConnectToHost, false},
      {"not http",
       [] {
         HTTPRequest r;
         r.url = "ftp://127.0.0.1/x";
         return r;
       },
       std::nullopt, HTTPErrorCode::unsupportedURL, false},
      {"file url",
       [] {
         HTTPRequest r;
         r.url = "file:///etc/passwd";
         return r;
       },
       std::nullopt, HTTPErrorCode::unsupportedURL, false},
      {"relative url",
       [] {
         HTTPRequest r;
         r.url = "api/x";
         return r;
       },
       std::nullopt, HTTPErrorCode::unsupportedURL, false},
      {"header with line feed",
       [this] {
         HTTPRequest r = post("x", "{}");
         // A CR LF in a header value must be refused before sending; the loop after the cases
         // checks that no X-Injected header reached the server.
         r.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
         return r;
       },
       std::nullopt, HTTPErrorCode::invalidRequestHeader, false},
      {"header with NUL",
       [this] {
         HTTPRequest r = post("x", "{}");
         // The value is built with an explicit length of 3 so the embedded NUL is kept.
         r.headers = {{"API-Key", std::string("a\0b", 3)}};
         return r;
       },
       std::nullopt, HTTPErrorCode::invalidRequestHeader, false},
      {"closed without reply", [this] { return post("x", "{}"); }, ScriptedResponse::closeEarly(),
       HTTPErrorCode::networkConnectionLost, false},
      {"body cut short", [this] { return post("x", "{}"); }, ScriptedResponse::shortBody(200, "{\"a\"", 100),
       HTTPErrorCode::networkConnectionLost, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) server.enqueue(*c.script);
    const Outcome o = send(c.request());
    ASSERT_TRUE(o.error);
    // HTTPError stores its code as int, so the expected enum is cast.
    EXPECT_EQ(o.error->code, static_cast<int>(c.code));
    EXPECT_EQ(o.response.has_value(), c.hasResponse);
    EXPECT_EQ(o.thread, client.networkThreadId());
  }
  for (const auto& r : server.requests()) EXPECT_FALSE(r.header("X-Injected"));
}

TEST_F(HTTPClientTest, NothingMovingForTheIdleTimeoutEndsTheTransfer) {
  server.enqueue(ScriptedResponse::stall());
  HTTPRequest r = post("slow", "{}");
  // The stalling response sends nothing, so 0.2 seconds without progress should end the transfer.
  r.timeoutSeconds = 0.2;
  const Outcome o = send(r);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, static_cast<int>(HTTPErrorCode::timedOut));
  // The timeout renders as code -1001 with this standard description.
  EXPECT_EQ(o.error->standardDescription(),
            "Error Domain=URLErrorDomain Code=-1001 \"The request timed out.\"");
  // Releases the stalled reply that the server is still holding.
  server.releaseStalled();
}

TEST_F(HTTPClientTest, TransfersRunConcurrentlyOnOneThread) {
  constexpr int kCount = 40;
  // Echoing each body lets every completion check that it received its own request's reply.
  server.setHandler([](const testing::RecordedRequest& r) { return ScriptedResponse::text(200, r.body); });
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  std::set<std::thread::id> threads;
  for (int i = 0; i < kCount; ++i) {
    // i is captured by value; the shared counters are captured by reference and outlive the wait
    // below.
    client.send(post("echo", std::to_string(i)), [&, i](auto body, auto, auto error) {
      std::lock_guard lock(m);
      EXPECT_FALSE(error);
      EXPECT_EQ(std::string(body->begin(), body->end()), std::to_string(i));
      threads.insert(std::this_thread::get_id());
      ++done;
      cv.notify_one();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == kCount; }));
  // All 40 completions ran on the one network thread.
  EXPECT_EQ(threads, std::set<std::thread::id>{client.networkThreadId()});
  lock.unlock();
  // A transfer counts as in flight until its completion has returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // done can reach 40 before the client stops counting transfers, so this polls for up to 5
  // seconds.
  while (client.transfersInFlight() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(client.transfersInFlight(), 0u);
}

TEST(URLTest, ParseAcceptsWellFormedReferencesOnly) {
  struct Case {
    const char* text;
    bool parses;
    bool http;
  };
  // Relative references such as "relative/path" parse, but isHTTP is true only for an http or
  // https scheme, in any case.
  const Case cases[] = {
      {"https://example.com/", true, true},
      {"http://127.0.0.1:8080/api/X?a=b%20c", true, true},
      {"HTTPS://Example.com", true, true},
      {"http://[::1]:80/", true, true},
      {"ftp://example.com/", true, false},
      {"relative/path", true, false},
      {"", false, false},
      {"http://exa mple.com/", false, false},
      {"http://example.com/%zz", false, false},
      {"http://example.com/%4", false, false},
      {"http://example.com:80a/", false, false},
      {"http://example.com/a#b#c", false, false},
      {"1http://example.com", false, false},
      {"http://example.com/\xC3\xA9", false, false},
      // A colon in a host name would make the port ambiguous: "_:0:" is not host "_:0".
      {"http://_:0:/", false, false},
      {"http://a:b:80/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text);
    EXPECT_EQ(url.has_value(), c.parses);
    if (url) {
      EXPECT_EQ(url->isHTTP(), c.http);
    }
  }
}

TEST(URLTest, PercentEncodingKeepsTheQuerySetAndEscapesTheRest) {
  // The query set keeps / ? : @ and the sub-delimiters, escaping only the space and '%'.
  EXPECT_EQ(percentEncode("a b%/?:@!$&'()*+,;=-._~", URLCharacterSet::query), "a%20b%25/?:@!$&'()*+,;=-._~");
  // queryValue additionally escapes & = + and #, so a value cannot split a query pair.
  EXPECT_EQ(percentEncode("a&b=c+d#e%f /?", URLCharacterSet::queryValue), "a%26b%3Dc%2Bd%23e%25f%20/?");
  // Bytes from 0x80 up are escaped one byte at a time in uppercase hex.
  EXPECT_EQ(percentEncode("\xC3\xA9\xFF", URLCharacterSet::query), "%C3%A9%FF");
}

}  // namespace
}  // namespace vorla::platform
