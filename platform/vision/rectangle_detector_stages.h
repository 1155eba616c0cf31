#pragma once

// Internal to the rectangle detector: the stages it runs one after the other and the values they pass on.
//   candidate search   rough four-cornered outlines on a small grey copy
//   edge refinement    each outline's sides fitted to the picture's edges, with a confidence
//   merging            one outline per object, the outer one of nested outlines of one object

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace vorla::platform::rectangle_detection {

using Vec = cv::Point2d;

inline double cross(Vec a, Vec b) {
  return a.x * b.y - a.y * b.x;
}
inline double length(Vec v) {
  return std::hypot(v.x, v.y);
}

// Corners in pixel-edge coordinates (y down), in order around the outline.
using Outline = std::array<Vec, 4>;

struct Line {
  Vec point;
  Vec direction;  // unit
};

std::optional<Vec> intersect(const Line& l, const Line& m);
double area(const Outline& outline);
// The same corners, going clockwise on screen (y down), so that each side's left normal points inward.
Outline clockwise(Outline outline);
// The corners as OpenCV's polygon functions take them.
std::vector<cv::Point2f> polygon(const Outline& outline);
// How far apart two outlines' corners may lie and still be one corner, beside a side of this length.
double sameCornerTolerance(double sideLength);

struct Candidate {
  Outline corners;
  double confidence = 0;
  // Mean grey-level derivative across the sides where they lie: of two fits of one outline, the one on the
  // edges has more.
  double edgeStrength = 0;
};

// What refinement and the final checks accept.
struct Shape {
  double minimumAspectRatio = 0;  // shorter side over longer side
  double maximumAspectRatio = 1;
  double minimumLongerSide = 0;  // pixels
  double quadratureToleranceDegrees = 30;
};

// Whether the outline is convex, its corners near right angles, and its size and aspect within the shape.
bool qualifies(const Outline& outline, const Shape& shape);
// The mean lengths of the outline's two pairs of opposite sides: its width and height.
std::pair<double, double> meanSides(const Outline& outline);

// Image preparation: the grey picture reduced `factor` times (to its sides over `factor`, at least a pixel)
// by OpenCV's area resampling, bit for bit; quicker where whole blocks of factor x factor pixels tile it.
cv::Mat reducedByArea(const cv::Mat& gray, int factor);
// The grey picture (CV_8UC1) blurred as cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0) and as
// cv::GaussianBlur(gray, blurred, cv::Size(0, 0), 1.5) blur it, bit for bit.
cv::Mat narrowlyBlurred(const cv::Mat& gray);
cv::Mat widelyBlurred(const cv::Mat& gray);
// Canny's edge maps (L2 magnitude) on given derivatives (CV_16SC1), one for each pair of hysteresis
// thresholds, as cv::Canny(dx, dy, edges, low, high, true) draws them, bit for bit: the maxima along the
// gradient are found once for all the pairs.
std::vector<cv::Mat> cannyEdges(const cv::Mat& dx, const cv::Mat& dy,
                                const std::vector<std::pair<double, double>>& thresholds);
// Canny's derivatives of a grey picture (CV_8UC1), CV_16SC1, as cv::Sobel(gray, d, CV_16S, 1, 0 or 0, 1, 3,
// 1, 0, cv::BORDER_REPLICATE) takes them for cv::Canny(gray, ...), bit for bit.
void cannyDerivatives(const cv::Mat& gray, cv::Mat& dx, cv::Mat& dy);
// cannyEdges() on a grey picture's own derivatives, each map thickened by a pixel all round as
// cv::dilate(edges, edges, cv::Mat()) thickens it, bit for bit: the maps the candidate search takes contours
// of.
std::vector<cv::Mat> thickCannyEdges(const cv::Mat& gray,
                                     const std::vector<std::pair<double, double>>& thresholds);

// Candidate search: rough outlines on a grey picture, in its own pixel-edge coordinates. Outlines whose
// longer side is below `smallestSide` pixels are not looked at. `edgeMaps`, when given, receives the edge
// maps whose contours were taken, for findOutlinesOfTangles().
std::vector<Outline> findOutlines(const cv::Mat& gray, double smallestSide,
                                  std::vector<cv::Mat>* edgeMaps = nullptr);
// Outlines of four long straight stretches of one tangle of edges, its outer border and its holes' borders
// taken together, on the edge maps findOutlines() took: a page with a ring or a line lying under a side has
// its edges split between the tangle's border and the holes beside them. Every hole of a large tangle is
// simplified too: a second look, for when the first finds nothing.
std::vector<Outline> findOutlinesOfTangles(const std::vector<cv::Mat>& edgeMaps, double smallestSide);
// Only the outlines of the picture's light and dark regions, as findOutlines() takes them: enough on a
// picture whose objects differ from the desk in level all over, with no print or grain inside either.
std::vector<Outline> findOutlinesOfRegions(const cv::Mat& gray, double smallestSide);
// The same on the grey picture with dark lines a few pixels wide closed over first (the grout between tiles,
// bolder than the thin lines findOutlines() wipes out), and the print on a pale object with them: a grid
// tied to an object's edges at every crossing hides its outline from findOutlines().
std::vector<Outline> findOutlinesPastWideLines(const cv::Mat& gray, double smallestSide);

// Edge refinement on a grey picture (CV_8UC1): the outline's sides are looked for within `searchRadius`
// pixels of where they are given, then fitted more closely. None when the sides are not well supported by
// edges of the picture. The confidence says what share of each side is seen as a step between two areas,
// not counting where it runs along a printed line (the cells of a table, the inside of a printed frame).
// None too when the confidence is sure to be below `minimumConfidence` (then found out sooner). With
// `bridgingGaps`, a few samples between two stretches of a side seen as the same step count as seen: lines
// crossing a faint side at a slant (a grid's, under a card lying on it) hide it there.
std::optional<Candidate> refine(const cv::Mat& gray, const Outline& outline, double searchRadius,
                                double minimumConfidence = 0, bool bridgingGaps = false);
// refine() in its two steps, for an outline judged more than once: its sides fitted (clockwise; none when a
// side cannot be fitted), then the fit judged. Fitting is most of the work.
std::optional<Outline> fittedToEdges(const cv::Mat& gray, const Outline& outline, double searchRadius);
std::optional<Candidate> judged(const cv::Mat& gray, const Outline& fitted, double minimumConfidence = 0,
                                bool bridgingGaps = false);

// Moves sides of a refined outline out to a farther edge where the object goes on past it (a coloured band
// across a card, a border, the paper around a printed frame), keeping each move only when the grown outline
// is seen about as well as before and at least `minimumConfidence`.
// `seenOtherwise`, when given, may see a grown outline that grey alone does not see well enough (a thumb
// lying across a side): it returns the outline with the confidence it sees, or none. What it sees beyond
// what grey sees counts on top of the grown outline's confidence in grey.
using SeenOtherwise = std::function<std::optional<Candidate>(const Candidate&, double minimumConfidence)>;
// How much less well a grown outline may be seen than the one it grows from.
constexpr double kGrowthConfidenceLoss = 0.05;
// Farthest a side is grown, over the length of the sides beside it: a band can be a third of a card.
constexpr double kFarthestGrowth = 0.5;
// With `shortOfTheBorder`, a side is moved onto an edge with too little of the picture past it to show the
// desk there (the last thread of a weave before the border) only when the sides beside run on across the
// stripe taken in.
Candidate grown(const cv::Mat& gray, const Candidate& candidate, double minimumConfidence,
                const SeenOtherwise& seenOtherwise = {}, double confidenceLoss = kGrowthConfidenceLoss,
                bool shortOfTheBorder = false);

// Whether the outline's sides run on as edges past most of its corners: a cell of a grid of lines (tiles,
// squared or ruled paper), not an object, whose sides end at its corners. Past all corners looked at taken
// together, a run over `overallShare` of the way is enough: an outline seen only in part, about to be grown,
// is held to a lower share.
constexpr double kGridRunOnShare = 0.8;
bool runsOnLikeAGrid(const cv::Mat& gray, const Candidate& candidate, double overallShare = kGridRunOnShare);
// Whether the outline's sides, past its corners, show edges on their lines hardly more often than a few
// pixels beside them: the fine texture of a desk (a cloth's weave), not lines running on.
bool runOnNoMoreThanBeside(const cv::Mat& gray, const Candidate& candidate);
// runsOnLikeAGrid() for one outline at more than one share: the sides are looked along past the corners once.
class RunOnPastCorners {
 public:
  RunOnPastCorners(const cv::Mat& gray, const Candidate& candidate);
  bool likeAGrid(double overallShare = kGridRunOnShare) const;

 private:
  const cv::Mat& gray_;
  Outline corners_;  // clockwise
  float enough_ = 0;
  bool tooShort_ = false;
  int looked_ = 0, runningOn_ = 0, seenPast_ = 0, roomPast_ = 0;
  // What does not depend on the share, looked at when first needed.
  mutable std::optional<bool> linedOrCrossed_;
};

// Fits the sides of an outline found on a copy reduced `factor` times again on the full grey picture, for
// precision only; none when a side cannot be fitted there.
std::optional<Outline> refineAtFullResolution(const cv::Mat& gray, const Outline& outline, int factor);

// The outline of one object found as two outlines side by side (a card's band and its body): one outline's
// side is the other's, the other way round, and the sides beside it run on straight from one outline into the
// other. None when the two do not lie so.
std::optional<Outline> joined(const Outline& a, const Outline& b);

// Whether `outer` is `inner` with one side moved out onto a line that runs on past both its ends: a line of
// the desk's pattern (a tile's grout beside a card), with a stripe of desk taken in, not the object's end.
// With `stripeOfItsOwnHue` (the stripe taken in differs in hue from the desk beyond), the line must run on
// farther, and a line that is one of many parallel stripes past both ends (the grain of wood, running on past
// a band too) does not count.
bool takesInDeskStripe(const cv::Mat& gray, const Outline& outer, const Outline& inner,
                       bool stripeOfItsOwnHue = false);

// Whether the outline is the visible part of an object that another one lies across: the other's edge, one of
// the outline's sides, runs on straight past a corner, and at the side's other end it or the hidden object's
// edge runs on too, where an object's own corners end both sides meeting there. With `throughBothCorners`,
// only the first kind: a side running on past both its corners (a line of the desk's pattern beside an object
// does too), which growing the outline cannot mend.
bool hiddenInPart(const cv::Mat& gray, const Candidate& candidate, bool throughBothCorners = false);

// Share of the side a -> b of an outline going clockwise (its inside to the left of a -> b on screen) seen
// as a step between two areas of a one-channel picture, as refinement judges each side.
double sideSeen(const cv::Mat& gray, Vec a, Vec b);

// The side a -> b as refinement judges it, sample by sample: where each sample lies on the side, whether it
// is seen as a step between two areas, and whether it is hidden under something lying across the side;
// `steps` holds each sample's own step (+1 into a lighter inside, -1 into a darker one, 0 for none) before
// runs of one sign are asked for. Empty for a side too short to judge.
struct SideSamples {
  std::vector<Vec> at;
  std::vector<bool> seen, hidden;
  std::vector<int> steps;
};
SideSamples sideSamples(const cv::Mat& gray, Vec a, Vec b);

// While one lives, the sides of `gray` judged on this thread are remembered: the later looks at an outline,
// and the checks that read its sides sample by sample, judge the same sides again. It holds `gray`, whose
// pixels must not change meanwhile.
class RememberedSides {
 public:
  explicit RememberedSides(const cv::Mat& gray);
  ~RememberedSides();
  RememberedSides(const RememberedSides&) = delete;
  RememberedSides& operator=(const RememberedSides&) = delete;

  struct Memory;

 private:
  std::unique_ptr<Memory> memory_;
  Memory* outer_;
};

// The line of the side a -> b fitted to the outermost strong edge within `searchRadius` pixels of it; none
// when too few edges lie along it.
std::optional<Line> fittedSide(const cv::Mat& gray, Vec a, Vec b, double searchRadius);

// A line through points by total least squares: points far off the line most of them lie close to are
// dropped first (something lying across a side), then twice those farther than both a share of `tolerance`
// and three times the median distance. None when fewer than `minimumPoints` are left. `points` is left with
// those kept; `residuals` and `sorted` are working space, reused from call to call.
std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints, double tolerance,
                            std::vector<double>& residuals, std::vector<double>& sorted);
std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints, double tolerance);

// Colour of the picture that refinement's grey copy was reduced from, for a side faint in grey: BGRA pixels,
// each `scale` pixels of them a pixel of the grey copy.
struct ColourPicture {
  const cv::Mat& pixels;
  double scaleX, scaleY;
};

// Red-difference and blue-difference chroma of a BGRA pixel, and of the colour picture's pixel under a point
// of the refining copy.
cv::Vec2f chromaOf(const cv::Vec4b& p);
cv::Vec2f chromaAt(const ColourPicture& colour, Vec p);
// Grey at `p`, the nearest pixel inside the picture; whether `p` lies inside it.
float greyAt(const cv::Mat& gray, Vec p);
bool inPicture(const cv::Mat& gray, Vec p);
// The middle of `values`, reordering them.
float median(std::vector<float>& values);

// An area's chroma read against the desk's: the share of the desk's chroma it keeps (about 1 where it is the
// desk, lighter or darker: a shadow, the grain of wood) and what is left of it past that share.
struct ChromaAgainstDesk {
  double share = 0;
  double rest = 0;
};
ChromaAgainstDesk chromaAgainstDesk(const cv::Vec2d& area, const cv::Vec2d& desk);
// A desk whose chroma is at least this is of a hue of its own (wood, a coloured cloth), and an area of it
// lighter or darker keeps at least kLeastShareOfDeskHue of that chroma: one greyer is no part of it.
constexpr double kLeastDeskHue = 8;
constexpr double kLeastShareOfDeskHue = 0.5;

// Whether a side of the outline runs on straight past one of its corners as an edge between two surfaces, as
// far as the outline's shorter side or farther, or up to the picture's border when that is at least half as
// far (the larger shape goes on out of sight): the edge of a larger shape, the outline only part of what
// lies beside it or under it (a strip of desk between two objects, the part of one object left in sight by
// others). A document lies on top, and its sides end at its corners; a card's band past its body's corner
// ends sooner. The line must part two hues there, where a line of a wooden desk's grain parts a lighter and
// a darker stretch of one.
bool partOfALargerShape(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);

// Whether a side's line goes on past `corner` along `along` (unit, out of the outline) for `stretch` pixels
// as an edge between two surfaces, strong enough beside the outline's own edges.
bool sideRunsOnPast(const cv::Mat& gray, const Candidate& candidate, Vec corner, Vec along, int stretch);

// Whether the areas either side of the line past `corner` along `along` (unit) differ in hue over `run`
// pixels: a line of a wooden desk's grain parts a lighter and a darker stretch of one hue.
bool partsTwoHuesPast(const ColourPicture& colour, Vec corner, Vec along, int run);

// Whether the outline reaches the picture's border and one of its sides runs on past a corner as an edge
// between two hues: the part in sight of a larger shape going on out of the picture (a laptop reaching in,
// partly under other things). A document lies whole in the picture and on top, its sides ending at its
// corners.
bool inSightOnlyInPart(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);
// Whether a side of the outline is the edge of another thing lying over the object: past a corner the side's
// line goes on between two surfaces that differ in hue (or far in grey), the one outside the side going on as
// it is along the side; that surface is beside no other side, reaches well out from the side, and the
// outline's inside is plain, with no print all over it. A laptop partly under another shows the upper one's
// edge as its side; a document lies on top, the desk beside its sides. Read in colour, where an edge between
// two things of about one grey hardly shows. Cheap enough for the few outlines about to be reported.
bool underAnotherThing(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);

// Whether at every corner of the outline two edges meet: both sides there are seen right up to it. Where a
// side was grown out across something lying over an object, its new corners are where no edges meet.
bool everyCornerMet(const cv::Mat& gray, const Candidate& candidate);

// A refined outline below `minimumConfidence` with one side faint in grey, under a shadow or a glare, while
// the other three are seen well: that side is looked at again for a step in colour (the card's paper against
// the desk's hue), and counts as seen as far as it is seen either way. None when the outline is not of that
// kind or still stays below `minimumConfidence`.
std::optional<Candidate> seenInColour(const cv::Mat& gray, const ColourPicture& colour,
                                      const Candidate& candidate, double minimumConfidence);

// The outline's sides fitted within `searchRadius` pixels of where they are given to where the hue changes,
// and judged in grey or in hue, whichever sees each more: a pale card on squared or ruled paper of a hue of
// its own, about as grey as the paper, its sides lost in grey among the paper's lines. None when the hues
// just inside and outside any side do not differ clearly, near the side and past a line's width from it (a
// block of the paper's own cells, whose sides lie on the edges of its lines), or when the outline stays
// below `minimumConfidence`.
std::optional<Candidate> fittedInHue(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                                     double searchRadius, double minimumConfidence);

// The desk's hue: the middle chroma of the colour picture (BGRA) along its border, where the desk shows
// most. None when the desk has no hue of its own (kLeastDeskHue).
std::optional<cv::Vec2d> deskHue(const cv::Mat& colour);
// The colour picture read at `size`, each pixel's level the share it keeps of the desk's hue `desk`: the
// desk's grain, lighter or darker, stays near one level, where a page of no hue or another lies far below.
cv::Mat deskHueLevels(const cv::Mat& colour, cv::Size size, const cv::Vec2d& desk);
// Whether just outside the outline the picture keeps the desk's hue `desk`, lighter or darker: an object
// lies on the desk there, where print on a page has the page's paper around it.
bool deskHueAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                   const cv::Vec2d& desk);

// Whether the outline's inside, taken whole, is about as light as the desk just around it or lighter, as a
// page's paper is: a dark thing on the desk is no page.
bool paleAsPaper(const cv::Mat& gray, const Outline& outline);

// Moves sides of a found outline out across a stripe of another hue than the desk beyond it, up to where that
// hue ends (a card's band as dark as the desk in grey but of its own colour), keeping each move only when the
// grown outline is seen at least `minimumConfidence`, in grey or with one side in colour, and about as well
// as before.
Candidate grownInColour(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate,
                        double minimumConfidence);

// Whether `grown` is `from` with sides moved out across stripes of the desk: of the hue of the desk beside
// the sides that stayed, lighter or darker, and of about its grey (the grain of a wooden desk), where a band
// or a border differs from the desk in hue or in grey. Only on a desk of a hue of its own.
bool grownOntoDesk(const cv::Mat& gray, const ColourPicture& colour, const Outline& grown,
                   const Outline& from);

// How far the outline `outer` reaches out past the middle of the side a -> b of an outline going clockwise,
// along the side's outward normal; 0 when it does not.
double reachPast(const Outline& outer, Vec a, Vec b);

// Whether `outer` is `inner` with a side moved out across a shadow beside the object: a stripe of the desk's
// hue, darker than the desk beyond it, that lightens gradually out to the moved side, where an object's edge
// (a band's, a border's) steps at once.
bool takesInShadow(const cv::Mat& gray, const ColourPicture& colour, const Outline& outer,
                   const Outline& inner);

// Whether `part` is `whole` cut across by a line: one of its sides is one of the whole's, and the sides
// beside it run along the whole's, as a card's band lies in the card. The rest beside the part takes at least
// `restShare` of the whole: a part that is nearly all of it is the same outline found twice.
constexpr double kLeastRestShare = 0.2;
bool cutAcross(const Outline& whole, const Outline& part, double restShare = kLeastRestShare);
// How much darker, in mean grey, `part` is than the rest of `whole` that it lies in.
double darkerThanTheRest(const cv::Mat& gray, const Outline& whole, const Outline& part);
// Whether the rest of `whole` beside `part` looks like the desk just around `whole`, in grey and in hue: a
// stripe of desk taken in, not a part of the object (a card's body, a band of its own colour). What lies
// under `hands` (255 where they lie, at any size), when given, is left out of both.
bool restLikeTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Outline& whole,
                     const Outline& part, const cv::Mat& hands = {});

// A refined outline below `minimumConfidence` whose sides are hidden in stretches under something lying
// across them that refinement does not tell from the desk or the object in grey, while its hue differs from
// both (a thumb holding a card): those stretches count neither for nor against the side, as refinement counts
// stretches it sees hidden in grey. None when that does not lift the outline to `minimumConfidence`. Without
// `intoCorners`, a stretch running into a corner is not looked at (a thumb over a corner).
std::optional<Candidate> seenPastAHand(const cv::Mat& gray, const ColourPicture& colour,
                                       const Candidate& candidate, double minimumConfidence,
                                       bool intoCorners = true);

// Hands coming in from past the picture's edge, 255 where they lie, at `size` (the grey copy searched):
// skin-hued areas reaching the edge, with their holes (a thumb's nail). On a desk of a skin's hue all along
// the edge (wood), skin is what looks unlike that desk. Empty when little or no skin comes in, or so much
// that it is the desk's own hue. `colour` is the BGRA picture, at any size.
cv::Mat handsComingIn(const cv::Mat& colour, cv::Size size);
// The hands with room for a thumb's shadow beside them: what is filled in.
cv::Mat withTheirShadows(const cv::Mat& hands);
// The grey picture with the hands filled in from what lies around them, so that an object's edges run on
// across a thumb lying over them: peeled in from the edges (sharp, with a seam where the two sides of a thumb
// differ), or smoothed in from coarser copies (no seams, soft edges).
cv::Mat peeledOverHands(const cv::Mat& gray, const cv::Mat& hands);
cv::Mat smoothedOverHands(const cv::Mat& gray, const cv::Mat& hands);
// A finer grey copy of the same picture with the same hands filled in with `fill`, one of those above.
cv::Mat filledOverHands(const cv::Mat& gray, const cv::Mat& hands, const cv::Mat& fill);
// Whether skin lies along the outline's sides, just outside or inside them: a thumb lying across the outline
// or beside it. With `hands` (those coming in, or with their shadows), only skin there counts, not skin-hued
// print or desk. Cheap: a few samples a side.
bool besideAHand(const ColourPicture& colour, const Outline& outline, const cv::Mat& hands = {});
// Whether skin lies past one of the outline's sides, within `depthShare` of the length of the sides beside it,
// in the stripe the sides beside would take in if carried on so far: a thumb holding a band's far edge, past
// the body of a card found without its band. With `hands` as above.
bool aHandPastASide(const ColourPicture& colour, const Outline& outline, double depthShare,
                    const cv::Mat& hands = {});
// A refined outline below `minimumConfidence` whose sides run under `hands` (those coming in, with their
// shadows, at any size): where a side lies under them and is not seen, it is hidden there, counting neither
// for nor against the side. None when that does not lift the outline to `minimumConfidence`. A stretch
// running into a corner is hidden only `intoCorners`, and where the other side is seen right up to that
// corner clear of the hands (a thumb lying along the side up to the corner): a thumb over the corner itself,
// or a side fitted out past the card's end onto the thumb, leaves the other side's end under the hand or
// unseen.
std::optional<Candidate> seenPastTheHands(const cv::Mat& gray, const Candidate& candidate,
                                          const cv::Mat& hands, double minimumConfidence,
                                          bool intoCorners = false);

// A card found without its band, a thumb lying across the band's sides or over a corner of it, so that
// grown() sees the band past neither: the outline grown with the stretches under `hands` (those coming in,
// with their shadows, at any size) or under skin hidden, seen somewhat less well than the card's body. None
// unless the stripe taken in is a band: a tenth of the card or more, the sides beside it running on across it
// past one corner at least, and, away from the hands, neither the desk nor its shadow. Its corners with the
// outline's confidence. `filled` is `gray` with the hands filled in: a band's far edge held by a thumb is
// looked for there when not found in `gray`.
std::optional<Candidate> grownAcrossABandPastTheHands(const cv::Mat& gray, const cv::Mat& filled,
                                                      const ColourPicture& colour,
                                                      const Candidate& candidate, const cv::Mat& hands,
                                                      double minimumConfidence);

// A refined outline below `minimumConfidence` lying on a pattern of lines that end on its sides (a card on
// squared or ruled paper, a grid's lines running up to the card's edge and stopping there): where a line
// ends on a side, the side is neither seen nor missing, and the runs of its step between those ends join up.
// A line crossing the side and going on inside (a grid cell's side), or running along it outside (a tile's
// grout), gives no such end. None when no such ends are found or the outline still stays below
// `minimumConfidence`.
std::optional<Candidate> seenPastLineEnds(const cv::Mat& gray, const Candidate& candidate,
                                          double minimumConfidence);

// seenPastLineEnds() for a card held on such a desk: where a side runs under `hands` (those coming in, with
// their shadows, at any size) and its step is not seen, it is hidden there too, counting neither for nor
// against the side. None when no side runs so under the hands.
std::optional<Candidate> seenPastLineEndsAndHands(const cv::Mat& gray, const Candidate& candidate,
                                                  const cv::Mat& hands, double minimumConfidence);

// A refined outline below `minimumConfidence` on squared or ruled paper whose sides are faint in grey (a soft
// shadow beside a card making the paper there about as grey as the card): each side counts as seen as far as
// the paper's lines end on it one after another, where that is more than grey sees. None when no side is
// seen more so, or the outline still stays below `minimumConfidence`.
std::optional<Candidate> seenWhereLinesEnd(const cv::Mat& gray, const Candidate& candidate,
                                           double minimumConfidence);

// Share of the side a -> b (inside to its left on screen) spanned by lines of the desk ending on it: dark
// lines just outside it that do not go on inside, one after another all along, as the lines of squared or
// ruled paper stop at a card's edge. The gaps between ends count as spanned where they are no wider than a
// few of the lines' usual spacing; a longer stretch without ends is not. Under a soft shadow the paper beside
// a card may be as grey as the card, its edge no step at all, while the lines still end on it.
double spannedByLineEnds(const cv::Mat& gray, Vec a, Vec b);

// Whether thin lines cross the desk along at least two sides just outside the outline, `linesPerPixel` of
// them a pixel of side or more: whether the desk is a pattern of lines that may end on an object's sides.
// Cheap, for outlines before they are refined.
bool linesBeside(const cv::Mat& gray, const Outline& outline, double linesPerPixel = 0.02);

// Whether the outline's sides run on past most of its corners as lines of one edge each: a block of a grid's
// cells, whose sides are the grid's lines. Past a card's corners on a grid running at a slant to it, the
// side's line only meets the grid's lines now and then.
bool runsOnAsLines(const cv::Mat& gray, const Candidate& candidate);

// Whether the outline is a cell, or a block of cells, of a repeated pattern (a wall of tiles, squared paper):
// past most of its sides that can be looked across, the cell beside it, made by carrying on the sides meeting
// that side, ends on a line like that side's own edge, and its inside looks like the outline's. A document on
// such a desk stands apart from the cells beside it.
bool aCellOfARepeatedPattern(const cv::Mat& gray, const Candidate& candidate);

// The desk in a ring just around an outline, in grey and chroma, to tell the samples of its inside that are
// like it: like enough of the ring's samples, so that each shade of a striped or grained desk counts.
class DeskAround {
 public:
  struct Sample {
    float grey;
    cv::Vec2f chroma;
  };
  DeskAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline);
  // Whether enough of the ring lies in the picture to judge by.
  bool readable() const;
  Sample at(Vec p) const;
  bool alike(const Sample& inside) const;

 private:
  const cv::Mat& gray_;
  ColourPicture colour_;
  std::vector<Sample> ring_;
  size_t enough_ = 1;
};

// Share of the outline's inside, outside `others`, unlike the desk just around it in grey and hue: low for a
// block of a desk's pattern (tiles, a grid's cells), or desk taken in around an object, high for an object
// lying on the desk. 1 when little of the inside lies outside `others`.
double unlikeTheDeskAround(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                           const std::vector<Outline>& others = {});
// Whether the outline is a block of a patterned desk: its inside like the desk around it, its sides running
// on past its corners like a grid's lines (`runOn`, when the caller has looked past them already).
bool aBlockOfTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate,
                     const RunOnPastCorners* runOn = nullptr);
// Whether the outline's inside, taken whole, is the desk around it: a stretch of desk closed off by the edges
// of things lying on it, no object. Cheap enough for the few outlines about to be reported.
bool onlyDeskInside(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);
// Whether every side of the outline is a thin line lying on the desk, the desk alike either side of it, with
// little but desk inside: lines drawn or cables lying in a loop, no object. Cheap enough for the few outlines
// about to be reported.
bool aLoopOfLines(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);
// Whether a side of the outline runs across the desk over a long stretch: the desk alike either side of it,
// with no line or step on it, where an object's side parts it from the desk all along. Edges of things lying
// on the desk (a ring, two things side by side) close off outlines with such sides. Cheap enough for the few
// outlines about to be reported.
bool aSideAcrossTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);
// Whether the outline's inside is two or three flat patches of colour side by side, of different hues, that
// take up nearly all of it: things lying side by side on the desk (two notes, a mug beside a box) taken
// together for one outline. A page's paper takes most of its inside, with print all over it. Cheap enough for
// the few outlines about to be reported.
bool flatObjectsSideBySide(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate);
// Drops outlines found whose inside is like the desk around them (a block of tiles, desk taken in around an
// object beside it) when another found stands apart from the desk, or when their sides run on like a grid's.
void dropDeskBlocks(const cv::Mat& gray, const ColourPicture& colour, std::vector<Candidate>& found);

// Outlines of an object around print found on it (a card around its photo box) whose own rough outline was
// not found: each side of the print carried out parallel to itself, up to `reach` pixels, onto a step seen
// along the whole of it, the object's side running past the print's. The few best steps each way are taken
// in every combination, those seen best first. Empty when a side finds no step.
std::vector<Outline> outlinesAroundPrint(const cv::Mat& gray, const Outline& print, double reach,
                                         bool seenWhereLinesEnd = false);
// Outlines of a card around its band found alone (a dark stripe across it): the band's outer end and the
// sides beside it are the card's, and run on past the band's inner edge across the card's body to a far side,
// tried parallel to that edge every `spacing` pixels out to a few times the band's length, on either side of
// the band; under perspective it lies a little off, for a fit to settle. Empty for an outline too little
// elongated to be a band.
std::vector<Outline> outlinesPastABand(const cv::Mat& gray, const Outline& band, double spacing);
// The outline with each side's ends moved a few pixels in or out to where the side is seen best, as a step
// or as where a desk's lines end: a side carried out parallel to the print's lies a little off the object's
// own under perspective.
Outline sidesOnLineEnds(const cv::Mat& gray, const Outline& outline);

// Outlines of a card around its band found alone (a dark stripe across one end of the card, seen well where
// the card's pale body is not): one of the band's longer sides carried out parallel to itself, up to `reach`
// pixels, onto a step seen along most of it or where a desk's lines end on it, the band's shorter sides
// carried on to meet it. A few steps each way, those seen best first.
std::vector<Outline> outlinesAroundBand(const cv::Mat& gray, const Outline& band, double reach);

// Outlines like `outline` with one side turned about one of its corners onto an edge seen better, its other
// corner moved along the side meeting it there: a side fitted onto a desk's line (a tile's grout, a grid's)
// that passes through one of the object's corners, its other end off the object's. Those gaining most first.
std::vector<Outline> turnedAboutCorners(const cv::Mat& gray, const Outline& outline);

// Merging: adds a candidate unless it is the same object as one already found; of two outlines of one
// object the outer one stays when it encloses the other, else the better supported. Given the grey picture,
// an outer outline that only takes in a stripe of desk beside the inner one does not stay; given its colour
// too, nor one that takes in a shadow beside it.
void merge(std::vector<Candidate>& found, const Candidate& candidate, const cv::Mat* gray = nullptr,
           const ColourPicture* colour = nullptr);

}  // namespace vorla::platform::rectangle_detection
