#pragma once

#include <string>

#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"

namespace vorla::testing {

// A main-loop test with a scripted service on 127.0.0.1 and the entry object pointed at it:
// base address set, a subscription key and a journey token held, the capture fields cleared.
class ServiceTest : public MainLoopTest {
 protected:
  static constexpr const char* kServerKey = "test-subscription-key-5F2C";
  static constexpr const char* kJourneyToken = "test-journey-token-91AE";

  void SetUp() override;
  void TearDown() override;

  HTTPTestServer server;
};

// Waits (real time, without running the main queue) until the shared loader has no transfer in
// flight, so that replies are on the main queue but not handed on yet; false after the timeout.
bool waitForTransfers(double timeoutSeconds = 10.0);

}  // namespace vorla::testing
