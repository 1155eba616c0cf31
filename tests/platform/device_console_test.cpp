/*
 * Checks the small process facts the platform layer gives the host. It covers upper-case version 4
 * UUIDs, system facts that are read once and kept, an application identifier the host sets, and a
 * vendor identifier stored in a file. It also covers console output, which masks registered
 * secrets and keeps lines whole when many threads print. The application identifier and console
 * secrets are global, so each test undoes what it sets.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/console/console.h"
#include "platform/device/device.h"
#include "platform/uuid/uuid.h"
#include "tests/support/main_loop.h"

namespace vorla::platform {
namespace {

// Upper-case hex only, version digit 4 in the third group, and variant digit 8, 9, A or B in the
// fourth.
const std::regex kUUIDv4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(UUID, IsUpperCaseVersion4AndDifferentEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = makeUUID();
    EXPECT_TRUE(std::regex_match(id, kUUIDv4)) << id;
    seen.insert(id);
  }
  // All 200 identifiers were distinct.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Device, FactsComeFromTheSystemAndAreStable) {
  EXPECT_FALSE(Device::machineIdentifier().empty());
  EXPECT_EQ(Device::systemName(), "Linux");
  EXPECT_FALSE(Device::systemVersion().empty());
  // Both calls return the same object, so the value is computed once and kept rather than rebuilt
  // per call.
  EXPECT_EQ(&Device::machineIdentifier(), &Device::machineIdentifier());
}

TEST(Device, ApplicationIdentifierIsEmptyUntilTheHostSetsIt) {
  EXPECT_EQ(Device::applicationIdentifier(), "");
  Device::setApplicationIdentifier("com.example.bank");
  EXPECT_EQ(Device::applicationIdentifier(), "com.example.bank");
  // Cleared again, since the identifier is shared by every later test.
  Device::setApplicationIdentifier("");
}

TEST(Device, VendorIdentifierIsMadeOnceAndKeptInItsFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("vorla-device-" + makeUUID());
  const auto file = dir / "nested" / "vendor-identifier";
  // The file sits under directories that do not exist yet, so the first call must create them
  // before it can store the new identifier.
  const std::string first = Device::vendorIdentifierStoredAt(file);
  EXPECT_TRUE(std::regex_match(first, kUUIDv4)) << first;
  // A second read of the same file returns the stored value instead of making a new one.
  EXPECT_EQ(Device::vendorIdentifierStoredAt(file), first);

  // Overwriting the file with text that is not a UUID makes the next read replace it with a fresh
  // identifier.
  std::ofstream(file, std::ios::trunc) << "not an identifier\n";
  const std::string remade = Device::vendorIdentifierStoredAt(file);
  EXPECT_NE(remade, first);
  EXPECT_TRUE(std::regex_match(remade, kUUIDv4));
  std::filesystem::remove_all(dir);
}

TEST(Device, SharedVendorIdentifierIsReadOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(4);
  // Each thread writes only its own slot, and `i` is captured by value so every thread keeps its
  // own index.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &Device::vendorIdentifier(); });
  for (auto& t : threads) t.join();
  // All four threads got the same object, so the shared identifier was set up exactly once despite
  // the race.
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_TRUE(std::regex_match(*seen[0], kUUIDv4));
}

TEST(Console, MasksEverySecretItKnowsInEachLine) {
  testing::ConsoleCapture capture;
  // "tok" is a prefix of "token-abc", and the expected output masks the whole longer secret as
  // "***", not "***en-abc".
  Console::addSecret("tok");
  Console::addSecret("token-abc");
  Console::print("Authorization: Bearer token-abc, again token-abc, and tok");
  Console::print("plain line");
  Console::removeSecret("tok");
  Console::removeSecret("token-abc");
  // After both secrets are removed, the same text prints unmasked.
  Console::print("token-abc");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Authorization: Bearer ***, again ***, and ***",
                                                       "plain line", "token-abc"}));
}

TEST(Console, LinesFromManyThreadsArriveWhole) {
  testing::ConsoleCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        Console::print("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  const auto lines = capture.lines();
  // 4 threads times 100 lines gives 400; a torn or merged line would change the count or fail the
  // pattern below.
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines)
    EXPECT_TRUE(std::regex_match(line, std::regex("thread \\d line \\d+"))) << line;
}

}  // namespace
}  // namespace vorla::platform
