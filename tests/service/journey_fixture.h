#pragma once

// Shared by the journey and feature suites: a scripted service on 127.0.0.1, the journey state of
// Vorla::shared() set per test, and a log of the delegate calls the features make.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/net/http_client.h"
#include "records/vorla_error.h"
#include "service/vorla.h"
#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {

// One delegate call as a feature made it.
struct DelegateCall {
  std::string name;
  std::optional<VorlaErrorEnum> kind;
  std::string text;
  bool duringOperation = false;  // made before the feature's operation returned
  bool onMainThread = false;
};

// The calls of every recording delegate of a test, in order.
class CallLog {
 public:
  void record(std::string name, std::optional<VorlaErrorEnum> kind = std::nullopt, std::string text = {}) {
    calls_.push_back(
        {std::move(name), kind, std::move(text), inOperation_, platform::DispatchQueue::isMainThread()});
  }
  void record(std::string name, const VorlaError& error) {
    record(std::move(name), error.error, error.errorString);
  }

  const std::vector<DelegateCall>& calls() const { return calls_; }
  size_t size() const { return calls_.size(); }

  // Runs the operation, marking the calls it makes before it returns.
  template <class F>
  void during(F&& operation) {
    inOperation_ = true;
    operation();
    inOperation_ = false;
  }

 private:
  std::vector<DelegateCall> calls_;
  bool inOperation_ = false;
};

// How the scripted service answers one request.
enum class Reply { good, emptyObject, wrongShape, status401, status500, transportError };

inline const char* toString(Reply reply) {
  switch (reply) {
    case Reply::good:
      return "good body";
    case Reply::emptyObject:
      return "{}";
    case Reply::wrongShape:
      return "wrong shape";
    case Reply::status401:
      return "401";
    case Reply::status500:
      return "500";
    case Reply::transportError:
      return "transport error";
  }
  return "?";
}

enum class Token { absent, empty, valid };

inline const char* toString(Token token) {
  switch (token) {
    case Token::absent:
      return "token absent";
    case Token::empty:
      return "token empty";
    case Token::valid:
      return "token valid";
  }
  return "?";
}

class JourneyFixture : public MainLoopTest {
 protected:
  static constexpr const char* kToken = "journey-token-0123456789";
  static constexpr const char* kJourneyGuid = "4D1A1E5C-7E25-4C8B-9A52-8D9C8E7F6A10";

  void SetUp() override {
    MainLoopTest::SetUp();
    server = std::make_unique<HTTPTestServer>();
    Vorla& vorla = Vorla::shared();
    vorla.setServerURLString(server->baseURL());
    vorla.setServerKey("subscription-key-0123");
    vorla.setNeedsLogging(true);
    vorla.setJourneySession(kToken);
    vorla.setJourneyGuid(std::string(kJourneyGuid));
    vorla.setLivenessImageId(std::nullopt);
    vorla.setKycId(-1);
  }

  void TearDown() override {
    waitForExchanges();
    Vorla& vorla = Vorla::shared();
    vorla.setJourneySession(std::nullopt);
    vorla.setJourneyGuid(std::nullopt);
    vorla.setKycId(-1);
    vorla.setDelegate(nullptr);
    server.reset();
    MainLoopTest::TearDown();
  }

  static void setToken(Token token) {
    switch (token) {
      case Token::absent:
        Vorla::shared().setJourneySession(std::nullopt);
        break;
      case Token::empty:
        Vorla::shared().setJourneySession(std::string());
        break;
      case Token::valid:
        Vorla::shared().setJourneySession(std::string(kToken));
        break;
    }
  }

  // Queues the answer of the next request, with `good` as the body of a good reply.
  void enqueue(Reply reply, const std::string& good) {
    switch (reply) {
      case Reply::good:
        server->enqueue(ScriptedResponse::json(200, good));
        break;
      case Reply::emptyObject:
        server->enqueue(ScriptedResponse::json(200, "{}"));
        break;
      case Reply::wrongShape:
        server->enqueue(ScriptedResponse::json(200, "<html>maintenance</html>"));
        break;
      case Reply::status401:
        server->enqueue(ScriptedResponse::json(401, R"({"error":"unauthorised"})"));
        break;
      case Reply::status500:
        server->enqueue(ScriptedResponse::json(500, good));
        break;
      case Reply::transportError:
        // Nothing listens there: the connection is refused before any reply.
        Vorla::shared().setServerURLString("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
        break;
    }
  }

  // A loopback port that was free a moment ago.
  static uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  // One row of a feature table: what the feature does for a token state and a reply.
  struct FeatureCase {
    Token token;
    Reply reply;
    bool sent;         // whether a request left
    std::string call;  // the one delegate call, or empty for none
    std::optional<VorlaErrorEnum> kind;
    std::string text;
  };

  // Runs one row: guard reports must come before the operation returns, the others on the main
  // thread after it.
  void checkCase(const FeatureCase& c, const std::string& goodBody, const std::function<void()>& operation) {
    SCOPED_TRACE(std::string(toString(c.token)) + ", " + toString(c.reply));
    log = CallLog();
    const size_t before = server->requestCount();
    setToken(c.token);
    Vorla::shared().setServerURLString(server->baseURL());
    if (c.sent) enqueue(c.reply, goodBody);
    log.during(operation);
    waitForExchanges();
    EXPECT_EQ(server->requestCount() - before, c.sent && c.reply != Reply::transportError ? 1u : 0u);
    if (c.call.empty()) {
      EXPECT_EQ(log.size(), 0u);
      return;
    }
    ASSERT_EQ(log.size(), 1u);
    const DelegateCall& call = log.calls()[0];
    EXPECT_EQ(call.name, c.call);
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.text, c.text);
    EXPECT_EQ(call.duringOperation, !c.sent);
    EXPECT_TRUE(call.onMainThread);
  }

  // Runs the main queue until the predicate holds (the queue re-checks it while it waits), then
  // whatever the last callback posted.
  static bool waitFor(const std::function<bool()>& predicate, double timeoutSeconds = 10.0) {
    const bool met = runUntil(predicate, timeoutSeconds);
    mainQueue().runUntilIdle();
    return met;
  }

  // Waits until every exchange on the shared loader has ended and its callback has run.
  static void waitForExchanges() {
    waitFor([] { return platform::HTTPClient::shared().transfersInFlight() == 0; });
  }

  std::unique_ptr<HTTPTestServer> server;
  CallLog log;
};

}  // namespace vorla::testing
