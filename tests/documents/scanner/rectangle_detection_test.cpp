/*
 * Tests detectRectangle, which runs a rectangle detector on a camera frame or still image and
 * reports one chosen outline through a completion. ScriptedDetector takes the place of the
 * platform detector, so tests can read the request and image it was given and script its outcome.
 * Other tests use the built-in detector on synthetic photos and, if one is present, on a real
 * photo. The return value says whether the request was performed; tests expect the completion
 * once, with a quad or none, when it was, and never when it was not. Results are in pixels with y
 * pointing up, so tests flip them before comparing with y-down truth.
 */
#include "documents/scanner/rectangle_detection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>

#include "tests/support/document_photo_generator.h"
#include "tests/support/document_photo_printing.h"

namespace vorla {
namespace {

using platform::DetectRectanglesRequest;
using platform::ImageOrientation;
using platform::RectangleDetectionOutcome;
using platform::RectangleObservation;
using platform::VisionImage;

// Answers with a fixed outcome and remembers what it was asked.
class ScriptedDetector : public platform::RectangleDetector {
 public:
  // A request that succeeded with results; tests replace it, and nullopt stands for a request that
  // was not performed.
  std::optional<RectangleDetectionOutcome> outcome = RectangleDetectionOutcome{false, {{}}};
  // Mutable because perform is const but must still record its arguments.
  mutable std::optional<VisionImage> askedImage;
  mutable std::optional<DetectRectanglesRequest> askedRequest;

  std::optional<RectangleDetectionOutcome> perform(const VisionImage& image,
                                                   const DetectRectanglesRequest& request) const override {
    askedImage = image;
    askedRequest = request;
    return outcome;
  }
};

// Corners are in normalised coordinates; the default confidence 0.9 is above the requested minimum
// of 0.8.
RectangleObservation observation(Point tl, Point tr, Point br, Point bl, float confidence = 0.9f) {
  return {tl, tr, br, bl, confidence};
}

struct Reply {
  int calls = 0;
  std::optional<Quadrilateral> quad;
};

// Counts completions and keeps the last quad reported; performed, when given, receives
// detectRectangle's return value.
Reply run(const ScriptedDetector& detector, const platform::PixelBuffer& buffer, bool* performed = nullptr) {
  Reply reply;
  const bool done = detectRectangle(
      buffer,
      [&](const std::optional<Quadrilateral>& quad) {
        ++reply.calls;
        reply.quad = quad;
      },
      detector);
  if (performed) *performed = done;
  return reply;
}

// A solid opaque frame of the given size; its content only matters to the built-in detector.
platform::PixelBuffer frame(int width, int height) {
  return platform::PixelBuffer(platform::Image::filled(width, height, {0, 0, 0, 255}).storage());
}

// Checks the filters sent with every request, and that a pixel buffer is passed with EXIF
// orientation 1.
TEST(RectangleDetection, AsksForConfidentDocumentShapedRectangles) {
  ScriptedDetector detector;
  run(detector, frame(64, 48));
  ASSERT_TRUE(detector.askedRequest.has_value());
  EXPECT_EQ(detector.askedRequest->minimumConfidence, 0.8f);
  EXPECT_EQ(detector.askedRequest->maximumObservations, 15);
  EXPECT_EQ(detector.askedRequest->minimumAspectRatio, 0.3f);
  EXPECT_EQ(detector.askedRequest->maximumAspectRatio, 1.0f);
  EXPECT_EQ(detector.askedRequest->minimumSize, 0.2f);
  EXPECT_EQ(detector.askedRequest->quadratureToleranceDegrees, 30.0f);
  EXPECT_EQ(detector.askedImage->exifOrientation, 1);
}

// The winner is chosen by perimeter in normalised units, and the first listed wins a tie. In a
// 1920 x 1080 frame, wide (0.75 by 0.125) and tall (0.0625 by 0.8125) both measure 1.75. In
// pixels, however, wide is 2 x (1440 + 135) = 3150 and tall only 2 x (120 + 877.5) = 1995. Corners
// are then scaled by width and height without flipping y.
TEST(RectangleDetection, PicksTheLargestNormalisedPerimeterAndScalesWithoutFlipping) {
  // In a 1920 x 1080 frame a normalised unit across is longer in pixels than one down. All values are
  // exact in binary so that equal perimeters are truly equal.
  const auto wide = observation({0.125, 0.625}, {0.875, 0.625}, {0.875, 0.5}, {0.125, 0.5});          // 1.75
  const auto tall = observation({0.5, 0.875}, {0.5625, 0.875}, {0.5625, 0.0625}, {0.5, 0.0625});      // 1.75
  const auto taller = observation({0.5, 0.9375}, {0.5625, 0.9375}, {0.5625, 0.0625}, {0.5, 0.0625});  // 1.875
  const auto small = observation({0.25, 0.5}, {0.3125, 0.5}, {0.3125, 0.375}, {0.25, 0.375});
  struct Case {
    const char* name;
    std::vector<RectangleObservation> observations;
    Quadrilateral expected;
  };
  const Case cases[] = {
      {"equal normalised perimeters: the first listed, though shorter in pixels",
       {tall, wide},
       {{960, 945}, {1080, 945}, {1080, 67.5}, {960, 67.5}}},
      {"equal normalised perimeters, other order",
       {wide, tall},
       {{240, 675}, {1680, 675}, {1680, 540}, {240, 540}}},
      {"longest in normalised units wins over longest in pixels",
       {wide, taller},
       {{960, 1012.5}, {1080, 1012.5}, {1080, 67.5}, {960, 67.5}}},
      {"corner (0.25, 0.5) becomes (480, 540), y still up",
       {small},
       {{480, 540}, {600, 540}, {600, 405}, {480, 405}}},
  };
  // A fresh detector per case, so no state carries over from the previous case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDetector detector;
    detector.outcome = RectangleDetectionOutcome{false, c.observations};
    const Reply reply = run(detector, frame(1920, 1080));
    ASSERT_EQ(reply.calls, 1);
    ASSERT_TRUE(reply.quad.has_value());
    for (auto position : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                          CornerPosition::bottomLeft}) {
      // Scaling is in floating point, so corners are compared within a small tolerance.
      EXPECT_NEAR(reply.quad->corner(position).x, c.expected.corner(position).x, 1e-9);
      EXPECT_NEAR(reply.quad->corner(position).y, c.expected.corner(position).y, 1e-9);
    }
  }
}

// An empty list, missing results or a failed flag still count as performed, and each gives exactly
// one completion with no quad.
TEST(RectangleDetection, ErrorsAndEmptyResultsGiveNone) {
  struct Case {
    const char* name;
    RectangleDetectionOutcome outcome;
  };
  const Case cases[] = {
      {"no observations", {false, std::vector<RectangleObservation>{}}},
      {"results missing", {false, std::nullopt}},
      {"request failed",
       {true, std::vector<RectangleObservation>{observation({0, 1}, {1, 1}, {1, 0}, {0, 0})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDetector detector;
    detector.outcome = c.outcome;
    bool performed = false;
    const Reply reply = run(detector, frame(100, 100), &performed);
    EXPECT_TRUE(performed);
    EXPECT_EQ(reply.calls, 1);
    EXPECT_FALSE(reply.quad.has_value());
  }
}

// A detector that returns no outcome makes detectRectangle return false without calling the
// completion.
TEST(RectangleDetection, ARequestNotPerformedCallsNoCompletion) {
  ScriptedDetector detector;
  detector.outcome = std::nullopt;
  bool performed = true;
  EXPECT_EQ(run(detector, frame(10, 10), &performed).calls, 0);
  EXPECT_FALSE(performed);

  // The built-in detector cannot look at an empty buffer.
  int calls = 0;
  EXPECT_FALSE(detectRectangle(platform::PixelBuffer(), [&](const auto&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

// The image's orientation is passed to the detector as its EXIF value, and the result is scaled to
// the upright size. Here a 400 x 300 image turned right becomes 300 x 400, so the unit square maps
// to (0, 0) to (300, 400).
TEST(RectangleDetection, StillImageUsesItsOrientationAndUprightSize) {
  ScriptedDetector detector;
  detector.outcome = RectangleDetectionOutcome{false, {{observation({0, 1}, {1, 1}, {1, 0}, {0, 0})}}};
  const auto image = platform::Image::filled(400, 300, {0, 0, 0, 255});
  std::optional<Quadrilateral> quad;
  ASSERT_TRUE(detectRectangle(
      image, exifOrientation(ImageOrientation::right), [&](const auto& q) { quad = q; }, detector));
  EXPECT_EQ(detector.askedImage->exifOrientation, 6);
  ASSERT_TRUE(quad.has_value());
  // The upright picture is 300 x 400.
  EXPECT_EQ(*quad, (Quadrilateral{{0, 400}, {300, 400}, {300, 0}, {0, 0}}));
}

// Each raw orientation value maps to one EXIF value; 8 and any value outside the table map to the
// same result as 3.
TEST(RectangleDetection, ExifOrientationTable) {
  struct Case {
    int raw;
    int exif;
  };
  const Case cases[] = {{0, 1}, {1, 3}, {2, 8}, {3, 6},  {4, 2}, {5, 4},
                        {6, 5}, {7, 7}, {8, 6}, {-1, 6}, {42, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(exifOrientation(static_cast<ImageOrientation>(c.raw)), c.exif);
  }
}

// A synthetic ID card on a textured background must be found with every corner within 3 pixels of
// where it was drawn.
TEST(RectangleDetection, FindsAPageInAFrameWithTheBuiltInDetector) {
  const testing::Corners truth{{{150, 120}, {470, 140}, {460, 330}, {140, 320}}};
  testing::DocumentPhotoCanvas canvas(640, 480, testing::PhotoBackground::textured, 3);
  canvas.addDocument(truth, testing::DocumentShape::idCard, 4);
  const auto image = canvas.finish();
  std::optional<Quadrilateral> quad;
  ASSERT_TRUE(detectRectangle(platform::PixelBuffer(image.storage()), [&](const auto& q) { quad = q; }));
  ASSERT_TRUE(quad.has_value());
  const Quadrilateral yDown = quad->flippedVertically(480);
  EXPECT_LT(testing::largestCornerDistance(
                {yDown.topLeft, yDown.topRight, yDown.bottomRight, yDown.bottomLeft}, truth),
            3.0)
      << yDown.description();

  // And nothing in an empty frame.
  int calls = 0;
  // Starts non-empty, so the check below proves that the completion overwrote it with none.
  std::optional<Quadrilateral> none = Quadrilateral{};
  ASSERT_TRUE(detectRectangle(
      platform::PixelBuffer(
          testing::DocumentPhotoCanvas(640, 480, testing::PhotoBackground::plain, 9).finish().storage()),
      [&](const auto& q) {
        ++calls;
        none = q;
      }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(none.has_value());
}

// Real photos live beside the repository, not in it: ../shared/photos with the truth in truth.json
// (VORLA_PHOTOS_DIR names another folder).
std::filesystem::path realPhotosFolder() {
  // The environment variable takes precedence over the path next to the source tree.
  if (const char* chosen = std::getenv("VORLA_PHOTOS_DIR")) return chosen;
  return std::filesystem::path(VORLA_SOURCE_DIR) / ".." / "shared" / "photos";
}

TEST(RectangleDetection, FindsTheReceiptOnTheDeskAtFullSizeAndScaled) {
  const auto folder = realPhotosFolder();
  std::ifstream file(folder / "truth.json");
  const auto image = platform::Image::load(folder / "receipt-on-desk.jpg");
  // Without the photo or its truth file the test is skipped rather than failed.
  if (!file || !image) GTEST_SKIP() << "no real photo at " << folder << " (receipt-on-desk.jpg, truth.json)";
  const auto truth = nlohmann::json::parse(file);
  const auto& points = truth.at("receipt-on-desk.jpg").at("document").at("corners");
  testing::Corners corners;
  // The truth lists four [x, y] pairs in top-left, top-right, bottom-right, bottom-left order.
  for (size_t i = 0; i < 4; ++i) corners[i] = {points[i][0].get<double>(), points[i][1].get<double>()};

  // Normalising first makes the pixels upright, so orientation 1 is passed for every size below.
  const platform::Image upright = image->normalized();
  for (double factor : {1.0, 0.5, 0.3175, 0.16}) {
    SCOPED_TRACE(factor);
    const platform::Image picture = factor == 1.0 ? upright : testing::reducedImage(upright, factor);
    std::optional<Quadrilateral> quad;
    ASSERT_TRUE(detectRectangle(picture, 1, [&](const auto& q) { quad = q; }));
    ASSERT_TRUE(quad.has_value()) << picture.pixelWidth() << " x " << picture.pixelHeight();
    // Separate factors per axis, since a reduced image's width and height may round differently.
    const double sx = static_cast<double>(upright.pixelWidth()) / picture.pixelWidth();
    const double sy = static_cast<double>(upright.pixelHeight()) / picture.pixelHeight();
    // The flip uses the reduced picture's height, because the result is in that picture's pixels;
    // scaling back to the full size comes after.
    const Quadrilateral yDown = quad->flippedVertically(picture.pixelHeight());
    auto back = [&](Point p) { return Point{p.x * sx, p.y * sy}; };
    // The found outline must overlap the truth by an intersection-over-union of at least 0.9.
    EXPECT_GE(testing::quadJaccard(corners, {back(yDown.topLeft), back(yDown.topRight),
                                             back(yDown.bottomRight), back(yDown.bottomLeft)}),
              0.9)
        << yDown.description();
  }
}

}  // namespace
}  // namespace vorla
