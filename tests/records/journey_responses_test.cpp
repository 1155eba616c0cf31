/*
 * Checks the journey reply records (subscription, screening, image matching and close journey)
 * against JSON, and checks that an unset confidence is not written.
 */
#include "records/journey_responses.h"

#include <gtest/gtest.h>

#include "tests/records/record_test_helpers.h"

namespace vorla {
namespace {

using testing::expectRoundTrip;

TEST(JourneyReplies, EveryKeyRoundTrips) {
  auto subscription = expectRoundTrip<SubscriptionResponse>(
      R"({"isSubscriped":false,"token":"","isSuccess":true,"errors":["","e"],"journeyGuid":"g-1"})");
  EXPECT_EQ(subscription.isSubscriped, false);
  EXPECT_EQ(subscription.token, "");
  EXPECT_EQ(subscription.journeyGuid, "g-1");

  // The JSON key requestId fills the field requestID.
  auto screening = expectRoundTrip<VorlaScreeningResponse>(
      R"({"requestId":"r-1","requestStatus":"","requestStatusDescription":"done"})");
  EXPECT_EQ(screening.requestID, "r-1");
  EXPECT_EQ(screening.requestStatusDescription, "done");

  auto matching = expectRoundTrip<ImageMatchingResponse>(R"({"isIdentical":false,"confidence":-0.93})");
  // The decoded confidence equals the float literal, so the number is rounded to float precision.
  EXPECT_EQ(matching.confidence, -0.93f);
  // A confidence written as the integer 0 is accepted too.
  expectRoundTrip<ImageMatchingResponse>(R"({"isIdentical":true,"confidence":0})");

  expectRoundTrip<CloseJourneyResponse>(R"({"status":""})");
}

TEST(JourneyReplies, MatchingWithoutConfidenceWritesOnlyTheVerdict) {
  ImageMatchingResponse matching;
  matching.isIdentical = true;
  // Comparing the dumped text shows that the unset confidence is omitted, not written as null.
  EXPECT_EQ(encodeJSON(matching).dump(), R"({"isIdentical":true})");
}

}  // namespace
}  // namespace vorla
