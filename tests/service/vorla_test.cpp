#include "service/vorla.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "documents/vorla_documents.h"
#include "liveness/vorla_liveness_check.h"

namespace vorla {
namespace {

TEST(VorlaTest, CustomerIdIsAnUpperCaseVersion4UUIDMadeOnce) {
  Vorla& vorla = Vorla::shared();
  EXPECT_EQ(&vorla, &Vorla::shared());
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
    EXPECT_TRUE(state.journeySession && state.journeySession->starts_with("t-"));
    const auto ids = vorla.imagesIds();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 1u);
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vorla
