/*
 * Aims the shared entry object at each test's own scripted server, with a key and journey token
 * set and the capture fields emptied. waitForTransfers polls the shared HTTP client's in-flight
 * count every millisecond until it reaches zero or the deadline passes.
 */
#include "tests/support/service_fixture.h"

#include <chrono>
#include <thread>

#include "platform/net/http_client.h"
#include "service/vorla.h"

namespace vorla::testing {

void ServiceTest::SetUp() {
  MainLoopTest::SetUp();
  Vorla& vorla = Vorla::shared();
  vorla.setServerURLString(server.baseURL());
  vorla.setServerKey(kServerKey);
  // The suites read the exchange log.
  vorla.setNeedsLogging(true);
  vorla.setJourneySession(std::string(kJourneyToken));
  vorla.setLivenessImageId(std::nullopt);
  vorla.setScannedDocuments(std::nullopt);
  vorla.setLivenessImage(std::nullopt);
  vorla.setImagesIds(std::nullopt);
}

void ServiceTest::TearDown() {
  MainLoopTest::TearDown();
}

bool waitForTransfers(double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (platform::HTTPClient::shared().transfersInFlight() > 0) {
    // The deadline is checked only while transfers remain, so an idle client gives true even with
    // a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vorla::testing
