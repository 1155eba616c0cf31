/*
 * Tests of the `Vorla` singleton itself, with no HTTP server. They cover the customer identifier
 * format and its stability, and that the OCR flag changes nothing else. Racing threads must get
 * single feature objects, and `serviceState()` snapshots must stay whole while another thread
 * writes. Journey tickets from `beginJourney` are only applied by `settleJourney` when newest, and
 * console masking covers just the current and previous tokens. Each test that writes a token
 * clears it at the end, since the singleton outlives the test.
 */
#include "service/vorla.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "documents/vorla_documents.h"
#include "platform/console/console.h"
#include "liveness/vorla_liveness_check.h"

namespace vorla {
namespace {

TEST(VorlaTest, CustomerIdIsAnUpperCaseVersion4UUIDMadeOnce) {
  Vorla& vorla = Vorla::shared();
  EXPECT_EQ(&vorla, &Vorla::shared());
  // Upper-case hex in 8-4-4-4-12 groups, with 4 as the version digit and 8, 9, A or B starting the
  // fourth group.
  EXPECT_TRUE(std::regex_match(
      vorla.customerId(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  EXPECT_EQ(vorla.customerId(), Vorla::shared().customerId());
}

TEST(VorlaTest, SetOCREnabledChangesOnlyTheFlag) {
  Vorla& vorla = Vorla::shared();
  const VorlaServiceState before = vorla.serviceState();
  vorla.setOCREnabled(true);
  EXPECT_TRUE(vorla.isOCREnabled());
  vorla.setOCREnabled(false);
  EXPECT_FALSE(vorla.isOCREnabled());
  const VorlaServiceState after = vorla.serviceState();
  EXPECT_EQ(after.serverKey, before.serverKey);
  EXPECT_EQ(after.journeySession, before.journeySession);
}

// Eight threads fetch each accessor at once. Afterwards every slot must hold the same object a
// later call returns.
TEST(VorlaTest, FeatureAccessorsMakeOneObjectEvenWhenThreadsRaceForIt) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<VorlaDocuments>> documents(kThreads);
  std::vector<std::shared_ptr<VorlaLivenessCheck>> liveness(kThreads);
  std::vector<Vorla*> entries(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      documents[i] = Vorla::documentsCheck();
      liveness[i] = Vorla::livenessCheck();
      entries[i] = &Vorla::shared();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(documents[i], Vorla::documentsCheck());
    EXPECT_EQ(liveness[i], Vorla::livenessCheck());
    EXPECT_EQ(entries[i], &Vorla::shared());
  }
  EXPECT_NE(Vorla::documentsCheck(), nullptr);
}

TEST(VorlaTest, ServiceStateIsReadInOneGoWhileAnotherThreadWrites) {
  Vorla& vorla = Vorla::shared();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Short values: longer ones would each be registered with the console as a secret.
    for (int i = 0; !stop; ++i) {
      const std::string n = std::to_string(i % 100);
      vorla.setServerKey("key-" + n);
      vorla.setJourneySession("t-" + n);
      vorla.setImagesIds(std::vector<ServerImageDocument>{{"img-" + n, DocumentSideEnum::front}});
    }
  });
  // Under ThreadSanitizer this shows the state guarded; here, that every read is whole.
  vorla.setImagesIds(std::nullopt);
  while (!vorla.imagesIds()) std::this_thread::yield();
  for (int i = 0; i < 2000; ++i) {
    const VorlaServiceState state = vorla.serviceState();
    EXPECT_TRUE(state.serverKey.starts_with("key-")) << state.serverKey;
    // A torn read would show as a missing prefix or as a list of the wrong length.
    EXPECT_TRUE(state.journeySession && state.journeySession->starts_with("t-"));
    const auto ids = vorla.imagesIds();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 1u);
  }
  stop = true;
  writer.join();
  vorla.setJourneySession(std::nullopt);
}

TEST(VorlaTest, SettingsAreStoredInOneStepWhileAnotherThreadReads) {
  Vorla& vorla = Vorla::shared();
  const std::string bases[] = {"https://one.example/", "https://two.example/"};
  const std::string keys[] = {"key-1", "key-2"};
  const std::string tokens[] = {"t-1", "t-2"};
  // Starts from the first base and key, so a snapshot taken before the writer runs still pairs.
  vorla.applySettings(bases[0], keys[0], false, VorlaJourneyType::newJourney);
  // A token left by an earlier test of the same service would pair with nothing here.
  vorla.setJourneySession(std::nullopt);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      const int n = i % 2;
      vorla.applySettings(bases[n], keys[n], false, VorlaJourneyType::newJourney);
      vorla.setJourneySession(tokens[n]);
    }
  });
  // Each read pairs an address with its own key, and a token only with the service that issued it.
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const VorlaServiceState state = vorla.serviceState();
    // The key and token are checked against whichever base the snapshot holds.
    const int n = state.serverURLString == bases[1] ? 1 : 0;
    const bool paired = state.serverURLString == bases[n] && state.serverKey == keys[n] &&
                        (!state.journeySession || *state.journeySession == tokens[n]);
    // Only the first mismatch is reported, to keep the output short over 20000 reads.
    if (!paired && ++mismatches == 1) ADD_FAILURE() << state.serverURLString << " with " << state.serverKey;
  }
  stop = true;
  writer.join();
  vorla.setJourneySession(std::nullopt);
}

TEST(VorlaTest, OnlyTheNewestJourneyReplyIsApplied) {
  Vorla& vorla = Vorla::shared();
  const uint64_t first = vorla.beginJourney();
  // Changing service between the two tickets makes the first one stale.
  vorla.applySettings("https://other.example/", "key-3", false, VorlaJourneyType::newJourney);
  const uint64_t second = vorla.beginJourney();
  // The stale ticket is refused and stores nothing. Only the newest ticket's reply is applied.
  EXPECT_FALSE(vorla.settleJourney(first, true, "old-token", "old-guid"));
  EXPECT_EQ(vorla.journeySession(), std::nullopt);
  EXPECT_TRUE(vorla.settleJourney(second, true, "new-token", "new-guid"));
  EXPECT_EQ(vorla.journeySession(), std::string("new-token"));
  EXPECT_EQ(vorla.journeyGuid(), std::string("new-guid"));
  vorla.setJourneySession(std::nullopt);
  vorla.setJourneyGuid(std::nullopt);
}

TEST(VorlaTest, TheConsoleMasksTheTokensOfTheCurrentAndPreviousJourneyOnly) {
  const std::string tokens[] = {"journey-token-first-0001", "journey-token-second-002", "journey-token-third-0003"};
  for (const std::string& token : tokens) Vorla::shared().setJourneySession(token);
  // Setting the current token again must not push the second token out of the masked pair.
  Vorla::shared().setJourneySession(tokens[2]);  // setting the same token again keeps the list as it is
  // The first token has dropped out of the current-and-previous pair, so it prints unmasked.
  EXPECT_EQ(platform::Console::masked(tokens[0]), tokens[0]);
  EXPECT_EQ(platform::Console::masked(tokens[1]), "***");
  EXPECT_EQ(platform::Console::masked(tokens[2]), "***");
  Vorla::shared().setJourneySession(std::nullopt);
}

}  // namespace
}  // namespace vorla
