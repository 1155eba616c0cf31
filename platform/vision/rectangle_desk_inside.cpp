#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"
#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {

// Things lying on a desk (a mug's ring, a laptop's edge, a note, the grain of wood or a tile's grout) may
// close off a stretch of the desk with edges that make a four-sided outline. A document lies on the desk and
// its inside is paper or card, unlike the desk around it even where print is about as dark as the desk; such
// a stretch is the desk itself.

bool onlyDeskInside(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // At most this share of the inside unlike the desk around it: a page white on a white desk, or under a
  // shadow, still keeps several times as much.
  constexpr double kDeskOnly = 0.05;
  return unlikeTheDeskAround(gray, colour, candidate.corners) < kDeskOnly;
}

bool aLoopOfLines(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // Samples along the middle of each side, clear of the corners.
  constexpr int kSideSamples = 24;
  constexpr double kSideEnds = 0.15;
  // Within this many pixels of the side lies the line it was fitted to; past the widest such line the desk
  // is read either side, where it is alike for a line lying on the desk and steps for an object's edge.
  constexpr int kLineReach = 3;
  constexpr int kFarFrom = 7, kFarTo = 12;
  constexpr float kDeskAlike = 10;
  constexpr float kLineApart = 12;
  // A page's print keeps more than this share of its inside unlike the desk, even with its paper as pale as
  // the desk and a printed frame taken for its sides.
  constexpr double kMostUnlike = 0.2;
  const Outline c = clockwise(candidate.corners);
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 2 * kFarTo) return false;
    const Vec d = (b - a) * (1.0 / sideLength), inward(-d.y, d.x);
    double inside = 0, outside = 0, apart = 0;
    for (int j = 0; j < kSideSamples; ++j) {
      const double s = kSideEnds + (1 - 2 * kSideEnds) * (j + 0.5) / kSideSamples;
      const Vec p = a + (b - a) * s;
      float in = 0, out = 0;
      for (int k = kFarFrom; k <= kFarTo; ++k) {
        in += greyAt(gray, p + inward * static_cast<double>(k));
        out += greyAt(gray, p - inward * static_cast<double>(k));
      }
      in /= kFarTo - kFarFrom + 1, out /= kFarTo - kFarFrom + 1;
      float line = 0;
      for (int k = -kLineReach; k <= kLineReach; ++k)
        line = std::max(line, std::abs(greyAt(gray, p + inward * static_cast<double>(k)) - (in + out) / 2));
      inside += in, outside += out, apart += line;
    }
    if (std::abs(inside - outside) >= kDeskAlike * kSideSamples || apart < kLineApart * kSideSamples)
      return false;
  }
  return unlikeTheDeskAround(gray, colour, candidate.corners) < kMostUnlike;
}

namespace {

// Samples across the inside, each way, over the middle of it as unlikeTheDeskAround() takes them.
constexpr int kPartSamples = 16;
// Each sample is the mean of four points this many pixels off it diagonally, against noise.
constexpr double kSampleSpreadPixels = 1;
// A sample belongs to a patch of one colour when this close to the patch's first sample, in grey and in
// chroma; patches are counted largest first.
constexpr float kPatchGrey = 18;
constexpr float kPatchChroma = 9;
// Two objects side by side: the second patch takes at least this share, the three largest nearly all of the
// inside, their colour changes seldom from sample to sample (along a line or two, not at every mark of print)
// and the two largest differ in hue. A page's paper takes most of it, its band or photo box a small share,
// and a shadow across it keeps the paper's hue; a card with little or no print may be its body and a wide
// band darker than it.
constexpr double kLeastSecondShare = 0.25;
constexpr double kLeastThreeShare = 0.9;
constexpr double kMostChangeShare = 0.15;
constexpr float kLeastHueApart = 12;
// Least difference in grey by which a card's band is darker than the card's body.
constexpr float kBandDarkness = 20;

// Samples like the desk around the outline are taken as one patch of their own, whatever shades of its
// grain they show: the desk between and around things side by side, out to the outline's corners. The
// things take most of the inside; a page as pale as the desk is mostly desk by this reading.
constexpr double kMostDeskShare = 0.3;

constexpr size_t kMostPatches = 3 + static_cast<size_t>((1 - kLeastThreeShare) * kPartSamples * kPartSamples);

struct Patch {
  float grey;
  cv::Vec2f chroma;
  int count = 0;
};

}  // namespace

bool flatObjectsSideBySide(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  const BasicSampler<true> sampler(gray);
  const Outline& c = candidate.corners;
  std::vector<Patch> patches;
  std::array<int, kPartSamples * kPartSamples> label{};
  const DeskAround desk(gray, colour, c);
  constexpr int kDesk = -1;
  int deskSamples = 0;
  for (int v = 0; v < kPartSamples; ++v) {
    for (int u = 0; u < kPartSamples; ++u) {
      const double s = 0.1 + 0.8 * (u + 0.5) / kPartSamples, t = 0.1 + 0.8 * (v + 0.5) / kPartSamples;
      const Vec p = (c[0] * (1 - s) + c[1] * s) * (1 - t) + (c[3] * (1 - s) + c[2] * s) * t;
      float grey = 0;
      cv::Vec2f chroma(0, 0);
      for (const Vec d : {Vec(-1, -1), Vec(1, -1), Vec(-1, 1), Vec(1, 1)}) {
        grey += sampler.at(p + d * kSampleSpreadPixels) / 4;
        chroma += chromaAt(colour, p + d * kSampleSpreadPixels) / 4;
      }
      if (desk.readable() && desk.alike({grey, chroma})) {
        ++deskSamples;
        label[static_cast<size_t>(v * kPartSamples + u)] = kDesk;
        continue;
      }
      auto patch = std::find_if(patches.begin(), patches.end(), [&](const Patch& q) {
        return std::abs(q.grey - grey) <= kPatchGrey && std::abs(q.chroma[0] - chroma[0]) <= kPatchChroma &&
               std::abs(q.chroma[1] - chroma[1]) <= kPatchChroma;
      });
      if (patch == patches.end()) {
        // Past this many patches the three largest cannot take nearly all of the inside: print all over it.
        if (patches.size() >= kMostPatches) return false;
        patch = patches.insert(patch, Patch{grey, chroma});
      }
      ++patch->count;
      label[static_cast<size_t>(v * kPartSamples + u)] = static_cast<int>(patch - patches.begin());
    }
  }
  if (patches.size() < 2) return false;
  std::vector<size_t> order(patches.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t l, size_t r) { return patches[l].count > patches[r].count; });
  constexpr double kSamples = kPartSamples * kPartSamples;
  if (deskSamples > kMostDeskShare * kSamples) return false;
  int largest = deskSamples;
  for (size_t i = 0; i < std::min<size_t>(3, order.size()); ++i) largest += patches[order[i]].count;
  if (patches[order[1]].count < kLeastSecondShare * kSamples || largest < kLeastThreeShare * kSamples)
    return false;
  const cv::Vec2f hues = patches[order[0]].chroma - patches[order[1]].chroma;
  if (std::max(std::abs(hues[0]), std::abs(hues[1])) < kLeastHueApart) return false;
  // A pale card's body with its darker band across it, nothing printed on the body.
  if (patches[order[1]].grey <= patches[order[0]].grey - kBandDarkness) return false;
  int changes = 0;
  for (int v = 0; v < kPartSamples; ++v) {
    for (int u = 0; u < kPartSamples; ++u) {
      const size_t i = static_cast<size_t>(v * kPartSamples + u);
      if (u + 1 < kPartSamples) changes += label[i] != label[i + 1];
      if (v + 1 < kPartSamples) changes += label[i] != label[i + kPartSamples];
    }
  }
  return changes <= kMostChangeShare * 2 * kPartSamples * (kPartSamples - 1);
}

namespace {

// Mean grey and chroma `from` to `to` pixels off `p` along `normal` (unit).
struct Surface {
  float grey = 0;
  cv::Vec2f chroma{0, 0};
};

Surface surfaceAlong(const cv::Mat& gray, const ColourPicture& colour, Vec p, Vec normal, int from, int to) {
  Surface s;
  for (int k = from; k <= to; ++k) {
    const Vec q = p + normal * static_cast<double>(k);
    s.grey += greyAt(gray, q), s.chroma += chromaAt(colour, q);
  }
  const float n = static_cast<float>(to - from + 1);
  return {s.grey / n, s.chroma / n};
}

// The desk as the picture's border shows it: the middle grey and chroma of a band along the border.
Surface deskAlongTheBorder(const cv::Mat& gray, const ColourPicture& colour) {
  constexpr int kBorderSamples = 24, kBandPixels = 6;
  std::vector<float> grey, red, blue;
  const double w = gray.cols - 1, h = gray.rows - 1;
  for (int j = 0; j < kBorderSamples; ++j) {
    const double s = (j + 0.5) / kBorderSamples;
    for (const auto& [p, inward] :
         {std::pair{Vec(s * w, 0), Vec(0, 1)}, std::pair{Vec(s * w, h), Vec(0, -1)},
          std::pair{Vec(0, s * h), Vec(1, 0)}, std::pair{Vec(w, s * h), Vec(-1, 0)}}) {
      const Surface band = surfaceAlong(gray, colour, p, inward, 0, kBandPixels);
      grey.push_back(band.grey), red.push_back(band.chroma[0]), blue.push_back(band.chroma[1]);
    }
  }
  return {median(grey), {median(red), median(blue)}};
}

// Samples along each side read for whether it lies open onto the desk, from the side's first corner to its
// next.
constexpr int kOpenSamples = 24;
using OpenSides = std::array<std::array<bool, kOpenSamples>, 4>;

// Whether the sides open onto the desk make a wedge at one corner: the two sides meeting there open at most
// in one run each, out from that corner, one of them for less than `longRun` samples, the other closed at its
// far end, and the two other sides closed all along. An outline drawn a little wide of a document at one
// corner leaves just such a wedge of desk between it and the document's edges, narrowing to nothing where
// the outline meets the document's edge again; a stretch of desk closed off by other things lies open along
// a whole side or elsewhere too.
bool aWedgeAtOneCorner(const OpenSides& open, int longRun) {
  const auto closed = [](const std::array<bool, kOpenSamples>& side) {
    return std::none_of(side.begin(), side.end(), [](bool o) { return o; });
  };
  // Open samples of the side, counted from its end at the corner, when they make one run out from it.
  const auto runFromCorner = [](const std::array<bool, kOpenSamples>& side,
                                bool fromFirst) -> std::optional<int> {
    int run = 0;
    while (run < kOpenSamples && side[static_cast<size_t>(fromFirst ? run : kOpenSamples - 1 - run)]) ++run;
    for (int j = run; j < kOpenSamples; ++j)
      if (side[static_cast<size_t>(fromFirst ? j : kOpenSamples - 1 - j)]) return std::nullopt;
    return run;
  };
  for (size_t k = 0; k < 4; ++k) {
    // Side k starts at corner k; the side before it ends there.
    if (!closed(open[(k + 1) % 4]) || !closed(open[(k + 2) % 4])) continue;
    const auto after = runFromCorner(open[k], true), before = runFromCorner(open[(k + 3) % 4], false);
    if (after && before && std::min(*after, *before) < longRun && std::max(*after, *before) < kOpenSamples)
      return true;
  }
  return false;
}

}  // namespace

bool aSideAcrossTheDesk(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // Samples along each side, clear of the corners; the surfaces either side are read past the side's blur,
  // wide enough to take in a stripe or two of a desk's grain.
  constexpr int kSideSamples = kOpenSamples;
  constexpr double kSideEnds = 0.1;
  constexpr int kFrom = 3, kTo = 12;
  // On a desk of no hue of its own: either side alike, closer in grey and hue than a pale page to a pale
  // desk, each like the desk, and no line or step on the side itself, as a page's edge shows even where
  // paper and desk are alike.
  constexpr float kAlikeGrey = 8, kAlikeChroma = 4;
  constexpr float kDeskGrey = 25, kDeskChroma = 8;
  constexpr int kLineReach = 2;
  constexpr float kLineApart = 16;
  // On a desk of a hue of its own, either side of the desk's hue, a little lighter or darker: a side may lie
  // along the edge of a stripe of its grain, which steps in grey, though less than paper from the desk.
  constexpr double kLeastGrainShare = 0.75;
  constexpr float kGrainGrey = 35;
  // A side open onto the desk over this share of it in one run is drawn across the desk, when the sides are
  // open over this share of the outline's longest side in all: a long note taken with a strip of desk along
  // its short side is still the note, its outline a little off. A thumb over a held card's side is skin on
  // both sides, no desk.
  constexpr double kOpenShare = 0.4;
  constexpr double kOpenOfLongest = 0.35;
  // Only on outlines small beside the picture, as the stretch a ring or two small things close off is: a
  // document outlined with a wedge of the desk (a side drawn onto a tile's grout) is kept, a little off.
  constexpr double kLargestShare = 0.03;
  const Outline c = clockwise(candidate.corners);
  if (area(c) > kLargestShare * gray.cols * gray.rows) return false;
  std::optional<Surface> desk;
  bool drawnAcross = false;
  double openLength = 0, longestSide = 0;
  OpenSides open{};
  const auto within = [](const Surface& l, const Surface& r, float grey, float chroma) {
    return std::abs(l.grey - r.grey) <= grey && cv::norm(l.chroma - r.chroma) <= chroma;
  };
  const auto ofTheDesksHue = [&](const Surface& s) {
    const auto against = chromaAgainstDesk(s.chroma, desk->chroma);
    return against.share >= kLeastGrainShare && against.share <= 1 / kLeastGrainShare &&
           against.rest <= kAlikeChroma;
  };
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    longestSide = std::max(longestSide, sideLength);
    if (sideLength < 2 * kTo) continue;
    const Vec d = (b - a) * (1.0 / sideLength), inward(-d.y, d.x);
    int run = 0, longest = 0, openSamples = 0;
    for (int j = 0; j < kSideSamples; ++j) {
      const Vec p = a + (b - a) * (kSideEnds + (1 - 2 * kSideEnds) * (j + 0.5) / kSideSamples);
      bool onDesk = inPicture(gray, p + inward * static_cast<double>(kTo)) &&
                    inPicture(gray, p - inward * static_cast<double>(kTo));
      if (onDesk) {
        const Surface in = surfaceAlong(gray, colour, p, inward, kFrom, kTo);
        const Surface out = surfaceAlong(gray, colour, p, -inward, kFrom, kTo);
        if (!desk) desk = deskAlongTheBorder(gray, colour);
        if (cv::norm(desk->chroma) >= kLeastDeskHue) {
          onDesk = ofTheDesksHue(in) && ofTheDesksHue(out) && std::abs(in.grey - out.grey) <= kGrainGrey;
        } else {
          onDesk = within(in, out, kAlikeGrey, kAlikeChroma) && within(in, *desk, kDeskGrey, kDeskChroma) &&
                   within(out, *desk, kDeskGrey, kDeskChroma);
          for (int k = -kLineReach; onDesk && k <= kLineReach; ++k)
            onDesk = std::abs(greyAt(gray, p + inward * static_cast<double>(k)) - (in.grey + out.grey) / 2) <
                     kLineApart;
        }
      }
      open[i][static_cast<size_t>(j)] = onDesk;
      run = onDesk ? run + 1 : 0;
      longest = std::max(longest, run);
      openSamples += onDesk;
    }
    drawnAcross = drawnAcross || longest >= kOpenShare * kSideSamples;
    openLength += openSamples * (1 - 2 * kSideEnds) * sideLength / kSideSamples;
  }
  // A wedge at one corner is a document outlined a little wide, no stretch of desk.
  return drawnAcross && openLength >= kOpenOfLongest * longestSide &&
         !aWedgeAtOneCorner(open, static_cast<int>(std::ceil(kOpenShare * kSideSamples)));
}

}  // namespace vorla::platform::rectangle_detection
