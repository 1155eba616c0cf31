/*
 * Tests RectangleFeaturesFunnel, which steadies per-frame detections before they reach the screen.
 * add keeps a sliding window of recent rectangles and scores each one by how many window entries
 * lie within the matching threshold. It then reports the best one through a callback, as display
 * or as displayAndCapture. While the best rectangle stays near the one already shown, add counts
 * passes instead of calling back, and passing the threshold triggers a capture. The pass count is
 * atomic, since the tests reset it from another thread. The add helper records whether the
 * callback ran and what it reported.
 */
#include "documents/scanner/rectangle_features_funnel.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "tests/support/document_photo_printing.h"

namespace vorla {
namespace {

// Corners with y up: the top edge is at y + h.
Quadrilateral rect(double x, double y, double w = 200, double h = 100) {
  return {{x, y + h}, {x + w, y + h}, {x + w, y}, {x, y}};
}

struct Outcome {
  std::optional<FunnelResult> result;
  std::optional<Quadrilateral> rectangle;
  int calls = 0;
};

// A call count of 0 means the funnel reported nothing for this detection.
Outcome add(RectangleFeaturesFunnel& funnel, const Quadrilateral& q,
            const std::optional<Quadrilateral>& shown) {
  Outcome outcome;
  funnel.add(q, shown, [&](FunnelResult result, const Quadrilateral& rectangle) {
    outcome.result = result;
    outcome.rectangle = rectangle;
    ++outcome.calls;
  });
  return outcome;
}

TEST(RectangleFeaturesFunnel, StartsWithTheFixedSettings) {
  RectangleFeaturesFunnel funnel;
  EXPECT_TRUE(funnel.rectangles().empty());
  EXPECT_EQ(funnel.maxNumberOfRectangles, 8);
  EXPECT_EQ(funnel.minNumberOfRectangles, 3);
  EXPECT_EQ(funnel.matchingThreshold, 40.0);
  EXPECT_EQ(funnel.minNumberOfMatches, 3);
  EXPECT_EQ(funnel.autoScanThreshold, 35);
  EXPECT_EQ(funnel.autoScanMatchingThreshold, 6.0);
  EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 0);
}

// The first two detections stay silent, below the minimum of 3 rectangles, and the third is
// displayed. After that, every frame matching the shown rectangle adds a pass. When pass 36 goes
// past the threshold of 35, the funnel captures and the count starts again from 0.
TEST(RectangleFeaturesFunnel, DisplaysFromTheThirdDetectionThenCapturesAtPass36) {
  RectangleFeaturesFunnel funnel;
  const Quadrilateral q = rect(10, 10);
  std::optional<Quadrilateral> shown;
  for (int frame = 1; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(add(funnel, q, shown).calls, 0);
  }
  const Outcome third = add(funnel, q, shown);
  ASSERT_EQ(third.calls, 1);
  EXPECT_EQ(third.result, FunnelResult::display);
  EXPECT_EQ(third.rectangle, q);
  EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 0);
  shown = third.rectangle;

  for (int pass = 1; pass <= 35; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(add(funnel, q, shown).calls, 0);
    EXPECT_EQ(funnel.currentAutoScanPassCount.load(), pass);
  }
  const Outcome capture = add(funnel, q, shown);
  ASSERT_EQ(capture.calls, 1);
  EXPECT_EQ(capture.result, FunnelResult::displayAndCapture);
  EXPECT_EQ(capture.rectangle, q);
  EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 0);
  // Counting starts again.
  EXPECT_EQ(add(funnel, q, shown).calls, 0);
  EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 1);
}

// The best rectangle is compared with the one on screen. When they are close enough, the pass
// count rises with no callback. Otherwise the best is displayed again and the count is kept.
TEST(RectangleFeaturesFunnel, ABestRectangleOffTheScreenDisplaysAndKeepsTheCount) {
  struct Case {
    const char* name;
    Point offset;  // applied to the shown rectangle's top-left corner
    bool counts;
  };
  const Case cases[] = {
      {"identical", {0, 0}, true},
      {"2.9 points off", {2.9, -2.9}, true},
      {"3 points left of the centre counts", {-3, 0}, true},
      {"3 points right does not", {3, 0}, false},
      {"3.5 points down does not", {0, 3.5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RectangleFeaturesFunnel funnel;
    const Quadrilateral q = rect(10, 10);
    // Two silent detections; the third, below, reaches the minimum.
    add(funnel, q, std::nullopt);
    add(funnel, q, std::nullopt);
    // A nonzero starting count makes both outcomes visible: 8 if the pass counted, 7 if it was
    // kept.
    funnel.currentAutoScanPassCount = 7;
    Quadrilateral shown = q;
    shown.topLeft.x += c.offset.x;
    shown.topLeft.y += c.offset.y;
    const Outcome outcome = add(funnel, q, shown);
    if (c.counts) {
      EXPECT_EQ(outcome.calls, 0);
      EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 8);
    } else {
      ASSERT_EQ(outcome.calls, 1);
      EXPECT_EQ(outcome.result, FunnelResult::display);
      EXPECT_EQ(outcome.rectangle, q);
      EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 7);
    }
  }
}

// Each score includes the rectangle itself. The 1000, 2000 and 3000 outliers match nothing else,
// and the six rectangles 1 point apart are all within 40 of one another, so each scores 6.
TEST(RectangleFeaturesFunnel, KeepsAWindowOfEightAndScoresAgreement) {
  RectangleFeaturesFunnel funnel;
  // Three far-apart outliers first, then six agreeing detections.
  for (double x : {1000.0, 2000.0, 3000.0}) add(funnel, rect(x, 0), std::nullopt);
  for (int i = 0; i < 6; ++i) add(funnel, rect(10 + i, 10), std::nullopt);
  ASSERT_EQ(funnel.rectangles().size(), 8u);
  // The oldest outlier was pushed out.
  EXPECT_EQ(funnel.rectangles().front().rectangleFeature, rect(2000, 0));
  std::vector<int> scores;
  for (const auto& match : funnel.rectangles()) scores.push_back(match.matchingScore);
  EXPECT_EQ(scores, (std::vector<int>{1, 1, 6, 6, 6, 6, 6, 6}));

  // With a full window a score never counts more than 7 others.
  for (int i = 0; i < 10; ++i) add(funnel, rect(10, 10), std::nullopt);
  for (const auto& match : funnel.rectangles()) EXPECT_EQ(match.matchingScore, 8);
}

// All three detections score 1. On a tie, a rectangle near the one shown wins, whatever its age;
// without one, the newest wins.
TEST(RectangleFeaturesFunnel, BestRectangleTieRules) {
  // Two detections far apart (each score 1) after one unrelated outlier; the tie is between all three.
  const Quadrilateral older = rect(0, 0), newer = rect(500, 500), outlier = rect(3000, 3000);
  struct Case {
    const char* name;
    std::optional<Quadrilateral> shown;
    Quadrilateral expected;
  };
  const Case cases[] = {
      {"no rectangle shown: the newest", std::nullopt, newer},
      {"older near the screen, newer far: the older", rect(10, 15), older},
      {"newest near the screen stays", rect(505, 505), newer},
      {"none near the screen: the newest", rect(9000, 0), newer},
      {"oldest near the screen wins over two far", rect(3010, 3010), outlier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RectangleFeaturesFunnel funnel;
    add(funnel, outlier, c.shown);
    add(funnel, older, c.shown);
    const Outcome outcome = add(funnel, newer, c.shown);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, FunnelResult::display);
    EXPECT_EQ(outcome.rectangle, c.expected);
  }
}

// rect(0, 0) and rect(5, 5) lie within 40 of each other and score 2, while rect(800, 0) scores 1.
TEST(RectangleFeaturesFunnel, HigherScoreBeatsNewer) {
  RectangleFeaturesFunnel funnel;
  add(funnel, rect(0, 0), std::nullopt);
  add(funnel, rect(5, 5), std::nullopt);
  const Outcome outcome = add(funnel, rect(800, 0), std::nullopt);
  ASSERT_EQ(outcome.calls, 1);
  // The two agreeing detections score 2; of those the newer one wins the tie.
  EXPECT_EQ(outcome.rectangle, rect(5, 5));
}

// While the count is reset from another thread, it must never go past the threshold.
TEST(RectangleFeaturesFunnel, PassCountCanBeResetFromAnotherThread) {
  RectangleFeaturesFunnel funnel;
  const Quadrilateral q = rect(10, 10);
  std::atomic<bool> done{false};
  // The capture session resets the count from the main thread while frames are added on the frame queue.
  std::thread resetter([&] {
    while (!done.load()) funnel.currentAutoScanPassCount.store(0);
  });
  // The shown rectangle equals each detection, so every frame after the third tries to count a
  // pass.
  for (int i = 0; i < 2000; ++i) funnel.add(q, q, [](FunnelResult, const Quadrilateral&) {});
  done = true;
  resetter.join();
  EXPECT_LE(funnel.currentAutoScanPassCount.load(), RectangleFeaturesFunnel::autoScanThreshold);
}

// Corner coordinates are printed with one decimal place after the score.
TEST(RectangleFeaturesFunnel, MatchDescription) {
  RectangleFeaturesFunnel::RectangleMatch match(Quadrilateral{{0, 1}, {2.5, 1}, {2.5, 0}, {0, 0}});
  match.matchingScore = 3;
  EXPECT_EQ(match.description(),
            "Matching score: 3 - Rectangle: Quadrilateral(topLeft: (0.0, 1.0), topRight: (2.5, 1.0), "
            "bottomRight: (2.5, 0.0), bottomLeft: (0.0, 0.0))");
}

}  // namespace
}  // namespace vorla
