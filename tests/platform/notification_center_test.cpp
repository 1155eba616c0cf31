/*
 * Tests of NotificationCenter, which calls observers registered by name, sender and optional queue
 * when a notification is posted. Each test registers lambdas that append to `calls`, posts, and
 * compares the recorded order. Queued observers run only when the main queue is pumped.
 */
#include "platform/notification/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

struct Poster {
  int id = 0;
};

class NotificationCenterTest : public testing::MainLoopTest {
 protected:
  // Each test gets its own center, so observers never leak between tests.
  NotificationCenter center;
  std::vector<std::string> calls;
};

// With an empty name matching every name and a null sender matching every sender, posting from
// `first` reaches observers one and three; posting from `second` reaches one, two and three, in
// the order they were added.
TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
  const auto first = std::make_shared<Poster>(Poster{1});
  const auto second = std::make_shared<Poster>(Poster{2});
  center.addObserver("Changed", nullptr, nullptr, [&](const Notification& n) {
    calls.push_back("any sender " + std::to_string(n.objectAs<Poster>()->id));
  });
  center.addObserver("Changed", second.get(), nullptr,
                     [&](const Notification&) { calls.push_back("second only"); });
  center.addObserver("", nullptr, nullptr,
                     [&](const Notification& n) { calls.push_back("every name " + n.name); });
  center.addObserver("Other", nullptr, nullptr, [&](const Notification&) { calls.push_back("other"); });

  center.post("Changed", first);
  center.post("Changed", second);
  EXPECT_EQ(calls, (std::vector<std::string>{"any sender 1", "every name Changed", "any sender 2",
                                             "second only", "every name Changed"}));
}

// objectAs gives back the posted shared_ptr only for its own type; asking for another type yields
// null. The sender is the raw pointer of the posted object.
TEST_F(NotificationCenterTest, TheObjectIsReadOnlyAsThePostedType) {
  const auto poster = std::make_shared<Poster>(Poster{7});
  std::shared_ptr<Poster> asPoster;
  std::shared_ptr<std::string> asText;
  center.addObserver("Changed", nullptr, nullptr, [&](const Notification& n) {
    asPoster = n.objectAs<Poster>();
    asText = n.objectAs<std::string>();
    EXPECT_EQ(n.sender, poster.get());
  });
  center.post("Changed", poster);
  EXPECT_EQ(asPoster, poster);
  EXPECT_EQ(asText, nullptr);
}

// The first observer removes the second while the post is running, so the second misses that post
// as well as every later one.
TEST_F(NotificationCenterTest, ARemovedObserverIsNotCalledEvenDuringAPost) {
  NotificationCenter::ObserverToken second;
  center.addObserver("Changed", nullptr, nullptr, [&](const Notification&) {
    calls.push_back("first");
    center.removeObserver(second);
  });
  second = center.addObserver("Changed", nullptr, nullptr,
                              [&](const Notification&) { calls.push_back("second"); });
  center.post(Notification{"Changed", {}, nullptr, {}});
  center.post(Notification{"Changed", {}, nullptr, {}});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
  center.removeObserver(second);  // removing twice is harmless
  center.removeObserver(NotificationCenter::ObserverToken());
}

// The post only queues these calls, so nothing runs before runUntilIdle. Removing `dropped` in
// between cancels its pending call.
TEST_F(NotificationCenterTest, ObserversWithAQueueAreCalledThere) {
  const auto kept = center.addObserver("Changed", nullptr, &mainQueue(), [&](const Notification& n) {
    calls.push_back(n.name);
    EXPECT_TRUE(DispatchQueue::isMainThread());
  });
  const auto dropped = center.addObserver("Changed", nullptr, &mainQueue(),
                                          [&](const Notification&) { calls.push_back("dropped"); });
  center.post(Notification{"Changed", {}, nullptr, {}});
  EXPECT_TRUE(calls.empty());
  center.removeObserver(dropped);
  mainQueue().runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"Changed"}));
  EXPECT_TRUE(kept.valid());
}

TEST_F(NotificationCenterTest, TheDefaultCenterIsOneInstance) {
  EXPECT_NE(NotificationCenter::defaultCenter(), nullptr);
  EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace vorla::platform
