#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/image/image_cv.h"
#include "platform/vision/rectangle_detector.h"
#include "platform/vision/rectangle_detector_stages.h"
#include "tests/support/document_photo_generator.h"

namespace vorla::platform {
namespace {

using testing::Corners;
using testing::DocumentPhotoCanvas;
using testing::DocumentShape;
using testing::PhotoBackground;

DetectRectanglesRequest documentRequest() {
  DetectRectanglesRequest request;
  request.minimumConfidence = 0.8f;
  request.maximumObservations = 15;
  request.minimumAspectRatio = 0.3f;
  return request;
}

std::vector<RectangleObservation> detect(const Image& image, int orientation = 1) {
  const auto outcome =
      RectangleDetector::standard().perform(VisionImage::of(image, orientation), documentRequest());
  EXPECT_TRUE(outcome.has_value());
  if (!outcome) return {};
  EXPECT_FALSE(outcome->failed);
  EXPECT_TRUE(outcome->results.has_value());
  return outcome->results.value_or(std::vector<RectangleObservation>{});
}

// Observation corners in pixels, y down, in field order.
Corners pixels(const RectangleObservation& o, double width, double height) {
  auto p = [&](Point q) { return Point{q.x * width, (1 - q.y) * height}; };
  return {p(o.topLeft), p(o.topRight), p(o.bottomRight), p(o.bottomLeft)};
}

double perimeter(const Corners& c) {
  double sum = 0;
  for (size_t i = 0; i < 4; ++i) sum += std::hypot(c[i].x - c[(i + 1) % 4].x, c[i].y - c[(i + 1) % 4].y);
  return sum;
}

void expectCorners(const Corners& actual, const Corners& expected, double tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance);
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance);
  }
}

// The page itself: printed boxes on it may be reported too, but they are smaller.
Corners largest(const std::vector<RectangleObservation>& results, double width, double height) {
  Corners best = pixels(results.front(), width, height);
  for (const auto& r : results) {
    if (perimeter(pixels(r, width, height)) > perimeter(best)) best = pixels(r, width, height);
  }
  return best;
}

// A set of generated photos, as the accuracy program measures them.
struct PhotoSet {
  int width, height, withDocument;
  uint32_t seed;
  bool photoLike = true;
};
constexpr PhotoSet kPlain640{640, 480, 400, 1, false};
constexpr PhotoSet kPhotoLike640{640, 480, 200, 3};
constexpr PhotoSet kPhotoLike1920{1920, 1080, 100, 4};

// The document of photo `index` of the set is found with at least this Jaccard index.
void expectFoundInSetPhoto(const PhotoSet& set, int index, double least = 0.97) {
  const auto photo = testing::makeDocumentPhotoOfSet(set.width, set.height, set.withDocument, set.seed,
                                                     set.photoLike, index);
  SCOPED_TRACE(photo.label);
  const auto results = detect(photo.image);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, set.width, set.height), *photo.corners), least);
}

Image photo(const std::vector<std::pair<Corners, DocumentShape>>& pages, PhotoBackground background,
            uint32_t seed, int width = 640, int height = 480) {
  DocumentPhotoCanvas canvas(width, height, background, seed);
  for (const auto& [corners, shape] : pages) canvas.addDocument(corners, shape, seed + 1);
  return canvas.finish();
}

TEST(VisionRectangleDetector, FindsPagesWithinThreePixelsNamedClockwise) {
  struct Case {
    const char* name;
    Corners corners;
    DocumentShape shape;
    PhotoBackground background;
    int width, height;
  };
  const Case cases[] = {
      {"card, plain",
       {{{150, 120}, {470, 140}, {460, 330}, {140, 320}}},
       DocumentShape::idCard,
       PhotoBackground::plain,
       640,
       480},
      {"passport, textured, tilted",
       {{{240, 60}, {430, 90}, {450, 400}, {210, 380}}},
       DocumentShape::passport,
       PhotoBackground::textured,
       640,
       480},
      {"a4, cluttered, turned",
       {{{300, 40}, {520, 170}, {360, 440}, {140, 300}}},
       DocumentShape::a4,
       PhotoBackground::cluttered,
       640,
       480},
      {"card, full hd",
       {{{600, 300}, {1400, 340}, {1380, 820}, {580, 800}}},
       DocumentShape::idCard,
       PhotoBackground::textured,
       1920,
       1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = detect(photo({{c.corners, c.shape}}, c.background, 11, c.width, c.height));
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, c.width, c.height), c.corners, 3.0);
    for (const auto& r : results) {
      EXPECT_GE(r.confidence, 0.8f);
      EXPECT_LE(r.confidence, 1.0f);
    }
  }
}

TEST(VisionRectangleDetector, ReportsNothingOnABlankFrameOrAThinStrip) {
  EXPECT_TRUE(detect(Image::filled(640, 480, {90, 90, 90, 255})).empty());
  EXPECT_TRUE(detect(DocumentPhotoCanvas(640, 480, PhotoBackground::textured, 5).finish()).empty());

  DocumentPhotoCanvas strip(640, 480, PhotoBackground::plain, 6);
  // A paper strip 400 x 40: aspect ratio 0.1, below the minimum of 0.3.
  strip.addPlainQuad({{{120, 220}, {520, 220}, {520, 260}, {120, 260}}}, {240, 240, 240, 255});
  EXPECT_TRUE(detect(strip.finish()).empty());

  DocumentPhotoCanvas small(640, 480, PhotoBackground::plain, 7);
  // Longer side 80 pixels: below a fifth of the frame's 480.
  small.addPlainQuad({{{300, 200}, {380, 200}, {380, 250}, {300, 250}}}, {240, 240, 240, 255});
  EXPECT_TRUE(detect(small.finish()).empty());
}

TEST(VisionRectangleDetector, ReportsBothOfTwoPages) {
  const Corners left{{{40, 100}, {280, 110}, {270, 420}, {30, 410}}};
  const Corners right{{{360, 150}, {600, 150}, {600, 300}, {360, 300}}};
  const auto results =
      detect(photo({{left, DocumentShape::a4}, {right, DocumentShape::idCard}}, PhotoBackground::plain, 21));
  int matched = 0;
  std::string found;
  for (const auto& r : results) {
    const Corners c = pixels(r, 640, 480);
    if (testing::largestCornerDistance(c, left) < 3 || testing::largestCornerDistance(c, right) < 3)
      ++matched;
    for (const auto& p : c) {
      found += std::to_string(p.x);
      found += ", ";
      found += std::to_string(p.y);
      found += "; ";
    }
    found += "\n";
  }
  EXPECT_EQ(matched, 2) << found;
  for (size_t i = 1; i < results.size(); ++i) EXPECT_GE(results[i - 1].confidence, results[i].confidence);
}

TEST(VisionRectangleDetector, StillImageIsSeenUprightThroughItsOrientation) {
  const Corners upright{{{100, 150}, {380, 140}, {390, 330}, {110, 340}}};
  const Image shown = photo({{upright, DocumentShape::idCard}}, PhotoBackground::plain, 31, 480, 640);
  // Orientation 6 turns the stored pixels clockwise for display, so store them turned the other way.
  cv::Mat stored;
  cv::rotate(matView(shown), stored, cv::ROTATE_90_COUNTERCLOCKWISE);
  const Image image = imageFromMat(stored);
  ASSERT_EQ(image.pixelWidth(), 640);

  EXPECT_EQ(VisionImage::of(image, 6).uprightSize(), (Size{480, 640}));
  const auto results = detect(image, 6);
  ASSERT_FALSE(results.empty());
  expectCorners(largest(results, 480, 640), upright, 3.0);
}

TEST(VisionRectangleDetector, IsDeterministicAndFollowsSmallShifts) {
  const Corners corners{{{150, 100}, {470, 120}, {450, 380}, {140, 360}}};
  const Image image = photo({{corners, DocumentShape::a4}}, PhotoBackground::textured, 41);
  const auto first = detect(image), second = detect(image);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(pixels(first.front(), 640, 480), pixels(second.front(), 640, 480));

  for (double shift : {0.5, 1.0, 2.5}) {
    SCOPED_TRACE(shift);
    Corners moved = corners;
    for (auto& p : moved) p.x += shift, p.y += shift / 2;
    const auto results = detect(photo({{moved, DocumentShape::a4}}, PhotoBackground::textured, 41));
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, 640, 480), moved, 1.0);
  }
}

using PageStyle = DocumentPhotoCanvas::PageStyle;

TEST(VisionRectangleDetector, ReportsThePagesOuterEdgeNotARectanglePrintedInside) {
  struct Case {
    const char* name;
    DocumentShape shape;
    PageStyle style;
    PhotoBackground background;
    double deskLuma;
  };
  const Case cases[] = {
      {"card whose top is a coloured band, light desk",
       DocumentShape::idCard,
       {.topBand = 0.25},
       PhotoBackground::plain,
       175},
      {"banknote with a printed frame and border",
       DocumentShape::banknote,
       {.border = 0.04, .printedFrame = 0.06},
       PhotoBackground::fabric,
       90},
      {"card with a coloured border", DocumentShape::idCard, {.border = 0.05}, PhotoBackground::textured, 60},
      {"form ruled as a table", DocumentShape::form, {}, PhotoBackground::plain, 70},
  };
  const Corners landscape{{{90, 110}, {540, 80}, {560, 370}, {100, 400}}};
  const Corners portrait{{{200, 40}, {450, 55}, {440, 440}, {190, 430}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Corners& corners = c.shape == DocumentShape::form ? portrait : landscape;
    DocumentPhotoCanvas canvas(640, 480, c.background, 51, c.deskLuma);
    canvas.addDocument(corners, c.shape, 52, c.style);
    const auto results = detect(canvas.finish());
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), corners), 0.97);
  }
}

TEST(VisionRectangleDetector, ReportsTheOuterEdgeOfACardWithABandOnWood) {
  const Corners corners{{{90, 110}, {540, 80}, {560, 370}, {100, 400}}};
  DocumentPhotoCanvas canvas(640, 480, PhotoBackground::wood, 51, 120);
  canvas.addDocument(corners, DocumentShape::idCard, 52, {.topBand = 0.2});
  const auto results = detect(canvas.finish());
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), corners), 0.97);
}

TEST(VisionRectangleDetector, GrowsAPartOfACardOutToWhereItsSidesStop) {
  struct Case {
    const char* name;
    PhotoSet set;
    int index;
    double jaccard;
  };
  const Case cases[] = {
      // A passport on wood whose dark band is an outline of its own beside the pale page; the grain
      // beyond the band runs along its far edge. The page's sides run on straight along the band's.
      {"band beside the pale page, on wood", kPhotoLike640, 154, 0.95},
      // A small blurred passport with a band and a dark border on a dark desk, found in part: grown across
      // the page, the sides beside the grown one are looked at again and reach the border's faint outer edge.
      {"band and border, found in part", kPhotoLike640, 190, 0.9},
      // A card with a border whose photo box's sides run on along the card's: the box must not end up on the
      // border's inner edge.
      {"photo box on a card with a border", kPhotoLike1920, 67, 0.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFoundInSetPhoto(c.set, c.index, c.jaccard);
  }
}

TEST(VisionRectangleDetector, KeepsThePagesEdgeNearTheFrameOnStripedCloth) {
  // Pages with a printed frame whose lower edge lies a few dozen pixels above the frame's, on cloth whose
  // stripes run along it: neither the stripes nor the frame's edge are the page's side.
  for (const int index : {141, 172}) expectFoundInSetPhoto(kPhotoLike640, index);
}

TEST(VisionRectangleDetector, FindsAPageWhoseSidesAreBrokenByWhatTouchesIt) {
  // A curled page on a dark desk whose outline runs on into a ring below it, a scrap at its corner and the
  // edge of a sheet beyond, so that each of its sides is several straight runs.
  expectFoundInSetPhoto(kPhotoLike640, 143);
}

TEST(VisionRectangleDetector, FindsAPageWhoseEdgesRingsLyingUnderItTieIntoOneTangle) {
  // A mug's pale ring lying under a page's corner, about as light as the page, joins the page's edges to its
  // own, and a second ring may touch another side: the page's sides are split between the border of that
  // tangle of edges and the holes inside it, so no one contour runs along all four. The rings alone are no
  // page.
  constexpr Corners kPage{{{440, 14}, {555, 81}, {459, 242}, {346, 175}}};
  struct Case {
    const char* name;
    bool paleRing, pinkRing, page;
  };
  for (const auto& c : {Case{"a pale ring under a corner", true, false, true},
                        Case{"and a ring touching its lower side", true, true, true},
                        Case{"the rings alone", true, true, false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(480, 640, CV_8UC4, cv::Scalar(125, 120, 140, 255));
    if (c.paleRing) cv::circle(picture, {375, 205}, 62, cv::Scalar(240, 240, 240, 255), 12, cv::LINE_AA);
    if (c.pinkRing) cv::circle(picture, {430, 285}, 62, cv::Scalar(200, 170, 245, 255), 6, cv::LINE_AA);
    if (c.page) {
      std::vector<cv::Point> corners;
      for (const auto& p : kPage) corners.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
      cv::fillConvexPoly(picture, corners, cv::Scalar(222, 214, 226, 255), cv::LINE_AA);
      const auto onPage = [&](double u, double v) {
        return cv::Point(
            static_cast<int>(kPage[0].x + (kPage[1].x - kPage[0].x) * u + (kPage[3].x - kPage[0].x) * v),
            static_cast<int>(kPage[0].y + (kPage[1].y - kPage[0].y) * u + (kPage[3].y - kPage[0].y) * v));
      };
      // Lines of print of uneven length, close to the paper's edges.
      for (double v = 0.06; v < 0.92; v += 0.045)
        cv::line(picture, onPage(0.06, v), onPage(0.06 + 0.85 * (0.6 + 0.4 * std::sin(37 * v)), v),
                 cv::Scalar(40, 40, 50, 255), 3, cv::LINE_AA);
    }
    const auto results = detect(imageFromMat(picture));
    if (!c.page) {
      EXPECT_TRUE(results.empty());
      continue;
    }
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, 640, 480), kPage, 3);
  }
  // A form among rings and a diamond on a dark desk, two of them touching its sides.
  expectFoundInSetPhoto(PhotoSet{640, 480, 200, 1503}, 184);
}

TEST(VisionRectangleDetector, DoesNotGrowThePageIntoASoftShadow) {
  // A card on wood and a banknote on cloth whose shadows darken the desk beside them in a long ramp with no
  // sharp far edge: no side is moved out onto the ramp.
  for (const int index : {42, 62}) expectFoundInSetPhoto(kPhotoLike1920, index);
}

TEST(VisionRectangleDetector, FindsThePaperAroundAPrintedFrame) {
  // A banknote's dark printed frame is far stronger than the paper's edge a few pixels outside it, on a desk
  // a little darker than the paper: the outline is the paper's.
  const Corners corners{{{150, 120}, {470, 140}, {462, 300}, {142, 282}}};
  for (const double margin : {0.04, 0.07}) {
    SCOPED_TRACE(margin);
    DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, 7, 170);
    canvas.addDocument(corners, DocumentShape::banknote, 8,
                       {.printedFrame = margin, .paperLuma = canvas.backgroundLuma() + 20});
    const auto results = detect(canvas.finish());
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), corners), 0.97);
  }
  // On light wood the paper's edge is only a few grey levels off the desk's: the outline gets most of the
  // way out to it, past the frame.
  for (const auto& [index, least] : {std::pair{54, 0.9}, std::pair{157, 0.9}})
    expectFoundInSetPhoto(kPhotoLike640, index, least);
}

TEST(VisionRectangleDetector, KeepsThePageNotAnOutlineTakingInDeskStripesBesideIt) {
  // A page on a desk with diagonal stripes running along one side and a dark disc at its corner: an outline
  // whose side lies on a stripe further out encloses the page, but is seen much less well.
  expectFoundInSetPhoto(kPlain640, 312);
}

TEST(VisionRectangleDetector, FindsTheSamePageInFramesAndFullSizeStills) {
  // Corners as shares of the frame, so the page is the same at every size.
  const std::array<Point, 4> shares{{{0.2, 0.15}, {0.78, 0.2}, {0.8, 0.85}, {0.17, 0.8}}};
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{4000, 3000}}) {
    SCOPED_TRACE(width);
    Corners corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {shares[i].x * width, shares[i].y * height};
    const auto results =
        detect(photo({{corners, DocumentShape::a4}}, PhotoBackground::wood, 61, width, height));
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, width, height), corners, 0.005 * width);
  }
}

TEST(VisionRectangleDetector, FindsAPalePageOnAPaleDesk) {
  const Corners corners{{{130, 90}, {500, 110}, {490, 390}, {120, 380}}};
  DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, 71, 200);
  canvas.addDocument(corners, DocumentShape::a4, 72, {.paperLuma = canvas.backgroundLuma() + 20});
  const auto results = detect(canvas.finish());
  ASSERT_FALSE(results.empty());
  expectCorners(largest(results, 640, 480), corners, 3.0);
}

TEST(VisionRectangleDetector, SeesAFaintSideWhoseStepIsBrokenEveryFewSamples) {
  // A pale passport page on a pale busy desk, its dark band along one side: the page's faint sides lose their
  // step for a sample here and there, so that few runs of it are long, and only the band was found.
  expectFoundInSetPhoto(kPhotoLike640, 78);
}

TEST(VisionRectangleDetector, AFormFillingTheFrameGivesNoBoxFromItsTable) {
  // The page runs past every edge of the frame: only its printed table is a rectangle in view.
  DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, 81, 60);
  canvas.addDocument({{{-120, -700}, {760, -690}, {770, 1150}, {-110, 1140}}}, DocumentShape::form, 82);
  for (const auto& r : detect(canvas.finish())) {
    const Corners c = pixels(r, 640, 480);
    EXPECT_GT(testing::quadJaccard(c, {{{0, 0}, {640, 0}, {640, 480}, {0, 480}}}), 0.8);
  }
}

TEST(VisionRectangleDetector, ReportsNothingOnBusyDesksWithoutAPage) {
  testing::DocumentPhotoOptions options;
  options.withDocument = false;
  options.photoLike = true;
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
    options.width = width, options.height = height;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const auto empty = testing::makeDocumentPhoto(options, seed * 7u);
      SCOPED_TRACE(empty.label);
      EXPECT_TRUE(detect(empty.image).empty());
    }
  }
}

// Photos of the set of identity cards and passport pages on plain, patterned, tiled, squared and ruled
// desks that the accuracy program measures at 640 x 480.
constexpr int kCardsWithDocument = 200;
constexpr uint32_t kCardsSeed = 6;

testing::DocumentPhoto cardsPhoto(int index) {
  return testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, kCardsSeed, index);
}

// How well the largest outline found on the photo covers its document; 0 when none is found.
double largestJaccard(const testing::DocumentPhoto& photo) {
  const auto results = detect(photo.image);
  if (results.empty()) return 0;
  const double width = photo.image.pixelWidth(), height = photo.image.pixelHeight();
  return testing::quadJaccard(largest(results, width, height), *photo.corners);
}

TEST(VisionRectangleDetector, FindsACardWithADarkBandWhole) {
  // Pale cards and passport pages whose top is a band darker than their body, of another hue than the
  // desk and close to it in grey: the sides run on straight past the band's inner edge to its outer one.
  struct Case {
    const char* name;
    PhotoBackground background;
    double deskLuma, bandLuma, paperLuma, band;
    Corners corners;
  };
  const Case cases[] = {
      {"blue band on a dark plain desk",
       PhotoBackground::plain,
       50,
       75,
       215,
       0.22,
       {{{150, 120}, {470, 100}, {485, 310}, {160, 330}}}},
      {"dark red band on wood",
       PhotoBackground::wood,
       110,
       60,
       220,
       0.18,
       {{{120, 80}, {430, 130}, {400, 400}, {90, 350}}}},
      {"green band on fabric",
       PhotoBackground::fabric,
       90,
       45,
       200,
       0.28,
       {{{200, 90}, {500, 110}, {490, 390}, {190, 370}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentPhotoCanvas canvas(640, 480, c.background, 91, c.deskLuma);
    canvas.addDocument(c.corners, DocumentShape::idCard, 92,
                       {.topBand = c.band, .topBandLuma = c.bandLuma, .paperLuma = c.paperLuma});
    const auto results = detect(canvas.finish());
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), c.corners), 0.97);
  }
  // From the generated set: a passport page with a purple band under a glare spot on a dark green desk; a
  // card and a passport page on tiles whose sides run on past the band's inner edge along grout lines.
  for (const int index : {88, 141, 158}) {
    const auto photo = cardsPhoto(index);
    SCOPED_TRACE(photo.label);
    const auto results = detect(photo.image);
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *photo.corners), 0.97);
  }
}

TEST(VisionRectangleDetector, FindsACardWholeWhereOnlyItsBandIsSeenOnLines) {
  // Passport pages on squared and ruled paper whose pale pages hardly step from the paper, the paper's lines
  // crossing their faint sides: only the dark band is seen well (too narrow for a page, or found alone). The
  // page is found whole around it, its far end turned away from the band's inner side under perspective.
  struct Case {
    uint32_t seed;
    int index;
  };
  for (const Case c :
       {Case{kCardsSeed + 1400, 44}, Case{kCardsSeed + 1400, 87}, Case{kCardsSeed + 200, 180}}) {
    const auto photo = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.95);
  }
}

TEST(VisionRectangleDetector, TakesTilesGridsAndRuledPaperForTextureNotADocument) {
  // Empty walls of tiles and squared paper: blocks of cells whose lines run on past their corners and
  // across their sides are no outline.
  for (const int index : {205, 212, 239, 241, 275}) {
    const auto empty = cardsPhoto(index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
  // A card lying on tiles is found, not a block of tiles around it.
  for (const int index : {104, 137}) {
    const auto photo = cardsPhoto(index);
    SCOPED_TRACE(photo.label);
    const auto results = detect(photo.image);
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *photo.corners), 0.95);
  }
  // A canvas of each pattern alone.
  for (const auto background : {PhotoBackground::tiles, PhotoBackground::grid, PhotoBackground::ruled}) {
    for (const uint32_t seed : {3u, 4u}) {
      SCOPED_TRACE(testing::toString(background));
      DocumentPhotoCanvas canvas(640, 480, background, seed, background == PhotoBackground::tiles ? 90 : 215);
      EXPECT_TRUE(detect(canvas.finish()).empty());
    }
  }
}

TEST(VisionRectangleDetector, TakesABlockOfTilesWhoseLinesRunOnPastMostOfItsCornersTakenTogetherForTexture) {
  // Past some corners a grout line is broken where another crosses it, or reaches the frame's border: the
  // lines still run on past the corners taken together. An empty wall of tiles, and a tile at the frame's
  // corner beside a card: no outline on the tiles (the card and the photo printed on it may be found).
  const auto wall = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 143);
  SCOPED_TRACE(wall.label);
  EXPECT_TRUE(detect(wall.image).empty());
  const auto card = cardsPhoto(53);
  SCOPED_TRACE(card.label);
  const auto polygon = [](const Corners& c) {
    std::vector<cv::Point2f> points;
    for (const auto& p : c) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return points;
  };
  for (const auto& result : detect(card.image)) {
    const auto outline = polygon(pixels(result, 640, 480));
    std::vector<cv::Point2f> common;
    const double onCard = cv::intersectConvexConvex(outline, polygon(*card.corners), common, true);
    EXPECT_GT(onCard, 0.9 * cv::contourArea(outline));
  }
}

TEST(VisionRectangleDetector, TakesABlockOfTilesFillingTheFrameForTextureByTheLinesAcrossIt) {
  // A card on a wall of tiles where a block of them nearly fills the frame, its corners too near the border
  // to look past: grout lines run across the block from side to side both ways. The card is found.
  const auto photo = cardsPhoto(142);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, TakesABlockOfTilesCutOffByTheFramesBorderForTextureByTheLinesAcrossIt) {
  // A block of tiles of the cards set whose upper side lies along the frame's border and whose right corners
  // are near it: past most of its corners there is no room to look, and grout lines cross it both ways.
  const auto empty = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, 206, 280);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
  // A card held on tiles near the frame's border, found only in part before, is found whole.
  const auto held = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed, 168);
  SCOPED_TRACE(held.label);
  const auto results = detect(held.image);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *held.corners), 0.97);
}

TEST(VisionRectangleDetector, FindsAPassportHeldOnRuledPaperWholeNotOutToTheThumbAcrossTheLines) {
  // An outline grown onto the thumb has a slanted side out on the paper, which the ruled lines cross and run
  // on through: that side is no edge the lines end on.
  const auto held = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed, 60);
  SCOPED_TRACE(held.label);
  const auto results = detect(held.image);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *held.corners), 0.97);
}

// A wall of tiles turned a little, each tile a shade of its own, with faint light grout: at 640 x 480 a tile
// `tileWidth` x `tileHeight` pixels, one at the frame's top left corner cut by the border, and one darker
// than the rest near the middle.
cv::Mat tileWall(double tileWidth, double tileHeight) {
  constexpr double kTurn = 0.05;
  constexpr int kBase = 60, kGroutStep = 14;
  cv::Mat wall(480, 640, CV_8UC1, cv::Scalar(kBase));
  const cv::Point2d origin(-0.4 * tileWidth, -0.3 * tileHeight);
  const cv::Point2d across(std::cos(kTurn) * tileWidth, std::sin(kTurn) * tileWidth);
  const cv::Point2d down(-std::sin(kTurn) * tileHeight, std::cos(kTurn) * tileHeight);
  const auto at = [&](double i, double j) {
    const cv::Point2d p = origin + across * i + down * j;
    return cv::Point(static_cast<int>(std::lround(16 * p.x)), static_cast<int>(std::lround(16 * p.y)));
  };
  for (int i = -2; i < 12; ++i) {
    for (int j = -2; j < 12; ++j) {
      const int shade = i == 2 && j == 2 ? -10 : (i * 7 + j * 13) % 11 - 5;
      cv::fillConvexPoly(wall, std::vector<cv::Point>{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)},
                         cv::Scalar(kBase + shade), cv::LINE_AA, 4);
    }
  }
  for (int k = -2; k < 12; ++k) {
    cv::line(wall, at(k, -2), at(k, 12), cv::Scalar(kBase + kGroutStep), 2, cv::LINE_AA, 4);
    cv::line(wall, at(-2, k), at(12, k), cv::Scalar(kBase + kGroutStep), 2, cv::LINE_AA, 4);
  }
  cv::GaussianBlur(wall, wall, cv::Size(3, 3), 0.8);
  return wall;
}

Image colourOf(const cv::Mat& gray) {
  cv::Mat colour;
  cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGRA);
  return imageFromMat(colour);
}

// The outline refined on the picture, as the detector judges it; the outline as given when it cannot be.
rectangle_detection::Candidate refinedOn(const cv::Mat& picture,
                                         const rectangle_detection::Outline& outline) {
  const auto refined = rectangle_detection::refine(picture, outline, 2.5);
  EXPECT_TRUE(refined.has_value());
  return refined.value_or(rectangle_detection::Candidate{outline});
}

// Tiles of tileWall(`tileWidth`, `tileHeight`), from column i0 and row j0 to column i1 and row j1.
rectangle_detection::Outline tileCell(double tileWidth, double tileHeight, double i0, double j0, double i1,
                                      double j1) {
  using rectangle_detection::Vec;
  const Vec origin(-0.4 * tileWidth, -0.3 * tileHeight);
  const Vec across(std::cos(0.05) * tileWidth, std::sin(0.05) * tileWidth);
  const Vec down(-std::sin(0.05) * tileHeight, std::cos(0.05) * tileHeight);
  return {origin + across * i0 + down * j0, origin + across * i1 + down * j0,
          origin + across * i1 + down * j1, origin + across * i0 + down * j1};
}

// A card lying on the tile wall at a slant to the tiles.
constexpr Corners kCardOnTheWall{{{240, 120}, {465, 190}, {420, 340}, {195, 270}}};

// Draws a pale card with a photo box and lines of print on a grey picture.
void drawCard(cv::Mat& picture, const Corners& card) {
  std::vector<cv::Point> corners;
  for (const auto& p : card) corners.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  cv::fillConvexPoly(picture, corners, cv::Scalar(205), cv::LINE_AA);
  const auto onCard = [&](double u, double v) {
    return cv::Point2f(
        static_cast<float>(card[0].x + (card[1].x - card[0].x) * u + (card[3].x - card[0].x) * v),
        static_cast<float>(card[0].y + (card[1].y - card[0].y) * u + (card[3].y - card[0].y) * v));
  };
  const auto printBox = [&](double u0, double v0, double u1, double v1, int grey) {
    std::vector<cv::Point> box;
    for (const auto& p : {onCard(u0, v0), onCard(u1, v0), onCard(u1, v1), onCard(u0, v1)})
      box.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    cv::fillConvexPoly(picture, box, cv::Scalar(grey), cv::LINE_AA);
  };
  printBox(0.08, 0.2, 0.33, 0.8, 90);
  for (double v = 0.2; v < 0.8; v += 0.1) printBox(0.4, v, 0.9, v + 0.04, 50);
}

TEST(VisionRectangleDetector, TakesATileLikeTheTilesBesideItForTexture) {
  // Tiles whose faint grout fades past their corners between lighter tiles, or runs into the frame's border
  // there: the cells beside a tile end on grout lines as it does and look like it inside, as a block of tiles
  // looks like the blocks beside it. No outline is found on the wall.
  for (const auto& [width, height] : {std::pair{150.0, 110.0}, std::pair{130.0, 130.0}}) {
    SCOPED_TRACE(width);
    EXPECT_TRUE(detect(colourOf(tileWall(width, height))).empty());
  }

  // Walls of the cards set at full HD: a tile at the frame's corner, whose grout runs into the border past
  // all but one of its corners, and a tile darker than those around it, whose grout fades between them.
  for (const int index : {121, 124}) {
    const auto empty = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 107, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }

  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  const auto isCell = [&](const cv::Mat& picture, const Outline& outline) {
    const auto refined = rectangle_detection::refine(picture, outline, 2.5);
    EXPECT_TRUE(refined.has_value());
    return refined && rectangle_detection::aCellOfARepeatedPattern(picture, *refined);
  };
  cv::Mat wall = tileWall(150, 110);
  EXPECT_TRUE(isCell(wall, tileCell(150, 110, 1, 1, 2, 2)));
  EXPECT_TRUE(isCell(wall, tileCell(150, 110, 2, 2, 3, 3)));  // the dark tile
  EXPECT_TRUE(isCell(tileWall(90, 70), tileCell(90, 70, 2, 2, 4, 4)));

  // A pale card with print lying on the wall at a slant to the tiles stands apart from the tiles beside it,
  // and is found.
  const Corners card = kCardOnTheWall;
  drawCard(wall, card);
  const Outline onWall{Vec(card[0].x, card[0].y), Vec(card[1].x, card[1].y), Vec(card[2].x, card[2].y),
                       Vec(card[3].x, card[3].y)};
  EXPECT_FALSE(isCell(wall, onWall));
  const auto results = detect(colourOf(wall));
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), card), 0.95);
}

TEST(VisionRectangleDetector, TakesABlockOfTilesLikeTheDeskAroundItForNoObject) {
  using rectangle_detection::Candidate;
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A block of tiles looks inside like the tiles around it; a card lying on the wall does not, also where the
  // block takes the card in.
  cv::Mat wall = tileWall(90, 70);
  drawCard(wall, kCardOnTheWall);
  cv::Mat pixels;
  cv::cvtColor(wall, pixels, cv::COLOR_GRAY2BGRA);
  const rectangle_detection::ColourPicture colour{pixels, 1, 1};
  const Candidate block = refinedOn(wall, tileCell(90, 70, 1, 5, 3, 7));
  const Corners& c = kCardOnTheWall;
  const Candidate card =
      refinedOn(wall, {Vec(c[0].x, c[0].y), Vec(c[1].x, c[1].y), Vec(c[2].x, c[2].y), Vec(c[3].x, c[3].y)});
  const Outline aroundTheCard = tileCell(90, 70, 2, 1, 6, 6);
  EXPECT_LT(rectangle_detection::unlikeTheDeskAround(wall, colour, block.corners), 0.25);
  EXPECT_GT(rectangle_detection::unlikeTheDeskAround(wall, colour, card.corners), 0.6);
  EXPECT_LT(rectangle_detection::unlikeTheDeskAround(wall, colour, aroundTheCard, {card.corners}), 0.25);
  EXPECT_TRUE(rectangle_detection::aBlockOfTheDesk(wall, colour, block));
  EXPECT_FALSE(rectangle_detection::aBlockOfTheDesk(wall, colour, card));

  // Of outlines found, a block gives way to the card, and goes alone too, its sides running on as grout.
  struct Case {
    const char* name;
    std::vector<Candidate> found;
    size_t kept;
  };
  for (const auto& [name, found, kept] :
       {Case{"block and card", {block, card, Candidate{aroundTheCard, 0.9}}, 1},
        Case{"block alone", {block}, 0}, Case{"card alone", {card}, 1}}) {
    SCOPED_TRACE(name);
    std::vector<Candidate> outlines = found;
    rectangle_detection::dropDeskBlocks(wall, colour, outlines);
    ASSERT_EQ(outlines.size(), kept);
    if (kept == 1) {
      EXPECT_EQ(outlines.front().corners, card.corners);
    }
  }

  // Cards on tiles of the generated sets, found whole where a block of tiles beside them, larger, was kept
  // before: the block's side is the card's edge, or a block of two tiles is found as one beside the card, or
  // a block overlaps the card. An empty wall at full HD gives no outline.
  for (const auto& [seed, index] : {std::pair{406u, 129}, std::pair{506u, 41}, std::pair{106u, 156}}) {
    const auto photo = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, seed, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
  const auto empty = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 207, 149);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
}

TEST(VisionRectangleDetector, TakesAStretchOfDeskClosedOffByThingsOnItForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  const auto outline = [](const Corners& c) {
    return Outline{Vec(c[0].x, c[0].y), Vec(c[1].x, c[1].y), Vec(c[2].x, c[2].y), Vec(c[3].x, c[3].y)};
  };
  // On a wooden desk, a pen on the left and a ruler on the right close off a stretch of the wood between
  // them: its inside is the desk. Pages lying on the same desk are not, also a page about as pale as a pale
  // desk, a card with a band, or one under a shadow.
  constexpr Corners kPen{{{196, 130}, {205, 130}, {214, 330}, {205, 330}}};
  constexpr Corners kRuler{{{425, 100}, {445, 100}, {452, 360}, {432, 360}}};
  constexpr Corners kBetween{{{205, 170}, {425, 170}, {432, 290}, {208, 290}}};
  constexpr Corners kPage{{{230, 150}, {400, 160}, {390, 330}, {220, 320}}};
  DocumentPhotoCanvas::PageStyle pale, banded, shaded;
  pale.paperLuma = 200;
  banded.topBand = 0.25;
  shaded.shadowOffset = 10;
  shaded.shadowDarkness = 0.4;
  struct Case {
    const char* name;
    double deskLuma;
    std::optional<DocumentPhotoCanvas::PageStyle> page;
    Corners judged;
    bool desk;
  };
  for (const auto& c : {Case{"stretch of wood", 110, std::nullopt, kBetween, true},
                        Case{"page", 110, DocumentPhotoCanvas::PageStyle{}, kPage, false},
                        Case{"pale page on a pale desk", 180, pale, kPage, false},
                        Case{"card with a band", 110, banded, kPage, false},
                        Case{"page with a shadow", 110, shaded, kPage, false}}) {
    SCOPED_TRACE(c.name);
    DocumentPhotoCanvas canvas(640, 480, PhotoBackground::wood, 57, c.deskLuma);
    canvas.addPlainQuad(kPen, {150, 40, 30, 255});
    canvas.addPlainQuad(kRuler, {220, 225, 230, 255});
    if (c.page) canvas.addDocument(kPage, DocumentShape::idCard, 58, *c.page);
    const Image picture = canvas.finish();
    const cv::Mat pixels = matView(picture);
    cv::Mat gray;
    cv::cvtColor(pixels, gray, cv::COLOR_BGRA2GRAY);
    const rectangle_detection::Candidate judged{outline(c.judged), 0.9};
    EXPECT_EQ(rectangle_detection::onlyDeskInside(gray, {pixels, 1, 1}, judged), c.desk);
  }

  // Empty busy desks of the generated sets where such stretches were found (wood closed off by a mug's ring,
  // a note and a laptop's edge; dark cloth inside a mug's ring; two tiles) give nothing.
  for (const auto& [set, index, cards] :
       {std::tuple{PhotoSet{640, 480, 200, 203}, 295, false},
        std::tuple{PhotoSet{640, 480, 200, 1103}, 211, false},
        std::tuple{PhotoSet{1920, 1080, 100, 1104}, 107, false},
        std::tuple{PhotoSet{640, 480, kCardsWithDocument, kCardsSeed + 1100}, 223, true}}) {
    const auto empty =
        cards
            ? testing::makeCardsAndGridsPhotoOfSet(set.width, set.height, set.withDocument, set.seed, index)
            : testing::makeDocumentPhotoOfSet(set.width, set.height, set.withDocument, set.seed, true, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
  // A white page on a white desk, whose inside is among the least unlike the desk of the pages found, stays
  // found.
  expectFoundInSetPhoto(kPhotoLike1920, 8);
}

TEST(VisionRectangleDetector, TakesALoopOfLinesLyingOnTheDeskForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Four lines drawn or cables lying on the desk, each a few pixels wide and running a little past where it
  // meets the next, close off a stretch of the desk: every side is a line with the desk alike either side.
  // An object's sides step from the desk to it, and lines round a page leave the page inside.
  constexpr Corners kLoop{{{200, 120}, {440, 140}, {430, 340}, {210, 330}}};
  constexpr Corners kInside{{{230, 155}, {405, 168}, {398, 308}, {238, 300}}};
  // A strip along side i, from `from` to `to` pixels inward of it, running `run` pixels past its corners.
  const auto strip = [](const Corners& c, size_t i, double from, double to, double run) {
    const Point a = c[i], b = c[(i + 1) % 4];
    const double dx = b.x - a.x, dy = b.y - a.y, side = std::hypot(dx, dy);
    const double ux = dx / side, uy = dy / side, nx = -uy, ny = ux;
    return Corners{{{a.x - ux * run + nx * from, a.y - uy * run + ny * from},
                    {b.x + ux * run + nx * from, b.y + uy * run + ny * from},
                    {b.x + ux * run + nx * to, b.y + uy * run + ny * to},
                    {a.x - ux * run + nx * to, a.y - uy * run + ny * to}}};
  };
  DocumentPhotoCanvas::PageStyle bordered;
  bordered.border = 0.04;
  bordered.paperLuma = 105;
  enum class Around { nothing, lines, boxes };
  struct Case {
    const char* name;
    Around around;
    std::optional<Corners> page;
    DocumentPhotoCanvas::PageStyle style;
    std::optional<platform::BGRA> note;
    bool loop;
  };
  const platform::BGRA blue{150, 80, 60, 255}, paleNote{200, 230, 240, 255};
  for (const auto& c : {Case{"loop of lines", Around::lines, std::nullopt, {}, std::nullopt, true},
                        Case{"bare desk", Around::nothing, std::nullopt, {}, std::nullopt, false},
                        Case{"desk between boxes", Around::boxes, std::nullopt, {}, std::nullopt, false},
                        Case{"page", Around::nothing, kLoop, {}, std::nullopt, false},
                        Case{"card with a border, its paper of the desk's grey", Around::nothing, kLoop,
                             bordered, std::nullopt, false},
                        Case{"lines round a page", Around::lines, kInside, {}, std::nullopt, false},
                        Case{"pale note", Around::nothing, std::nullopt, {}, paleNote, false}}) {
    SCOPED_TRACE(c.name);
    DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, 71, 110);
    if (c.note) canvas.addPlainQuad(kLoop, *c.note);
    if (c.page) canvas.addDocument(*c.page, DocumentShape::idCard, 72, c.style);
    for (size_t i = 0; i < 4 && c.around != Around::nothing; ++i) {
      if (c.around == Around::lines)
        canvas.addPlainQuad(strip(kLoop, i, -1.5, 1.5, 8), blue);
      else
        canvas.addPlainQuad(strip(kLoop, i, -30, 0, 0), paleNote);
    }
    const Image picture = canvas.finish();
    const cv::Mat pixels = matView(picture);
    cv::Mat gray;
    cv::cvtColor(pixels, gray, cv::COLOR_BGRA2GRAY);
    const rectangle_detection::Candidate judged{
        Outline{Vec(200, 120), Vec(440, 140), Vec(430, 340), Vec(210, 330)}, 0.9};
    EXPECT_EQ(rectangle_detection::aLoopOfLines(gray, {pixels, 1, 1}, judged), c.loop);
  }

  // A cluttered desk of the generated sets where a scribble's strokes make such a loop gives nothing.
  const auto empty = testing::makeDocumentPhotoOfSet(640, 480, 200, kPhotoLike640.seed + 1200, true, 267);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
}

TEST(VisionRectangleDetector, TakesAnOutlineWithASideAcrossTheDeskForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A pale card (x 60 to 140, y 50 to 110) on a dark desk. The outline taking in the card and the stretch of
  // desk beside it, out to x 190 (where a ring's edge or another thing may close it off), has its top,
  // bottom and right sides on the desk alike either side of them.
  const cv::Scalar desk(70, 60, 40, 255), card(225, 235, 240, 255), skin(120, 150, 210, 255);
  const Outline cardOnly{Vec(60, 50), Vec(140, 50), Vec(140, 110), Vec(60, 110)};
  const Outline withDesk{Vec(60, 50), Vec(190, 50), Vec(190, 110), Vec(60, 110)};
  const Outline wedge{Vec(60, 50), Vec(140, 20), Vec(140, 110), Vec(60, 110)};
  const auto deskOf = [](cv::Scalar colour) { return cv::Mat(480, 640, CV_8UC4, colour); };
  const auto withCard = [&](cv::Mat picture, cv::Scalar colour, int right = 140, int left = 60,
                            int bottom = 110) {
    cv::rectangle(picture, cv::Point(left, 50), cv::Point(right, bottom), colour, cv::FILLED);
    return picture;
  };
  // Soft stripes of a wooden desk's grain, 6 pixels wide, along the outline's right side.
  cv::Mat wood = deskOf(desk);
  for (int x = 0; x < wood.cols; x += 12)
    cv::rectangle(wood, cv::Point(x, 0), cv::Point(x + 5, wood.rows), desk * 1.3, cv::FILLED);
  // A page as pale as a pale desk, its edge a thin shadow.
  cv::Mat paleDesk = deskOf(cv::Scalar(215, 220, 222, 255));
  cv::rectangle(paleDesk, cv::Point(59, 49), cv::Point(141, 111), cv::Scalar(170, 175, 178, 255), 1);
  // A thumb lying along the card's right side over most of it: skin either side, no desk.
  cv::Mat thumbed = withCard(deskOf(desk), card);
  cv::ellipse(thumbed, cv::Point(140, 80), cv::Size(14, 30), 0, 0, 360, skin, cv::FILLED);
  struct Case {
    const char* what;
    cv::Mat picture;
    Outline outline;
    bool across;
  };
  const std::vector<Case> cases{
      {"card and desk", withCard(deskOf(desk), card), withDesk, true},
      {"card and desk on wood", withCard(wood.clone(), card), withDesk, true},
      {"card alone", withCard(deskOf(desk), card), cardOnly, false},
      {"card alone on wood", withCard(wood.clone(), card), cardOnly, false},
      // A long note taken with a strip of desk along its short side is still mostly the note.
      {"long note and a strip of desk", withCard(deskOf(desk), card, 220),
       Outline{Vec(45, 50), Vec(220, 50), Vec(220, 110), Vec(45, 110)}, false},
      {"page as pale as the desk", withCard(paleDesk, cv::Scalar(220, 224, 226, 255)), cardOnly, false},
      {"thumb along a side", thumbed, cardOnly, false},
      // Cut off by the picture's border: beyond the left side is nothing to read.
      {"out of the picture", withCard(deskOf(desk), card, 80, 0),
       Outline{Vec(0, 50), Vec(80, 50), Vec(80, 110), Vec(0, 110)}, false},
      // A large page outlined with a wedge of desk beside it (a side drawn onto a tile's grout) is kept.
      {"large page and a wedge of desk", withCard(deskOf(desk), card, 400, 60, 400),
       Outline{Vec(30, 50), Vec(400, 50), Vec(400, 400), Vec(30, 400)}, false},
      // The card outlined a little wide at one corner: its top side drawn off onto the desk from its left
      // corner out, the right side open only above the card's corner. The wedge is the card's, a little off.
      {"card and a wedge of desk at a corner", withCard(deskOf(desk), card), wedge, false},
      {"card and a wedge of desk at a corner on wood", withCard(wood.clone(), card), wedge, false},
      // The same wedge on an outline open along another side too closes off desk beyond the card.
      {"wedge and a strip of desk", withCard(deskOf(desk), card),
       Outline{Vec(60, 50), Vec(170, 25), Vec(170, 110), Vec(60, 110)}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat gray;
    cv::cvtColor(c.picture, gray, cv::COLOR_BGRA2GRAY);
    EXPECT_EQ(rectangle_detection::aSideAcrossTheDesk(gray, {c.picture, 1, 1}, {c.outline, 0.9}), c.across);
  }

  // A small passport on a striped desk of the generated sets, outlined with a wedge of the desk at one
  // corner, is found.
  expectFoundInSetPhoto(PhotoSet{640, 480, 400, kPlain640.seed + 2500, false}, 144, 0.8);

  // A wooden desk of the generated sets where a ring's inside and the picture's border close off a stretch
  // of the grain gives nothing.
  const auto empty = testing::makeDocumentPhotoOfSet(640, 480, kPhotoLike640.withDocument,
                                                     kPhotoLike640.seed + 200, true, 290);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
  // A card held on a wooden desk whose outline is drawn off past a thumb, a side on the grain, is still
  // reported: a hand comes in beside it.
  const auto held = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed, 46);
  SCOPED_TRACE(held.label);
  EXPECT_FALSE(detect(held.image).empty());
}

TEST(VisionRectangleDetector, TakesThingsSideBySideOnTheDeskForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Two notes of different hues lying edge to edge, or a dark box beside a pale note, make one four-sided
  // outline of flat patches; pages of every kind in that outline, also one with a wide band of its own hue or
  // under a shadow, are paper with print all over it, and a blank card's band is darker than its body.
  constexpr Corners kWhole{{{200, 120}, {440, 120}, {440, 330}, {200, 330}}};
  constexpr Corners kLeft{{{200, 120}, {320, 120}, {320, 330}, {200, 330}}};
  constexpr Corners kRight{{{320, 120}, {440, 120}, {440, 330}, {320, 330}}};
  constexpr Corners kLeftWider{{{200, 120}, {350, 120}, {350, 330}, {200, 330}}};
  constexpr Corners kRightNarrower{{{350, 120}, {440, 120}, {440, 330}, {350, 330}}};
  DocumentPhotoCanvas::PageStyle banded, shaded, pale;
  banded.topBand = 0.35;
  shaded.shadowOffset = 10;
  shaded.shadowDarkness = 0.4;
  pale.paperLuma = 200;
  struct Case {
    const char* name;
    std::optional<platform::BGRA> left, right;
    bool leftWider;
    std::optional<DocumentShape> page;
    DocumentPhotoCanvas::PageStyle style;
    bool sideBySide;
  };
  const platform::BGRA pink{200, 170, 235, 255}, blue{230, 200, 150, 255}, darkBox{60, 40, 35, 255};
  const platform::BGRA paper{225, 225, 225, 255}, band{80, 110, 160, 255};
  for (const auto& c :
       {Case{"pink and blue notes", pink, blue, false, std::nullopt, {}, true},
        Case{"dark box beside a pale note", darkBox, pink, true, std::nullopt, {}, true},
        Case{"blank card with a darker band", paper, band, true, std::nullopt, {}, false},
        Case{"identity card", {}, {}, false, DocumentShape::idCard, {}, false},
        Case{"card with a wide band", {}, {}, false, DocumentShape::idCard, banded, false},
        Case{"passport page under a shadow", {}, {}, false, DocumentShape::passport, shaded, false},
        Case{"pale page", {}, {}, false, DocumentShape::a4, pale, false},
        Case{"form", {}, {}, false, DocumentShape::form, {}, false},
        Case{"banknote", {}, {}, false, DocumentShape::banknote, {}, false}}) {
    SCOPED_TRACE(c.name);
    DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, 61, 90);
    if (c.left) canvas.addPlainQuad(c.leftWider ? kLeftWider : kLeft, *c.left);
    if (c.right) canvas.addPlainQuad(c.leftWider ? kRightNarrower : kRight, *c.right);
    if (c.page) canvas.addDocument(kWhole, *c.page, 62, c.style);
    const Image picture = canvas.finish();
    const cv::Mat pixels = matView(picture);
    cv::Mat gray;
    cv::cvtColor(pixels, gray, cv::COLOR_BGRA2GRAY);
    const rectangle_detection::Candidate judged{
        Outline{Vec(200, 120), Vec(440, 120), Vec(440, 330), Vec(200, 330)}, 0.9};
    EXPECT_EQ(rectangle_detection::flatObjectsSideBySide(gray, {pixels, 1, 1}, judged), c.sideBySide);
  }

  // The notes narrower than the outline on a desk striped in two shades: the desk left in the outline's ends
  // is one patch, whatever shades it shows, and the notes and it take all of the inside.
  {
    const cv::Scalar desk(70, 60, 40, 255);
    cv::Mat striped(480, 640, CV_8UC4, desk);
    for (int x = 0; x < striped.cols; x += 24)
      cv::rectangle(striped, cv::Point(x, 0), cv::Point(x + 11, striped.rows), desk * 1.4, cv::FILLED);
    cv::rectangle(striped, cv::Point(250, 120), cv::Point(320, 330), cv::Scalar(200, 170, 235, 255),
                  cv::FILLED);
    cv::rectangle(striped, cv::Point(321, 120), cv::Point(390, 330), cv::Scalar(230, 200, 150, 255),
                  cv::FILLED);
    cv::Mat gray;
    cv::cvtColor(striped, gray, cv::COLOR_BGRA2GRAY);
    const rectangle_detection::Candidate judged{
        Outline{Vec(200, 120), Vec(440, 120), Vec(440, 330), Vec(200, 330)}, 0.9};
    EXPECT_TRUE(rectangle_detection::flatObjectsSideBySide(gray, {striped, 1, 1}, judged));
  }

  // Empty busy desks of the generated sets where two notes, or a mug beside a note, were found as one
  // outline give nothing; so does a striped desk where a disc and a note were.
  for (const auto& [set, index] :
       {std::pair{PhotoSet{640, 480, 200, 203}, 228}, std::pair{PhotoSet{640, 480, 200, 403}, 214},
        std::pair{PhotoSet{640, 480, 400, 101, false}, 521},
        std::pair{PhotoSet{640, 480, 400, 801, false}, 493}}) {
    const auto empty = testing::makeDocumentPhotoOfSet(set.width, set.height, set.withDocument, set.seed,
                                                       set.photoLike, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
}

TEST(VisionRectangleDetector, TakesACardWhoseSideLiesAlongAGroutLineForAnObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Dark tiles, two shades, parted by a light grout line 3 pixels wide running the picture's height; a pale
  // card's right side lies along the grout, a little darker than the card, and is fitted to the grout's outer
  // edge. Past the card's corners that edge steps as sharply as an edge between two surfaces, but past the
  // line's width the tiles either side are alike and the card is unlike them: no edge of something lying
  // across the card.
  const auto wall = [](int cardRight) {
    cv::Mat picture(300, 400, CV_8UC1, cv::Scalar(80));
    picture(cv::Rect(267, 0, 133, 300)).setTo(86);
    picture(cv::Rect(264, 0, 3, 300)).setTo(170);
    picture(cv::Rect(104, 80, cardRight - 104, 140)).setTo(215);
    cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
    return picture;
  };
  const Outline toTheGrout{Vec(104, 80), Vec(264, 80), Vec(264, 220), Vec(104, 220)};
  const cv::Mat alongTheGrout = wall(264);
  EXPECT_FALSE(rectangle_detection::hiddenInPart(alongTheGrout, refinedOn(alongTheGrout, toTheGrout)));
  EXPECT_FALSE(rectangle_detection::hiddenInPart(alongTheGrout, refinedOn(alongTheGrout, toTheGrout), true));
  // A card a stripe of tiles short of the line: the outline out to the line takes the stripe in, and its side
  // on the line, tiles inside as outside, runs on past both corners.
  const cv::Mat shortOfTheLine = wall(240);
  EXPECT_TRUE(rectangle_detection::hiddenInPart(shortOfTheLine, refinedOn(shortOfTheLine, toTheGrout), true));

  // Cards on tiles of the generated sets whose side lies along a grout line, light or dark, are found.
  for (const auto& [width, height, seed, index] :
       {std::tuple{640, 480, 406u, 7}, std::tuple{640, 480, 506u, 68}, std::tuple{1920, 1080, 407u, 2}}) {
    const auto photo = testing::makeCardsAndGridsPhotoOfSet(
        width, height, width == 640 ? kCardsWithDocument : 100, seed, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, GrowsACardSeenOnlyInPartOnAPatternedDeskWhenNothingElseIsFound) {
  // A card on squared paper with a pale stripe along one edge, and one on ruled paper under a shadow: the
  // card's body is an outline seen only in part, the lines of the paper breaking its edges; grown out to the
  // card's edge it is seen well.
  for (const auto& [index, least] : {std::pair{30, 0.97}, std::pair{48, 0.97}, std::pair{51, 0.9}}) {
    const auto photo = cardsPhoto(index);
    SCOPED_TRACE(photo.label);
    const auto results = detect(photo.image);
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *photo.corners), least);
  }
  // A tile seen in part on an empty wall is not grown across its grout into an outline.
  const auto wall = cardsPhoto(260);
  SCOPED_TRACE(wall.label);
  EXPECT_TRUE(detect(wall.image).empty());
}

TEST(VisionRectangleDetector, DoesNotGrowACardOutOntoALineOfThePatternBesideIt) {
  // Cards and passport pages lying a few pixels from a grout line or a ruled line that runs along one side:
  // the stripe of desk between is no part of the card, whose sides stop at its edge.
  for (const int index : {57, 176, 179}) {
    const auto photo = cardsPhoto(index);
    SCOPED_TRACE(photo.label);
    const auto results = detect(photo.image);
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), *photo.corners), 0.97);
  }
  const auto ruled = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 56);
  SCOPED_TRACE(ruled.label);
  const auto results = detect(ruled.image);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 1920, 1080), *ruled.corners), 0.97);
}

TEST(VisionRectangleDetector, KeepsACardNotAnOutlineReachingOutToAGroutLineBesideIt) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A pale card on a grey desk a stripe of desk away from a grout line that runs the picture's height: the
  // outline out to the line is no card, where the same outline round a dark band at the card's end is.
  cv::Mat desk(300, 400, CV_8UC1, cv::Scalar(150));
  desk(cv::Rect(97, 0, 3, 300)).setTo(60);
  desk(cv::Rect(130, 100, 200, 150)).setTo(230);
  cv::Mat banded(300, 400, CV_8UC1, cv::Scalar(150));
  banded(cv::Rect(130, 100, 200, 150)).setTo(230);
  banded(cv::Rect(100, 100, 30, 150)).setTo(40);
  const Outline card{Vec(130, 100), Vec(330, 100), Vec(330, 250), Vec(130, 250)};
  const Outline wider{Vec(100, 100), Vec(330, 100), Vec(330, 250), Vec(100, 250)};
  EXPECT_TRUE(rectangle_detection::takesInDeskStripe(desk, wider, card));
  EXPECT_FALSE(rectangle_detection::takesInDeskStripe(banded, wider, card));
  EXPECT_FALSE(rectangle_detection::takesInDeskStripe(desk, card, card));

  // On a tiled wall the card's outline and the one out to the grout are both seen well; the card stays.
  const auto photo = cardsPhoto(92);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, TurnsASideDrawnOffACardOntoAGroutLineBackOntoTheCardsEdge) {
  // A card on tiles whose fit has a side drawn off about a corner onto a grout line through it: the grout
  // lies too far apart to count as lines beside the card, but the side drawn off runs on past both its
  // corners.
  const auto tiled = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 2107, 47);
  {
    SCOPED_TRACE(tiled.label);
    EXPECT_GE(largestJaccard(tiled), 0.97);
  }
  // On a wooden desk with nothing on it, turned sides close no outline between the edges of what lies there.
  const auto wood =
      testing::makeDocumentPhotoOfSet(kPhotoLike1920.width, kPhotoLike1920.height,
                                      kPhotoLike1920.withDocument, kPhotoLike1920.seed + 500, true, 122);
  SCOPED_TRACE(wood.label);
  EXPECT_TRUE(detect(wood.image).empty());
}

TEST(VisionRectangleDetector, TakesTheVisiblePartOfABoxUnderAnotherForNoObject) {
  using rectangle_detection::Candidate;
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A dark box on a grey desk, its right part under a pale box whose corner lies just past the dark box's
  // lower edge: the pale box's edge runs on past the top corner of what is seen, the dark box's lower edge
  // out from under the pale box past the bottom one.
  cv::Mat desk(300, 400, CV_8UC1, cv::Scalar(120));
  const auto fill = [](cv::Mat& picture, std::vector<cv::Point> corners, int grey) {
    cv::fillConvexPoly(picture, corners, cv::Scalar(grey));
  };
  cv::Mat hidden = desk.clone();
  fill(hidden, {{100, 80}, {300, 80}, {300, 220}, {100, 220}}, 40);
  fill(hidden, {{200, 0}, {400, 0}, {400, 210}, {200, 210}}, 140);
  const Outline seen{Vec(100, 80), Vec(200, 80), Vec(200, 220), Vec(100, 220)};
  const auto candidate = [](const cv::Mat& picture, const Outline& outline) {
    const auto refined = rectangle_detection::refine(picture, outline, 2.5);
    EXPECT_TRUE(refined.has_value());
    return refined.value_or(Candidate{outline});
  };
  EXPECT_TRUE(rectangle_detection::hiddenInPart(hidden, candidate(hidden, seen)));
  // The pale box's edge running on past both corners of what is seen.
  cv::Mat across = desk.clone();
  fill(across, {{100, 80}, {300, 80}, {300, 220}, {100, 220}}, 40);
  fill(across, {{200, 0}, {400, 0}, {400, 300}, {200, 300}}, 140);
  EXPECT_TRUE(rectangle_detection::hiddenInPart(across, candidate(across, seen)));

  // The box seen whole is an object, also where lines of the desk's pattern run on from its sides.
  cv::Mat whole = desk.clone();
  fill(whole, {{100, 80}, {200, 80}, {200, 220}, {100, 220}}, 40);
  EXPECT_FALSE(rectangle_detection::hiddenInPart(whole, candidate(whole, seen)));
  cv::Mat ruled = desk.clone();
  for (int x = 100; x < 400; x += 100) ruled(cv::Rect(x - 1, 0, 2, 300)).setTo(90);
  fill(ruled, {{100, 80}, {200, 80}, {200, 220}, {100, 220}}, 40);
  EXPECT_FALSE(rectangle_detection::hiddenInPart(ruled, candidate(ruled, seen)));
  // A line of squared paper running on a pixel off the box's top side, past both corners: beyond the line the
  // paper is alike either side, while the box's side parts two surfaces. An outline whose top side is that
  // line, a stripe of desk taken in above the box, is still left out.
  cv::Mat squared(300, 400, CV_8UC1, cv::Scalar(200));
  squared(cv::Rect(0, 81, 400, 3)).setTo(140);
  fill(squared, {{100, 80}, {200, 80}, {200, 220}, {100, 220}}, 150);
  EXPECT_FALSE(rectangle_detection::hiddenInPart(squared, candidate(squared, seen), true));
  EXPECT_FALSE(rectangle_detection::hiddenInPart(squared, candidate(squared, seen)));
  cv::Mat stripeAbove(300, 400, CV_8UC1, cv::Scalar(200));
  stripeAbove(cv::Rect(0, 81, 400, 3)).setTo(140);
  fill(stripeAbove, {{100, 100}, {200, 100}, {200, 220}, {100, 220}}, 150);
  EXPECT_TRUE(rectangle_detection::hiddenInPart(stripeAbove, candidate(stripeAbove, seen), true));
  // Passport pages on squared paper whose lines run on just off their sides past their corners, at 640 and
  // at full HD: each is found whole.
  for (const auto& onSquares : {testing::makeCardsAndGridsPhotoOfSet(640, 480, 200, 106, 107),
                                testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 507, 44)}) {
    SCOPED_TRACE(onSquares.label);
    EXPECT_GE(largestJaccard(onSquares), 0.97);
  }
  // A line across one object (a table's ruling on a page) bounds part of it whose sides beside the line run
  // on past it: that is for growing, not for leaving out.
  cv::Mat page = desk.clone();
  fill(page, {{60, 80}, {300, 80}, {300, 220}, {60, 220}}, 230);
  page(cv::Rect(99, 80, 2, 140)).setTo(40);
  const Outline ruledOff{Vec(100, 80), Vec(300, 80), Vec(300, 220), Vec(100, 220)};
  EXPECT_FALSE(rectangle_detection::hiddenInPart(page, candidate(page, ruledOff)));

  // On a wooden desk with a pale box lying across a dark one and running out of the frame, nothing is found.
  DocumentPhotoCanvas canvas(640, 480, PhotoBackground::wood, 31);
  canvas.addPlainQuad({{{380, 120}, {560, 150}, {520, 400}, {340, 370}}}, {50, 20, 90, 255});
  canvas.addPlainQuad({{{480, -60}, {760, -20}, {700, 470}, {430, 380}}}, {170, 110, 180, 255});
  EXPECT_TRUE(detect(canvas.finish()).empty());

  // A card on dark tiles beside a light grout line: the outline out to the line, whose side runs on past both
  // corners, is left out before it can replace the card's own.
  const auto tiled = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 17, 2);
  SCOPED_TRACE(tiled.label);
  EXPECT_GE(largestJaccard(tiled), 0.97);
}

TEST(VisionRectangleDetector, TakesWhatReachesInFromPastTheBorderUnderAnotherThingForNoObject) {
  using rectangle_detection::Candidate;
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  const auto fill = [](cv::Mat& picture, std::vector<cv::Point> corners, cv::Scalar colour) {
    cv::fillConvexPoly(picture, corners, colour);
  };
  // Whether the outline, refined on the picture, is taken for the part in sight of something larger.
  const auto inSightOnlyInPart = [](const cv::Mat& picture, const Outline& outline) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
    const auto refined = rectangle_detection::refine(gray, outline, 2.5);
    EXPECT_TRUE(refined.has_value());
    const rectangle_detection::ColourPicture colour{picture, 1, 1};
    return rectangle_detection::inSightOnlyInPart(gray, colour, refined.value_or(Candidate{outline}));
  };
  const cv::Scalar pale(200, 215, 235, 255), dark(40, 90, 60, 255), desk(110, 100, 120, 255);
  // A pale box reaching in past the top border, its right part under a dark green one whose left edge runs
  // on far past the seen part's lower corner; the seen part's upper right corner lies at the border.
  const cv::Mat empty(300, 400, CV_8UC4, desk);
  cv::Mat reaching = empty.clone();
  fill(reaching, {{100, 14}, {300, 0}, {300, 150}, {100, 150}}, pale);
  fill(reaching, {{250, 0}, {400, 0}, {400, 280}, {250, 280}}, dark);
  const Outline seen{Vec(100, 14), Vec(250, 3.5), Vec(250, 150), Vec(100, 150)};
  EXPECT_TRUE(inSightOnlyInPart(reaching, seen));
  // So too when the two are of about one hue, a pale grey box over a near-black one: they lie far apart in
  // grey, as no two stripes of a desk's grain do.
  cv::Mat greys = empty.clone();
  fill(greys, {{100, 14}, {300, 0}, {300, 150}, {100, 150}}, cv::Scalar(35, 30, 35, 255));
  fill(greys, {{250, 0}, {400, 0}, {400, 280}, {250, 280}}, cv::Scalar(215, 205, 210, 255));
  EXPECT_TRUE(inSightOnlyInPart(greys, seen));
  // So too when the dark box's edge goes out of the picture soon past the seen part's lower corner, in sight
  // for a fraction of the seen part's side: it still runs on up to the border.
  cv::Mat nearTheBottom(180, 600, CV_8UC4, desk);
  fill(nearTheBottom, {{100, 14}, {300, 0}, {300, 150}, {100, 150}}, pale);
  fill(nearTheBottom, {{250, 0}, {400, 0}, {400, 180}, {250, 180}}, dark);
  EXPECT_TRUE(inSightOnlyInPart(nearTheBottom, seen));
  // But a page filling much of the picture has its corners near the border by framing, and a box beside it
  // whose edge meets its side's line for that short way up to the border lies there by chance.
  cv::Mat largePage(180, 400, CV_8UC4, desk);
  fill(largePage, {{20, 14}, {250, 3}, {250, 150}, {20, 150}}, pale);
  fill(largePage, {{250, 0}, {400, 0}, {400, 180}, {250, 180}}, dark);
  EXPECT_FALSE(inSightOnlyInPart(largePage, {Vec(20, 14), Vec(250, 3), Vec(250, 150), Vec(20, 150)}));
  // Away from the border, the same is left to the tests of what lies over what.
  cv::Mat inside = empty.clone();
  fill(inside, {{100, 54}, {300, 40}, {300, 190}, {100, 190}}, pale);
  fill(inside, {{250, 20}, {400, 20}, {400, 280}, {250, 280}}, dark);
  EXPECT_FALSE(inSightOnlyInPart(inside, {Vec(100, 54), Vec(250, 43.5), Vec(250, 190), Vec(100, 190)}));
  // A page against the border, its sides ending at its corners, is an object; so is one beside a dark box
  // that stops short of the border.
  cv::Mat page = empty.clone();
  fill(page, {{100, 14}, {250, 3}, {250, 150}, {100, 150}}, pale);
  EXPECT_FALSE(inSightOnlyInPart(page, seen));
  fill(page, {{270, 40}, {400, 40}, {400, 280}, {270, 280}}, dark);
  EXPECT_FALSE(inSightOnlyInPart(page, seen));
  // A page against the border on a wooden desk, its top side in line with a stripe of the grain: past its
  // corner the stripe parts a lighter and a darker stretch of one hue, nothing lying across.
  cv::Mat grain = empty.clone();
  for (int y = 0; y < grain.rows; ++y)
    grain.row(y).setTo((y / 12) % 2 ? cv::Scalar(60, 120, 190, 255) : cv::Scalar(100, 170, 235, 255));
  fill(grain, {{100, 12}, {250, 12}, {250, 150}, {100, 150}}, pale);
  EXPECT_FALSE(inSightOnlyInPart(grain, {Vec(100, 12), Vec(250, 12), Vec(250, 150), Vec(100, 150)}));

  // Laptops reaching in from the border of cluttered desks under others: nothing is found. Each set is drawn
  // with its seed moved on by the offset given.
  for (const auto& [offset, index] : {std::pair{100u, 138}, std::pair{400u, 139}, std::pair{1200u, 102},
                                      std::pair{1000u, 136}, std::pair{1100u, 134}, std::pair{1300u, 143}}) {
    const auto empty = testing::makeDocumentPhotoOfSet(kPhotoLike1920.width, kPhotoLike1920.height,
                                                       kPhotoLike1920.withDocument,
                                                       kPhotoLike1920.seed + offset, true, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
  // A form filling the frame on wood, against the top border, its top side in line with the grain: found.
  expectFoundInSetPhoto({640, 480, 200, kPhotoLike640.seed + 200}, 143);
  // Pages filling much of the frame on busy desks, a thing beside a corner near the border in line with a
  // side for a short way: found.
  for (const auto& [index, least] : {std::pair{29, 0.84}, std::pair{67, 0.94}})
    expectFoundInSetPhoto({640, 480, 200, kPhotoLike640.seed + 100}, index, least);
}

TEST(VisionRectangleDetector, TakesThePartOfAThingBesideAnotherLyingOverItForNoObject) {
  using rectangle_detection::Candidate;
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  const auto fill = [](cv::Mat& picture, std::vector<cv::Point> corners, cv::Scalar colour) {
    cv::fillConvexPoly(picture, corners, colour);
  };
  // The part in sight of a box (x 100 to 250, y 80 to 200) whose right part lies under another one.
  const Outline part{Vec(100, 80), Vec(250, 80), Vec(250, 200), Vec(100, 200)};
  const auto underAnotherThing = [&](const cv::Mat& picture) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
    const auto refined = rectangle_detection::refine(gray, part, 2.5);
    const rectangle_detection::ColourPicture colour{picture, 1, 1};
    return rectangle_detection::underAnotherThing(gray, colour, refined.value_or(Candidate{part}));
  };
  const cv::Scalar desk(110, 100, 120, 255), pink(170, 150, 215, 255), lavender(215, 160, 175, 255),
      pale(200, 215, 235, 255), green(40, 90, 60, 255);
  // The box reaching on to `right`.
  const auto withBox = [&](cv::Scalar colour, int right = 300) {
    cv::Mat picture(300, 400, CV_8UC4, desk);
    fill(picture, {{100, 80}, {right, 80}, {right, 200}, {100, 200}}, colour);
    return picture;
  };
  struct Case {
    const char* what;
    cv::Mat picture;
    bool under;
  };
  std::vector<Case> cases;
  // A dark green box over the pale one, its left edge running on past both the seen part's right corners.
  cases.push_back({"dark over pale", withBox(pale), true});
  fill(cases.back().picture, {{250, 20}, {330, 20}, {330, 280}, {250, 280}}, green);
  // A lavender box over a pink one of about its grey: the edge between them, and past the corners between
  // the lavender and the desk, shows in hue.
  cases.push_back({"one grey, two hues", withBox(pink), true});
  fill(cases.back().picture, {{250, 20}, {330, 20}, {330, 280}, {250, 280}}, lavender);
  // The upper box's edge runs on past one corner only, ending soon past the other.
  cases.push_back({"past one corner", withBox(pale), true});
  fill(cases.back().picture, {{250, 20}, {330, 20}, {330, 215}, {250, 215}}, green);
  // The upper box ends short of the lower one's end, which comes out beyond it beside the side's last
  // stretch.
  cases.push_back({"coming out beyond the upper box", withBox(pale), true});
  fill(cases.back().picture, {{250, 20}, {330, 20}, {330, 160}, {250, 160}}, green);
  // A box alone is an object.
  cases.push_back({"alone", withBox(pale, 250), false});
  // So is one with a cable lying in line with its right side, past both corners.
  cases.push_back({"a cable in line", withBox(pale, 250), false});
  cv::line(cases.back().picture, {251, 20}, {251, 280}, green, 3);
  // And one on ruled paper, its top and bottom sides in line with the lines' spacing, a line a little inside
  // each and the next farther outside: past its corners one side steps near and the other far, each a line
  // on the paper, not the edge of a surface.
  cv::Mat ruled(300, 400, CV_8UC4, cv::Scalar(215, 205, 200, 255));
  for (int y = 5; y < ruled.rows; y += 20) cv::line(ruled, {0, y}, {ruled.cols, y}, {170, 90, 60, 255}, 3);
  fill(ruled, {{100, 80}, {250, 80}, {250, 200}, {100, 200}}, cv::Scalar(240, 245, 245, 255));
  cases.push_back({"on ruled paper", ruled, false});
  // And one beside a box of the desk's hue a little darker, in line with its right side: the grain of a
  // desk parts stretches of one hue, nearer in grey than two things.
  cases.push_back({"beside a stripe of the desk", withBox(pale, 250), false});
  fill(cases.back().picture, {{251, 0}, {330, 0}, {330, 300}, {251, 300}},
       desk * 0.8 + cv::Scalar(0, 0, 0, 51));
  // Nor is one with a narrow dark strip beside its right side, past both corners (a card's body beside its
  // band): the desk lies just beyond the strip.
  cases.push_back({"a narrow strip beyond", withBox(pale, 250), false});
  fill(cases.back().picture, {{250, 10}, {272, 10}, {272, 270}, {250, 270}}, green);
  // Nor a card lying on the dark box, its side by chance along the box's edge: print lies all over it.
  cases.push_back({"a printed card along an edge", withBox(pale), false});
  fill(cases.back().picture, {{250, 20}, {330, 20}, {330, 280}, {250, 280}}, green);
  for (int y = 90; y < 195; y += 9) cv::line(cases.back().picture, {108, y}, {242, y}, {60, 50, 40, 255}, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(underAnotherThing(c.picture), c.under);
  }

  // Laptops on busy desks, one lying partly under another, in colour and of about one grey: nothing is
  // found, a part seen past the hands' look neither. Each set is drawn with its seed moved on by the offset
  // given.
  for (const auto& [offset, index] : {std::pair{1700u, 146}, std::pair{2200u, 111}}) {
    const auto empty = testing::makeDocumentPhotoOfSet(kPhotoLike1920.width, kPhotoLike1920.height,
                                                       kPhotoLike1920.withDocument,
                                                       kPhotoLike1920.seed + offset, true, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
  // A card lying on a laptop along its edge, on a busy desk, is found.
  expectFoundInSetPhoto(kPhotoLike640, 175, 0.95);
}

TEST(VisionRectangleDetector, TakesAPageWhoseSideLiesAlongTheGrainOfAWoodenDeskForAnObject) {
  using rectangle_detection::Candidate;
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A pale page on a desk of soft light and dark stripes 8 pixels wide, its left side on the edge between two
  // of them: past its corners that edge runs on as sharply as an edge between two surfaces, but it is one of
  // many parallel stripes, not something lying across the page.
  const auto stripes = [](int stripeWidth) {
    cv::Mat desk(300, 400, CV_8UC1);
    for (int x = 0; x < desk.cols; ++x) desk.col(x).setTo((x / stripeWidth) % 2 ? 165 : 130);
    cv::GaussianBlur(desk, desk, cv::Size(5, 5), 1.0);
    return desk;
  };
  const Outline page{Vec(104, 80), Vec(264, 80), Vec(264, 220), Vec(104, 220)};
  const auto candidate = [&](const cv::Mat& picture) {
    const auto refined = rectangle_detection::refine(picture, page, 2.5);
    EXPECT_TRUE(refined.has_value());
    return refined.value_or(Candidate{page});
  };
  cv::Mat grain = stripes(8);
  grain(cv::Rect(104, 80, 160, 140)).setTo(225);
  EXPECT_FALSE(rectangle_detection::hiddenInPart(grain, candidate(grain)));
  EXPECT_FALSE(rectangle_detection::hiddenInPart(grain, candidate(grain), true));
  // Stripes as wide as the page is from the picture's edge: the edge beside it is of two surfaces as far as
  // can be told, and the page may be the part of one that another lies across.
  cv::Mat wide = stripes(104);
  wide(cv::Rect(104, 80, 160, 140)).setTo(225);
  EXPECT_TRUE(rectangle_detection::hiddenInPart(wide, candidate(wide), true));

  // The same page on such a desk, in colour, is found.
  cv::Mat picture;
  cv::cvtColor(grain, picture, cv::COLOR_GRAY2BGRA);
  const auto results = detect(imageFromMat(picture));
  ASSERT_FALSE(results.empty());
  expectCorners(largest(results, 400, 300), {{{104, 80}, {264, 80}, {264, 220}, {104, 220}}}, 1.5);

  // A passport page held by a thumb on squared paper, lines of print along its top edge: past the part of
  // the page beside the thumb its top edge runs on, and the print beside it swings far past the paper's grey,
  // no stripe of one pattern. The part is no object of its own; the page is found whole (its corners to a
  // few pixels, as the two compilers' floating point tips its fit).
  const auto held = testing::makeHeldCardPhotoOfSet(640, 480, 6, 173);
  SCOPED_TRACE(held.label);
  EXPECT_GE(largestJaccard(held), 0.9);
}

TEST(VisionRectangleDetector, FindsAPalePageOnTheFineWeaveOfACloth) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white page on white cloth, turned 28 degrees: the weave's rows step about as sharply as the page's
  // faint sides, past its corners as much as on the lines of its sides, which seem to run on there.
  expectFoundInSetPhoto({640, 480, 200, 1103}, 167);
  // A block of squared paper's cells has its lines running on past its corners, and plain paper between the
  // lines a few pixels beside them: it stays a block of the desk.
  cv::Mat squared(400, 520, CV_8UC1);
  for (int y = 0; y < squared.rows; ++y) {
    for (int x = 0; x < squared.cols; ++x) squared.at<uint8_t>(y, x) = x % 24 < 2 || y % 24 < 2 ? 120 : 200;
  }
  cv::GaussianBlur(squared, squared, cv::Size(3, 3), 0.8);
  const Outline cells{Vec(145, 97), Vec(265, 97), Vec(265, 217), Vec(145, 217)};
  const auto block = rectangle_detection::refine(squared, cells, 2.5);
  ASSERT_TRUE(block.has_value());
  ASSERT_TRUE(rectangle_detection::runsOnLikeAGrid(squared, *block));
  EXPECT_FALSE(rectangle_detection::runOnNoMoreThanBeside(squared, *block));
}

TEST(VisionRectangleDetector, DoesNotGrowAPageOntoTheLastThreadOfAWeaveBeforeThePicturesBorder) {
  // A pale page on a cloth whose rows of weave run along its top and bottom sides, a few rows from the
  // picture's border: past the last row the border's pixels are repeated, flat as a surface beyond an edge,
  // but that row is the cloth's, not the page's edge.
  const Corners page{{{80, 24}, {400, 24}, {400, 336}, {80, 336}}};
  for (const double tilt : {0.0, 0.02}) {
    SCOPED_TRACE(tilt);
    cv::Mat gray(360, 480, CV_8UC1);
    for (int y = 0; y < gray.rows; ++y) {
      for (int x = 0; x < gray.cols; ++x)
        gray.at<uint8_t>(y, x) =
            cv::saturate_cast<uint8_t>(135 + 10 * std::sin(2 * std::numbers::pi * (y + tilt * x) / 7));
    }
    std::vector<cv::Point> corners;
    for (const auto& p : page) corners.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    cv::fillConvexPoly(gray, corners, cv::Scalar(205));
    cv::GaussianBlur(gray, gray, cv::Size(3, 3), 0.8);
    const auto results = detect(colourOf(gray));
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, gray.cols, gray.rows), page, 2);
  }
  // Pages filling most of the frame on grey cloth whose weave runs along a side near the border.
  expectFoundInSetPhoto({1920, 1080, 100, 204}, 88);
  expectFoundInSetPhoto({1920, 1080, 100, 2504}, 58);
}

// A light wooden desk 400 x 300: stripes of one orange hue, 12 pixels wide, from 20 below to 20 above a grey
// of 195, slanted a little.
cv::Mat woodenDesk() {
  cv::Mat desk(300, 400, CV_8UC4);
  for (int y = 0; y < desk.rows; ++y) {
    for (int x = 0; x < desk.cols; ++x) {
      const double grey = 195 + 20 * std::sin(2 * std::numbers::pi * (x * 0.2 + y * 0.98) / 24);
      desk.at<cv::Vec4b>(y, x) =
          cv::Vec4b(cv::saturate_cast<uint8_t>(0.6 * grey), cv::saturate_cast<uint8_t>(0.95 * grey),
                    cv::saturate_cast<uint8_t>(1.3 * grey), 255);
    }
  }
  return desk;
}

TEST(VisionRectangleDetector, FindsAPageAsGreyAsAWoodenDeskByItsHue) {
  // A white page about as grey as the desk's grain: in grey its edges are lost among the grain's, in hue it
  // stands apart all round. Printed on, a table with the page's paper around it is no page of its own.
  const Corners page{{{92, 58}, {300, 74}, {290, 244}, {82, 228}}};
  struct Case {
    const char* name;
    bool table;
  };
  for (const Case& c : {Case{"blank", false}, Case{"with a printed table", true}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture = woodenDesk();
    std::vector<cv::Point> corners;
    for (const auto& p : page) corners.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    cv::fillConvexPoly(picture, corners, cv::Scalar(198, 198, 198, 255), cv::LINE_AA);
    if (c.table) {
      for (int k = 0; k <= 6; ++k) {
        cv::line(picture, cv::Point(112 + 25 * k, 96 + 2 * k), cv::Point(104 + 25 * k, 196 + 2 * k),
                 cv::Scalar(60, 60, 60, 255), 2);
      }
      for (int k = 0; k <= 4; ++k) {
        cv::line(picture, cv::Point(112 - 2 * k, 96 + 25 * k), cv::Point(262 - 2 * k, 108 + 25 * k),
                 cv::Scalar(60, 60, 60, 255), 2);
      }
    }
    cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
    const auto results = detect(imageFromMat(picture));
    ASSERT_FALSE(results.empty());
    expectCorners(largest(results, 400, 300), page, 2.5);
  }
  // The desk alone, its grain's hue the same all over, shows nothing in hue.
  cv::Mat desk = woodenDesk();
  cv::GaussianBlur(desk, desk, cv::Size(3, 3), 0.8);
  EXPECT_TRUE(detect(imageFromMat(desk)).empty());
}

TEST(VisionRectangleDetector, FindsACardWhoseEdgeTheLinesOfAGridTouch) {
  // Cards and passport pages on tiles whose grout, light or dark, runs up to their edges: the edges are tied
  // to the whole grid of grout lines, and only with the thin lines wiped out do they make an outline of
  // their own.
  const auto onLightGrout = cardsPhoto(53);
  const auto onDarkGrout = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 17);
  const auto onGrey = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 11);
  for (const auto* photo : {&onLightGrout, &onDarkGrout, &onGrey}) {
    SCOPED_TRACE(photo->label);
    EXPECT_GE(largestJaccard(*photo), 0.97);
  }
}

// Whether one of the outlines has every corner within `distance` of the corresponding corner of `truth`,
// going round either way from any corner.
bool anyOutlineNear(const std::vector<rectangle_detection::Outline>& outlines,
                    const rectangle_detection::Outline& truth, double distance) {
  return std::any_of(outlines.begin(), outlines.end(), [&](const rectangle_detection::Outline& o) {
    const auto c = rectangle_detection::clockwise(o), t = rectangle_detection::clockwise(truth);
    for (size_t start = 0; start < 4; ++start) {
      bool near = true;
      for (size_t i = 0; i < 4 && near; ++i)
        near = rectangle_detection::length(c[(start + i) % 4] - t[i]) <= distance;
      if (near) return true;
    }
    return false;
  });
}

TEST(VisionRectangleDetector, FindsACardWhoseEdgesBoldGroutTiesToTheWholeGrid) {
  // A pale card with a dark red band under glare on khaki tiles, and a passport page on green tiles: grout
  // lines too bold to be wiped out as thin lines meet their edges all round, so no edge contour goes round
  // either on its own. With the grout closed over, and the print with it, their outlines are found.
  const auto onKhaki = cardsPhoto(113);
  const auto onGreen = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, 206, 140);
  for (const auto* photo : {&onKhaki, &onGreen}) {
    SCOPED_TRACE(photo->label);
    EXPECT_GE(largestJaccard(*photo), 0.97);
    cv::Mat gray;
    cv::cvtColor(matView(photo->image), gray, cv::COLOR_BGRA2GRAY);
    const cv::Mat searching = rectangle_detection::reducedByArea(gray, 2);
    rectangle_detection::Outline truth;
    for (size_t i = 0; i < 4; ++i) truth[i] = {(*photo->corners)[i].x / 2, (*photo->corners)[i].y / 2};
    // The least longer side of an outline looked at on the half-size copy of a 640 x 480 frame.
    constexpr double kSmallestSide = 38;
    EXPECT_FALSE(anyOutlineNear(rectangle_detection::findOutlines(searching, kSmallestSide), truth, 10));
    EXPECT_TRUE(
        anyOutlineNear(rectangle_detection::findOutlinesPastWideLines(searching, kSmallestSide), truth, 10));
  }
}

TEST(VisionRectangleDetector, SeesASideBesideALineOfTheDesksPatternNotAlongAPrintedLine) {
  // Left of x = 140 lies the object's grey; right of it a stripe, then a line, the two `repeats` times over,
  // then what lies beyond.
  struct Case {
    const char* name;
    int inside, stripe, stripeWidth, line, lineWidth, repeats, beyond;
    bool seen;
  };
  const Case cases[] = {
      // A grey card on paler squared paper, a bold line of the paper about the card's grey a few pixels out:
      // past it the paper comes back, so the stripe is paper between two things, the side the card's.
      {"a card beside a line of the desk", 145, 168, 6, 145, 6, 1, 168, true},
      // A band printed on a page, the page's pale margin beyond it and a desk of the band's grey past that:
      // the band's edge is print, the page goes on to the margin's far edge.
      {"a band inside a page's margin", 140, 230, 8, 140, 30, 1, 140, false},
      // The cell of a table: dark ink between paper and paper.
      {"a cell of a printed table", 220, 60, 3, 220, 30, 1, 220, false},
      // A shadow's edge on striped cloth: the stripes go on past the first dark one, and the edge between a
      // dark and a light one is the cloth's own.
      {"an edge among the stripes of a cloth", 135, 160, 4, 135, 6, 4, 160, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat gray(200, 240, CV_8UC1, cv::Scalar(c.beyond));
    gray(cv::Rect(40, 0, 100, 200)).setTo(c.inside);
    for (int i = 0, x = 140; i < c.repeats; ++i, x += c.stripeWidth + c.lineWidth) {
      gray(cv::Rect(x, 0, c.stripeWidth, 200)).setTo(c.stripe);
      gray(cv::Rect(x + c.stripeWidth, 0, c.lineWidth, 200)).setTo(c.line);
    }
    cv::GaussianBlur(gray, gray, cv::Size(3, 3), 0.8);
    const double seen = rectangle_detection::sideSeen(gray, {140, 40}, {140, 160});
    if (c.seen) {
      EXPECT_GE(seen, 0.9);
    } else {
      EXPECT_LE(seen, 0.1);
    }
  }
  // On squared paper under glare, a bold line of the paper running close beside the card's faint short side
  // left too little of it seen for the card to be found.
  const auto photo = cardsPhoto(12);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, SeesACardsFaintSideAcrossTheGridLinesCrossingIt) {
  // A card with a band on ruled paper, and a passport page in shadow on squared paper, whose lines cross a
  // faint side at a slant, each hiding it for a few samples: seen across those gaps, the side is the card's.
  const auto ruled = cardsPhoto(93);
  SCOPED_TRACE(ruled.label);
  EXPECT_GE(largestJaccard(ruled), 0.97);
  const auto photo = cardsPhoto(161);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
  // Refinement sees the page's outline well enough only across the gaps.
  cv::Mat gray;
  cv::cvtColor(matView(photo.image), gray, cv::COLOR_BGRA2GRAY);
  rectangle_detection::Outline truth;
  for (size_t i = 0; i < 4; ++i) truth[i] = {(*photo.corners)[i].x, (*photo.corners)[i].y};
  const auto seen = rectangle_detection::refine(gray, truth, 2.5);
  const auto bridged = rectangle_detection::refine(gray, truth, 2.5, 0, true);
  ASSERT_TRUE(seen && bridged);
  EXPECT_LT(seen->confidence, 0.8);
  EXPECT_GE(bridged->confidence, 0.8);
}

TEST(VisionRectangleDetector, FindsACardWhoseSidesTheLinesOfSquaredPaperEndOn) {
  // Grey cards under a glare spot on pale squared paper whose fine lines run up to the card and stop, every
  // few pixels along each side; on one of them only its photo box is seen well at first.
  for (const int index : {12, 184}) {
    const auto photo = cardsPhoto(index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.95);
  }
}

TEST(VisionRectangleDetector, FindsACardWithABandOnRuledPaperWhoseLinesRunJustOutsideItsSide) {
  // A grey card with a green band on pink ruled paper, the paper's lines of about the card's grey running
  // along its top side a few pixels outside it: the stripe of paper up to such a line is paper, not a light
  // line printed on the card, since the paper comes back past the line. The card is found whole, grown
  // across its band although the paper's lines crossing its sides hide them in short gaps.
  const auto photo = cardsPhoto(198);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.95);
}

TEST(VisionRectangleDetector, LooksAcrossTheGridsGapsAtACardAroundAPhotoBoxFoundOnItsOwn) {
  // A grey card on beige tiles, the grout crossing its faint long side at a slant: its photo box is seen well
  // at once, the card only across the grout's gaps. The card's body is reported, not its photo box.
  const auto photo = cardsPhoto(36);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.7);
  // A card found whole is not replaced by a larger outline around it taking in a stripe of ruled paper.
  const auto found = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, 36, 10);
  SCOPED_TRACE(found.label);
  EXPECT_GE(largestJaccard(found), 0.95);
}

TEST(VisionRectangleDetector, FindsACardHeldByAThumbOverItsSide) {
  // Cards held in a hand: a thumb lies across a side, or two across opposite sides, hiding a stretch of each
  // as wide as a third of the card's height. Those stretches are not held against the side.
  for (const int index : {43, 56, 129, 177}) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
  // A tile beside a card, whose side runs along the card's edge and then on along a grout line, is no
  // object hidden in part: the tile's grey either side of the grout is its own.
  const auto besideATile = cardsPhoto(8);
  SCOPED_TRACE(besideATile.label);
  EXPECT_GE(largestJaccard(besideATile), 0.97);
}

TEST(VisionRectangleDetector, JoinsTwoOutlinesSharingASideWhoseSidesRunOnIntoEachOther) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A card's body below its band, the band going round the other way, with corners a pixel or two apart.
  const Outline body{Vec(100, 150), Vec(400, 160), Vec(395, 330), Vec(95, 320)};
  const Outline band{Vec(401, 159), Vec(102, 151), Vec(104, 91), Vec(403, 101)};
  const auto whole = rectangle_detection::joined(body, band);
  ASSERT_TRUE(whole.has_value());
  const Outline expected =
      rectangle_detection::clockwise({Vec(104, 91), Vec(403, 101), Vec(395, 330), Vec(95, 320)});
  const Outline got = rectangle_detection::clockwise(*whole);
  for (const Vec& corner : expected) {
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](Vec p) {
      return rectangle_detection::length(p - corner) < 1e-9;
    })) << corner;
  }
  EXPECT_TRUE(rectangle_detection::joined(band, body).has_value());
  // Sides that turn where they meet (two tiles of a wall laid askew, a box beside a card) make no one object;
  // nor do outlines that share a corner only.
  const Outline askew{Vec(401, 159), Vec(102, 151), Vec(80, 95), Vec(380, 80)};
  EXPECT_FALSE(rectangle_detection::joined(body, askew).has_value());
  const Outline beside{Vec(400, 160), Vec(600, 165), Vec(598, 300), Vec(396, 290)};
  EXPECT_FALSE(rectangle_detection::joined(body, beside).has_value());
}

TEST(VisionRectangleDetector, FindsACardWhoseBandIsFoundAsAnOutlineOfItsOwn) {
  // A passport page on tiles under glare, and one on a wood desk at full HD: the band's edges on the desk are
  // too faint to grow the page's body across it, but the band is seen on its own as an outline that shares
  // the body's side.
  const auto onTiles = cardsPhoto(99);
  const auto onWood = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 87);
  for (const auto* photo : {&onTiles, &onWood}) {
    SCOPED_TRACE(photo->label);
    EXPECT_GE(largestJaccard(*photo), 0.97);
  }
}

// A generated photo of the cards-and-grids set (or its cards held in a hand) at a larger size, stored turned
// by `orientation`, whose card is found with at least `least` Jaccard index.
struct LargeCardCase {
  const char* name;
  int width, height, withDocument;
  uint32_t seed;
  int index, orientation;
  bool held;
  double least;
};

void expectLargeCardsFound(const std::vector<LargeCardCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto photo =
        c.held ? testing::makeHeldCardPhotoOfSet(c.width, c.height, c.seed, c.index)
               : testing::makeCardsAndGridsPhotoOfSet(c.width, c.height, c.withDocument, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    const auto results = detect(photo.image, c.orientation);
    if (results.empty()) {
      ADD_FAILURE() << "nothing found";
      continue;
    }
    const bool turned = c.orientation >= 5;
    const double width = turned ? c.height : c.width, height = turned ? c.width : c.height;
    EXPECT_GE(testing::quadJaccard(largest(results, width, height), *photo.corners), c.least);
  }
}

TEST(VisionRectangleDetector, GrowsACardFoundPastTheLinesEndingOnItsSidesAcrossItsBand) {
  // At full HD, pale cards on ruled or squared paper whose body is seen only past the paper's lines ending on
  // its faint sides: grown across the band, the card is seen so too, where grey alone sees its sides broken.
  // A held card seen well in grey, a ruled line a few pixels past its band's end, is not grown out onto it.
  expectLargeCardsFound({
      {"a grey card with a purple band on ruled paper", 1920, 1080, 100, 107, 87, 1, false, 0.97},
      {"a card on squared paper", 1920, 1080, 100, 1007, 58, 1, false, 0.97},
      {"a held card with a ruled line just past its band", 1920, 1080, 100, 107, 5, 1, true, 0.99},
  });
}

TEST(VisionRectangleDetector, KeepsACardWholeNotOutToADeskLineJustPastItsEnd) {
  // In 12-megapixel stills, cards whose end lies a few pixels short of a line of the desk running on past
  // both its corners: a passport page on tiles found as its band and body joined, and a card on ruled paper
  // whose faint side is seen by its hue. Out to the line, the outline would take in a stripe of desk and be
  // dropped as part of a larger shape; the card is found whole, its body grown across its band.
  expectLargeCardsFound({
      {"a passport page on tiles, a grout line past its end", 4000, 3000, 30, 1008, 5, 1, false, 0.97},
      {"a card on ruled paper, a line past its side", 4000, 3000, 30, 1508, 26, 8, false, 0.97},
  });
}

TEST(VisionRectangleDetector, FindsACardOnRuledPaperWhoseFitFromAfarLandsOnTheLinesBesideIt) {
  // At full HD, a passport page on ruled paper whose faint sides lie a few pixels from the paper's bold
  // lines: fitted from its rough corners within the usual reach, its top side lands on a line and the outline
  // takes in a stripe of paper. Fitted within a narrower reach, it is seen past the lines ending on its
  // sides.
  expectLargeCardsFound({
      {"a passport page on ruled paper", 1920, 1080, 100, 1007, 83, 1, false, 0.97},
  });
  // That second fit is for desks of paper's lines: on an empty cluttered desk, a few strokes beside two
  // overlapping notes are no such desk, and the notes are no document.
  const auto empty = testing::makeDocumentPhotoOfSet(1920, 1080, 100, 404, true, 102);
  SCOPED_TRACE(empty.label);
  ASSERT_FALSE(empty.corners);
  EXPECT_TRUE(detect(empty.image).empty());
}

TEST(VisionRectangleDetector, KeepsAHeldCardFoundWholeWhenTheOutlineTakingItForPrintIsNoObject) {
  // At full HD, a small card held by two thumbs on tiles is found whole at once. Seen past the hands, an
  // outline of the tiles closed off by the hands around it takes the card for its print and replaces it; that
  // outline is then dropped as a stretch of the desk, and the card must not be lost with it.
  expectLargeCardsFound({
      {"a small card held by two thumbs on tiles", 1920, 1080, 100, 2507, 42, 1, true, 0.97},
  });
}

TEST(VisionRectangleDetector, FindsASmallCardWhoseEdgesTheLinesOfTheDeskJoinToTheirsOnTheSearchingCopy) {
  // At full HD a card a third of the frame's height is a few dozen pixels across where outlines are first
  // looked for, and the grain of wood touching its sides every few pixels there ties its edges to the whole
  // desk: it is found on a finer copy once nothing else is. That later look must not take the printed frame
  // of a small banknote for it, which other looks find whole, nor an outline closed off by strokes lying on
  // an empty wooden desk.
  struct Case {
    const char* name;
    testing::DocumentPhoto photo;
  };
  const Case cases[] = {
      {"small card with a band on wood", testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 1007, 20)},
      {"small banknote with a printed frame on a busy desk",
       testing::makeDocumentPhotoOfSet(1920, 1080, 100, 4, true, 11)},
      {"strokes on an empty wooden desk", testing::makeDocumentPhotoOfSet(1920, 1080, 100, 104, true, 123)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.photo.label);
    const auto results = detect(c.photo.image);
    if (!c.photo.corners) {
      EXPECT_TRUE(results.empty());
      continue;
    }
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 1920, 1080), *c.photo.corners), 0.97);
  }
}

TEST(VisionRectangleDetector, TakesAnOutlineForPartOfAnotherOnlyWhenALineCutsAcrossIt) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A card going round the other way from the parts, which may start at any corner.
  const Outline card{Vec(95, 320), Vec(395, 330), Vec(403, 101), Vec(104, 91)};
  struct Case {
    const char* name;
    Outline part;
    bool cut;
  };
  const Case cases[] = {
      {"its band, corners a pixel or two off",
       {Vec(102, 151), Vec(105, 92), Vec(402, 100), Vec(400, 160)},
       true},
      {"its body below the band", {Vec(100, 150), Vec(400, 160), Vec(394, 331), Vec(96, 319)}, true},
      {"itself found again", {Vec(96, 318), Vec(394, 329), Vec(402, 102), Vec(105, 92)}, false},
      {"a photo box inside it", {Vec(150, 180), Vec(250, 183), Vec(247, 290), Vec(147, 287)}, false},
      // Shares the card's top side but ends short of its left side: print along the edge, not a band.
      {"a stripe along part of a side", {Vec(180, 94), Vec(402, 101), Vec(400, 160), Vec(178, 154)}, false},
      // A strip of desk beside the card sharing its side, outside it.
      {"a strip beside it", {Vec(104, 91), Vec(403, 101), Vec(405, 40), Vec(106, 30)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rectangle_detection::cutAcross(card, c.part), c.cut);
  }
  // A block of grid cells around a card does not take the card for its part.
  const Outline block{Vec(60, 40), Vec(460, 40), Vec(460, 380), Vec(60, 380)};
  EXPECT_FALSE(rectangle_detection::cutAcross(block, card));
  // The body beside a narrow band is nearly all of the card: by default the card found again, for merging;
  // with a smaller share asked of the rest, a part.
  const Outline body{Vec(103, 120), Vec(402, 130), Vec(395, 330), Vec(95, 320)};
  EXPECT_FALSE(rectangle_detection::cutAcross(card, body));
  EXPECT_TRUE(rectangle_detection::cutAcross(card, body, 0.1));
  EXPECT_FALSE(rectangle_detection::cutAcross(card, card, 0.1));
}

TEST(VisionRectangleDetector, FindsACardWhoseBandAloneIsSeenWellOnSquaredPaper) {
  // A passport page with a dark band on squared paper, under glare and shadow, in a 12-megapixel still stored
  // turned: the band is seen whole, the page's faint sides only across the gaps the paper's lines leave.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(4000, 3000, 30, 8, 13);
  SCOPED_TRACE(photo.label);
  ASSERT_EQ(photo.image.orientation(), ImageOrientation::right);
  const auto results = detect(photo.image, 6);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 3000, 4000), *photo.corners), 0.97);
  // A pale page's body found alone, with its dark band and a stripe of tiles beside it, is no band: the page
  // stays, not an outline reaching out to the grout line past the band.
  const auto onTiles = testing::makeCardsAndGridsPhotoOfSet(640, 480, 200, 16, 87);
  SCOPED_TRACE(onTiles.label);
  EXPECT_GE(largestJaccard(onTiles), 0.97);
}

TEST(VisionRectangleDetector, FindsACardWhoseBodyAloneIsSeenInGreyOnSquaredPaperByItsHue) {
  // An identity card with a dark band on pink squared paper: its body is seen well in grey, but the band's
  // ends and the card's sides beside the body hardly show among the paper's lines. The card differs from the
  // paper in hue all round, and is fitted so around the body found.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(640, 480, 200, 206, 156);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

// The outline of the card in the picture, fitted on its grey copy, is seen short of 0.8 in grey and at least
// 0.8 by `stage` (a later look in colour), with its corners where they were.
using LaterLook = std::optional<rectangle_detection::Candidate> (*)(const cv::Mat&,
                                                                    const rectangle_detection::ColourPicture&,
                                                                    const rectangle_detection::Candidate&,
                                                                    double);
// Seen past a hand, stretches running into a corner looked at too.
constexpr LaterLook kSeenPastAHand = [](const cv::Mat& gray, const rectangle_detection::ColourPicture& colour,
                                        const rectangle_detection::Candidate& candidate, double minimum) {
  return rectangle_detection::seenPastAHand(gray, colour, candidate, minimum);
};
void expectSeenOnlyByALaterLook(const cv::Mat& picture, const rectangle_detection::Outline& card,
                                LaterLook stage) {
  cv::Mat gray;
  cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
  const auto inGrey = rectangle_detection::refine(gray, card, 2.5);
  ASSERT_TRUE(inGrey);
  EXPECT_LT(inGrey->confidence, 0.8);
  const auto seen = stage(gray, {picture, 1, 1}, *inGrey, 0.8);
  ASSERT_TRUE(seen);
  EXPECT_GE(seen->confidence, 0.8);
  for (const auto corner : seen->corners) {
    EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](rectangle_detection::Vec p) {
      return rectangle_detection::length(p - corner) <= 2;
    })) << corner;
  }
}

TEST(VisionRectangleDetector, SeesACardsSideUnderAShadowByItsHue) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A grey passport page on green squared paper, a shadow beside its right side darkening the paper there to
  // the page's grey: that side is seen in hue only, and the page is found.
  const auto photo = cardsPhoto(161);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
  const cv::Mat colour = matView(photo.image);
  cv::Mat gray;
  cv::cvtColor(colour, gray, cv::COLOR_BGRA2GRAY);
  Outline truth;
  for (size_t i = 0; i < 4; ++i) truth[i] = {(*photo.corners)[i].x, (*photo.corners)[i].y};
  expectSeenOnlyByALaterLook(colour, truth, rectangle_detection::seenInColour);
  const auto inGrey = rectangle_detection::refine(gray, truth, 2.5);
  ASSERT_TRUE(inGrey);
  // The same picture without its hues: nothing tells the side from the shadow.
  cv::Mat neutral;
  cv::cvtColor(gray, neutral, cv::COLOR_GRAY2BGRA);
  EXPECT_FALSE(rectangle_detection::seenInColour(gray, {neutral, 1, 1}, *inGrey, 0.8));
}

TEST(VisionRectangleDetector, FindsACardHeldByAThumbAsGreyAsTheDeskOrTheCard) {
  // Thumbs whose skin is about as light as the desk or the card where they lie across a side, one over a
  // corner and lying along the short side beside it: only their hue tells them from the desk.
  for (const int index : {33, 64, 144}) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, SeesACardPastAThumbAsGreyAsTheDeskByItsHue) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk, a thumb over its bottom-right corner whose skin is as light as the desk: in
  // grey the corner looks cut off, and two sides are seen only in part.
  cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(130, 130, 130, 255));
  picture(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  const cv::Scalar skin(85, 118, 170, 255);
  cv::circle(picture, cv::Point(258, 190), 50, skin, cv::FILLED, cv::LINE_AA);
  cv::fillConvexPoly(picture, std::vector<cv::Point>{{293, 155}, {505, 367}, {435, 437}, {223, 225}}, skin,
                     cv::LINE_AA);
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  expectSeenOnlyByALaterLook(picture, card, kSeenPastAHand);
  cv::Mat gray;
  cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
  const auto inGrey = rectangle_detection::refine(gray, card, 2.5);
  ASSERT_TRUE(inGrey);
  // Without its hue the thumb is the desk: a card whose corner is missing is not taken for a whole one.
  cv::Mat neutral;
  cv::cvtColor(gray, neutral, cv::COLOR_GRAY2BGRA);
  EXPECT_FALSE(rectangle_detection::seenPastAHand(gray, {neutral, 1, 1}, *inGrey, 0.8));
}

// A 400 x 300 desk of colour `desk` with a card of colour `card` from x 100 to 300 and y `top` to `bottom`,
// and below it a stripe of colour `stripe` as wide, down to `stripeEnd` (BGRA colours).
cv::Mat cardAboveAStripe(cv::Scalar desk, cv::Scalar card, int top, int bottom, cv::Scalar stripe,
                         int stripeEnd) {
  cv::Mat picture(300, 400, CV_8UC4, desk);
  picture(cv::Rect(100, top, 200, bottom - top)).setTo(card);
  picture(cv::Rect(100, bottom, 200, stripeEnd - bottom)).setTo(stripe);
  return picture;
}

cv::Mat greyOf(const cv::Mat& bgra) {
  cv::Mat gray;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  return gray;
}

TEST(VisionRectangleDetector, FindsACardHeldByThumbsWithNailsOrShadedSkinAcrossItsSides) {
  // A passport page held by two thumbs across opposite sides, on squared paper: across each side lies skin
  // shaded darker towards the thumb's flanks, or its nail, so that the grey either side of the side differs
  // under the thumb.
  const auto twoThumbs = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed + 200, 13);
  SCOPED_TRACE(twoThumbs.label);
  EXPECT_GE(largestJaccard(twoThumbs), 0.97);
  // A card seen well enough in grey with a thumb across its bottom side: it is not grown out over the thumb
  // to the edge of its shadow.
  const auto seenInGrey = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed + 200, 7);
  SCOPED_TRACE(seenInGrey.label);
  EXPECT_GE(largestJaccard(seenInGrey), 0.97);
}

TEST(VisionRectangleDetector, SeesAHeldCardPastTheHandsInPlaceOfPartsOnlyWhenSeenBetterThanThem) {
  // Held cards of which only a part was found beside the thumbs (a band, or the body cut off at a thumb):
  // seen past the hands, the whole card is seen better than the part and replaces it. Cards found whole
  // with a thumb lying beside them are seen better than any outline taking the thumb in, and stay.
  struct Case {
    int width, height;
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {640, 480, kCardsSeed, 198, 0.95},        // a card on ruled paper found by its band alone
      {640, 480, kCardsSeed + 1000, 155, 0.9},  // a card's body found without its band
      {640, 480, kCardsSeed + 1000, 16, 0.97},  // a passport page found whole, a thumb beside it
      {1920, 1080, kCardsSeed + 1, 91, 0.97},   // a card found whole between two thumbs
      // Outlines around the card drawn off it past a thumb: onto the desk's wood, onto a line of grid paper
      // below its band, onto a plain desk.
      {640, 480, kCardsSeed, 150, 0.97},
      {640, 480, kCardsSeed + 1400, 34, 0.97},
      {640, 480, kCardsSeed + 2100, 27, 0.97},
      // Cards found whole around a part of them seen better past a thumb: they stay.
      {640, 480, kCardsSeed + 1500, 85, 0.97},
      {640, 480, kCardsSeed + 200, 158, 0.97},
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(c.width, c.height, c.seed, c.index);
    SCOPED_TRACE(std::to_string(c.width) + " " + photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

TEST(VisionRectangleDetector, SeesACardHeldOnLinedPaperWhereThePaperLinesEndOnItsSides) {
  // Pale cards held by a thumb on squared or ruled paper, found by nothing else: past the thumb the card's
  // sides show little step against the paper, but the paper's lines end on them one after another.
  struct Case {
    uint32_t seed;
    int index;
  };
  for (const auto& c : {Case{kCardsSeed + 1001, 33}, Case{kCardsSeed + 201, 86}}) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.8);
  }
}

TEST(VisionRectangleDetector, FindsASmallCardHeldBetweenThumbsAlongItsSidesOnALargePicture) {
  // Small cards on wood held between two thumbs lying along one line, each thumb's edge running on along a
  // card's side: on the searching copy the thumbs' edges join the card's outline to the hands', with the
  // hands filled in or not. One with its band beside a thumb, one with the thumbs across its short sides.
  for (const int index : {20, 50}) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, kCardsSeed + 1001, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, FindsAHeldCardWholeWhereOnlyItsPrintWasFound) {
  // Cards held by a thumb whose outline joins the hand's, so that the first search finds only the photo box
  // printed on them, away from the thumb or under its tip: the card is looked for past the hands and
  // replaces its print.
  struct Case {
    uint32_t seed;
    int index;
  };
  const Case cases[] = {
      {kCardsSeed + 101, 52},   // a pale card on squared paper, the thumb across its band
      {kCardsSeed + 1001, 45},  // its print and its band found, two thumbs across its long sides
      {kCardsSeed + 1701, 4},   // on ruled paper, the thumb over a corner across from the print
      {kCardsSeed + 1701, 80},  // on squared paper, the thumb across its far side
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.95);
  }
}

TEST(VisionRectangleDetector, GrowsAHeldCardsPartsWithTheThumbFilledInWhereNoCardIsSeenPastTheHands) {
  // A card on squared paper under glare, held by a thumb over the corner where its band meets the body: the
  // band and the body are found apart, and in the picture the thumb breaks the sides' run across the band.
  // Grown with the thumb filled in, the body takes the band in.
  const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, kCardsSeed + 2201, 71);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, SeesAHeldCardPastTheHandsThoughItsPrintIsSeenBetter) {
  // Cards held by a thumb of which the first search found only the photo box, its edges sharp where the
  // card's are faint or broken by a grid's lines: the card seen past the hands is seen less well than its
  // print, and replaces it all the same.
  struct Case {
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {kCardsSeed + 501, 95, 0.97},  // a card with a band on a grid, held by one thumb
      {kCardsSeed + 1001, 90, 0.8},  // a passport page on ruled paper, the thumb over a corner
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

TEST(VisionRectangleDetector, KeepsAHeldCardTakenForAPartOfTheHandsWhenNothingElseIsFound) {
  // Held cards seen past the hands and nowhere else, then taken for the part in sight of something lying
  // across them (the thumb) or of a larger shape whose edge runs on along a side (the hand, or a grout line
  // beside the card): with nothing else found, the card is kept.
  struct Case {
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {kCardsSeed + 1801, 35, 0.99},  // a card on tiles under a glare, one thumb over its top
      {kCardsSeed + 1601, 55, 0.9},   // a passport page with a band on tiles, two thumbs
      {kCardsSeed + 2101, 68, 0.85},  // a card with a band on ruled paper under a shadow, two thumbs
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

TEST(VisionRectangleDetector, FindsAHeldCardAroundItsPrintThoughASideRunsOnAlongTheDesk) {
  // Held cards of which the first search found only the photo box. On tiles, the thumb lies across the side
  // that runs along a grout line past both corners; on ruled paper, the card seen past the hands was dropped
  // as part of something lying across another. The card replaces its print. A card found whole past the
  // hands is kept, not an outline out to a grout line just past its band's end.
  struct Case {
    const char* name;
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {"an id card on tiles, the thumb across a side along a grout line", kCardsSeed + 1901, 69, 0.97},
      {"a passport page on ruled paper, its print found", kCardsSeed + 201, 65, 0.8},
      {"an id card on tiles, a grout line just past its band", kCardsSeed + 1601, 65, 0.97},
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(1920, 1080, c.seed, c.index);
    SCOPED_TRACE(std::string(c.name) + ": " + photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

// A thumb on `picture`: a round tip at `tip` and the thumb running out past the picture's edge at the angle
// `outwards` (radians, y down), in `skin`; its nail, in `nail`, from just inside the tip out across what the
// tip lies on.
void drawThumb(cv::Mat& picture, cv::Point2d tip, double outwards, const cv::Scalar& skin,
               const cv::Scalar& nail) {
  constexpr double kRadius = 28, kReach = 600;
  const cv::Point2d out(std::cos(outwards), std::sin(outwards)), across(-out.y, out.x);
  const auto polygon = [](std::initializer_list<cv::Point2d> corners) {
    std::vector<cv::Point> points;
    for (const auto& p : corners) points.emplace_back(cvRound(p.x), cvRound(p.y));
    return points;
  };
  cv::circle(picture, cv::Point(cvRound(tip.x), cvRound(tip.y)), cvRound(kRadius), skin, cv::FILLED,
             cv::LINE_AA);
  cv::fillConvexPoly(picture,
                     polygon({tip + across * kRadius, tip + across * kRadius + out * kReach,
                              tip - across * kRadius + out * kReach, tip - across * kRadius}),
                     skin, cv::LINE_AA);
  const double halfNail = 0.55 * kRadius;
  const cv::Point2d from = tip - out * (0.5 * kRadius), to = tip + out * (1.2 * kRadius);
  cv::fillConvexPoly(picture,
                     polygon({from + across * halfNail, to + across * halfNail, to - across * halfNail,
                              from - across * halfNail}),
                     nail, cv::LINE_AA);
}

TEST(VisionRectangleDetector, SeesACardPastThumbsWhoseNailsLookLikeTheDesk) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk held by two thumbs across its short sides. Each thumb's skin is dark, but its
  // nail, lying across the side, is of about the desk's grey and hue: only the dark flanks either side of
  // the nail show that something lies across the side there.
  const cv::Scalar desk(130, 130, 130, 255), paper(225, 225, 225, 255);
  const cv::Scalar skin(60, 75, 110, 255), nail(128, 125, 140, 255);
  const cv::Rect cardBox(100, 80, 200, 150);
  cv::Mat picture(300, 400, CV_8UC4, desk);
  picture(cardBox).setTo(paper);
  // Tips a little in from the short sides.
  drawThumb(picture, {115, 140}, std::numbers::pi + 0.3, skin, nail);
  drawThumb(picture, {285, 165}, -0.25, skin, nail);
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  expectSeenOnlyByALaterLook(picture, card, kSeenPastAHand);
  const auto results = detect(imageFromMat(picture));
  ASSERT_FALSE(results.empty());
  const Corners truth{Point{100, 80}, Point{300, 80}, Point{300, 230}, Point{100, 230}};
  EXPECT_GE(testing::quadJaccard(largest(results, 400, 300), truth), 0.97);
  // Without the thumbs, the desk reaching into the card as far (a card with notches cut out of its sides)
  // is no cover: the card is not taken for whole past the notches.
  cv::Mat notched(300, 400, CV_8UC4, desk);
  notched(cardBox).setTo(paper);
  notched(cv::Rect(100, 110, 50, 57)).setTo(desk);
  notched(cv::Rect(250, 135, 50, 57)).setTo(desk);
  cv::Mat notchedGray;
  cv::cvtColor(notched, notchedGray, cv::COLOR_BGRA2GRAY);
  const auto notchedInGrey = rectangle_detection::refine(notchedGray, card, 2.5);
  ASSERT_TRUE(notchedInGrey);
  EXPECT_LT(notchedInGrey->confidence, 0.8);
  EXPECT_FALSE(rectangle_detection::seenPastAHand(notchedGray, {notched, 1, 1}, *notchedInGrey, 0.8));
}

TEST(VisionRectangleDetector, FindsACardHeldByThumbsWholeWithItsBand) {
  // A white card with a band across its bottom, a little darker than the grey desk, held by thumbs whose skin
  // is as grey as the desk: the card's body is found past the thumbs by the skin's hue, and grown across the
  // band it is seen in grey only in part, the thumbs hiding stretches of its sides. It is found whole, band
  // and all.
  const cv::Scalar desk(130, 130, 130, 255), paper(225, 225, 225, 255), band(80, 110, 160, 255);
  const cv::Scalar skin(85, 118, 170, 255), nail(150, 160, 200, 255);
  struct Thumb {
    cv::Point2d tip;
    double outwards;
  };
  struct Case {
    const char* name;
    std::vector<Thumb> thumbs;
  };
  const double left = std::numbers::pi;
  const std::vector<Case> cases = {
      {"one across the left side", {{{125, 140}, left + 0.3}}},
      {"across the left and right sides", {{{125, 140}, left + 0.3}, {{275, 160}, -0.25}}},
      {"across the left and right sides, square to them", {{{128, 150}, left + 0.16}, {{272, 150}, -0.1}}},
      {"across the top and the left side", {{{190, 110}, -1.77}, {{125, 150}, left + 0.16}}},
  };
  const Corners truth{Point{100, 80}, Point{300, 80}, Point{300, 230}, Point{100, 230}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(300, 400, CV_8UC4, desk);
    picture(cv::Rect(100, 80, 200, 150)).setTo(paper);
    picture(cv::Rect(100, 190, 200, 40)).setTo(band);
    for (const auto& thumb : c.thumbs) drawThumb(picture, thumb.tip, thumb.outwards, skin, nail);
    const auto results = detect(imageFromMat(picture));
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 400, 300), truth), 0.97);
  }
  // A passport page of the generated sets on tiles, its band beyond the stretch a thumb hides.
  const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, kCardsSeed + 500, 25);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

// A white card, 200 x 150 at (100, 80), on a grey desk, held by thumbs of a light skin with pale nails: each
// its tip and the angle it runs out at, as drawThumb() takes them.
cv::Mat whiteCardHeldBy(std::initializer_list<std::pair<cv::Point2d, double>> thumbs) {
  cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(130, 130, 130, 255));
  picture(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  for (const auto& [tip, outwards] : thumbs)
    drawThumb(picture, tip, outwards, cv::Scalar(105, 128, 170, 255), cv::Scalar(200, 200, 225, 255));
  return picture;
}

TEST(VisionRectangleDetector, GrowsAHeldCardsBodyAcrossItsBandPastAThumbWhereTheyMeet) {
  // Cards whose band a thumb lies across where the band's sides meet the body's, breaking their run on across
  // the band: the body is found without it, or the band and the body apart with the thumb across the whole
  // card's side. Past the thumb, the card is found with its band. Cards found whole with a thumb beside them
  // are not grown onto the desk past it, nor is a part of one grown over it.
  struct Case {
    uint32_t seed;
    int index;
  };
  const Case cases[] = {
      {kCardsSeed + 2000, 196},  // band and body found apart on tiles, the thumb across the body's far side
      {kCardsSeed + 2000, 5},    // on wood, a thumb over the corner of the band
      {kCardsSeed + 2000, 93},   // on cloth, the thumb over the band's end
      {kCardsSeed + 2100, 117},  // a passport page on tiles found whole, a thumb over its band
      {kCardsSeed + 2100, 75},   // a card on wood found whole and in part, between two thumbs
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, GrowsAHeldCardsBodyAcrossItsBandToAThumbHoldingItsFarEdge) {
  // Passport pages whose thumb holds the band's far edge, clear of the body's sides: the body is found
  // without its band, no skin beside it, and the band's far edge is seen only past the thumb. The hand lying
  // where the band would be still has the body grown across it.
  struct Case {
    uint32_t seed;
    int index;
  };
  const Case cases[] = {
      {kCardsSeed + 2600, 8},    // a dark band on dark tiles, the thumb over its far corner
      {kCardsSeed + 2600, 162},  // a dark band on squared paper, the thumb over the middle of its far edge
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, KeepsAHeldCardSeenPastTheThumbsWhenThePartsBesideThemAreDropped) {
  // A part found beside a thumb that is no part of the card seen past the hands (a tile beside the thumb, or
  // the card's photo box reaching its edge) keeps that card out; dropped at the end as lying under another
  // thing, it leaves nothing. The card is reported then.
  struct Case {
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {kCardsSeed + 2700, 132, 0.97},  // a card on tiles between two thumbs, a tile beside one found
      {kCardsSeed + 2700, 46, 0.75},   // a card on squared paper, its photo box at its edge by the thumb
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

TEST(VisionRectangleDetector, FillsInAThumbAcrossACardsSideFromWhatLiesAroundIt) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk, a thumb lying across its left side and running out past the frame's edge:
  // with the thumb filled in, the card's side runs on across it, paper on the one side and desk on the
  // other, and no skin is left beyond the thumb.
  const cv::Scalar desk(130, 130, 130, 255), paper(225, 225, 225, 255);
  const cv::Scalar skin(105, 128, 170, 255), nail(200, 200, 225, 255);
  const cv::Mat picture = whiteCardHeldBy({{{125, 150}, std::numbers::pi}});
  const cv::Mat gray = greyOf(picture);
  const cv::Mat hands = rectangle_detection::handsComingIn(picture, gray.size());
  ASSERT_FALSE(hands.empty());
  // The thumb with its nail, which is of no skin's hue; not the card beside it.
  EXPECT_GT(hands.at<uint8_t>(150, 60), 0);
  EXPECT_GT(hands.at<uint8_t>(150, 125), 0);
  EXPECT_EQ(hands.at<uint8_t>(100, 200), 0);
  const cv::Mat filledIn = rectangle_detection::withTheirShadows(hands);
  EXPECT_EQ(cv::countNonZero(hands & ~filledIn), 0);
  EXPECT_GT(cv::countNonZero(filledIn), cv::countNonZero(hands));
  EXPECT_EQ(filledIn.at<uint8_t>(100, 200), 0);
  // Peeled in, the step is sharp; smoothed in from coarser copies, soft.
  const cv::Mat peeled = rectangle_detection::peeledOverHands(gray, filledIn);
  const cv::Mat smooth = rectangle_detection::smoothedOverHands(gray, filledIn);
  struct Fill {
    const char* name;
    const cv::Mat& grey;
    int leastStep;
  };
  for (const Fill& fill : {Fill{"peeled", peeled, 40}, Fill{"smooth", smooth, 15}}) {
    SCOPED_TRACE(fill.name);
    // Out on the desk, under the thumb's middle and well away from the card.
    EXPECT_NEAR(fill.grey.at<uint8_t>(150, 30), 130, 12);
    // Either side of the card's side where the thumb crosses it, a few pixels off the side.
    const int inside = fill.grey.at<uint8_t>(150, 112), outside = fill.grey.at<uint8_t>(150, 88);
    EXPECT_GT(inside - outside, fill.leastStep);
  }
  // Refilled on a copy twice the size, the same hands are filled in there.
  cv::Mat larger;
  cv::resize(gray, larger, cv::Size(), 2, 2, cv::INTER_LINEAR);
  const cv::Mat finer = rectangle_detection::filledOverHands(larger, filledIn, peeled);
  EXPECT_NEAR(finer.at<uint8_t>(300, 60), 130, 12);
  EXPECT_EQ(finer.at<uint8_t>(200, 400), 225);

  // Judged from a colour picture three times the grey one's size, as a still's is: the same hands.
  cv::Mat still;
  cv::resize(picture, still, cv::Size(), 3, 3, cv::INTER_LINEAR);
  const cv::Mat fromStill = rectangle_detection::handsComingIn(still, gray.size());
  ASSERT_FALSE(fromStill.empty());
  EXPECT_LT(cv::norm(fromStill, hands, cv::NORM_L1) / 255, 0.02 * cv::countNonZero(hands));

  // No hand comes in without skin, nor with skin-hued things lying wholly on the desk (none reaches past the
  // frame's edge), nor on a desk of a skin's hue all over (wood) or all along the frame's edge, where the
  // hand cannot be told from the desk: a thumb as light and as warm as the wood, or the edge itself warm.
  cv::Mat bare(300, 400, CV_8UC4, desk);
  bare(cv::Rect(100, 80, 200, 150)).setTo(paper);
  cv::Mat lying = bare.clone();
  cv::circle(lying, cv::Point(340, 150), 30, skin, cv::FILLED);
  lying(cv::Rect(20, 60, 50, 120)).setTo(skin);
  cv::Mat wood(300, 400, CV_8UC4, cv::Scalar(70, 120, 180, 255));
  wood(cv::Rect(100, 80, 200, 150)).setTo(paper);
  drawThumb(wood, {125, 150}, std::numbers::pi, cv::Scalar(75, 118, 185, 255), nail);
  cv::Mat warmBorder = picture.clone();
  cv::rectangle(warmBorder, cv::Rect(0, 0, 400, 300), cv::Scalar(70, 120, 180, 255), 12);
  // A dark desk with blotches of a deep red, a skin's hue but far darker than a lit hand, reaching past the
  // frame's edge along a few stretches of it.
  cv::Mat darkBlotches = bare.clone();
  darkBlotches.setTo(cv::Scalar(30, 30, 30, 255));
  darkBlotches(cv::Rect(100, 80, 200, 150)).setTo(paper);
  for (const cv::Point centre : {cv::Point(0, 40), cv::Point(390, 280), cv::Point(200, 300)})
    cv::circle(darkBlotches, centre, 45, cv::Scalar(22, 25, 48, 255), cv::FILLED);
  for (const auto& [name, without] : {std::pair<const char*, const cv::Mat&>{"bare", bare},
                                      {"lying", lying},
                                      {"wood", wood},
                                      {"warm border", warmBorder},
                                      {"dark blotches", darkBlotches}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(rectangle_detection::handsComingIn(without, gray.size()).empty());
  }

  // Skin lies along the card's outline where the thumb crosses it; not along the card's without the thumb,
  // nor along an outline away from it. Skin-hued print or desk along an outline is skin, but not a hand's.
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  const Outline away{Vec(250, 20), Vec(380, 20), Vec(380, 70), Vec(250, 70)};
  EXPECT_TRUE(rectangle_detection::besideAHand({picture, 1, 1}, card));
  EXPECT_TRUE(rectangle_detection::besideAHand({picture, 1, 1}, card, hands));
  EXPECT_FALSE(rectangle_detection::besideAHand({bare, 1, 1}, card));
  EXPECT_FALSE(rectangle_detection::besideAHand({picture, 1, 1}, away));
  // A skin-hued stripe across the card's side, a hand coming in away from the card.
  cv::Mat printed = bare.clone();
  printed(cv::Rect(280, 100, 30, 100)).setTo(skin);
  drawThumb(printed, {360, 260}, std::numbers::pi / 2, skin, nail);
  const cv::Mat handAway = rectangle_detection::handsComingIn(printed, gray.size());
  ASSERT_FALSE(handAway.empty());
  EXPECT_TRUE(rectangle_detection::besideAHand({printed, 1, 1}, card));
  EXPECT_FALSE(rectangle_detection::besideAHand({printed, 1, 1}, card, handAway));
  EXPECT_FALSE(rectangle_detection::besideAHand({printed, 1, 1}, card,
                                                rectangle_detection::withTheirShadows(handAway)));
  EXPECT_TRUE(rectangle_detection::besideAHand({picture, 1, 1}, card, filledIn));
}

// A white card, 200 x 150 at (100, 80), on a desk of a skin's hue: stripes of `desk` and `grain` (wood)
// running down and across, or `desk` alone where `grain` is `desk`.
cv::Mat whiteCardOnAWarmDesk(cv::Scalar desk, cv::Scalar grain) {
  cv::Mat picture(300, 400, CV_8UC4, desk);
  for (int x = 0; x < picture.cols; x += 16)
    cv::line(picture, {x, 0}, {x + 60, picture.rows}, grain, 6, cv::LINE_AA);
  picture(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  return picture;
}

TEST(VisionRectangleDetector, TellsHandsFromADeskOfASkinsHueByLookingUnlikeIt) {
  // Along the whole frame's edge the desk is of a skin's hue (wood, deep red tiles): a thumb coming in over
  // it is told from it by being lighter, darker or paler than all of it, and the card it holds is found
  // whole past it.
  const cv::Scalar nail(200, 200, 225, 255);
  struct Case {
    const char* name;
    cv::Scalar desk, grain, skin;
  };
  const cv::Scalar orange(70, 120, 180, 255), darkerGrain(50, 95, 150, 255);
  const std::vector<Case> cases = {
      {"striped wood, a light thumb", orange, darkerGrain, {150, 175, 225, 255}},
      {"striped wood, a dark thumb", orange, darkerGrain, {40, 52, 80, 255}},
      {"plain wood, a thumb as light but paler", orange, orange, {105, 128, 170, 255}},
      {"deep red tiles, a light thumb", {25, 25, 70, 255}, {25, 25, 70, 255}, {105, 128, 170, 255}},
  };
  const Corners truth{Point{100, 80}, Point{300, 80}, Point{300, 230}, Point{100, 230}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat picture = whiteCardOnAWarmDesk(c.desk, c.grain);
    const cv::Mat bare = picture.clone();
    drawThumb(picture, {125, 150}, std::numbers::pi + 0.3, c.skin, nail);
    drawThumb(picture, {275, 160}, -0.25, c.skin, nail);
    const cv::Mat gray = greyOf(picture);
    const cv::Mat hands = rectangle_detection::handsComingIn(picture, gray.size());
    ASSERT_FALSE(hands.empty());
    // Both thumbs, out at the frame's edge and at their tips; neither the card nor the desk between them.
    for (const cv::Point onAThumb :
         {cv::Point(5, 113), cv::Point(120, 150), cv::Point(395, 129), cv::Point(280, 160)})
      EXPECT_GT(hands.at<uint8_t>(onAThumb), 0) << onAThumb;
    for (const cv::Point off : {cv::Point(200, 150), cv::Point(200, 20), cv::Point(200, 280)})
      EXPECT_EQ(hands.at<uint8_t>(off), 0) << off;
    const auto results = detect(imageFromMat(picture));
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 400, 300), truth), 0.97);
    // Without the thumbs, no hand: the desk's own stripes are no hand coming in.
    EXPECT_TRUE(rectangle_detection::handsComingIn(bare, gray.size()).empty());
  }
}

TEST(VisionRectangleDetector, SeesACardPastTheHandsComingInWhereThumbsLieAcrossItsSides) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk, two thumbs across its left and right sides: where a side runs under the
  // hands, seen past them both ways, it is hidden there and counts neither for nor against the side.
  const cv::Mat picture = whiteCardHeldBy({{{125, 140}, std::numbers::pi + 0.3}, {{275, 160}, -0.25}});
  const cv::Mat gray = greyOf(picture);
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  const auto inGrey = rectangle_detection::refine(gray, card, 2.5);
  ASSERT_TRUE(inGrey);
  ASSERT_LT(inGrey->confidence, 0.8);
  const cv::Mat hands = rectangle_detection::handsComingIn(picture, gray.size());
  ASSERT_FALSE(hands.empty());
  const cv::Mat filledIn = rectangle_detection::withTheirShadows(hands);
  const auto seen = rectangle_detection::seenPastTheHands(gray, *inGrey, filledIn, 0.8);
  ASSERT_TRUE(seen);
  EXPECT_GE(seen->confidence, 0.8);
  for (const auto corner : seen->corners) {
    EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](Vec p) {
      return rectangle_detection::length(p - corner) <= 2;
    })) << corner;
  }
  // Hands read at half the size hide the same stretches.
  cv::Mat halfHands;
  cv::resize(filledIn, halfHands, cv::Size(), 0.5, 0.5, cv::INTER_NEAREST);
  EXPECT_TRUE(rectangle_detection::seenPastTheHands(gray, *inGrey, halfHands, 0.8));
  // With no hands there, the stretches count against their sides.
  const cv::Mat none = cv::Mat::zeros(gray.size(), CV_8UC1);
  EXPECT_FALSE(rectangle_detection::seenPastTheHands(gray, *inGrey, none, 0.8));
}

TEST(VisionRectangleDetector, SeesACardPastAThumbLyingAlongASideIntoACorner) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk, a thumb coming in from below on the left lying over the bottom side up to
  // the bottom-right corner, its tip short of the right side: the bottom side's stretch under the thumb runs
  // into the corner, where the right side is seen all the way down. It is hidden there, as a stretch
  // between two seen ones is.
  const cv::Scalar skin(105, 128, 170, 255);
  cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(130, 130, 130, 255));
  picture(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  cv::Mat hands = cv::Mat::zeros(picture.size(), CV_8UC1);
  const cv::Point2d tip(264, 232), out(-std::sqrt(0.5), std::sqrt(0.5)), across(-out.y, out.x);
  constexpr double kRadius = 24, kReach = 400;
  std::vector<cv::Point> thumb;
  for (const cv::Point2d p : {tip + across * kRadius, tip + across * kRadius + out * kReach,
                              tip - across * kRadius + out * kReach, tip - across * kRadius})
    thumb.emplace_back(cvRound(p.x), cvRound(p.y));
  for (cv::Mat* layer : {&picture, &hands}) {
    const cv::Scalar fill = layer == &picture ? skin : cv::Scalar(255);
    cv::circle(*layer, cv::Point(cvRound(tip.x), cvRound(tip.y)), cvRound(kRadius), fill, cv::FILLED);
    cv::fillConvexPoly(*layer, thumb, fill);
  }
  const cv::Mat gray = greyOf(picture);
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  const auto inGrey = rectangle_detection::refine(gray, card, 2.5);
  ASSERT_TRUE(inGrey);
  ASSERT_LT(inGrey->confidence, 0.95);
  const auto seen = rectangle_detection::seenPastTheHands(gray, *inGrey, hands, 0.95, true);
  ASSERT_TRUE(seen);
  for (const auto corner : seen->corners) {
    EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](Vec p) {
      return rectangle_detection::length(p - corner) <= 2;
    })) << corner;
  }
  // With no hands there, the stretch counts against its side.
  const cv::Mat none = cv::Mat::zeros(gray.size(), CV_8UC1);
  EXPECT_FALSE(rectangle_detection::seenPastTheHands(gray, *inGrey, none, 0.95, true));
}

TEST(VisionRectangleDetector, FindsACardWhoseThumbsTieItsOutlineToTheHand) {
  // Cards held in a hand on grid paper or cloth, one thumb or two across their sides: the thumbs
  // tie the card's edges to the hand's, out to the frame's edge, and no rough outline of the whole card is
  // found, or only a part of it (its band, its photo box beside a thumb). Looked for again with the hands
  // filled in, each card is found whole.
  const std::pair<uint32_t, int> held[] = {
      {kCardsSeed, 38},         // a passport page, a thumb across its side, on grid paper: nothing found
      {kCardsSeed + 400, 50},   // the same with its band
      {kCardsSeed + 400, 29},   // an identity card between two thumbs on cloth
      {kCardsSeed + 500, 183},  // a passport page between two thumbs on grid paper, in shadow
      {kCardsSeed + 500, 8},    // only a part of it found beside the thumbs
      {kCardsSeed + 200, 6},    // an identity card between two thumbs in glare, seen only past the hands
  };
  for (const auto& [seed, index] : held) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, seed, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, FindsAHeldCardOnADeskOfLinesPastTheThumbsAndTheLineEndsTogether) {
  // Cards held on grid paper or tiles, found by nothing else: a thumb hides a stretch of a side and the
  // desk's lines, ending on the sides, break the rest into short runs. Past neither alone is the card seen
  // well enough; past both at once it is, whether its outline was first found before the hands were known
  // or only with them filled in.
  struct Case {
    uint32_t seed;
    int index;
  };
  const Case cases[] = {
      {kCardsSeed + 200, 117},  // a passport page on grid paper between two thumbs, in shadow
      {kCardsSeed + 200, 188},  // an identity card on grid paper between two thumbs, in glare
      {kCardsSeed + 2000, 74},  // a passport page on grid paper between two thumbs
      {kCardsSeed + 100, 103},  // an identity card on tiles, its outline found before the hands were
      {kCardsSeed + 1700, 24},  // a passport page on grid paper, the same
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.93);
  }
}

TEST(VisionRectangleDetector, KeepsAHeldCardNotTheOutlineAroundItOutToThePicturesEdge) {
  // Cards seen past the hands on grid paper or tiles, beside an outline around them closed by the hands and
  // the desk's lines out at the picture's edge. That outline is larger and would be taken for the document;
  // one grown from the card past a thumb out to the edge would be dropped as the part in sight of a larger
  // shape, and the card with it.
  struct Case {
    uint32_t seed;
    int index;
    double least;
  };
  const Case cases[] = {
      {kCardsSeed, 74, 0.97},          // an identity card on tiles, two thumbs across its sides
      {kCardsSeed + 1400, 95, 0.97},   // a passport page on tiles, a thumb across its side
      {kCardsSeed + 1800, 107, 0.97},  // the same between two thumbs
      {kCardsSeed + 200, 167, 0.9},    // a passport page on grid paper, its outline out a little past a thumb
      {kCardsSeed + 1700, 13, 0.95},   // grown past the thumbs out to the picture's edge
  };
  for (const auto& c : cases) {
    const auto photo = testing::makeHeldCardPhotoOfSet(640, 480, c.seed, c.index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), c.least);
  }
}

// The outline fitted on the colour picture's grey copy, then grown across stripes of another hue, as the
// detector grows what it found.
rectangle_detection::Candidate grownInColourOn(const cv::Mat& bgra,
                                               const rectangle_detection::Outline& outline) {
  const cv::Mat gray = greyOf(bgra);
  const auto seen = rectangle_detection::refine(gray, outline, 2.5);
  EXPECT_TRUE(seen.has_value());
  if (!seen) return {outline};
  return rectangle_detection::grownInColour(gray, {bgra, 1, 1}, *seen, 0.8);
}

TEST(VisionRectangleDetector, GrowsACardAcrossABandOfItsOwnHueAsDarkAsTheDesk) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A passport page on dark tiles whose green band is no darker than the tiles, its outer edge lost in grey
  // beside the grout: in colour the band is a stripe of its own hue up to that edge.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 66);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
  // A pale card on an orange desk, a green box lying a stripe of desk away from its top: the stripe is of the
  // desk's hue, as beside the card's other sides, and the card is not grown across it.
  cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(60, 150, 210, 255));
  picture(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  picture(cv::Rect(100, 10, 200, 40)).setTo(cv::Scalar(90, 160, 90, 255));
  const Outline card{Vec(100, 80), Vec(300, 80), Vec(300, 230), Vec(100, 230)};
  const auto grown = grownInColourOn(picture, card);
  EXPECT_NEAR(rectangle_detection::area(grown.corners), rectangle_detection::area(card), 400);
  // The same box green on a grey desk is a band of the card's own hue when it lies against the card.
  cv::Mat banded(300, 400, CV_8UC4, cv::Scalar(150, 150, 150, 255));
  banded(cv::Rect(100, 80, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
  banded(cv::Rect(100, 50, 200, 30)).setTo(cv::Scalar(110, 190, 110, 255));
  const auto whole = grownInColourOn(banded, card);
  EXPECT_NEAR(rectangle_detection::area(whole.corners), 200 * 180, 400);
}

// Darkens the desk below a card's bottom side at y `edge`, from x 100 to 300, by a soft shadow: half as dark
// as the desk at the card's edge, lightening from there on to the desk some 20 pixels out.
void castSoftShadowBelow(cv::Mat& picture, int edge) {
  for (int y = edge; y < edge + 60; ++y) {
    const double kept = 1 - 0.6 * 0.5 * std::erfc((y - edge - 5) / (8 * std::sqrt(2.0)));
    for (int x = 100; x < 300; ++x) {
      auto& p = picture.at<cv::Vec4b>(y, x);
      for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint8_t>(p[k] * kept);
    }
  }
}

TEST(VisionRectangleDetector, GrowsACardAcrossAGreyBandOnADeskOfAHueOfItsOwn) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on an orange desk with a band along its bottom about as grey as the desk: a grey band keeps
  // none of the desk's hue, where a shadow on the desk keeps most of it. A band of a deeper shade of the
  // desk's own colour steps at its far side as a shadow does not, lightening all the way across.
  struct Case {
    const char* name;
    cv::Scalar band;  // BGRA
    bool soft;
    bool grows;
  };
  const cv::Scalar orange(60, 150, 210, 255);
  for (const Case& c : {Case{"neutral grey band", cv::Scalar(140, 140, 140, 255), false, true},
                        Case{"greenish grey band", cv::Scalar(150, 160, 140, 255), false, true},
                        Case{"a band of the desk's hue, darker", cv::Scalar(40, 105, 150, 255), false, true},
                        Case{"the desk in shadow", orange, true, false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture = cardAboveAStripe(orange, cv::Scalar(235, 235, 235, 255), 40, 190, c.band, 230);
    // About as dark at the card as the darker band.
    if (c.soft) castSoftShadowBelow(picture, 190);
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
    const auto grown = grownInColourOn(picture, {Vec(100, 40), Vec(300, 40), Vec(300, 190), Vec(100, 190)});
    EXPECT_NEAR(rectangle_detection::area(grown.corners), c.grows ? 200 * 190 : 200 * 150, 600);
  }
  // A card with a grey-green band on a wooden desk is reported with its band.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, kCardsSeed + 100, 32);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, GrowsACardAcrossABandOfItsOwnHueOnTheGrainOfAWoodenDesk) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A pink card with a green band along its bottom on a desk of light and dark orange stripes 8 pixels wide,
  // the band as grey as the stripes and its far side on the edge between two of them: in grey the band's far
  // side and its ends are lost in the grain, which runs on past the band as past a stripe of desk. In colour
  // the band is of its own hue up to the card's end.
  cv::Mat picture(300, 400, CV_8UC4);
  for (int y = 0; y < picture.rows; ++y)
    picture.row(y).setTo((y / 8) % 2 ? cv::Scalar(45, 115, 165, 255) : cv::Scalar(60, 150, 210, 255));
  picture(cv::Rect(100, 40, 200, 150)).setTo(cv::Scalar(225, 200, 240, 255));
  picture(cv::Rect(100, 190, 200, 50)).setTo(cv::Scalar(80, 185, 70, 255));
  cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
  const auto grown = grownInColourOn(picture, {Vec(100, 40), Vec(300, 40), Vec(300, 190), Vec(100, 190)});
  EXPECT_NEAR(rectangle_detection::area(grown.corners), 200 * 200, 600);
  EXPECT_GE(grown.confidence, 0.8);

  // The whole detector reports the card with its band. (A far side exactly along the grain steps in grey no
  // more than the grain does, and is left for a line of the desk's pattern at the last: here it ends in a
  // stripe.)
  picture(cv::Rect(100, 240, 200, 4)).setTo(cv::Scalar(80, 185, 70, 255));
  const auto results = detect(imageFromMat(picture));
  ASSERT_FALSE(results.empty());
  expectCorners(largest(results, 400, 300), {{{100, 40}, {300, 40}, {300, 244}, {100, 244}}}, 2);
}

// A white card from x 100 to 300 and y 50 to 190 on a desk of tiles of colour `tile` 40 pixels apart, with
// grout lines of colour `grout` 3 pixels wide running up to its sides (BGRA colours).
cv::Mat cardOnColouredTiles(cv::Scalar tile, cv::Scalar grout) {
  cv::Mat picture(300, 400, CV_8UC4, tile);
  for (int k = 17; k < 400; k += 40) picture(cv::Rect(k, 0, 3, 300)).setTo(grout);
  for (int k = 17; k < 300; k += 40) picture(cv::Rect(0, k, 400, 3)).setTo(grout);
  picture(cv::Rect(100, 50, 200, 140)).setTo(cv::Scalar(225, 225, 225, 255));
  return picture;
}

TEST(VisionRectangleDetector, GrowsACardOnTilesAcrossABandTheGroutRunsUpTo) {
  using rectangle_detection::Vec;
  // A card's band 40 pixels wide below its body, the tiles' grout running up to the band's far side from
  // beyond: a band of a deeper shade of the tiles' own colour, or of a hue a little off theirs, is the
  // card's, where a soft shadow the card casts on the tiles, as dark at the card, is not.
  struct Case {
    const char* name;
    cv::Scalar tile, grout, band;  // BGRA
    bool soft;
    bool grows;
  };
  const cv::Scalar beige(170, 190, 210, 255), beigeGrout(120, 130, 140, 255);
  const cv::Scalar purple(120, 80, 100, 255), purpleGrout(150, 140, 145, 255);
  for (const Case& c : {Case{"a band of a deeper shade of the tiles' colour", beige, beigeGrout,
                             cv::Scalar(60, 85, 110, 255), false, true},
                        Case{"a band a little off the tiles' hue", purple, purpleGrout,
                             cv::Scalar(150, 103, 143, 255), false, true},
                        Case{"a soft shadow on the tiles", beige, beigeGrout, beige, true, false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture = cardOnColouredTiles(c.tile, c.grout);
    if (!c.soft) picture(cv::Rect(100, 190, 200, 40)).setTo(c.band);
    if (c.soft) castSoftShadowBelow(picture, 190);
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
    const auto grown = grownInColourOn(picture, {Vec(100, 50), Vec(300, 50), Vec(300, 190), Vec(100, 190)});
    EXPECT_NEAR(rectangle_detection::area(grown.corners), c.grows ? 200 * 180 : 200 * 140, 600);
  }
  // From the generated set: a card on beige tiles whose reddish brown band is a deeper shade of the tiles'
  // colour; and a card on pale pink squared paper, a stripe of the paper holding a bold green line beside
  // it, a little off the paper's hue on the mean but not one hue across, which it is not grown onto.
  for (const auto& photo : {cardsPhoto(36), testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument,
                                                                                 kCardsSeed + 500, 184)}) {
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

// A stripe drawn beside a card's body, and whether the card is grown across it.
struct BandCase {
  const char* name;
  cv::Scalar band;  // BGRA
  bool grows;
};

TEST(VisionRectangleDetector, GrowsACardBodyFoundInHueOnSquaredPaperAcrossItsBand) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A grey card on lavender squared paper, about as grey as the paper, with a dark band of its own hue along
  // its bottom: the paper's lines end on every side, so in grey the card's sides are seen only in stretches,
  // while in hue they are seen all along. The body found so is grown across its band, judged in hue as it
  // was found, where in grey alone it is seen too little to grow.
  for (const BandCase& c : {BandCase{"a dark brown band", cv::Scalar(30, 50, 100, 255), true},
                            BandCase{"no band: a stripe of the paper", cv::Scalar(0, 0, 0, 0), false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(225, 195, 200, 255));
    for (int k = 5; k + 2 <= 400; k += 14)
      picture(cv::Rect(k, 0, 2, 300)).setTo(cv::Scalar(150, 110, 110, 255));
    for (int k = 5; k + 2 <= 300; k += 14)
      picture(cv::Rect(0, k, 400, 2)).setTo(cv::Scalar(150, 110, 110, 255));
    picture(cv::Rect(100, 50, 200, 140)).setTo(cv::Scalar(190, 198, 200, 255));
    if (c.band[3] > 0) picture(cv::Rect(100, 190, 200, 40)).setTo(c.band);
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
    const cv::Mat gray = greyOf(picture);
    const rectangle_detection::ColourPicture colour{picture, 1, 1};
    const Outline body{Vec(100, 50), Vec(300, 50), Vec(300, 190), Vec(100, 190)};
    const auto inGrey = rectangle_detection::refine(gray, body, 2.5);
    EXPECT_TRUE(!inGrey || inGrey->confidence < 0.8);
    const auto inHue = rectangle_detection::fittedInHue(gray, colour, body, 4, 0.8);
    ASSERT_TRUE(inHue);
    const auto grown = rectangle_detection::grownInColour(gray, colour, *inHue, 0.8);
    EXPECT_NEAR(rectangle_detection::area(grown.corners), c.grows ? 200 * 180 : 200 * 140, 600);
  }
  // From the generated set at 1920 x 1080: a grey card on lavender squared paper with a dark brown band, and
  // a pale card on pale blue squared paper with a purple band edged in yellow, both found whole.
  for (const auto& photo : {testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 407, 49),
                            testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 507, 95)}) {
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

TEST(VisionRectangleDetector, GrowsACardAcrossADarkBandOfAnotherHueWhoseFarSideLiesAlongTheGrain) {
  using rectangle_detection::Vec;
  // A white card with a dark band along its bottom on a brown wooden desk, the band about as grey as the wood
  // and a dark line of the grain running across the whole desk along the band's far side: in grey the band
  // is a stripe of desk out to a line of the desk. In colour a dark blue band is of a hue no shade of wood
  // has; a grey stripe differs from the wood only in keeping less of its hue, and is still taken for desk
  // out to the line.
  for (const BandCase& c : {BandCase{"a dark blue band", cv::Scalar(120, 60, 40, 255), true},
                            BandCase{"a grey stripe", cv::Scalar(80, 80, 80, 255), false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(40, 80, 120, 255));
    picture(cv::Rect(0, 232, 400, 3)).setTo(cv::Scalar(20, 40, 60, 255));
    picture(cv::Rect(100, 40, 200, 152)).setTo(cv::Scalar(225, 225, 225, 255));
    picture(cv::Rect(100, 192, 200, 40)).setTo(c.band);
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
    const auto grown = grownInColourOn(picture, {Vec(100, 40), Vec(300, 40), Vec(300, 192), Vec(100, 192)});
    // Grown, out to the band's far side or the line along it.
    const double area = rectangle_detection::area(grown.corners);
    if (c.grows) {
      EXPECT_GE(area, 200 * 190);
      EXPECT_LE(area, 200 * 196);
    } else {
      EXPECT_NEAR(area, 200 * 152, 600);
    }
  }
}

TEST(VisionRectangleDetector, DoesNotGrowACardAcrossAStripeOfAColouredDesksOwnHueAndGrey) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A pale card on an orange desk with a stripe below it: a darker grain of the desk's own hue is desk, while
  // a band of another hue, a band much darker than the desk, or the card's white paper is part of the card.
  struct Case {
    const char* name;
    cv::Scalar stripe;  // BGRA
    bool desk;
  };
  const cv::Scalar orange(60, 150, 210, 255);
  for (const Case& c : {Case{"wood grain", cv::Scalar(58, 143, 202, 255), true},
                        Case{"a green band", cv::Scalar(90, 160, 90, 255), false},
                        Case{"a dark brown band", cv::Scalar(20, 50, 70, 255), false},
                        Case{"white paper", cv::Scalar(225, 225, 225, 255), false}}) {
    SCOPED_TRACE(c.name);
    const cv::Mat picture = cardAboveAStripe(orange, cv::Scalar(225, 225, 225, 255), 60, 210, c.stripe, 240);
    const cv::Mat gray = greyOf(picture);
    const Outline card{Vec(100, 60), Vec(300, 60), Vec(300, 210), Vec(100, 210)};
    const Outline grown{Vec(100, 60), Vec(300, 60), Vec(300, 240), Vec(100, 240)};
    EXPECT_EQ(rectangle_detection::grownOntoDesk(gray, {picture, 1, 1}, grown, card), c.desk);
    // An outline that stayed put takes in no stripe.
    EXPECT_FALSE(rectangle_detection::grownOntoDesk(gray, {picture, 1, 1}, card, card));
  }
  // A card with a red band on a wooden desk, a darker stripe of the wood's grain along its bottom side: the
  // card is reported without that stripe.
  const auto photo = cardsPhoto(150);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.95);
}

TEST(VisionRectangleDetector, TakesABandOfItsOwnHueForDeskOnlyOutToALineRunningOnAcrossTheDesk) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A white card on a grey desk with a green band below it as grey as the desk, a dark line 3 pixels wide
  // along the band's far side: a grout line running across the desk makes the band a stripe of desk, while a
  // line running on only a little way past the band's corners (the card's shadow, a rounded corner's blur)
  // is the band's own far side. Across a grey stripe, a line of the desk need not run on as far.
  struct Case {
    const char* name;
    int lineFrom, lineTo;  // x
    bool ownHue;
    bool desk;
  };
  for (const Case& c : {Case{"a grout line across the desk", 0, 400, true, true},
                        Case{"a line just past the band's corners", 80, 320, true, false},
                        Case{"the same beside a grey stripe", 80, 320, false, true}}) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(300, 400, CV_8UC4, cv::Scalar(120, 120, 120, 255));
    picture(cv::Rect(100, 60, 200, 150)).setTo(cv::Scalar(225, 225, 225, 255));
    picture(cv::Rect(100, 210, 200, 30)).setTo(cv::Scalar(70, 150, 60, 255));
    picture(cv::Rect(c.lineFrom, 240, c.lineTo - c.lineFrom, 3)).setTo(cv::Scalar(60, 60, 60, 255));
    const Outline card{Vec(100, 60), Vec(300, 60), Vec(300, 210), Vec(100, 210)};
    const Outline grown{Vec(100, 60), Vec(300, 60), Vec(300, 240), Vec(100, 240)};
    EXPECT_EQ(rectangle_detection::takesInDeskStripe(greyOf(picture), grown, card, c.ownHue), c.desk);
  }
  // Cards with a band of their own hue on tiles, under a shadow that runs the band's far side on a little
  // past its corners, are reported with their band.
  for (const auto& photo :
       {testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, kCardsSeed + 400, 64),
        testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 7, 15)}) {
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
}

// Whether partOfALargerShape() takes the outline `seen` on a picture (BGRA) for part of something larger,
// with the edge strength that refinement finds on it.
bool seenAsPartOfALargerShape(const cv::Mat& picture, const rectangle_detection::Outline& seen) {
  cv::Mat gray;
  cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
  rectangle_detection::Candidate candidate{seen, 1, 0};
  if (const auto refined = rectangle_detection::refine(gray, seen, 2.5)) {
    candidate.edgeStrength = refined->edgeStrength;
  }
  return rectangle_detection::partOfALargerShape(gray, {picture, 1, 1}, candidate);
}

// On a photo of a grey desk with plain shapes drawn in turn, nothing is found; with a card lying beside
// them, the card alone is.
void expectOnlyACardFoundBeside(const std::vector<std::pair<Corners, BGRA>>& shapes, uint32_t seed,
                                const Corners& card) {
  for (const bool withCard : {false, true}) {
    SCOPED_TRACE(withCard ? "with a card" : "without a card");
    DocumentPhotoCanvas canvas(640, 480, PhotoBackground::plain, seed, 120);
    for (const auto& [corners, colour] : shapes) canvas.addPlainQuad(corners, colour);
    if (withCard) canvas.addDocument(card, DocumentShape::idCard, seed + 1);
    const auto results = detect(canvas.finish());
    if (!withCard) {
      EXPECT_TRUE(results.empty());
      continue;
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_GE(testing::quadJaccard(pixels(results.front(), 640, 480), card), 0.97);
  }
}

TEST(VisionRectangleDetector, KeepsACardFoundWholeNotAnOutlineAroundItLiftedByASideInColour) {
  // Cards with a band on tiles, found whole in grey, beside a block of tiles whose grout runs along the
  // card's edges: the block's outline, one of its sides seen only in colour, takes the card in at a corner or
  // runs through it, and is no object.
  for (const int index : {105, 174}) {
    const auto photo =
        testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, kCardsSeed + 100, index);
    SCOPED_TRACE(photo.label);
    EXPECT_GE(largestJaccard(photo), 0.97);
  }
  // An outline seen in colour around print found in grey is still the page: a card whose photo box is found
  // on its own, and a form whose table takes up more than half of it.
  expectFoundInSetPhoto(PhotoSet{640, 480, 200, 203}, 100);
  expectFoundInSetPhoto(kPhotoLike640, 118);
}

TEST(VisionRectangleDetector, TakesACardFoundWholeForNoBandOfAnOutlineAroundIt) {
  // A card with a dark band of its own on ruled paper, beside the paper's margin line: the outline out to
  // that line cuts across the card found whole, which is darker than the paper taken in but far larger than a
  // band, and what it takes in beside the card is the paper itself. The card stays.
  const auto photo =
      testing::makeCardsAndGridsPhotoOfSet(640, 480, kCardsWithDocument, kCardsSeed + 100, 194);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);

  // What such an outline takes in beside the card is told from the desk around it: a stripe of the pale pink
  // desk is desk, a pale blue band of the card's own or a stripe in shadow is not.
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  struct Case {
    const char* name;
    cv::Scalar stripe;  // BGRA
    bool desk;
  };
  const cv::Scalar pink(215, 210, 230, 255);
  for (const Case& c :
       {Case{"desk", pink, true}, Case{"pale blue band", cv::Scalar(235, 200, 170, 255), false},
        Case{"desk in shadow", cv::Scalar(170, 165, 185, 255), false}}) {
    SCOPED_TRACE(c.name);
    const cv::Mat picture = cardAboveAStripe(pink, cv::Scalar(120, 120, 120, 255), 60, 190, c.stripe, 240);
    const Outline card{Vec(100, 60), Vec(300, 60), Vec(300, 190), Vec(100, 190)};
    const Outline whole{Vec(100, 60), Vec(300, 60), Vec(300, 240), Vec(100, 240)};
    EXPECT_EQ(rectangle_detection::restLikeTheDesk(greyOf(picture), {picture, 1, 1}, whole, card), c.desk);
  }
}

TEST(VisionRectangleDetector, TakesAnOutlineWhoseSideRunsOnAsALargerShapesEdgeForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Pictures of 500 x 400 with a box of 200 x 100 at (150, 130) seen: what lies around it says whether the
  // box is an object or part of something larger. A desk's grain is lighter or darker by the same amount in
  // every channel, of one hue.
  const cv::Scalar grey(150, 150, 150, 255), orange(60, 150, 210, 255), darkOrange(30, 120, 180, 255);
  struct Case {
    const char* name;
    cv::Scalar desk;
    std::vector<std::pair<std::vector<cv::Point>, cv::Scalar>> shapes;  // drawn in turn, BGRA
    bool part;
  };
  const std::vector<cv::Point> box{{150, 130}, {350, 130}, {350, 230}, {150, 230}};
  const std::vector<Case> cases{
      // A yellow box whose lower part lies under a dark shape reaching out far past its right side and only
      // a few pixels past its left: what is seen has the dark shape's edge for its lower side.
      {"under a larger shape",
       grey,
       {{{{150, 130}, {350, 130}, {350, 310}, {150, 310}}, cv::Scalar(60, 200, 210, 255)},
        {{{144, 230}, {500, 230}, {500, 400}, {144, 400}}, cv::Scalar(90, 40, 30, 255)}},
       true},
      // A strip of orange desk between darker stripes of its grain, beside a dark red shape whose edge runs
      // on past both the strip's corners on its left.
      {"a strip of desk",
       orange,
       {{{{0, 110}, {500, 110}, {500, 130}, {0, 130}}, darkOrange},
        {{{0, 230}, {500, 230}, {500, 250}, {0, 250}}, darkOrange},
        {{{0, 0}, {150, 0}, {150, 400}, {0, 400}}, cv::Scalar(10, 10, 80, 255)},
        {{{350, 0}, {500, 0}, {500, 400}, {350, 400}}, cv::Scalar(120, 200, 220, 255)}},
       true},
      {"a card alone", grey, {{box, cv::Scalar(230, 230, 230, 255)}}, false},
      // A card on an orange desk whose darker grain runs on in line with its lower side: one hue either side.
      {"a card beside the desk's grain",
       orange,
       {{{{0, 230}, {500, 230}, {500, 255}, {0, 255}}, darkOrange}, {box, cv::Scalar(230, 230, 230, 255)}},
       false},
      // A card whose side lies along a mug's rim on the desk: a line a dozen pixels wide, no surface's edge.
      {"a card beside a mug's rim",
       grey,
       {{{{0, 230}, {500, 230}, {500, 241}, {0, 241}}, cv::Scalar(60, 20, 20, 255)},
        {box, cv::Scalar(230, 230, 230, 255)}},
       false},
      // A card whose upper side lies in line with the lower edge of a dark shape starting a few pixels past
      // its corner: beyond the corner, that edge has the dark shape outside it where the card has the desk.
      {"a card in line with another shape's edge",
       grey,
       {{{{356, 0}, {500, 0}, {500, 130}, {356, 130}}, cv::Scalar(90, 40, 30, 255)},
        {box, cv::Scalar(230, 230, 230, 255)}},
       false},
      // A card whose side was fitted out onto a dark shape's edge beside it, past where the card's corner is:
      // no edge meets that side's end.
      {"a card with a side fitted onto an edge beside it",
       grey,
       {{{{0, 0}, {150, 0}, {150, 400}, {0, 400}}, cv::Scalar(90, 40, 30, 255)},
        {{{162, 130}, {350, 130}, {350, 230}, {162, 230}}, cv::Scalar(230, 230, 230, 255)}},
       false},
  };
  const Outline seen{Vec(150, 130), Vec(350, 130), Vec(350, 230), Vec(150, 230)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(400, 500, CV_8UC4, c.desk);
    for (const auto& [corners, colour] : c.shapes) cv::fillConvexPoly(picture, corners, colour);
    EXPECT_EQ(seenAsPartOfALargerShape(picture, seen), c.part);
  }

  // On a photo of a grey desk: a yellow box under a dark shape reaching in from the frame's edge gives no
  // outline, and a card lying beside them is found.
  expectOnlyACardFoundBeside({{{{{60, 90}, {300, 90}, {300, 330}, {60, 330}}}, {60, 200, 210, 255}},
                              {{{{52, 230}, {700, 230}, {700, 520}, {52, 520}}}, {90, 40, 30, 255}}},
                             41, {{{380, 40}, {600, 60}, {590, 200}, {370, 180}}});

  // Empty busy desks whose drawn shapes left such outlines: nothing is found on them, while pages on wooden
  // desks whose grain runs on in line with a side, a card lying along a mug's rim or beside a shape's edge,
  // and a banknote whose side is in line with another shape's edge past its corner, are still found.
  constexpr PhotoSet kOtherPhotoLike640{640, 480, 200, 103};
  for (const int index : {213, 263, 276}) {
    const auto empty = testing::makeDocumentPhotoOfSet(640, 480, 200, kOtherPhotoLike640.seed, true, index);
    SCOPED_TRACE(empty.label);
    EXPECT_TRUE(detect(empty.image).empty());
  }
  expectFoundInSetPhoto(kOtherPhotoLike640, 53, 0.9);
  expectFoundInSetPhoto(PhotoSet{1920, 1080, 100, 104}, 93, 0.85);
  expectFoundInSetPhoto(kPhotoLike640, 79);
  expectFoundInSetPhoto(kPhotoLike640, 175, 0.9);
  expectFoundInSetPhoto(kPhotoLike1920, 11);
}

TEST(VisionRectangleDetector, TakesAnOutlineWhoseSideRunsOnOutOfThePictureAsALargerShapesEdgeForNoObject) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Pictures of 500 x 400 with an outline of 100 x 260 at (150, 70) seen, its left side's line reaching the
  // picture's border some 65 pixels past either corner: less than the outline's shorter side, but all that
  // is in sight of a shape going on out of the picture.
  const cv::Scalar white(230, 230, 230, 255);
  struct Case {
    const char* name;
    std::vector<std::pair<std::vector<cv::Point>, cv::Scalar>> shapes;  // drawn in turn, BGRA
    bool part;
  };
  const std::vector<cv::Point> box{{150, 70}, {250, 70}, {250, 330}, {150, 330}};
  const std::vector<Case> cases{
      // A blue box mostly under a pale green shape whose edge crosses the whole picture.
      {"under a shape reaching out of the picture",
       {{{{100, 70}, {250, 70}, {250, 330}, {100, 330}}, cv::Scalar(170, 100, 100, 255)},
        {{{0, 0}, {150, 0}, {150, 400}, {0, 400}}, cv::Scalar(200, 250, 180, 255)}},
       true},
      {"a card alone", {{box, white}}, false},
      // Past the card's upper corner its left side's line goes on as a dark shape's edge out of the picture,
      // with that shape outside it where the card has the desk.
      {"a card in line with the edge of a shape reaching out of the picture",
       {{{{0, 0}, {150, 0}, {150, 60}, {0, 60}}, cv::Scalar(90, 40, 30, 255)}, {box, white}},
       false},
  };
  const Outline seen{Vec(150, 70), Vec(250, 70), Vec(250, 330), Vec(150, 330)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat picture(400, 500, CV_8UC4, cv::Scalar(150, 150, 150, 255));
    for (const auto& [corners, colour] : c.shapes) cv::fillConvexPoly(picture, corners, colour);
    EXPECT_EQ(seenAsPartOfALargerShape(picture, seen), c.part);
  }

  // On a photo: the strip of a blue box reaching the frame's top, left in sight by a pale green shape
  // reaching in from the frame's left edge, gives no outline; a card lying beside them is found.
  expectOnlyACardFoundBeside({{{{{40, 8}, {200, 8}, {200, 380}, {40, 380}}}, {170, 100, 100, 255}},
                              {{{{-60, -10}, {70, -10}, {70, 490}, {-60, 490}}}, {200, 250, 180, 255}}},
                             43, {{{330, 120}, {570, 140}, {555, 300}, {315, 280}}});

  // An empty busy desk of the photo-like set whose keyboards left such an outline gives nothing.
  const auto empty = testing::makeDocumentPhotoOfSet(640, 480, 200, 203, true, 271);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
}

TEST(VisionRectangleDetector, DoesNotGrowThePartOfABoxLeftInSightByAStripAcrossItIntoAnObject) {
  // A dark box whose right part lies under a narrow grey-green strip reaching in from the frame's top, with a
  // pale pink shape beyond the strip: what is seen of the box has the strip's edge for its right side, and
  // grown out across the strip to the pink shape's edge it would take the strip in, its new corners where no
  // edges meet. Nothing is found; a card lying beside them is found alone.
  expectOnlyACardFoundBeside({{{{{380, 100}, {560, 130}, {530, 400}, {350, 370}}}, {40, 40, 80, 255}},
                              {{{{500, -10}, {510, -10}, {510, 420}, {500, 420}}}, {160, 200, 170, 255}},
                              {{{{510, -10}, {700, -10}, {700, 490}, {510, 490}}}, {210, 190, 220, 255}}},
                             41, {{{60, 60}, {300, 80}, {290, 230}, {50, 210}}});

  // An empty busy wooden desk where a laptop's part was so grown across a strip lying on it gives nothing.
  const auto empty = testing::makeDocumentPhotoOfSet(1920, 1080, 100, 504, true, 127);
  SCOPED_TRACE(empty.label);
  EXPECT_TRUE(detect(empty.image).empty());
}

TEST(VisionRectangleDetector, DoesNotGrowAPageInColourOntoAnOutlineLeftOutForAnotherLyingAcrossIt) {
  // A pale page on a light wooden desk, its top edge faint and near the line of the grain, the first line of
  // print close below it: the outline found runs along the print, and grown out to the page's edge it is
  // taken for part of something under another, the grain's line running on past its corners. Growth in grey
  // stops short of that, and so does growth in colour: the page is still found.
  const auto photo = testing::makeDocumentPhotoOfSet(4000, 3000, 30, 505, true, 12);
  SCOPED_TRACE(photo.label);
  ASSERT_EQ(photo.image.orientation(), ImageOrientation::left);
  const auto results = detect(photo.image, 8);
  ASSERT_FALSE(results.empty());
  EXPECT_GE(testing::quadJaccard(largest(results, 3000, 4000), *photo.corners), 0.9);
}

TEST(VisionRectangleDetector, GivesTheSameOutlinesWhenCalledFromSeveralThreadsAtOnce) {
  testing::DocumentPhotoOptions options;
  options.photoLike = true;
  std::vector<Image> images;
  for (uint32_t seed = 1; seed <= 4; ++seed)
    images.push_back(testing::makeDocumentPhoto(options, seed).image);
  std::vector<std::vector<RectangleObservation>> alone;
  for (const auto& image : images) alone.push_back(detect(image));

  std::vector<std::vector<std::vector<RectangleObservation>>> together(3);
  std::vector<std::thread> threads;
  for (auto& results : together) {
    threads.emplace_back([&images, &results] {
      for (int round = 0; round < 2; ++round) {
        for (const auto& image : images) {
          const auto outcome =
              RectangleDetector::standard().perform(VisionImage::of(image, 1), documentRequest());
          results.push_back(outcome && outcome->results ? *outcome->results
                                                        : std::vector<RectangleObservation>{});
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& results : together) {
    ASSERT_EQ(results.size(), 2 * images.size());
    for (size_t i = 0; i < results.size(); ++i) {
      const auto& expected = alone[i % images.size()];
      ASSERT_EQ(results[i].size(), expected.size());
      for (size_t j = 0; j < expected.size(); ++j) {
        EXPECT_EQ(results[i][j].topLeft.x, expected[j].topLeft.x);
        EXPECT_EQ(results[i][j].bottomRight.y, expected[j].bottomRight.y);
        EXPECT_EQ(results[i][j].confidence, expected[j].confidence);
      }
    }
  }
}

// Refinement asked for a least confidence gives up early on outlines that cannot reach it, and only on those:
// what it returns is what it returns when asked for none.
TEST(VisionRectangleDetector, RefinementGivesUpOnlyOnOutlinesBelowTheConfidenceAsked) {
  const Corners page{{{150, 110}, {480, 130}, {470, 360}, {140, 345}}};
  const Image image = photo({{page, DocumentShape::a4}}, PhotoBackground::textured, 21);
  cv::Mat gray;
  cv::cvtColor(matView(image), gray, cv::COLOR_BGRA2GRAY);
  size_t givenUp = 0, kept = 0;
  // On the page, a little off it and well off it (down to texture and print that is barely seen).
  for (const double shift : {0.0, 3.0, 8.0, 25.0, 60.0}) {
    rectangle_detection::Outline outline;
    for (size_t i = 0; i < 4; ++i) outline[i] = {page[i].x + shift, page[i].y + 0.5 * shift};
    const auto unbounded = rectangle_detection::refine(gray, outline, 6.5);
    for (const double least : {0.3, 0.6, 0.8, 0.9, 0.99}) {
      SCOPED_TRACE(std::to_string(shift) + " " + std::to_string(least));
      const auto bounded = rectangle_detection::refine(gray, outline, 6.5, least);
      if (unbounded && unbounded->confidence >= least) {
        ASSERT_TRUE(bounded.has_value());
      }
      if (!bounded) {
        givenUp += unbounded.has_value();
        continue;
      }
      ++kept;
      ASSERT_TRUE(unbounded.has_value());
      EXPECT_EQ(bounded->corners, unbounded->corners);
      EXPECT_EQ(bounded->confidence, unbounded->confidence);
      EXPECT_EQ(bounded->edgeStrength, unbounded->edgeStrength);
    }
  }
  // Both ways were taken.
  EXPECT_GT(givenUp, 0u);
  EXPECT_GT(kept, 0u);
}

TEST(VisionRectangleDetector, JudgingAnOutlinesFitAgainGivesWhatRefiningItAnewGives) {
  // The later looks at an outline judge its stored fit, with gaps bridged or not and for other confidences,
  // where they once refined it again from its rough corners.
  const Corners page{{{150, 110}, {480, 130}, {470, 360}, {140, 345}}};
  const Image image = photo({{page, DocumentShape::a4}}, PhotoBackground::textured, 21);
  cv::Mat gray;
  cv::cvtColor(matView(image), gray, cv::COLOR_BGRA2GRAY);
  size_t judgedOutlines = 0;
  for (const double shift : {0.0, 3.0, 8.0, 25.0, 60.0}) {
    rectangle_detection::Outline outline;
    for (size_t i = 0; i < 4; ++i) outline[i] = {page[i].x + shift, page[i].y + 0.5 * shift};
    const auto fit = rectangle_detection::fittedToEdges(gray, outline, 6.5);
    for (const double least : {0.0, 0.45, 0.8}) {
      for (const bool bridging : {false, true}) {
        SCOPED_TRACE(std::to_string(shift) + " " + std::to_string(least) + (bridging ? " bridged" : ""));
        const auto anew = rectangle_detection::refine(gray, outline, 6.5, least, bridging);
        const auto again = fit ? rectangle_detection::judged(gray, *fit, least, bridging) : std::nullopt;
        ASSERT_EQ(again.has_value(), anew.has_value());
        if (!anew) continue;
        ++judgedOutlines;
        EXPECT_EQ(again->corners, anew->corners);
        EXPECT_EQ(again->confidence, anew->confidence);
        EXPECT_EQ(again->edgeStrength, anew->edgeStrength);
      }
    }
  }
  EXPECT_GT(judgedOutlines, 0u);
}

TEST(VisionRectangleDetector, KeepsTheCornersOfACardPartlyOutOfFrameInsideThePicture) {
  // The card's top left corner lies 12 pixels above the frame; its sides meet at the frame's edge.
  const Corners card{{{150, -12}, {470, 28}, {460, 340}, {140, 300}}};
  const auto results = detect(photo({{card, DocumentShape::idCard}}, PhotoBackground::plain, 11));
  ASSERT_FALSE(results.empty());
  for (const auto& r : results) {
    for (Point p : {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft}) {
      EXPECT_GE(p.x, 0.0);
      EXPECT_LE(p.x, 1.0);
      EXPECT_GE(p.y, 0.0);
      EXPECT_LE(p.y, 1.0);
    }
  }
  // The corner cut off by the frame lands on its top edge.
  const Corners found = largest(results, 640, 480);
  EXPECT_NEAR(found[0].y, 0, 1e-9);
  EXPECT_NEAR(found[0].x, 150, 3);
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(found[i].x, card[i].x, 3.0);
    EXPECT_NEAR(found[i].y, card[i].y, 3.0);
  }
}

TEST(VisionRectangleDetector, RefusesRequestsItCannotPerform) {
  const auto& detector = RectangleDetector::standard();
  EXPECT_FALSE(detector.perform(VisionImage{}, documentRequest()).has_value());
  const Image image = Image::filled(64, 64, {0, 0, 0, 255});
  EXPECT_FALSE(detector.perform(VisionImage::of(image, 0), documentRequest()).has_value());
  EXPECT_FALSE(detector.perform(VisionImage::of(image, 9), documentRequest()).has_value());
  EXPECT_TRUE(detector.perform(VisionImage::of(PixelBuffer(image.storage())), documentRequest()).has_value());
}

// Squared paper in colour at 640 x 480 (BGRA): cream cells, green lines `spacing` pixels apart and one
// `boldWidth` pixels wide every five, turned `degrees`.
cv::Mat colouredSquaredPaper(double degrees, int spacing, int boldWidth = 2) {
  const double angle = degrees * CV_PI / 180;
  const cv::Point2d across(std::cos(angle), std::sin(angle)), down(-std::sin(angle), std::cos(angle));
  cv::Mat paper(480, 640, CV_8UC4, cv::Scalar(170, 218, 226, 255));
  // Lines from far outside the frame to far outside, in 1/16 pixels; the bold ones drawn last, over the thin.
  const auto at = [](cv::Point2d p) {
    return cv::Point(static_cast<int>(std::lround(16 * p.x)), static_cast<int>(std::lround(16 * p.y)));
  };
  for (const bool bold : {false, true}) {
    for (int k = -100; k <= 100; ++k) {
      if (bold && k % 5 != 0) continue;
      const double offset = k * spacing + 0.5;
      const cv::Scalar colour = bold ? cv::Scalar(90, 160, 70, 255) : cv::Scalar(135, 185, 135, 255);
      const int width = bold ? boldWidth : 1;
      cv::line(paper, at(across * offset - down * 2000), at(across * offset + down * 2000), colour, width,
               cv::LINE_AA, 4);
      cv::line(paper, at(down * offset - across * 2000), at(down * offset + across * 2000), colour, width,
               cv::LINE_AA, 4);
    }
  }
  return paper;
}

// The picture blurred a little, as a lens does, and as an image.
Image lensBlurred(cv::Mat bgra) {
  cv::GaussianBlur(bgra, bgra, cv::Size(3, 3), 0.8);
  return imageFromMat(bgra);
}

TEST(VisionRectangleDetector, FindsAGreyCardOnSquaredPaperOfAHueOfItsOwnWhole) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // A neutral grey card about as light as the cream and green paper it lies on, turned against the paper's
  // lines, which end on its sides: in grey its sides hardly show and the lines draw every fit off them, while
  // in hue the card differs from the paper all round.
  struct Case {
    double degrees;
    int spacing, grey;
  };
  const Case cases[] = {{6, 9, 196}, {20, 9, 196}, {12, 12, 198}};
  const Corners card{{{210, 110}, {470, 150}, {445, 320}, {185, 280}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, lines " + std::to_string(c.spacing) +
                 " apart, grey " + std::to_string(c.grey));
    cv::Mat picture = colouredSquaredPaper(c.degrees, c.spacing);
    std::vector<cv::Point> polygon;
    for (const auto& p : card) polygon.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    cv::fillConvexPoly(picture, polygon, cv::Scalar(c.grey, c.grey, c.grey, 255), cv::LINE_AA);
    const Image image = lensBlurred(picture);
    const auto results = detect(image);
    ASSERT_FALSE(results.empty());
    EXPECT_GE(testing::quadJaccard(largest(results, 640, 480), card), 0.95);

    // Fitted in hue from a rough outline a few pixels off, its corners land on the card's.
    const cv::Mat colour = matView(image);
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_BGRA2GRAY);
    const Outline rough{Vec(214, 104), Vec(476, 146), Vec(441, 326), Vec(181, 284)};
    const auto inHue = rectangle_detection::fittedInHue(gray, {colour, 1, 1}, rough, 9.5, 0.8);
    ASSERT_TRUE(inHue.has_value());
    EXPECT_GE(inHue->confidence, 0.8);
    for (const Vec corner : inHue->corners) {
      EXPECT_TRUE(std::any_of(card.begin(), card.end(), [&](Point p) {
        return rectangle_detection::length(Vec(p.x, p.y) - corner) <= 2.5;
      }));
    }
    // Without its hues nothing is seen there.
    cv::Mat neutral;
    cv::cvtColor(gray, neutral, cv::COLOR_GRAY2BGRA);
    EXPECT_FALSE(rectangle_detection::fittedInHue(gray, {neutral, 1, 1}, rough, 9.5, 0.8).has_value());
  }
}

TEST(VisionRectangleDetector, TakesAnEmptySheetOfSquaredPaperOfAHueOfItsOwnForTexture) {
  using rectangle_detection::Outline;
  using rectangle_detection::Vec;
  // Blocks of the paper's cells are of the paper's hue inside and out, though their sides lie on the edges of
  // its bold lines, of another hue: no outline is found on the sheet, nor fitted in hue around a block of
  // cells.
  for (const double degrees : {0.0, 4.0, 15.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const Image image = lensBlurred(colouredSquaredPaper(degrees, 9, 4));
    EXPECT_TRUE(detect(image).empty());
    if (degrees != 0) continue;
    const cv::Mat colour = matView(image);
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_BGRA2GRAY);
    // Between bold lines, and on their outer edges.
    for (const Outline& block : {Outline{Vec(137, 92), Vec(404, 92), Vec(404, 314), Vec(137, 314)},
                                 Outline{Vec(134, 89), Vec(407, 89), Vec(407, 317), Vec(134, 317)}}) {
      EXPECT_FALSE(rectangle_detection::fittedInHue(gray, {colour, 1, 1}, block, 9.5, 0.8).has_value());
    }
  }
}

TEST(VisionRectangleDetector, GrowsACardAcrossABandOfTheDesksHueFarMoreSaturated) {
  // A card's red band under a glare on squared paper faintly pink, the grid's lines crossing the card's faint
  // sides: the band is of about the paper's hue but many times as saturated as a lighter or darker stretch
  // of one surface is, so a colour of its own, and the card is grown across it.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 107, 52);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.97);
}

TEST(VisionRectangleDetector, FindsACardOnSquaredPaperOfAHueOfItsOwnPastItsBandFoundAlone) {
  // A passport page on lilac squared paper whose bold lines cross its pale sides, its dark band across the
  // top seen well: only the band is found in grey, and the page past it, fitted in hue, replaces it.
  const auto photo = testing::makeCardsAndGridsPhotoOfSet(1920, 1080, 100, 1207, 66);
  SCOPED_TRACE(photo.label);
  EXPECT_GE(largestJaccard(photo), 0.95);
}

}  // namespace
}  // namespace vorla::platform
