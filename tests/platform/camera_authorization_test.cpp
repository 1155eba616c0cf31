/*
 * Exercises CameraAuthorization, a process-wide status with hooks that set the status, script the
 * user's answer and count prompts. requestAccess reports through a completion; Answer blocks until
 * that completion runs and records whether it ran on the main thread. The tests check which
 * statuses prompt and how they change, the text round trip of each status, and that concurrent
 * requests share one prompt.
 */
#include "platform/camera/camera_authorization.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/dispatch_queue.h"

namespace vorla::platform {
namespace {

// Collects one completion result; the mutex guards granted and onMainThread, and cv wakes wait
// once granted is set.
struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<bool> granted;
  // Starts true so that the off-main check passes only if the completion itself cleared it.
  bool onMainThread = true;

  std::function<void(bool)> completion() {
    return [this](bool g) {
      std::lock_guard lock(mutex);
      granted = g;
      onMainThread = DispatchQueue::isMainThread();
      cv.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return granted.has_value(); });
    return *granted;
  }
};

class CameraAuthorizationTest : public ::testing::Test {
 protected:
  // The status outlives a test, so each one ends by resetting it.
  void TearDown() override { CameraAuthorization::reset(); }
};

TEST_F(CameraAuthorizationTest, RequestsAreAnsweredOffTheMainThreadAsTheStatusAllows) {
  using S = CameraAuthorizationStatus;
  struct Case {
    S before;
    bool userAnswer;
    bool granted;
    S after;
    int prompts;
  };
  // Only notDetermined prompts, and the user's answer sets both the grant and the new status; a
  // settled status answers from itself with no prompt, whatever userAnswer says.
  const Case cases[] = {
      {S::notDetermined, true, true, S::authorized, 1}, {S::notDetermined, false, false, S::denied, 1},
      {S::authorized, false, true, S::authorized, 0},   {S::denied, true, false, S::denied, 0},
      {S::restricted, true, false, S::restricted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.before) + std::string(c.userAnswer ? " / user says yes" : " / user says no"));
    CameraAuthorization::reset();
    CameraAuthorization::setStatus(c.before);
    CameraAuthorization::setAnswerToRequest(c.userAnswer);
    Answer answer;
    CameraAuthorization::requestAccess(answer.completion());
    EXPECT_EQ(answer.wait(), c.granted);
    // Locked because the completion wrote these fields on another thread.
    std::lock_guard lock(answer.mutex);
    EXPECT_FALSE(answer.onMainThread);
    EXPECT_EQ(CameraAuthorization::status(), c.after);
    EXPECT_EQ(CameraAuthorization::requestCount(), c.prompts);
  }
}

TEST_F(CameraAuthorizationTest, StartsAuthorisedAndReadsItsTextForms) {
  EXPECT_EQ(CameraAuthorization::status(), CameraAuthorizationStatus::authorized);
  for (auto status : {CameraAuthorizationStatus::notDetermined, CameraAuthorizationStatus::restricted,
                      CameraAuthorizationStatus::denied, CameraAuthorizationStatus::authorized}) {
    CameraAuthorizationStatus parsed = CameraAuthorizationStatus::authorized;
    ASSERT_TRUE(fromString(toString(status), parsed));
    EXPECT_EQ(parsed, status);
  }
  // A failed parse must leave the output alone, so it is seeded with denied and checked
  // afterwards.
  CameraAuthorizationStatus untouched = CameraAuthorizationStatus::denied;
  EXPECT_FALSE(fromString("yes", untouched));
  EXPECT_EQ(untouched, CameraAuthorizationStatus::denied);
}

TEST_F(CameraAuthorizationTest, ConcurrentRequestsPromptOnce) {
  CameraAuthorization::setStatus(CameraAuthorizationStatus::notDetermined);
  // Four threads request at once while the status is notDetermined; with no scripted answer set,
  // each is expected to be granted while requestCount stays at 1.
  Answer answers[4];
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back([&answer] { CameraAuthorization::requestAccess(answer.completion()); });
  }
  for (auto& thread : threads) thread.join();
  for (auto& answer : answers) EXPECT_TRUE(answer.wait());
  EXPECT_EQ(CameraAuthorization::requestCount(), 1);
}

}  // namespace
}  // namespace vorla::platform
