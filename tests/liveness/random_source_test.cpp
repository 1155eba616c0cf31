/*
 * Checks `uniformFromBytes`, which draws a value below a bound from 64-bit words taken through a
 * fill callback. It reduces each word by the bound and draws again when the word lands in the top
 * band that would make low results more likely. A table of scripted words pins down which words
 * are rejected and how many are taken. A second test runs the secure source and checks that its
 * values stay in range and reach every value.
 */
#include "liveness/random_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>

namespace vorla {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Supplies the given 64-bit words in order and counts how many were taken.
struct WordFeed {
  std::deque<uint64_t> words;
  int taken = 0;
  // The returned callback refers to this feed, so the feed must outlive every draw that uses it.
  // Each call must ask for exactly one word and find one queued; otherwise the assertions fail the
  // test.
  std::function<void(void*, size_t)> fill() {
    return [this](void* buffer, size_t size) {
      ASSERT_EQ(size, sizeof(uint64_t));
      ASSERT_FALSE(words.empty());
      const uint64_t word = words.front();
      words.pop_front();
      ++taken;
      std::memcpy(buffer, &word, size);
    };
  }
};

TEST(UniformDrawTest, RejectsTheWordsThatWouldFavourLowResults) {
  // 2^64 mod 36 = 16: the top 16 words are rejected, the one below them is the last accepted.
  struct Case {
    const char* name;
    uint64_t bound;
    std::deque<uint64_t> words;
    uint64_t expected;
    int taken;
  };
  // Traces of these cases: with bound 36, 37 gives 1. kMax - 16 is 2^64 - 17, which gives 35. With
  // bound 8, kMax gives 7 and no word is rejected. Bound 1 takes no word at all.
  const Case cases[] = {
      {"plain word", 36, {37}, 1, 1},
      {"top word is drawn again", 36, {kMax, 37}, 1, 2},
      {"first rejected word", 36, {kMax - 15, kMax - 15, 5}, 5, 3},
      {"last accepted word", 36, {kMax - 16}, 35, 1},
      {"power of two rejects nothing", 8, {kMax}, 7, 1},
      {"bound one draws nothing", 1, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The feed gets its own copy of the case's words, so popping words leaves the table unchanged.
    WordFeed feed{c.words};
    EXPECT_EQ(uniformFromBytes(c.bound, feed.fill()), c.expected);
    EXPECT_EQ(feed.taken, c.taken);
  }
}

TEST(UniformDrawTest, SecureSourceStaysBelowItsBound) {
  auto random = secureRandomSource();
  int seen[5] = {};
  for (int i = 0; i < 500; ++i) {
    const uint64_t value = random->uniform(5);
    ASSERT_LT(value, 5u);
    ++seen[value];
  }
  // With 500 draws over 5 values, each value is expected about 100 times, so a value never seen
  // points to a broken draw.
  for (int count : seen) EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace vorla
