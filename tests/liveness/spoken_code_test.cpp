/*
 * Checks that a spoken code is six draws below 36, each picking one character of the alphabet, and
 * that codes from the secure source use every alphabet character and no other.
 */
#include "liveness/spoken_code.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/liveness/liveness_test_support.h"

namespace vorla {
namespace {

TEST(SpokenCodeTest, DrawsSixCharactersFromTheAlphabetOneDrawEach) {
  testing::ScriptedRandomSource random({0, 35, 25, 26, 1, 10});
  // The expected code fixes the alphabet order the test relies on: index 0 is A, 25 is Z, 26 is 0
  // and 35 is 9.
  EXPECT_EQ(makeSpokenCode(random), "A9Z0BK");
  EXPECT_EQ(random.bounds, std::vector<uint64_t>(6, 36));
}

TEST(SpokenCodeTest, SecureCodesUseEveryCharacterOfTheAlphabetAndNothingElse) {
  auto random = secureRandomSource();
  std::map<char, int> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string code = makeSpokenCode(*random);
    ASSERT_EQ(code.size(), 6u);
    for (char c : code) {
      ASSERT_NE(kSpokenCodeAlphabet.find(c), std::string_view::npos) << code;
      ++seen[c];
    }
  }
  // 6000 characters over 36: about 167 each; a character never drawn would mean a broken draw.
  EXPECT_EQ(seen.size(), kSpokenCodeAlphabet.size());
  // Each character is expected about 167 times, so a threshold of 80 allows wide random spread
  // while still catching a character that is rarely drawn.
  for (const auto& [c, count] : seen) EXPECT_GT(count, 80) << c;
}

}  // namespace
}  // namespace vorla
