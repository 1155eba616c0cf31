#include "platform/vision/rectangle_detector.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "platform/image/image_cv.h"
#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform {
namespace rectangle_detection {

std::optional<Vec> intersect(const Line& l, const Line& m) {
  const double denominator = cross(l.direction, m.direction);
  if (std::abs(denominator) < 1e-6) return std::nullopt;
  const double t = cross(m.point - l.point, m.direction) / denominator;
  return l.point + l.direction * t;
}

double area(const Outline& outline) {
  double twice = 0;
  for (size_t i = 0; i < 4; ++i) twice += cross(outline[i], outline[(i + 1) % 4]);
  return std::abs(twice) / 2;
}

Outline clockwise(Outline outline) {
  double twice = 0;
  for (size_t i = 0; i < 4; ++i) twice += cross(outline[i], outline[(i + 1) % 4]);
  if (twice < 0) std::swap(outline[1], outline[3]);
  return outline;
}

std::pair<double, double> meanSides(const Outline& c) {
  return {(length(c[1] - c[0]) + length(c[2] - c[3])) / 2, (length(c[2] - c[1]) + length(c[3] - c[0])) / 2};
}

bool qualifies(const Outline& c, const Shape& shape) {
  double turn = 0;
  for (size_t i = 0; i < 4; ++i) {
    const double z = cross(c[(i + 1) % 4] - c[i], c[(i + 2) % 4] - c[(i + 1) % 4]);
    if (z == 0 || (turn != 0 && (z > 0) != (turn > 0))) return false;
    turn = z;
  }
  const double tolerance = shape.quadratureToleranceDegrees * std::numbers::pi / 180;
  for (size_t i = 0; i < 4; ++i) {
    const Vec u = c[(i + 3) % 4] - c[i], v = c[(i + 1) % 4] - c[i];
    const double angle = std::acos(std::clamp(u.dot(v) / (length(u) * length(v)), -1.0, 1.0));
    if (std::abs(angle - std::numbers::pi / 2) > tolerance) return false;
  }
  const auto [sideA, sideB] = meanSides(c);
  const double longer = std::max(sideA, sideB), shorter = std::min(sideA, sideB);
  if (longer < shape.minimumLongerSide) return false;
  const double aspect = shorter / longer;
  return aspect >= shape.minimumAspectRatio && aspect <= shape.maximumAspectRatio;
}

}  // namespace rectangle_detection

namespace {

using rectangle_detection::Candidate;
using rectangle_detection::Outline;
using rectangle_detection::Shape;
using rectangle_detection::Vec;

// Edges are fitted and judged on a copy whose longer side is about this many pixels, so that what counts
// as an edge does not depend on the picture's size; a larger picture then only sharpens the corners.
constexpr double kRefiningLongSidePixels = 1000;
// An outline seen at least this share of the confidence asked for is fitted again at twice the resolution.
constexpr double kNearMiss = 0.75;
// Candidates are searched on a copy whose longer side is about this many pixels.
constexpr double kSearchingLongSidePixels = 360;

// Least confidence of an outline seen in part that is grown when nothing else is found.
constexpr double kSeenInPart = 0.45;
constexpr double kPartRunOnShare = 0.5;

// Least confidence in grey of an outline whose side seen in colour may lift it: three sides seen at 0.8 and
// the fourth at 0.2 (see seenInColour()).
constexpr double kFaintInGrey = 0.53;

// Least difference in mean grey by which a card's band is darker than the rest of the card: a pale card's
// body found alone has a band or desk beside it darker than itself.
constexpr double kBandDarkness = 20;

// Largest share of a card that its band takes: bands run across up to about a third of it.
constexpr double kLargestBandShare = 0.45;

// Largest share of a rough outline that a part of it found alone (a card's band) takes: more is the same
// outline found again.
constexpr double kLargestPartShare = 0.9;

// Least share of an outline found that an object inside it, with a shadow beside it taken in, takes.
constexpr double kLeastShareInsideShadow = 0.6;
// Share of that object lying inside the outline found: the outline's other sides are its own, fitted apart.
constexpr double kMostlyInsideShadow = 0.95;

// Reach, in pixels of the refining copy, of a second fit of a card's rough outline on a desk of lines.
constexpr double kNarrowReach = 4.5;
// Lines per pixel along its sides for that desk to be paper's lines, not a few strokes beside a thing.
constexpr double kLinesOfPaper = 0.03;

// Largest share of the picture that print on a card (its photo box) takes; at most this many such prints are
// looked around. The card's sides are looked for up to this many times the print's longer side away from
// it, among this many outlines around it, each taking in at least this many times the print's area.
constexpr double kLargestPrintOfACard = 0.08;
constexpr size_t kMostPrints = 2;
constexpr double kPrintReach = 4;
constexpr size_t kMostAroundPrint = 12;
constexpr double kLeastAroundPrint = 2.5;

// Least confidence of an outline whose sides are turned about its corners when nothing else is found.
constexpr double kTurnable = 0.4;

// Longest side, over the picture's shorter side, of a card looked for again on a finer copy when nothing is
// found: larger ones show on the searching copy well enough.
constexpr double kLargestSmallCard = 0.5;

// A candidate whose corners all lie this close to those of an outline already found (pixels of the refining
// copy) is that outline found again by another pass: refined, it lands on the same edges.
constexpr double kFoundAgainDistance = 4.5;

// At most this many bands are looked around for the card they lie across, its far end up to this many times
// the band's length away.
constexpr size_t kMostBands = 2;
constexpr double kBandReach = 2;

// At most this many outlines found are looked around for a page they are printed on.
constexpr size_t kMostPrintsOnAPage = 2;

// Whether the outline looks like print on a card lying on a desk of lines: darker than what lies just around
// it (the card's pale paper), with the desk's lines a little farther out. A pale card found whole on a plain
// desk is neither.
// Whether the outline is darker than what lies just around it by at least kPrintDarkness in mean grey: print
// on a card's pale paper, or a card's dark band with the card's body and the desk around it.
constexpr double kPrintDarkness = 20;
// The outline grown or shrunk by `factor` about its middle.
Outline scaledAboutItsMiddle(const Outline& outline, double factor) {
  const Vec middle = (outline[0] + outline[1] + outline[2] + outline[3]) * 0.25;
  Outline scaled = outline;
  for (auto& p : scaled) p = middle + (p - middle) * factor;
  return scaled;
}
bool darkerThanAround(const cv::Mat& gray, const Outline& outline) {
  // The ring's reach as a multiple of the outline's size about its middle.
  constexpr double kRingScale = 1.3;
  const Outline ringOutline = scaledAboutItsMiddle(outline, kRingScale);
  const auto ring = rectangle_detection::polygon(ringOutline);
  const cv::Rect box = cv::boundingRect(ring) & cv::Rect(0, 0, gray.cols, gray.rows);
  if (box.empty()) return false;
  const auto local = [&](const Outline& o) {
    std::vector<cv::Point> points;
    for (const Vec p : o) points.emplace_back(cvRound(p.x) - box.x, cvRound(p.y) - box.y);
    return points;
  };
  cv::Mat inside(box.size(), CV_8U, cv::Scalar(0));
  cv::fillConvexPoly(inside, local(outline), cv::Scalar(255));
  cv::Mat around(box.size(), CV_8U, cv::Scalar(0));
  cv::fillConvexPoly(around, local(ringOutline), cv::Scalar(255));
  around.setTo(0, inside);
  const cv::Mat picture = gray(box);
  return cv::mean(picture, around)[0] - cv::mean(picture, inside)[0] >= kPrintDarkness;
}

// Whether the outline looks like print on a card lying on a desk of lines: darker than what lies just around
// it (the card's pale paper), with the desk's lines a little farther out. A pale card found whole on a plain
// desk is neither.
bool printOnACardOnLines(const cv::Mat& gray, const Outline& outline) {
  // The desk's reach as a multiple of the print's size about its middle.
  constexpr double kDeskScale = 3;
  return rectangle_detection::linesBeside(gray, scaledAboutItsMiddle(outline, kDeskScale), kLinesOfPaper) &&
         darkerThanAround(gray, outline);
}

// Whether the outline may be a card's band found alone: narrow, and darker than the card's body and the desk
// around it.
bool aBand(const cv::Mat& gray, const Outline& outline) {
  // Bands run across a card's end, at most about a third of a passport page's length.
  constexpr double kWidestBand = 0.5;
  const auto [sideA, sideB] = rectangle_detection::meanSides(outline);
  return std::min(sideA, sideB) <= kWidestBand * std::max(sideA, sideB) && darkerThanAround(gray, outline);
}

// Whether every corner of `a` lies within `distance` of a corner of `b`.
bool closeTo(const Outline& a, const Outline& b, double distance) {
  return std::all_of(a.begin(), a.end(), [&](Vec p) {
    return std::any_of(b.begin(), b.end(),
                       [&](Vec q) { return rectangle_detection::length(p - q) <= distance; });
  });
}

// Whether at least two corners of `b` lie within `distance` of corners of `a`.
bool sharesTwoCorners(const Outline& a, const Outline& b, double distance) {
  return std::count_if(b.begin(), b.end(), [&](Vec q) {
           return std::any_of(a.begin(), a.end(),
                              [&](Vec p) { return rectangle_detection::length(p - q) <= distance; });
         }) >= 2;
}

// Whether every corner of `inner` lies inside `outer`, or within kFoundAgainDistance of it.
bool encloses(const Outline& outer, const Outline& inner) {
  const auto polygon = rectangle_detection::polygon(outer);
  return std::all_of(inner.begin(), inner.end(), [&](Vec p) {
    return cv::pointPolygonTest(polygon, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)),
                                true) >= -kFoundAgainDistance;
  });
}

// Whether the outline encloses one of those found, with room for more than print, and overlaps no object
// found of its own size: a card around its photo box, where the card itself was not found.
bool aroundPrintFound(const Outline& outline, const std::vector<Candidate>& found) {
  // Print covers at most this share of the object it lies on.
  constexpr double kPrintShare = 0.5;
  const double outlineArea = rectangle_detection::area(outline);
  const auto shape = rectangle_detection::polygon(outline);
  bool aroundPrint = false;
  for (const auto& kept : found) {
    std::vector<cv::Point2f> shared;
    const double common =
        cv::intersectConvexConvex(shape, rectangle_detection::polygon(kept.corners), shared, true);
    if (common > kPrintShare * outlineArea) return false;
    aroundPrint = aroundPrint || encloses(outline, kept.corners);
  }
  return aroundPrint;
}

// Whether one of those found is a part of the outline cut across by a line: a card's body found without its
// band (a band takes from an eighth of a card), or the band without the body.
bool aroundPartFound(const Outline& outline, const std::vector<Candidate>& found) {
  constexpr double kLeastBandShare = 0.1;
  return std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
    return rectangle_detection::cutAcross(outline, kept.corners, kLeastBandShare);
  });
}

// Whether an object found in grey and seen at least as well lies in a corner of the outline, or mostly inside
// it with the rest outside, neither as another fit of it nor as a part it is cut into (a card's band or
// body): an outline that a side seen in colour lifts is then desk beside that object taken in, its other
// sides a tile's grout. Print on a card lies wholly inside it, apart from its corners.
bool takesInOneSeenBetter(const Candidate& candidate, const std::vector<Candidate>& found) {
  // Intersection over union above which the two are one outline fitted twice, for merging.
  constexpr double kSameOutline = 0.9;
  // Share of the object found lying inside the outline for it to be mostly inside.
  constexpr double kMostly = 0.5;
  const auto shape = rectangle_detection::polygon(candidate.corners);
  const double candidateArea = rectangle_detection::area(candidate.corners);
  return std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
    if (kept.confidence < candidate.confidence) return false;
    std::vector<cv::Point2f> shared;
    const double keptArea = rectangle_detection::area(kept.corners);
    const double common =
        cv::intersectConvexConvex(shape, rectangle_detection::polygon(kept.corners), shared, true);
    if (common >= kSameOutline * (candidateArea + keptArea - common)) return false;
    const bool inside = encloses(candidate.corners, kept.corners);
    const bool inACorner =
        inside && std::any_of(kept.corners.begin(), kept.corners.end(), [&](Vec p) {
          return std::any_of(candidate.corners.begin(), candidate.corners.end(), [&](Vec q) {
            return rectangle_detection::length(p - q) <= kFoundAgainDistance;
          });
        });
    const bool partlyInside = !inside && common > kMostly * keptArea;
    return (inACorner || partlyInside) && !rectangle_detection::cutAcross(candidate.corners, kept.corners);
  });
}

Shape shapeOf(const DetectRectanglesRequest& request, double shorterPictureSide) {
  return {request.minimumAspectRatio, request.maximumAspectRatio, request.minimumSize * shorterPictureSide,
          request.quadratureToleranceDegrees};
}

// Coarse outlines are rough: check them against a looser shape before refining.
Shape loosened(Shape shape) {
  shape.minimumLongerSide *= 0.8;
  shape.minimumAspectRatio *= 0.8;
  shape.maximumAspectRatio = 1.0 / std::max(shape.maximumAspectRatio * 0.8, 1e-3);
  shape.quadratureToleranceDegrees += 10;
  return shape;
}

Outline scaled(Outline outline, double sx, double sy) {
  for (auto& p : outline) p = Vec(p.x * sx, p.y * sy);
  return outline;
}

cv::Mat reduced(const cv::Mat& gray, int factor) {
  if (factor <= 1) return gray;
  return rectangle_detection::reducedByArea(gray, factor);
}

// Outlines of the shape no larger than a small card, found on `picture` reduced by `factor`, in `picture`'s
// pixels: a small card is found whole on a finer copy where on the searching copy its edges join others.
std::vector<Outline> smallOutlines(const cv::Mat& picture, int factor, const Shape& shape) {
  const cv::Mat finer = reduced(picture, factor);
  const double fx = static_cast<double>(picture.cols) / finer.cols;
  const double fy = static_cast<double>(picture.rows) / finer.rows;
  const double largest = kLargestSmallCard * std::min(picture.cols, picture.rows);
  std::vector<Outline> small;
  for (const auto& outline :
       rectangle_detection::findOutlines(finer, shape.minimumLongerSide / std::max(fx, fy))) {
    const Outline corners = scaled(outline, fx, fy);
    if (!rectangle_detection::qualifies(corners, shape)) continue;
    if (const auto [a, b] = rectangle_detection::meanSides(corners); std::max(a, b) > largest) continue;
    small.push_back(corners);
  }
  return small;
}

int reductionFactor(const cv::Mat& gray, double longSide) {
  return std::max(1, static_cast<int>(std::lround(std::max(gray.cols, gray.rows) / longSide)));
}

// Stored pixel-edge coordinates to the upright picture's, for an EXIF orientation.
Vec upright(Vec p, int orientation, double w, double h) {
  switch (orientation) {
    case 2:
      return {w - p.x, p.y};
    case 3:
      return {w - p.x, h - p.y};
    case 4:
      return {p.x, h - p.y};
    case 5:
      return {p.y, p.x};
    case 6:
      return {h - p.y, p.x};
    case 7:
      return {h - p.y, w - p.x};
    case 8:
      return {p.y, w - p.x};
    default:
      return p;
  }
}

// Names the corners by position in the upright picture (y down) and normalises them with y up.
RectangleObservation observation(Outline c, double width, double height, double confidence) {
  const Vec centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
  // Clockwise on screen: increasing angle with y down.
  std::sort(c.begin(), c.end(), [&](Vec l, Vec r) {
    return std::atan2(l.y - centre.y, l.x - centre.x) < std::atan2(r.y - centre.y, r.x - centre.x);
  });
  // The top-left corner starts the side whose middle is highest.
  size_t start = 0;
  double highest = INFINITY;
  for (size_t i = 0; i < 4; ++i) {
    const double middle = (c[i].y + c[(i + 1) % 4].y) / 2;
    if (middle < highest - 1e-9) highest = middle, start = i;
  }
  auto normalised = [&](size_t i) {
    const Vec p = c[(start + i) % 4];
    return Point{p.x / width, 1 - p.y / height};
  };
  return {normalised(0), normalised(1), normalised(2), normalised(3), static_cast<float>(confidence)};
}

std::vector<RectangleObservation> detect(const cv::Mat& stored, int orientation,
                                         const DetectRectanglesRequest& request) {
  const int w = stored.cols, h = stored.rows;
  cv::Mat gray;
  cv::cvtColor(stored, gray, cv::COLOR_BGRA2GRAY);
  const int refiningFactor = reductionFactor(gray, kRefiningLongSidePixels);
  const cv::Mat refining = reduced(gray, refiningFactor);
  const int searchingFactor = reductionFactor(refining, kSearchingLongSidePixels);
  const cv::Mat searching = reduced(refining, searchingFactor);
  const rectangle_detection::RememberedSides rememberedSides(refining);

  // Sizes and shapes are judged on the refining copy.
  const Shape strict = shapeOf(request, std::min(refining.cols, refining.rows));
  const Shape loose = loosened(strict);
  const double sx = static_cast<double>(refining.cols) / searching.cols;
  const double sy = static_cast<double>(refining.rows) / searching.rows;
  const double smallestSide = loose.minimumLongerSide / std::max(sx, sy);
  // Only the neighbourhood of the outline is reduced, with room for a side to move out.
  auto finerFit = [&](const Candidate& coarse, double searchRadius) -> std::optional<Candidate> {
    const double rx = static_cast<double>(w) / refining.cols, ry = static_cast<double>(h) / refining.rows;
    const Outline full = scaled(coarse.corners, rx, ry);
    std::vector<cv::Point2f> points(full.begin(), full.end());
    const cv::Rect box = cv::boundingRect(points);
    const int margin = std::max(box.width, box.height) / 4 + static_cast<int>(std::ceil(searchRadius * rx));
    const cv::Rect around = (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                            cv::Rect(0, 0, gray.cols, gray.rows);
    if (around.empty()) return std::nullopt;
    const cv::Mat finer = reduced(gray(around), std::max(1, refiningFactor / 2));
    const double fx = static_cast<double>(finer.cols) / around.width;
    const double fy = static_cast<double>(finer.rows) / around.height;
    Outline local = full;
    for (auto& p : local) p = Vec((p.x - around.x) * fx, (p.y - around.y) * fy);
    const auto fitted = rectangle_detection::refine(finer, local, searchRadius * rx * fx);
    if (!fitted) return std::nullopt;
    Candidate result = rectangle_detection::grown(finer, *fitted, request.minimumConfidence);
    for (auto& p : result.corners) p = Vec((p.x / fx + around.x) / rx, (p.y / fy + around.y) / ry);
    return result;
  };
  const rectangle_detection::ColourPicture colour{stored, static_cast<double>(w) / refining.cols,
                                                  static_cast<double>(h) / refining.rows};
  std::vector<Candidate> found, nearMisses;
  // Outlines seen well enough to be part of an object found as two outlines.
  std::vector<Candidate> parts;
  // Coarse outlines looked at, for a second look when nothing is found, with their sides fitted to the edges:
  // the later looks judge the same fit again.
  struct Looked {
    Outline corners;
    std::optional<Outline> fit;
  };
  std::vector<Looked> looked;
  // Those not seen well enough in grey, for a look at their colour.
  std::vector<Candidate> unseenInGrey;
  // Below this an outline is of no further use.
  const double wanted =
      refiningFactor > 1 ? kNearMiss * request.minimumConfidence : request.minimumConfidence;
  // Rough outlines found on a copy reduced `factor` times from the refining one are looked for within this
  // many pixels of the refining copy.
  const auto searchRadiusAfter = [](int factor) { return 2.5 * factor + 2; };
  const auto lookAt = [&](const Outline& corners, double searchRadius) {
    if (!rectangle_detection::qualifies(corners, loose)) return;
    if (std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
          return closeTo(corners, kept.corners, kFoundAgainDistance);
        }))
      return;
    const auto fit = rectangle_detection::fittedToEdges(refining, corners, searchRadius);
    looked.push_back({corners, fit});
    const auto seen =
        fit ? rectangle_detection::judged(refining, *fit, std::min(wanted, kFaintInGrey)) : std::nullopt;
    const auto refined = seen && seen->confidence >= wanted ? seen : std::nullopt;
    if (refined && refined->confidence < request.minimumConfidence &&
        refined->confidence >= kNearMiss * request.minimumConfidence && refiningFactor > 1) {
      nearMisses.push_back(*refined);
    }
    if (refined) parts.push_back(*refined);
    if (seen && seen->confidence < request.minimumConfidence) unseenInGrey.push_back(*seen);
    if (!refined || refined->confidence < request.minimumConfidence) return;
    if (!rectangle_detection::qualifies(refined->corners, strict)) return;
    const rectangle_detection::RunOnPastCorners runOn(refining, *refined);
    // On a cloth's weave a pale page's faint sides seem to run on past its corners as the weave's rows do.
    if (runOn.likeAGrid() && !rectangle_detection::runOnNoMoreThanBeside(refining, *refined)) return;
    // Left out before merging too when a side runs on past both its corners: out to a line of the desk beside
    // an object (a grout line), it would replace the object's own outline.
    if (rectangle_detection::hiddenInPart(refining, *refined, true)) return;
    // Last, on the few outlines left: a tile of a wall whose grout lines run on past its corners only now and
    // then (faint between lighter tiles, or into the frame's border) is told by the tiles beside it.
    if (rectangle_detection::aCellOfARepeatedPattern(refining, *refined)) return;
    // Nor a block of tiles whose grout lines run on only part of the way, that looks inside like the tiles
    // around it: found, it would keep the later looks for the object from being taken.
    if (rectangle_detection::aBlockOfTheDesk(refining, colour, *refined, &runOn)) return;
    rectangle_detection::merge(found, *refined, &refining, &colour);
  };
  // The same, once: an outline looked at already is not looked at twice.
  const auto lookAtAnew = [&](const Outline& corners, double searchRadius) {
    if (std::none_of(looked.begin(), looked.end(),
                     [&](const Looked& seen) { return closeTo(corners, seen.corners, kFoundAgainDistance); }))
      lookAt(corners, searchRadius);
  };
  std::vector<cv::Mat> edgeMaps;
  for (const auto& outline : rectangle_detection::findOutlines(searching, smallestSide, &edgeMaps))
    lookAt(scaled(outline, sx, sy), searchRadiusAfter(searchingFactor));
  // A card's band may be found as an outline of its own beside the card's body, where the band's edges are
  // too faint for the body's outline to be grown across it: two outlines sharing a side, whose sides beside
  // it run on from one into the other, are tried as one.
  for (size_t i = 0; i < parts.size(); ++i) {
    for (size_t j = i + 1; j < parts.size(); ++j) {
      const auto whole = rectangle_detection::joined(parts[i].corners, parts[j].corners);
      if (!whole) continue;
      auto refined = rectangle_detection::refine(refining, *whole, 2.5, request.minimumConfidence);
      // A thumb lying across the whole card's side, as grey as the card or the desk there, hides a stretch
      // of it that neither part has: the card is seen past the thumb by its skin's hue.
      if (!refined || refined->confidence < request.minimumConfidence) {
        const auto fit = rectangle_detection::fittedToEdges(refining, *whole, 2.5);
        const auto seen = fit ? rectangle_detection::judged(refining, *fit) : std::nullopt;
        refined = seen
                      ? rectangle_detection::seenPastAHand(refining, colour, *seen, request.minimumConfidence)
                      : std::nullopt;
      }
      if (!refined || refined->confidence < request.minimumConfidence) continue;
      if (!rectangle_detection::qualifies(refined->corners, strict)) continue;
      if (rectangle_detection::runsOnLikeAGrid(refining, *refined)) continue;
      // Out to a line of the desk running on past both its corners (a tile's grout just past the card's end),
      // it takes in a stripe of desk; the part found alone is grown across the other when settled.
      if (rectangle_detection::hiddenInPart(refining, *refined, true)) continue;
      if (rectangle_detection::aCellOfARepeatedPattern(refining, *refined)) continue;
      // The parts are no objects of their own.
      std::erase_if(found, [&](const Candidate& part) { return encloses(refined->corners, part.corners); });
      rectangle_detection::merge(found, *refined);
    }
  }
  // A thin margin (the paper around a banknote's printed frame) may be a pixel or two on the refining copy,
  // so a side lands on the print; when nothing was found, near misses are seen again at twice the resolution.
  if (found.empty()) {
    for (const auto& nearMiss : nearMisses) {
      const auto refined = finerFit(nearMiss, 2.5 * searchingFactor + 2);
      if (!refined || refined->confidence < request.minimumConfidence) continue;
      if (!rectangle_detection::qualifies(refined->corners, strict)) continue;
      if (rectangle_detection::runsOnLikeAGrid(refining, *refined)) continue;
      if (rectangle_detection::aCellOfARepeatedPattern(refining, *refined)) continue;
      rectangle_detection::merge(found, *refined);
    }
  }
  // An outline of part of an object (a card's body inside a faint stripe along its edge, on a desk whose
  // pattern hides much of the stripe's edge) is seen in part only; grown out to where the object ends it may
  // be seen well. When nothing was found, outlines seen in part are grown and judged again.
  if (found.empty()) {
    for (const auto& [corners, fit] : looked) {
      if (!fit) continue;
      const auto refined = rectangle_detection::judged(refining, *fit, kSeenInPart);
      if (!refined || refined->confidence >= request.minimumConfidence) continue;
      // A cell of a grid is seen in part too, its lines broken where others cross them: it is not grown
      // when its sides run on past its corners for even half of the way.
      if (rectangle_detection::runsOnLikeAGrid(refining, *refined, kPartRunOnShare)) continue;
      const Candidate wider = rectangle_detection::grown(refining, *refined, request.minimumConfidence);
      if (wider.confidence < request.minimumConfidence) continue;
      if (!rectangle_detection::qualifies(wider.corners, strict)) continue;
      if (rectangle_detection::runsOnLikeAGrid(refining, wider)) continue;
      if (rectangle_detection::aCellOfARepeatedPattern(refining, wider)) continue;
      rectangle_detection::merge(found, wider);
    }
  }

  // A faint side of an object on a grid is hidden wherever the grid's lines cross it, in short gaps between
  // stretches where it is seen. When nothing was found yet, the outlines looked at are seen again across
  // those gaps, and held to a stricter test against being a block of the grid's own cells, whose sides the
  // lines cross too. What was found may also be print on such an object (a card's photo box): then the
  // outlines around it are seen again so.
  {
    const std::vector<Candidate> before = found;
    for (const auto& [corners, fit] : looked) {
      if (!fit || (!before.empty() && !aroundPrintFound(corners, before))) continue;
      const auto refined = rectangle_detection::judged(refining, *fit, request.minimumConfidence, true);
      if (!refined || refined->confidence < request.minimumConfidence) continue;
      if (!rectangle_detection::qualifies(refined->corners, strict)) continue;
      if (rectangle_detection::runsOnLikeAGrid(refining, *refined, kPartRunOnShare)) continue;
      if (rectangle_detection::aCellOfARepeatedPattern(refining, *refined)) continue;
      rectangle_detection::merge(found, *refined);
    }
  }

  // A card's band, seen well, may be found alone while the card's faint sides are crossed by a grid's lines:
  // an outline that the band cuts across is seen again across the gaps those lines leave, and replaces it.
  // A darker part larger than a band is a card's body beside a pale band of its own, or a card found whole
  // with a stripe of desk beside it taken in.
  const auto bandOf = [&](const Outline& whole, const Outline& part) {
    return rectangle_detection::cutAcross(whole, part) &&
           rectangle_detection::darkerThanTheRest(refining, whole, part) >= kBandDarkness &&
           (rectangle_detection::area(part) <= kLargestBandShare * rectangle_detection::area(whole) ||
            !rectangle_detection::restLikeTheDesk(refining, colour, whole, part));
  };
  for (const auto& entry : looked) {
    // Not a structured binding: the lambdas below capture it.
    const Outline& corners = entry.corners;
    if (!entry.fit) continue;
    const double searchRadius = 2.5 * searchingFactor + 2;
    // The band's outer corners are the card's: only outlines near two corners of one found are looked at.
    if (std::none_of(found.begin(), found.end(), [&](const Candidate& part) {
          return rectangle_detection::area(part.corners) <
                     kLargestPartShare * rectangle_detection::area(corners) &&
                 encloses(corners, part.corners) && sharesTwoCorners(corners, part.corners, 2 * searchRadius);
        }))
      continue;
    const auto refined = rectangle_detection::judged(refining, *entry.fit, request.minimumConfidence, true);
    if (!refined || refined->confidence < request.minimumConfidence) continue;
    if (std::none_of(found.begin(), found.end(),
                     [&](const Candidate& part) { return bandOf(refined->corners, part.corners); }))
      continue;
    if (!rectangle_detection::qualifies(refined->corners, strict)) continue;
    if (rectangle_detection::runsOnLikeAGrid(refining, *refined, kPartRunOnShare)) continue;
    // Out to a line of the desk running on past both its corners, it takes in a stripe of desk.
    if (rectangle_detection::hiddenInPart(refining, *refined, true)) continue;
    if (rectangle_detection::aCellOfARepeatedPattern(refining, *refined)) continue;
    std::erase_if(found, [&](const Candidate& part) { return bandOf(refined->corners, part.corners); });
    rectangle_detection::merge(found, *refined);
  }

  // Bold grout lines may tie an object's edges to the whole grid at every crossing. When nothing was found
  // at all, outlines are looked for again with such lines closed over; those looked at already are not
  // looked at twice.
  if (found.empty()) {
    for (const auto& outline : rectangle_detection::findOutlinesPastWideLines(searching, smallestSide)) {
      lookAtAnew(scaled(outline, sx, sy), searchRadiusAfter(searchingFactor));
    }
  }

  // A card's side under a shadow or a glare may be as light as the desk beside it, while its paper still
  // differs from the desk in hue: an outline whose other sides are seen well is looked at in colour there.
  for (const auto& refined : unseenInGrey) {
    const auto coloured =
        rectangle_detection::seenInColour(refining, colour, refined, request.minimumConfidence);
    if (!coloured || !rectangle_detection::qualifies(coloured->corners, strict)) continue;
    // Inside an object seen well, it is print on the object (a photo box of a card found whole).
    if (std::any_of(found.begin(), found.end(),
                    [&](const Candidate& kept) { return encloses(kept.corners, coloured->corners); }))
      continue;
    if (takesInOneSeenBetter(*coloured, found)) continue;
    if (rectangle_detection::runsOnLikeAGrid(refining, *coloured)) continue;
    // Its faint side moved out onto a ruled line beside the card, running on past both corners, it takes in a
    // stripe of desk.
    if (rectangle_detection::hiddenInPart(refining, *coloured, true)) continue;
    if (rectangle_detection::aCellOfARepeatedPattern(refining, *coloured)) continue;
    rectangle_detection::merge(found, *coloured, &refining, &colour);
  }

  // A thumb holding a card may be as grey as the desk or the card where it lies across a side, while its skin
  // differs from both in hue: an outline hidden so in stretches is looked at again in colour there.
  for (const auto& refined : unseenInGrey) {
    const auto held =
        rectangle_detection::seenPastAHand(refining, colour, refined, request.minimumConfidence);
    if (!held || !rectangle_detection::qualifies(held->corners, strict)) continue;
    if (std::any_of(found.begin(), found.end(),
                    [&](const Candidate& kept) { return encloses(kept.corners, held->corners); }))
      continue;
    if (rectangle_detection::runsOnLikeAGrid(refining, *held)) continue;
    if (rectangle_detection::hiddenInPart(refining, *held, true)) continue;
    if (rectangle_detection::aCellOfARepeatedPattern(refining, *held)) continue;
    rectangle_detection::merge(found, *held, &refining, &colour);
  }

  // A fitted outline seen again past the ends of the desk's lines on its sides; none when it is still not
  // seen well enough so, or looks like a block of the desk's cells. With `onlyFaint`, none when grey alone
  // sees it well enough: other looks judge it so.
  const auto seenPastTheLines = [&](const Outline& fitted, bool onlyFaint) -> std::optional<Candidate> {
    const auto refined = rectangle_detection::judged(refining, fitted);
    if (!refined || (onlyFaint && refined->confidence >= request.minimumConfidence)) return std::nullopt;
    auto seen = rectangle_detection::seenPastLineEnds(refining, *refined, request.minimumConfidence);
    if (!seen) seen = rectangle_detection::seenWhereLinesEnd(refining, *refined, request.minimumConfidence);
    if (!seen || !rectangle_detection::qualifies(seen->corners, strict)) return std::nullopt;
    // Past a grid block's corners its sides run on as the grid's lines; past a card's they meet the lines
    // only now and then.
    if (rectangle_detection::runsOnAsLines(refining, *seen)) return std::nullopt;
    if (rectangle_detection::hiddenInPart(refining, *seen, true)) return std::nullopt;
    if (rectangle_detection::aCellOfARepeatedPattern(refining, *seen)) return std::nullopt;
    return seen;
  };

  // On squared or ruled paper, the paper's lines run up to a card's sides and stop there, breaking each
  // side's step into stretches too short to count. When nothing was found yet, or only print on such a card,
  // the outlines looked at are seen again with the samples where lines end on them left out; only those with
  // lines beside them, since each is judged again in full. Under a soft shadow a side may show no step at
  // all while the lines still end on it one after another: then the lines' ends see it. Such a card's body
  // may have been found without its band, its band's side as faint: around it, the card is looked for so too.
  {
    const std::vector<Candidate> before = found;
    for (const auto& [corners, fit] : looked) {
      if (!fit) continue;
      const bool aroundPart = aroundPartFound(corners, before) || aroundPartFound(*fit, before);
      if (!before.empty() && !aroundPrintFound(corners, before) && !aroundPart) continue;
      if (!rectangle_detection::linesBeside(refining, corners)) continue;
      const auto seen = seenPastTheLines(*fit, true);
      if (!seen) continue;
      // The parts it is cut into are no objects of their own, unless the rest beside one is its shadow or a
      // stripe of the desk.
      if (aroundPart) {
        const auto partOfIt = [&](const Candidate& part) { return aroundPartFound(seen->corners, {part}); };
        if (std::any_of(found.begin(), found.end(), [&](const Candidate& part) {
              return partOfIt(part) &&
                     (rectangle_detection::takesInShadow(refining, colour, seen->corners, part.corners) ||
                      rectangle_detection::restLikeTheDesk(refining, colour, seen->corners, part.corners));
            }))
          continue;
        std::erase_if(found, partOfIt);
      }
      rectangle_detection::merge(found, *seen, &refining, &colour);
    }
  }

  // A small card on a desk of lines (squared or ruled paper, the grain of wood) is a few dozen pixels across
  // on the searching copy, and the lines touching its sides every few pixels there join its edges to theirs:
  // no rough outline of it is found, or one too far off for its sides to be fitted. On a large picture, when
  // nothing is found by any look above, small outlines are looked for again on a finer copy, and fitted
  // within a narrower reach, short of the lines beside the card. Only an outline seen well outright is taken
  // from there: the later, looser looks stay with the outlines of the searching copy.
  if (found.empty() && refiningFactor > 1 && searchingFactor > 1) {
    const size_t lookedBefore = looked.size();
    const int finerFactor = searchingFactor / 2;
    for (const auto& corners : smallOutlines(refining, finerFactor, loose)) {
      lookAtAnew(corners, searchRadiusAfter(finerFactor));
    }
    looked.resize(lookedBefore);
  }

  // The object may go on past what was found: a band, a border, paper around a printed frame. A kept
  // outline may also have been replaced by a larger one that now overlaps another kept outline.
  // The outline kept is mostly one judged here already, grown or not: each is judged once.
  std::vector<std::pair<Candidate, bool>> judged;
  const auto hiddenInPartOnce = [&](const Candidate& c) {
    for (const auto& [seen, hidden] : judged) {
      if (seen.corners == c.corners && seen.edgeStrength == c.edgeStrength) return hidden;
    }
    judged.emplace_back(c, rectangle_detection::hiddenInPart(refining, c));
    return judged.back().second;
  };
  // Grown out to the edge of a larger shape, an outline takes in what lies beside the object.
  const auto grownOntoALargerShape = [&](const Candidate& wider, const Candidate& from) {
    return wider.corners != from.corners && rectangle_detection::partOfALargerShape(refining, colour, wider);
  };
  // An outline grown past a thumb lying across a side is seen in grey only in part. Grown, the sides beside
  // the side moved run on across a band to the new corners: a stretch of the band there, of a hue of its own
  // and neither the card's paper nor the desk, is no thumb over a corner.
  const rectangle_detection::SeenOtherwise seenPastAHand = [&](const Candidate& c, double minimum) {
    return rectangle_detection::seenPastAHand(refining, colour, c, minimum, false);
  };
  // With `beforeDropping`, what was settled before outlines taken for parts of something else were dropped.
  const auto settle = [&](std::vector<Candidate>& outlines,
                          std::vector<Candidate>* beforeDropping = nullptr) {
    std::vector<Candidate> distinct;
    for (const auto& candidate : outlines) {
      // A side partly under a thumb is seen only in part in grey, and an outline grown from there may move it
      // out onto the thumb's edge, seen no worse: growth is held to what the outline is seen as past the
      // hand.
      const auto pastAHand = candidate.confidence < 1 ? rectangle_detection::seenPastAHand(
                                                            refining, colour, candidate, candidate.confidence)
                                                      : std::nullopt;
      // On a large picture, a card on squared or ruled paper found only past the paper's lines ending on its
      // faint sides is seen so when grown too (across its band). A card seen well in grey is held to grey:
      // out across a thin stripe of desk onto a ruled line beside it, the lines end on its sides as well.
      std::optional<bool> faintInGrey;
      const rectangle_detection::SeenOtherwise seenOtherwise = [&](const Candidate& c, double minimum) {
        auto seen = seenPastAHand(c, minimum);
        if (seen || refiningFactor == 1) return seen;
        if (!faintInGrey) {
          const auto inGrey = rectangle_detection::judged(refining, candidate.corners);
          faintInGrey = !inGrey || inGrey->confidence < request.minimumConfidence;
        }
        if (*faintInGrey && rectangle_detection::linesBeside(refining, c.corners))
          seen = rectangle_detection::seenPastLineEnds(refining, c, minimum);
        return seen;
      };
      // Not onto the last thread of a desk's weave before the picture's border. Outlines seen only in part
      // are still grown out there by the looks above: reaching the border, they lose to the object found
      // whole.
      Candidate wider =
          rectangle_detection::grown(refining, pastAHand ? *pastAHand : candidate, request.minimumConfidence,
                                     seenOtherwise, rectangle_detection::kGrowthConfidenceLoss, true);
      if (pastAHand && wider.corners == pastAHand->corners) wider = candidate;
      const Candidate& kept =
          rectangle_detection::qualifies(wider.corners, strict) && !hiddenInPartOnce(wider) &&
                  !rectangle_detection::grownOntoDesk(refining, colour, wider.corners, candidate.corners) &&
                  !rectangle_detection::takesInShadow(refining, colour, wider.corners, candidate.corners) &&
                  !grownOntoALargerShape(wider, candidate)
              ? wider
              : candidate;
      // A band of its own hue may show little in grey.
      const Candidate widest =
          rectangle_detection::grownInColour(refining, colour, kept, request.minimumConfidence);
      // Growth in colour is held as growth in grey is: out onto a line that runs on past its corners, the
      // grown outline would be dropped below as part of an object with another across it, and the object
      // found with it.
      const bool widestKept =
          rectangle_detection::qualifies(widest.corners, strict) &&
          (widest.corners == kept.corners || !hiddenInPartOnce(widest) || hiddenInPartOnce(kept));
      Candidate settled = widestKept ? widest : kept;
      // Left as found, it is seen as well as it is past the hand: against a part of it grown past the hand.
      if (pastAHand && settled.corners == candidate.corners) settled.confidence = pastAHand->confidence;
      // An outline that is part of a larger shape is grown into no more than a whole object, at whose every
      // corner two edges meet (a card's body grown across its band). Grown across something lying over an
      // object (a strip across a laptop cut by it), it takes that in, and its new corners are where no edges
      // meet.
      if (settled.corners != candidate.corners && !rectangle_detection::everyCornerMet(refining, settled) &&
          rectangle_detection::partOfALargerShape(refining, colour, candidate))
        continue;
      rectangle_detection::merge(distinct, settled);
    }
    outlines.swap(distinct);
    if (beforeDropping) *beforeDropping = outlines;
    // Part of an object with another lying across it is no object of its own.
    std::erase_if(outlines, hiddenInPartOnce);
    // Nor is a strip of desk or an object's part whose side is the edge of a larger shape going on past it.
    std::erase_if(outlines, [&](const Candidate& c) {
      return rectangle_detection::partOfALargerShape(refining, colour, c);
    });
  };
  settle(found);

  // On squared or ruled paper of a hue of its own, a pale card's sides may hardly show in grey, the paper's
  // lines drawing every fit off them, while its paper differs from the desk's in hue all round. When nothing
  // is found, or only print on such a card or a part of it (its body without its band), the outlines looked
  // at are fitted and judged again in hue. A block of the paper's own cells is of the paper's hue inside and
  // out, and is not seen so.
  {
    const double searchRadius = 2.5 * searchingFactor + 2;
    const auto aroundWhatWasFound = [&](const Outline& outline) {
      return found.empty() || aroundPrintFound(outline, found) || aroundPartFound(outline, found);
    };
    // An object found with the shadow beside it, its own side lost in the shadow in grey, is fitted again in
    // hue from the outlines inside it that the shadow lies beside already: the print inside an object found
    // whole lies well inside it, with the object's own border or edge between, and is not fitted again.
    const auto insideFoundWithAShadow = [&](const Outline& outline, bool judgingShadow) {
      return std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
        const double outlineArea = rectangle_detection::area(outline);
        if (outlineArea >= rectangle_detection::area(kept.corners) ||
            outlineArea < kLeastShareInsideShadow * rectangle_detection::area(kept.corners))
          return false;
        std::vector<cv::Point2f> shared;
        const double common = cv::intersectConvexConvex(rectangle_detection::polygon(kept.corners),
                                                        rectangle_detection::polygon(outline), shared, true);
        return common >= kMostlyInsideShadow * outlineArea &&
               (!judgingShadow ||
                rectangle_detection::takesInShadow(refining, colour, kept.corners, outline));
      });
    };
    std::vector<Candidate> inHue;
    for (const auto& [corners, fit] : looked) {
      // Rough corners may lie too far off for a part's corners to be told shared: its fit in grey is looked
      // at too.
      const bool inShadow =
          insideFoundWithAShadow(corners, true) || (fit && insideFoundWithAShadow(*fit, true));
      if (!aroundWhatWasFound(corners) && !(fit && aroundPartFound(*fit, found)) && !inShadow) continue;
      if (!rectangle_detection::linesBeside(refining, corners)) continue;
      auto seen = rectangle_detection::fittedInHue(refining, colour, corners, searchRadius,
                                                   request.minimumConfidence);
      // Around a part found, the rough corners of a card with rounded corners may lie too far off for the
      // hue's edges to be reached from them; its fit in grey lies nearer.
      if (!seen && fit && aroundPartFound(*fit, found))
        seen =
            rectangle_detection::fittedInHue(refining, colour, *fit, searchRadius, request.minimumConfidence);
      if (!seen || !rectangle_detection::qualifies(seen->corners, strict)) continue;
      // Fitted onto the print itself or a band of the object found, it is no object of its own.
      if (!aroundWhatWasFound(seen->corners) && !(inShadow && insideFoundWithAShadow(seen->corners, true)))
        continue;
      if (rectangle_detection::aCellOfARepeatedPattern(refining, *seen)) continue;
      rectangle_detection::merge(inHue, *seen, &refining, &colour);
    }
    settle(inHue);
    for (const auto& candidate : inHue) rectangle_detection::merge(found, candidate, &refining, &colour);
  }

  // Thumbs holding a card tie its outline to the hand's at both its edges, so that no rough outline of the
  // whole card is found: when nothing is, outlines are looked for again with the hands filled in with what
  // lies around them, and seen past the hands. So too when all that was found is a part of a card a thumb
  // lies across or beside (its band, or its body cut off at a thumb): the card found whole replaces it.
  // Skin beside every part is looked at first, cheaply; then whether it is the skin of hands coming in from
  // past the picture's edge, not skin-hued print or desk.
  // A card's print (its photo box) is found whole where the card's outline is not; it may lie away from the
  // thumbs, but is small beside the picture.
  constexpr double kLargestPrintShare = 0.08;
  // At most this share of a card's area (a photo box is well under it).
  constexpr double kPrintInCardShare = 0.5;
  const double largestPrint = kLargestPrintShare * refining.cols * refining.rows;
  const auto printSized = [&](const Candidate& kept) {
    return rectangle_detection::area(kept.corners) <= largestPrint;
  };
  const auto allBesideAHand = [&](const cv::Mat& hands) {
    return std::all_of(found.begin(), found.end(), [&](const Candidate& kept) {
      return printSized(kept) || rectangle_detection::besideAHand(colour, kept.corners, hands);
    });
  };
  bool onlyPartsByHands = !found.empty() && allBesideAHand({});
  // Parts that an outline seen past the hands replaced, kept in case that outline is dropped at the end.
  std::vector<Candidate> replacedByHeld;
  // Outlines seen past the hands that replaced no part found beside them, kept in case those parts are.
  std::vector<Candidate> heldBesideParts;
  // The hands coming in, once looked for; with room for their shadows; and the finer picture with them
  // peeled over, made once for the held pass and the growth across a band below.
  std::optional<cv::Mat> handsKnown;
  std::optional<cv::Mat> handsBeside;
  cv::Mat peeledOver, refiningPeeledOver;
  if (found.empty() || onlyPartsByHands) {
    const cv::Mat hands = rectangle_detection::handsComingIn(stored, searching.size());
    handsKnown = hands;
    // With room for their shadows: a thumb may lie just off a part's side, over the rest of the card.
    const cv::Mat filledIn = hands.empty() ? cv::Mat() : rectangle_detection::withTheirShadows(hands);
    if (!hands.empty()) handsBeside = filledIn;
    if (onlyPartsByHands && !hands.empty()) onlyPartsByHands = allBesideAHand(filledIn);
    std::vector<Candidate> held;
    if (!hands.empty() && (found.empty() || onlyPartsByHands)) {
      // Outlines looked at already, with the hands in or filled in the other way.
      std::vector<Outline> outlines;
      const auto newOutlines = [&](const cv::Mat& fill) {
        const size_t before = outlines.size();
        for (const auto& outline : rectangle_detection::findOutlines(fill, smallestSide)) {
          const Outline corners = scaled(outline, sx, sy);
          if (!rectangle_detection::qualifies(corners, loose)) continue;
          const auto lookedAlready = [&](const Outline& seen) {
            return closeTo(corners, seen, kFoundAgainDistance);
          };
          if (std::none_of(looked.begin(), looked.end(),
                           [&](const Looked& seen) { return lookedAlready(seen.corners); }) &&
              std::none_of(outlines.begin(), outlines.end(), lookedAlready))
            outlines.push_back(corners);
        }
        return std::vector<Outline>(outlines.begin() + static_cast<std::ptrdiff_t>(before), outlines.end());
      };
      // Each fill is made when first used: most outlines are settled with the first.
      peeledOver = rectangle_detection::peeledOverHands(searching, filledIn);
      const cv::Mat& peeled = peeledOver;
      cv::Mat smooth;
      const auto smoothed = [&]() -> const cv::Mat& {
        if (smooth.empty()) smooth = rectangle_detection::smoothedOverHands(searching, filledIn);
        return smooth;
      };
      // Judged in the picture itself, seen past the hands there; fitted and checked against a desk's pattern
      // with them filled in too, where thumbs lying across two sides look like a grid's line across a cell.
      // The two ways of filling in: peeled, then smoothed.
      constexpr size_t kFillWays = 2;
      cv::Mat refiningSmoothed;
      const auto refiningFilled = [&](size_t way) -> const cv::Mat& {
        cv::Mat& filled = way == 0 ? refiningPeeledOver : refiningSmoothed;
        if (filled.empty())
          filled = rectangle_detection::filledOverHands(refining, filledIn, way == 0 ? peeled : smoothed());
        return filled;
      };
      const double searchRadius = 2.5 * searchingFactor + 2;
      // Beside parts found, an outline seen only where the hands lie replaces them when it is seen at least
      // as well as they are: a card found whole with a thumb beside it is seen better than an outline taking
      // the thumb in.
      // Print lying well inside the outline (a photo box, its edges sharp) is seen better than any card: on a
      // second look it is no part that the card must be seen as well as.
      bool pastThePrint = false;
      const auto seenAsWellAs = [&](const Outline& outline) {
        constexpr double kLeastRestBesidePrint = 0.1;
        double least = request.minimumConfidence;
        if (!onlyPartsByHands) return least;
        for (const auto& kept : found) {
          const bool printInside =
              pastThePrint && encloses(outline, kept.corners) &&
              rectangle_detection::area(kept.corners) <=
                  kPrintInCardShare * rectangle_detection::area(outline) &&
              !rectangle_detection::cutAcross(outline, kept.corners, kLeastRestBesidePrint);
          if (!printInside) least = std::max(least, kept.confidence);
        }
        return least;
      };
      bool pastThumbsIntoCorners = false;
      const auto seenPastTheHands = [&](const Outline& corners,
                                        const cv::Mat& fittedIn) -> std::optional<Candidate> {
        const auto fit = rectangle_detection::fittedToEdges(fittedIn, corners, searchRadius);
        if (!fit) return std::nullopt;
        const auto seen = rectangle_detection::judged(refining, *fit);
        if (!seen || seen->confidence >= request.minimumConfidence) return seen;
        // By the skin's hue where a thumb crosses a side; else by where the hands found lie.
        if (auto past =
                rectangle_detection::seenPastAHand(refining, colour, *seen, request.minimumConfidence))
          return past;
        const double wanted = seenAsWellAs(seen->corners);
        auto lifted =
            rectangle_detection::seenPastTheHands(refining, *seen, filledIn, wanted, pastThumbsIntoCorners);
        // On squared or ruled paper, the card's sides away from the thumbs may show no more than the paper's
        // lines ending on them.
        if (!lifted && rectangle_detection::linesBeside(refining, corners))
          lifted = rectangle_detection::seenWhereLinesEnd(refining, *seen, wanted);
        // Or with the stretches under the hands left out and the runs between the lines' ends joined, both
        // at once: a thumb across one side, the lines breaking the others.
        if (!lifted)
          lifted = rectangle_detection::seenPastLineEndsAndHands(refining, *seen, filledIn, wanted);
        return lifted;
      };
      // Beside parts found, only an outline over one of them can replace it: the others are not fitted.
      const auto bounds = [](const Outline& outline) {
        std::vector<cv::Point2f> points(outline.begin(), outline.end());
        return cv::boundingRect(points);
      };
      const auto overAPart = [&](const Outline& corners) {
        const cv::Rect box = bounds(corners);
        return std::any_of(found.begin(), found.end(),
                           [&](const Candidate& kept) { return !(box & bounds(kept.corners)).empty(); });
      };
      // Around print found whole with a thumb beside it, a side the thumb crosses may lie along a line of the
      // desk (a tile's grout) running on past both its corners, the thumb hiding the stretch where the card's
      // own edge steps more than the line. An outline around the print is not taken for a part of an object
      // with another lying across it when settled; one whose side runs on so is kept aside, and taken only
      // when no other outline is seen past the hands: an outline out to a line just past the card's end has a
      // side so too, and takes a stripe of desk in.
      std::vector<Candidate> acrossALine;
      const auto aroundThePrint = [&](const Outline& corners) {
        return onlyPartsByHands && std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
                 return printSized(kept) && encloses(corners, kept.corners) &&
                        rectangle_detection::area(kept.corners) <=
                            kPrintInCardShare * rectangle_detection::area(corners);
               });
      };
      const auto lookAtOutlines = [&](const std::vector<Outline>& fresh, bool small) {
        for (const auto& corners : fresh) {
          if (onlyPartsByHands && !overAPart(corners)) continue;
          // Fitted in the picture itself first; where a thumb's edges draw a side off the card's, with the
          // hands filled in.
          const auto inPicture = seenPastTheHands(corners, refining);
          for (size_t way = 0; way < kFillWays; ++way) {
            const cv::Mat& checkedIn = refiningFilled(way);
            const auto seen = inPicture ? inPicture : seenPastTheHands(corners, checkedIn);
            if (!seen || !rectangle_detection::qualifies(seen->corners, strict)) continue;
            // A card held so has a thumb across or beside its sides; an outline of the desk's objects has
            // none.
            if (!rectangle_detection::besideAHand(colour, seen->corners, filledIn)) continue;
            if (rectangle_detection::runsOnLikeAGrid(checkedIn, *seen)) continue;
            const bool besideThePrint = aroundThePrint(seen->corners);
            const bool runsOnPastCorners =
                !small && rectangle_detection::hiddenInPart(checkedIn, *seen, true);
            if (runsOnPastCorners && !besideThePrint) continue;
            if (rectangle_detection::aCellOfARepeatedPattern(checkedIn, *seen)) continue;
            if (besideThePrint) judged.emplace(judged.begin(), *seen, false);
            rectangle_detection::merge(runsOnPastCorners ? acrossALine : held, *seen, &refining);
            break;
          }
        }
      };
      // The sharp fill first; the smoothed one, searched again at the cost of a second search, only where the
      // sharp one shows no card past the hands.
      lookAtOutlines(newOutlines(peeled), false);
      if (held.empty()) lookAtOutlines(newOutlines(smoothed()), false);
      // The outlines looked at before the hands were known, judged now past them too: a card whose thumbs
      // hide little of its outline is found as it is, judged too faint where the thumbs cross its sides. Not
      // when an outline around the print is kept aside already: the card seen so is taken instead.
      std::vector<Outline> before;
      if (held.empty() && acrossALine.empty()) {
        for (const auto& entry : looked) {
          // Not the parts found: found again, one would stand in for the card and end the looks after this.
          if (entry.fit && std::none_of(found.begin(), found.end(), [&](const Candidate& kept) {
                return closeTo(*entry.fit, kept.corners, kFoundAgainDistance);
              }))
            before.push_back(entry.corners);
        }
        lookAtOutlines(before, false);
      }
      if (held.empty()) held.swap(acrossALine);
      // Where no card is seen as well as the parts and one of them may be print, the outlines are looked at
      // again past the print: an outline seen well enough but less well than the print would otherwise take
      // the place of a better one around it, fitted to the card's own edges.
      if (held.empty() && onlyPartsByHands && std::any_of(found.begin(), found.end(), printSized)) {
        pastThePrint = true;
        lookAtOutlines(outlines, false);
        if (held.empty()) held.swap(acrossALine);
      }
      // A thumb lying where a card's band meets the sides beside it breaks their run on across the band, so
      // that the body found alone is not grown across it in the picture: where no card is seen past the
      // hands, the parts are grown with the hands filled in, and the grown outlines looked at as above.
      if (held.empty() && onlyPartsByHands) {
        std::vector<Outline> grownParts;
        for (const auto& kept : found) {
          const Candidate wider =
              rectangle_detection::grown(refiningFilled(0), kept, request.minimumConfidence);
          if (wider.corners != rectangle_detection::clockwise(kept.corners))
            grownParts.push_back(wider.corners);
        }
        lookAtOutlines(grownParts, false);
        if (held.empty()) held.swap(acrossALine);
      }
      // A small card held by one thumb is a few dozen pixels across on the searching copy, where the thumb's
      // edges join its outline to the hand's. On a large picture, its outline is looked for again on a finer
      // copy, as it is and with the hands filled in either way, among outlines no larger than a small card.
      // A thumb lying along such a card's side runs on past both its corners, as a desk's line would.
      if (held.empty() && found.empty() && refiningFactor > 1 && searchingFactor > 1) {
        std::vector<Outline> small;
        for (const cv::Mat* picture : {&refining, &refiningFilled(0), &refiningFilled(1)}) {
          for (const auto& corners : smallOutlines(*picture, searchingFactor / 2, loose)) {
            const auto lookedAlready = [&](const Outline& seen) {
              return closeTo(corners, seen, kFoundAgainDistance);
            };
            if (std::none_of(outlines.begin(), outlines.end(), lookedAlready) &&
                std::none_of(small.begin(), small.end(), lookedAlready))
              small.push_back(corners);
          }
        }
        lookAtOutlines(small, true);
      }
      // A thumb lying along a side up into the corner hides that side's end, which the looks above count
      // against it. When they hold nothing, the outlines are looked at once more with such a stretch hidden
      // too: not before, where a side fitted onto a thumb's edge past a hidden corner would be seen as well
      // as the card's own outline and take its place.
      if (held.empty()) {
        pastThumbsIntoCorners = true;
        lookAtOutlines(outlines, false);
        lookAtOutlines(before, false);
        if (held.empty()) held.swap(acrossALine);
      }
    }
    // Grown past a thumb out to the picture's edge, a card's outline is dropped below as the part in sight of
    // a larger shape going on out of the picture: the card as seen past the hands is kept instead.
    const std::vector<Candidate> asSeen = held;
    std::vector<Candidate> heldBeforeDropping;
    settle(held, &heldBeforeDropping);
    // A thumb lying across a card is another object lying across it, and the hand coming in past the
    // picture's edge a larger shape whose edge may run on along a side: a card seen past the hands may be
    // taken for a part of either. When that leaves nothing at all, the cards seen past the hands are kept.
    if (held.empty() && found.empty()) held = heldBeforeDropping;
    for (auto& settled : held) {
      if (!rectangle_detection::inSightOnlyInPart(refining, colour, settled)) continue;
      for (const auto& seen : asSeen) {
        if (seen.corners == settled.corners || !encloses(settled.corners, seen.corners) ||
            rectangle_detection::inSightOnlyInPart(refining, colour, seen) ||
            rectangle_detection::partOfALargerShape(refining, colour, seen))
          continue;
        settled = seen;
        break;
      }
    }
    for (const auto& candidate : held) {
      if (!onlyPartsByHands) {
        rectangle_detection::merge(found, candidate, &refining);
        continue;
      }
      // Print on the card (its photo box), or a part cut across the card with the rest of the card beside
      // it no stripe of desk: a card found whole with a thumb beside it is not taken for a part of a larger
      // outline taking desk in.
      const auto part = [&](const Candidate& kept) {
        constexpr double kLeastRestShare = 0.1;
        const bool print = encloses(candidate.corners, kept.corners) &&
                           rectangle_detection::area(kept.corners) <=
                               kPrintInCardShare * rectangle_detection::area(candidate.corners);
        return print ||
               (rectangle_detection::cutAcross(candidate.corners, kept.corners, kLeastRestShare) &&
                !rectangle_detection::restLikeTheDesk(refining, colour, candidate.corners, kept.corners));
      };
      // Or an outline around the card with a side drawn off it by a thumb's edge, past the card onto the
      // thumb or a line of the desk beyond: mostly the card, the rest beside it like the desk, and seen
      // clearly less well than the card is past the hands.
      const auto drawnOff = [&](const Candidate& kept) {
        constexpr double kLeastCardShare = 0.6, kClearlyBetterSeen = 0.05;
        return encloses(kept.corners, candidate.corners) &&
               rectangle_detection::area(candidate.corners) >=
                   kLeastCardShare * rectangle_detection::area(kept.corners) &&
               candidate.confidence >= kept.confidence + kClearlyBetterSeen &&
               rectangle_detection::restLikeTheDesk(refining, colour, kept.corners, candidate.corners);
      };
      const auto replaced = [&](const Candidate& kept) { return part(kept) || drawnOff(kept); };
      // Nor does it replace a card found whole inside it, beside the card's print.
      if (std::none_of(found.begin(), found.end(), replaced) ||
          std::any_of(found.begin(), found.end(), [&](const Candidate& kept) {
            return encloses(candidate.corners, kept.corners) && !part(kept);
          })) {
        rectangle_detection::merge(heldBesideParts, candidate, &refining);
        continue;
      }
      std::copy_if(found.begin(), found.end(), std::back_inserter(replacedByHeld), replaced);
      std::erase_if(found, replaced);
      rectangle_detection::merge(found, candidate, &refining);
    }
    // A card seen past the hands is whole in the picture. An outline around it out to the picture's edge is
    // closed by the hands coming in and the lines of the desk, and is no object: hands holding a card reach
    // across anything lying around it.
    const auto reachesTheEdge = [&](const Candidate& c) {
      constexpr double kEdgePixels = 2;
      return std::any_of(c.corners.begin(), c.corners.end(), [&](Vec p) {
        return p.x < kEdgePixels || p.y < kEdgePixels || p.x > refining.cols - 1 - kEdgePixels ||
               p.y > refining.rows - 1 - kEdgePixels;
      });
    };
    // Mostly: a side of the outline around may be drawn a little into the card by a thumb's edge.
    const auto mostlyAround = [](const Outline& outer, const Outline& inner) {
      constexpr double kMostlyInside = 0.9;
      std::vector<cv::Point2f> shared;
      return cv::intersectConvexConvex(rectangle_detection::polygon(outer),
                                       rectangle_detection::polygon(inner), shared,
                                       true) >= kMostlyInside * rectangle_detection::area(inner);
    };
    const auto aroundAHeldCard = [&](const Candidate& c) {
      return reachesTheEdge(c) && std::any_of(found.begin(), found.end(), [&](const Candidate& card) {
               return card.corners != c.corners && !reachesTheEdge(card) &&
                      mostlyAround(c.corners, card.corners) &&
                      std::any_of(held.begin(), held.end(), [&](const Candidate& seen) {
                        return closeTo(card.corners, seen.corners, kFoundAgainDistance);
                      });
             });
    };
    if (!held.empty()) {
      std::vector<Candidate> inside;
      for (const auto& c : found) {
        if (!aroundAHeldCard(c)) inside.push_back(c);
      }
      found.swap(inside);
    }
  }

  // The bold lines of squared or ruled paper a few pixels off a card's faint side may draw its fit from the
  // rough corners onto them, where it is left out as taking in a stripe of the paper. On a large picture the
  // rough corners lie near enough the card's own: when no look above finds anything, those with lines beside
  // them are fitted again within a narrower reach and seen past the lines' ends.
  if (found.empty() && refiningFactor > 1) {
    std::vector<Candidate> nearer;
    for (const auto& [corners, fit] : looked) {
      if (!fit || !rectangle_detection::linesBeside(refining, corners, kLinesOfPaper)) continue;
      const auto narrow = rectangle_detection::fittedToEdges(refining, corners, kNarrowReach);
      if (!narrow) continue;
      if (const auto seen = seenPastTheLines(*narrow, false))
        rectangle_detection::merge(nearer, *seen, &refining, &colour);
    }
    settle(nearer);
    for (const auto& candidate : nearer) rectangle_detection::merge(found, candidate, &refining, &colour);
  }

  // The best seen of a few tries at one outline, each lifted past the desk's line ends where it is too faint
  // (only with lines beside it, if so asked); none when it is still too faint or runs on as part of the
  // desk's pattern.
  const auto seenBestOf = [&](std::initializer_list<const Outline*> tries,
                              bool liftBesideLinesOnly) -> std::optional<Candidate> {
    std::optional<Candidate> seen;
    for (const Outline* tried : tries) {
      if (!tried) continue;
      auto judged = rectangle_detection::judged(refining, rectangle_detection::clockwise(*tried));
      if (!judged) continue;
      if (judged->confidence < request.minimumConfidence &&
          (!liftBesideLinesOnly || rectangle_detection::linesBeside(refining, *tried))) {
        auto lifted = rectangle_detection::seenPastLineEnds(refining, *judged, request.minimumConfidence);
        if (!lifted)
          lifted = rectangle_detection::seenWhereLinesEnd(refining, *judged, request.minimumConfidence);
        if (lifted) judged = lifted;
      }
      if (!seen || judged->confidence > seen->confidence) seen = judged;
    }
    if (!seen || seen->confidence < request.minimumConfidence ||
        !rectangle_detection::qualifies(seen->corners, strict))
      return std::nullopt;
    if (rectangle_detection::runsOnLikeAGrid(refining, *seen) ||
        rectangle_detection::runsOnAsLines(refining, *seen) ||
        rectangle_detection::hiddenInPart(refining, *seen, true) ||
        rectangle_detection::aCellOfARepeatedPattern(refining, *seen))
      return std::nullopt;
    return seen;
  };

  // Under a glare or a shadow a card's sides may hardly show on the searching copy, where the lines of a desk
  // of lines tie what does show to theirs: no rough outline of the card is found, only of its print (the
  // photo box), seen well. On a large picture, when no look above finds anything, the card is looked for
  // around such print, its sides parallel to the print's; one of them may show only where the desk's lines
  // end on it. So too when all that was found is print-sized, a card's print or band seen where its faint
  // sides are not: an outline around it, seen as well, replaces it.
  const double pictureArea = static_cast<double>(refining.cols) * refining.rows;
  const bool onlyPrintFound =
      refiningFactor > 1 && !found.empty() &&
      std::all_of(found.begin(), found.end(), [&](const Candidate& kept) {
        return rectangle_detection::area(kept.corners) <= kLargestPrintOfACard * pictureArea &&
               printOnACardOnLines(refining, kept.corners);
      });
  if ((found.empty() || onlyPrintFound) && refiningFactor > 1) {
    std::vector<Candidate> prints;
    for (const auto& part : onlyPrintFound ? found : parts) {
      if (prints.size() == kMostPrints) break;
      if (part.confidence < request.minimumConfidence ||
          rectangle_detection::area(part.corners) > kLargestPrintOfACard * pictureArea)
        continue;
      if (std::any_of(prints.begin(), prints.end(), [&](const Candidate& kept) {
            return closeTo(part.corners, kept.corners, kFoundAgainDistance);
          }))
        continue;
      // A cell of the desk's grid is no print.
      if (rectangle_detection::runsOnLikeAGrid(refining, part) ||
          rectangle_detection::aCellOfARepeatedPattern(refining, part))
        continue;
      prints.push_back(part);
    }
    std::vector<Candidate> around;
    for (const auto& print : prints) {
      const auto [sideA, sideB] = rectangle_detection::meanSides(print.corners);
      const double printArea = rectangle_detection::area(print.corners);
      auto outlines = rectangle_detection::outlinesAroundPrint(
          refining, print.corners, kPrintReach * std::max(sideA, sideB), onlyPrintFound);
      if (outlines.size() > kMostAroundPrint) outlines.resize(kMostAroundPrint);
      for (const auto& corners : outlines) {
        if (!rectangle_detection::qualifies(corners, loose) ||
            rectangle_detection::area(corners) < kLeastAroundPrint * printArea)
          continue;
        // Where no lines end, a side carried out lands as readily on the grain of a busy desk beside a
        // card found whole.
        if (onlyPrintFound && !rectangle_detection::linesBeside(refining, corners, kLinesOfPaper)) continue;
        // Fitted to the edges nearby; as carried out, where a side shows no step to fit to; or with each
        // side settled where it is seen best, a side parallel to the print's lying a little off the card's
        // own under perspective.
        const auto fit = rectangle_detection::fittedToEdges(refining, corners, kNarrowReach);
        const Outline settled = rectangle_detection::sidesOnLineEnds(refining, corners);
        const auto aroundIt = [&](const Outline* tried) {
          return tried && encloses(*tried, print.corners) ? tried : nullptr;
        };
        if (const auto seen =
                seenBestOf({aroundIt(fit ? &*fit : nullptr), aroundIt(&corners), aroundIt(&settled)}, false))
          rectangle_detection::merge(around, *seen, &refining, &colour);
      }
    }
    for (const auto& candidate : around) {
      std::erase_if(found, [&](const Candidate& kept) { return encloses(candidate.corners, kept.corners); });
      rectangle_detection::merge(found, candidate, &refining, &colour);
    }
  }

  // A card's band, dark and seen well, may be all that is found of a card lying on squared or ruled paper of
  // a hue of its own, the card's pale sides lost in grey among the paper's lines and too faint for the band
  // to be grown across the body. When all that was found is print-sized, the card is looked for past each
  // band found, fitted and judged in hue, and replaces the band.
  if (refiningFactor > 1 && !found.empty() &&
      std::all_of(found.begin(), found.end(), [&](const Candidate& kept) {
        return rectangle_detection::area(kept.corners) <= kLargestPrintOfACard * pictureArea;
      })) {
    // Far sides are tried at half the fit's reach apart: the fit takes the outermost edge in hue within its
    // reach, and a line of the paper just past the card's side draws it off from a try too far in.
    const double searchRadius = searchRadiusAfter(searchingFactor);
    std::vector<Candidate> cards;
    for (const auto& band : found) {
      for (const auto& corners :
           rectangle_detection::outlinesPastABand(refining, band.corners, searchRadius / 2)) {
        if (!rectangle_detection::qualifies(corners, loose)) continue;
        const auto seen = rectangle_detection::fittedInHue(refining, colour, corners, searchRadius,
                                                           request.minimumConfidence);
        if (!seen || !rectangle_detection::qualifies(seen->corners, strict) ||
            !bandOf(seen->corners, band.corners) ||
            rectangle_detection::aCellOfARepeatedPattern(refining, *seen))
          continue;
        rectangle_detection::merge(cards, *seen, &refining, &colour);
      }
    }
    for (const auto& card : cards) {
      std::erase_if(found, [&](const Candidate& kept) { return bandOf(card.corners, kept.corners); });
      rectangle_detection::merge(found, card, &refining, &colour);
    }
  }

  // A pale page on a desk of a hue of its own (wood) may be about as grey as the desk, its edges lost among
  // the grain's in grey, while it differs from the desk in hue all round. When no look above finds anything,
  // or only print on such a page (a printed table, with the page's paper around it, not the desk), outlines
  // are looked for again on a picture of how much of the desk's hue each pixel keeps, and fitted and judged
  // in hue; one around the print replaces it.
  if (const auto desk =
          found.size() <= kMostPrintsOnAPage ? rectangle_detection::deskHue(stored) : std::nullopt;
      desk && std::none_of(found.begin(), found.end(), [&](const Candidate& kept) {
        return rectangle_detection::deskHueAround(refining, colour, kept.corners, *desk);
      })) {
    // Searched on a copy of the searching copy's size; the few outlines seen in hue are checked on one of the
    // refining copy's.
    cv::Mat hueLevels;
    std::vector<Candidate> inHue;
    for (const auto& outline : rectangle_detection::findOutlinesOfRegions(
             rectangle_detection::deskHueLevels(stored, searching.size(), *desk), smallestSide)) {
      const Outline corners = scaled(outline, sx, sy);
      if (!rectangle_detection::qualifies(corners, loose)) continue;
      const auto seen = rectangle_detection::fittedInHue(
          refining, colour, corners, searchRadiusAfter(searchingFactor), request.minimumConfidence);
      if (!seen || !rectangle_detection::qualifies(seen->corners, strict)) continue;
      if (!rectangle_detection::paleAsPaper(refining, seen->corners)) continue;
      // Around what was found, as its page.
      if (std::any_of(found.begin(), found.end(),
                      [&](const Candidate& kept) { return !encloses(seen->corners, kept.corners); }))
        continue;
      // The desk's grain runs on past a page's corners in grey, not in hue.
      if (hueLevels.empty()) hueLevels = rectangle_detection::deskHueLevels(stored, refining.size(), *desk);
      if (rectangle_detection::runsOnLikeAGrid(hueLevels, *seen)) continue;
      if (rectangle_detection::hiddenInPart(hueLevels, *seen, true)) continue;
      if (rectangle_detection::aCellOfARepeatedPattern(hueLevels, *seen)) continue;
      if (rectangle_detection::partOfALargerShape(refining, colour, *seen)) continue;
      rectangle_detection::merge(inHue, *seen, &hueLevels, &colour);
    }
    if (!inHue.empty()) found.clear();
    for (const auto& candidate : inHue) rectangle_detection::merge(found, candidate, &refining, &colour);
  }

  // A desk's line passing through one of a card's corners may draw a side's fit onto itself, its other end
  // off the card: the outline takes in a wedge of desk or leaves out one of the card, and is seen in part.
  // On a large picture, when nothing is found, each side of the outlines seen at least in part with lines
  // beside them is turned about its corners onto the edge it is seen best along. Without lines, a turned side
  // finds the edge of whatever lies on a busy desk as readily as a card's. Tiles' grout lies too far apart to
  // count as lines beside a card, but a side drawn off onto it runs on past both its corners: that outline is
  // turned too.
  if (found.empty() && refiningFactor > 1) {
    std::vector<Candidate> turned;
    for (const auto& [corners, fit] : looked) {
      if (!fit) continue;
      const auto before = rectangle_detection::judged(refining, *fit, kTurnable);
      if (!before || before->confidence < kTurnable) continue;
      if (!rectangle_detection::linesBeside(refining, *fit) &&
          !rectangle_detection::hiddenInPart(refining, *before, true))
        continue;
      for (const auto& other : rectangle_detection::turnedAboutCorners(refining, *fit)) {
        // As turned, or fitted again nearby: the turned side lies on the edge to a pixel or two.
        const auto refit = rectangle_detection::fittedToEdges(refining, other, kNarrowReach);
        const Outline settled = rectangle_detection::sidesOnLineEnds(refining, other);
        const auto seen = seenBestOf({&other, refit ? &*refit : nullptr, &settled}, true);
        if (seen && !rectangle_detection::aBlockOfTheDesk(refining, colour, *seen))
          rectangle_detection::merge(turned, *seen, &refining, &colour);
      }
    }
    settle(turned);
    for (const auto& candidate : turned) rectangle_detection::merge(found, candidate, &refining, &colour);
  }

  // A ring, a cable or a pen lying under a page's side joins the page's edges to its own, and splits them
  // between the contours of the tangle they make: no rough outline of the page is found. When no look above
  // finds anything, the long straight stretches of each tangle's contours are taken together.
  if (found.empty()) {
    for (const auto& outline : rectangle_detection::findOutlinesOfTangles(edgeMaps, smallestSide)) {
      lookAtAnew(scaled(outline, sx, sy), searchRadiusAfter(searchingFactor));
    }
    settle(found);
  }

  // A card's band, dark and seen well, may be all that is found of a card whose pale body's sides are faint:
  // on a desk of lines, the lines crossing them tie them to the desk's, so that no rough outline of the whole
  // card is found, nor one near enough to be seen across the lines' gaps. When nothing else is found, the
  // band's inner side is carried out onto the card's far end, and the card seen so replaces its band. Only an
  // outline whose rest beside the band is unlike the desk: the band with a stripe of desk is no card.
  if (found.size() <= kMostBands && std::all_of(found.begin(), found.end(), [&](const Candidate& kept) {
        return aBand(refining, kept.corners);
      })) {
    std::vector<Candidate> bands;
    for (const auto& part : found.empty() ? parts : found) {
      if (bands.size() == kMostBands) break;
      if (part.confidence < request.minimumConfidence) continue;
      if (std::any_of(bands.begin(), bands.end(), [&](const Candidate& kept) {
            return closeTo(part.corners, kept.corners, kFoundAgainDistance);
          }))
        continue;
      if (!aBand(refining, part.corners)) continue;
      bands.push_back(part);
    }
    std::vector<Candidate> around;
    for (const auto& band : bands) {
      const auto [sideA, sideB] = rectangle_detection::meanSides(band.corners);
      for (const auto& corners : rectangle_detection::outlinesAroundBand(
               refining, band.corners, kBandReach * std::max(sideA, sideB))) {
        const auto fit = rectangle_detection::fittedToEdges(refining, corners, kNarrowReach);
        const Outline settled = rectangle_detection::sidesOnLineEnds(refining, corners);
        const auto seen = seenBestOf({fit ? &*fit : nullptr, &corners, &settled}, false);
        if (seen && bandOf(seen->corners, band.corners) &&
            !rectangle_detection::restLikeTheDesk(refining, colour, seen->corners, band.corners))
          rectangle_detection::merge(around, *seen, &refining, &colour);
      }
    }
    for (const auto& candidate : around) {
      std::erase_if(found, [&](const Candidate& kept) { return bandOf(candidate.corners, kept.corners); });
      rectangle_detection::merge(found, candidate, &refining, &colour);
    }
  }

  const auto dropWhatIsNoObject = [&](std::vector<Candidate>& outlines) {
    // A block of tiles beside an object, or one taking the object in, may be found with it and be larger: it
    // looks inside like the desk around it, the object does not.
    rectangle_detection::dropDeskBlocks(refining, colour, outlines);
    // Nor is what reaches in from outside the picture, cut off by something lying over it.
    std::erase_if(outlines, [&](const Candidate& c) {
      return rectangle_detection::inSightOnlyInPart(refining, colour, c);
    });
    // Nor is the part of a thing in sight beside another lying over it, wherever it lies.
    std::erase_if(outlines, [&](const Candidate& c) {
      return rectangle_detection::underAnotherThing(refining, colour, c);
    });
    // Nor is a stretch of the desk closed off by things lying on it.
    std::erase_if(outlines, [&](const Candidate& c) {
      return rectangle_detection::onlyDeskInside(refining, colour, c);
    });
    // Nor is a loop of lines lying on the desk.
    std::erase_if(outlines,
                  [&](const Candidate& c) { return rectangle_detection::aLoopOfLines(refining, colour, c); });
    // Nor an outline with a side drawn across the desk, but for one beside a hand coming in: a held card's
    // outline drawn off past a thumb is still the card's. The hands are looked for when first needed.
    std::erase_if(outlines, [&](const Candidate& c) {
      if (!rectangle_detection::aSideAcrossTheDesk(refining, colour, c)) return false;
      if (!handsKnown) handsKnown = rectangle_detection::handsComingIn(stored, searching.size());
      if (handsKnown->empty()) return true;
      if (!handsBeside) handsBeside = rectangle_detection::withTheirShadows(*handsKnown);
      return !rectangle_detection::besideAHand(colour, c.corners, *handsBeside);
    });
    // Nor are things side by side on the desk taken together.
    std::erase_if(outlines, [&](const Candidate& c) {
      return rectangle_detection::flatObjectsSideBySide(refining, colour, c);
    });
  };
  dropWhatIsNoObject(found);
  // An outline seen past the hands that took the place of a card found whole (taken for its print) may be
  // the desk closed off by the hands around the card, dropped just now: the card is kept then.
  if (found.empty() && !replacedByHeld.empty()) {
    found.swap(replacedByHeld);
    dropWhatIsNoObject(found);
  }
  // The parts found beside the hands may be dropped so too, with nothing left (a tile beside a thumb, or a
  // card's photo box reaching its edge, taken for a thing under another): the card seen past the hands is
  // kept then.
  if (found.empty() && !heldBesideParts.empty()) {
    found.swap(heldBesideParts);
    dropWhatIsNoObject(found);
  }

  // A thumb lying across a card's band, where the band's sides meet the card's, breaks their run on across
  // the band: its body is found without it. An outline found with a hand beside it is grown once more past
  // the hands, across a band of its own. Not over another outline found larger than it: the card found whole
  // beside its print or a part of it.
  // The thumb may hold the band's far edge instead, clear of the body's sides: a hand lying where the band
  // would be counts too.
  const auto handAtTheBand = [&](const Outline& body, const cv::Mat& hands) {
    return rectangle_detection::besideAHand(colour, body, hands) ||
           rectangle_detection::aHandPastASide(colour, body, rectangle_detection::kFarthestGrowth, hands);
  };
  for (auto& card : found) {
    if (!handAtTheBand(card.corners, {})) continue;
    if (!handsKnown) handsKnown = rectangle_detection::handsComingIn(stored, searching.size());
    if (handsKnown->empty()) break;
    if (!handsBeside) handsBeside = rectangle_detection::withTheirShadows(*handsKnown);
    const cv::Mat& filledIn = *handsBeside;
    if (!handAtTheBand(card.corners, filledIn)) continue;
    if (refiningPeeledOver.empty()) {
      if (peeledOver.empty()) peeledOver = rectangle_detection::peeledOverHands(searching, filledIn);
      refiningPeeledOver = rectangle_detection::filledOverHands(refining, filledIn, peeledOver);
    }
    const auto band = rectangle_detection::grownAcrossABandPastTheHands(
        refining, refiningPeeledOver, colour, card, filledIn, request.minimumConfidence);
    if (!band || !rectangle_detection::qualifies(band->corners, strict)) continue;
    constexpr double kMostlyOver = 0.8;
    const auto shape = rectangle_detection::polygon(band->corners);
    if (std::any_of(found.begin(), found.end(), [&](const Candidate& other) {
          std::vector<cv::Point2f> shared;
          const double otherArea = rectangle_detection::area(other.corners);
          return &other != &card && otherArea > rectangle_detection::area(card.corners) &&
                 cv::intersectConvexConvex(shape, rectangle_detection::polygon(other.corners), shared,
                                           true) >= kMostlyOver * otherArea;
        }))
      continue;
    card = *band;
  }

  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& l, const Candidate& r) { return l.confidence > r.confidence; });
  found.resize(std::min(found.size(), static_cast<size_t>(std::max(request.maximumObservations, 0))));

  const bool swapped = orientation >= 5;
  const double width = swapped ? h : w, height = swapped ? w : h;
  std::vector<RectangleObservation> results;
  for (const auto& candidate : found) {
    Outline corners = scaled(candidate.corners, static_cast<double>(w) / refining.cols,
                             static_cast<double>(h) / refining.rows);
    if (refiningFactor > 1) {
      if (const auto sharper = rectangle_detection::refineAtFullResolution(gray, corners, refiningFactor)) {
        corners = *sharper;
      }
    }
    for (auto& p : corners) p = upright(p, orientation, w, h);
    results.push_back(observation(corners, width, height, candidate.confidence));
  }
  return results;
}

// A side fitted past the picture's edge (a card partly out of frame) may put a corner a little outside it;
// the results promise corners inside the picture.
RectangleObservation clampedToPicture(RectangleObservation o) {
  for (Point* p : {&o.topLeft, &o.topRight, &o.bottomRight, &o.bottomLeft}) {
    p->x = std::clamp(p->x, 0.0, 1.0);
    p->y = std::clamp(p->y, 0.0, 1.0);
  }
  return o;
}

class OpenCVRectangleDetector final : public RectangleDetector {
 public:
  std::optional<RectangleDetectionOutcome> perform(const VisionImage& image,
                                                   const DetectRectanglesRequest& request) const override {
    const cv::Mat stored = matView(image.pixels.get());
    if (stored.empty() || image.exifOrientation < 1 || image.exifOrientation > 8) return std::nullopt;
    RectangleDetectionOutcome outcome;
    try {
      outcome.results = detect(stored, image.exifOrientation, request);
      for (auto& observation : *outcome.results) observation = clampedToPicture(observation);
    } catch (const cv::Exception&) {
      outcome.failed = true;
    }
    return outcome;
  }
};

}  // namespace

Size VisionImage::uprightSize() const {
  if (!pixels) return {};
  const bool swapped = exifOrientation >= 5 && exifOrientation <= 8;
  return swapped ? Size{static_cast<double>(pixels->height), static_cast<double>(pixels->width)}
                 : Size{static_cast<double>(pixels->width), static_cast<double>(pixels->height)};
}

const RectangleDetector& RectangleDetector::standard() {
  static const OpenCVRectangleDetector detector;
  return detector;
}

}  // namespace vorla::platform
