/*
 * Checks that a VorlaError can be caught as a std::exception whose what() is its message. It also
 * checks that errors compare equal on kind and exact message, and that the kind enum works as an
 * unordered_map key with fixed numeric values and toString spellings.
 */
#include "records/vorla_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_map>

namespace vorla {
namespace {

TEST(VorlaErrors, ThrownErrorKeepsItsKindAndMessage) {
  try {
    throw VorlaError{VorlaErrorEnum::emptyServerURL, "Server URL is empty"};
  } catch (const std::exception& thrown) {
    EXPECT_STREQ(thrown.what(), "Server URL is empty");
    // Even when caught through the base class, the kind is still reachable by dynamic_cast.
    const auto* error = dynamic_cast<const VorlaError*>(&thrown);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error, VorlaErrorEnum::emptyServerURL);
  }
}

TEST(VorlaErrors, CopiesCompareEqualAndKindsServeAsKeys) {
  VorlaError error{VorlaErrorEnum::serverError, "Server Error"};
  VorlaError copy = error;
  EXPECT_EQ(copy, error);
  EXPECT_STREQ(copy.what(), "Server Error");
  // A message that differs only in letter case makes the two errors unequal.
  EXPECT_FALSE(copy == (VorlaError{VorlaErrorEnum::serverError, "Server error"}));

  std::unordered_map<VorlaErrorEnum, int> counts;
  ++counts[VorlaErrorEnum::serverError];
  ++counts[VorlaErrorEnum::serverError];
  EXPECT_EQ(counts[VorlaErrorEnum::serverError], 2);
}

TEST(VorlaErrors, KindsKeepTheirOrderAndSpelling) {
  // These pin each kind's position, so inserting or reordering kinds breaks them; toString returns
  // the case name exactly as spelled.
  EXPECT_EQ(static_cast<int>(VorlaErrorEnum::failedToCreateSession), 0);
  EXPECT_EQ(static_cast<int>(VorlaErrorEnum::severURLIsNil), 3);
  EXPECT_EQ(static_cast<int>(VorlaErrorEnum::serverError), 10);
  EXPECT_EQ(static_cast<int>(VorlaErrorEnum::emptyBirthdate), 14);
  EXPECT_EQ(toString(VorlaErrorEnum::severURLIsNil), "severURLIsNil");
  EXPECT_EQ(toString(VorlaErrorEnum::journeyIsNotGenerated), "journeyIsNotGenerated");
}

}  // namespace
}  // namespace vorla
