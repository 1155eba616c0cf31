#include "tests/support/service_fixture.h"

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

}  // namespace vorla::testing
