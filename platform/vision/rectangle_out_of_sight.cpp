#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

// Things reaching into the picture from outside it (a laptop, a keyboard, a book) show only the part left in
// sight by the border and by what lies over them. Cut off by something lying across, such a part has a side
// that is the other thing's edge, going on past the corner.

namespace {

// Mean difference in grey between the two sides of the line past `corner` along `along` (unit) over `run`
// pixels, read just off it.
double greyApartPast(const cv::Mat& gray, Vec corner, Vec along, int run) {
  constexpr int kPastCorner = 3, kNear = 2, kFar = 6;
  const Vec normal(-along.y, along.x);
  double difference = 0;
  int count = 0;
  for (int t = kPastCorner; t < kPastCorner + run; t += 2) {
    const Vec p = corner + along * static_cast<double>(t);
    for (int k = kNear; k <= kFar; k += 2) {
      difference += greyAt(gray, p + normal * static_cast<double>(k)) -
                    greyAt(gray, p - normal * static_cast<double>(k));
      ++count;
    }
  }
  return count > 0 ? std::abs(difference / count) : 0;
}

// Mean grey and chroma of a surface `from` to `to` pixels off `p` along `normal` (unit).
struct Surface {
  float grey = 0;
  cv::Vec2f chroma{0, 0};
  Surface& operator+=(const Surface& other) {
    grey += other.grey, chroma += other.chroma;
    return *this;
  }
  Surface operator*(float f) const { return {grey * f, chroma * f}; }
};

Surface surfaceBeside(const cv::Mat& gray, const ColourPicture& colour, Vec p, Vec normal, int from, int to) {
  Surface s;
  for (int k = from; k <= to; ++k) {
    const Vec q = p + normal * static_cast<double>(k);
    s += Surface{greyAt(gray, q), chromaAt(colour, q)};
  }
  return s * (1.0f / static_cast<float>(to - from + 1));
}

// How two surfaces differ, grey scaled to weigh `stepChroma` for every `stepGrey`.
cv::Vec3f apart(const Surface& l, const Surface& r, float stepGrey, float stepChroma) {
  return {(l.grey - r.grey) * (stepChroma / stepGrey), l.chroma[0] - r.chroma[0], l.chroma[1] - r.chroma[1]};
}

// Share of the outline's inside, in a grid of cells, where the grey changes within a cell: print all over a
// document, where a thing's plain surface changes only under a few marks lying on it.
double detailInside(const cv::Mat& gray, const Outline& outline) {
  constexpr int kCells = 6, kSamples = 4;
  constexpr float kDetailGrey = 24;
  // Kept off the sides, whose edges every outline has.
  constexpr double kInset = 0.08;
  const auto at = [&](double u, double v) {
    const double s = kInset + (1 - 2 * kInset) * u, t = kInset + (1 - 2 * kInset) * v;
    return (outline[0] * (1 - s) + outline[1] * s) * (1 - t) + (outline[3] * (1 - s) + outline[2] * s) * t;
  };
  int detailed = 0;
  for (int i = 0; i < kCells; ++i) {
    for (int j = 0; j < kCells; ++j) {
      float lowest = 255, highest = 0;
      for (int k = 0; k < kSamples * kSamples; ++k) {
        const float g = greyAt(gray, at((i + (k % kSamples + 0.5) / kSamples) / kCells,
                                        (j + (k / kSamples + 0.5) / kSamples) / kCells));
        lowest = std::min(lowest, g), highest = std::max(highest, g);
      }
      detailed += highest - lowest >= kDetailGrey;
    }
  }
  return static_cast<double>(detailed) / (kCells * kCells);
}

}  // namespace

bool inSightOnlyInPart(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // A corner this near the border, over the picture's shorter side, may be where the object goes out of it.
  constexpr double kBorderShare = 0.02;
  // How far past a corner the side's line must go on, over the outline's shorter side and at least in pixels;
  // or up to the border, however soon past those pixels: the larger shape goes on out of sight. A page framed
  // to fill much of the picture has its corners near the border, where the edge of a thing beside it may
  // chance to meet a side's line for a short way: an outline that large needs the line for half its side.
  constexpr double kStretch = 1.0;
  constexpr int kShortestStretch = 12;
  constexpr double kLargestPartShare = 0.25;
  constexpr double kInSightShare = 0.5;
  // A line of a desk's grain parts two stretches of one hue, a little apart in grey; one object's edge over
  // another may part two of about one hue (pale over dark) when they lie far apart in grey.
  constexpr double kFarApartGrey = 80;
  // Where the line past a corner starts, past the corner's blur, and how far from the border its reads keep.
  constexpr int kPastCorner = 3;
  constexpr double kReadMargin = 7;
  const double margin = kBorderShare * std::min(gray.cols, gray.rows);
  const auto nearBorder = [&](Vec p, double m) {
    return p.x < m || p.y < m || p.x > gray.cols - m || p.y > gray.rows - m;
  };
  const Outline c = clockwise(candidate.corners);
  if (std::none_of(c.begin(), c.end(), [&](Vec p) { return nearBorder(p, margin); })) return false;
  double shorter = INFINITY;
  for (size_t i = 0; i < 4; ++i) shorter = std::min(shorter, length(c[(i + 1) % 4] - c[i]));
  if (shorter < kShortestStretch) return false;
  const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * shorter));
  const double shortestInSight =
      area(c) <= kLargestPartShare * gray.cols * gray.rows
          ? kShortestStretch
          : std::max(static_cast<double>(kShortestStretch), kInSightShare * stretch);
  const auto runsOn = [&](Vec corner, Vec along) {
    int inSight = 0;
    while (inSight < stretch &&
           !nearBorder(corner + along * static_cast<double>(kPastCorner + inSight), kReadMargin))
      ++inSight;
    if (inSight < shortestInSight) return false;
    return sideRunsOnPast(gray, candidate, corner, along, inSight) &&
           (partsTwoHuesPast(colour, corner, along, inSight) ||
            greyApartPast(gray, corner, along, inSight) >= kFarApartGrey);
  };
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / length(b - a));
    if (runsOn(b, d) || runsOn(a, -d)) return true;
  }
  return false;
}

bool underAnotherThing(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // How far past a corner the side's line is looked along, over the outline's shorter side and at least in
  // pixels; at least half of it must be in the picture. The line counts as going on when this share of it
  // does.
  constexpr double kStretch = 0.5;
  constexpr int kShortestStretch = 12;
  constexpr double kRunShare = 0.8;
  // Where the surfaces either side of the line are read: past its blur, and again farther out, where a thin
  // line lying along it (a ruled line, a cable) is left behind. The lines of ruled paper, parallel to a card
  // lying on it, may step both near and far; the step turns round between the two, where a surface's does
  // not.
  constexpr int kPastCorner = 3, kNearFrom = 3, kNearTo = 8, kFarFrom = 11, kFarTo = 18;
  // Two surfaces are told apart by hue, or by grey far beyond the grain of wood.
  constexpr float kStepChroma = 8, kStepGrey = 40;
  // The other thing's surface outside the side goes on past the corner as it is along the side.
  constexpr float kSameGrey = 15, kSameChroma = 6;
  const Outline c = clockwise(candidate.corners);
  double shorter = INFINITY;
  for (size_t i = 0; i < 4; ++i) shorter = std::min(shorter, length(c[(i + 1) % 4] - c[i]));
  if (shorter < 2 * kShortestStretch) return false;
  const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * shorter));
  const int planned = (stretch + 1) / 2;  // every other pixel
  const auto reaches = [&](Vec p, Vec normal) {
    return inPicture(gray, p + normal * static_cast<double>(kFarTo)) &&
           inPicture(gray, p - normal * static_cast<double>(kFarTo));
  };
  // The desk around an object, lit unevenly, differs more from side to side.
  constexpr float kDeskGrey = 25, kDeskChroma = 8;
  const auto within = [](const Surface& l, const Surface& r, float grey, float chroma) {
    return std::abs(l.grey - r.grey) <= grey && cv::norm(l.chroma - r.chroma) <= chroma;
  };
  const auto alike = [&](const Surface& l, const Surface& r) { return within(l, r, kSameGrey, kSameChroma); };
  const auto deskAlike = [&](const Surface& l, const Surface& r) {
    return within(l, r, kDeskGrey, kDeskChroma);
  };
  // The surface just outside each side, along its middle: the middle of its reads, as the part under the
  // other thing may come out beyond its end and lie beside a stretch of the side.
  std::array<Surface, 4> outside;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / length(b - a)), outward(d.y, -d.x);
    constexpr int kSideSamples = 16;
    std::vector<float> grey, red, blue;
    for (int j = 0; j < kSideSamples; ++j) {
      const Vec p = a + (b - a) * (0.2 + 0.6 * (j + 0.5) / kSideSamples);
      const Surface s = surfaceBeside(gray, colour, p, outward, kNearFrom, kNearTo);
      grey.push_back(s.grey), red.push_back(s.chroma[0]), blue.push_back(s.chroma[1]);
    }
    outside[i] = {median(grey), {median(red), median(blue)}};
  }
  // Below this share of print inside, the outline is a thing's plain surface; read when first needed.
  constexpr double kLeastDetail = 0.4;
  std::optional<double> detail;
  // The desk as the picture's border shows it, read when first needed: the surface most of the border is
  // like. Things reaching in from past the border may take more of it than the desk, but not as one surface.
  std::optional<Surface> desk;
  const auto deskAtTheBorder = [&]() {
    constexpr int kBorderSamples = 32;
    std::vector<Surface> border;
    const double w = gray.cols - 1, h = gray.rows - 1;
    const double inset = std::min(static_cast<double>(kNearTo), std::min(w, h) / 4);
    for (int j = 0; j < kBorderSamples; ++j) {
      const double s = (j + 0.5) / kBorderSamples;
      for (const auto& [p, inward] :
           {std::pair{Vec(s * w, 0), Vec(0, 1)}, std::pair{Vec(s * w, h), Vec(0, -1)},
            std::pair{Vec(0, s * h), Vec(1, 0)}, std::pair{Vec(w, s * h), Vec(-1, 0)}})
        border.push_back(surfaceBeside(gray, colour, p, inward, 0, static_cast<int>(inset)));
    }
    size_t best = 0, mostAlike = 0;
    for (size_t j = 0; j < border.size(); ++j) {
      const auto alikeCount = static_cast<size_t>(std::count_if(
          border.begin(), border.end(), [&](const Surface& other) { return deskAlike(border[j], other); }));
      if (alikeCount > mostAlike) best = j, mostAlike = alikeCount;
    }
    return border[best];
  };
  // Whether the surface outside the side reaches out from it half the outline's shorter side, at most of its
  // middle, or up to the picture's border: a thing lying over another is large beside the part left in
  // sight, where a card's band beyond the body found is narrow, the desk beyond it. Lines and marks on the
  // thing may cross it on the way: that far out, any surface but the desk's will do.
  const auto reachesOut = [&](Vec a, Vec b, Vec outward, const Surface& along) {
    constexpr double kReachShare = 0.5;
    constexpr int kReachSamples = 8, kStep = 4;
    const int reach = std::max(kNearTo + kStep, static_cast<int>(kReachShare * shorter));
    int far = 0;
    for (int j = 0; j < kReachSamples; ++j) {
      const Vec p = a + (b - a) * (0.2 + 0.6 * (j + 0.5) / kReachSamples);
      bool same = true;
      for (int k = kNearTo; same && k + kStep <= reach; k += kStep) {
        if (!inPicture(gray, p + outward * static_cast<double>(k + kStep))) break;
        same = deskAlike(surfaceBeside(gray, colour, p, outward, k, k + kStep), along);
      }
      far += same || (inPicture(gray, p + outward * static_cast<double>(reach)) &&
                      !deskAlike(surfaceBeside(gray, colour, p, outward, reach - kStep, reach), *desk));
    }
    return 2 * far > kReachSamples;
  };
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / length(b - a)), outward(d.y, -d.x);
    const Surface& along = outside[i];
    const auto runsOn = [&](Vec corner, Vec past) {
      int looked = 0, kept = 0;
      for (int t = kPastCorner; t < kPastCorner + stretch; t += 2) {
        const Vec p = corner + past * static_cast<double>(t);
        if (!reaches(p, outward)) break;
        ++looked;
        // Past this many misses the share cannot be made up.
        if (looked - kept > (1 - kRunShare) * planned) break;
        const Surface out = surfaceBeside(gray, colour, p, outward, kNearFrom, kNearTo);
        if (!alike(out, along)) continue;
        const cv::Vec3f near =
            apart(out, surfaceBeside(gray, colour, p, -outward, kNearFrom, kNearTo), kStepGrey, kStepChroma);
        if (cv::norm(near) < kStepChroma) continue;
        const cv::Vec3f far =
            apart(surfaceBeside(gray, colour, p, outward, kFarFrom, kFarTo),
                  surfaceBeside(gray, colour, p, -outward, kFarFrom, kFarTo), kStepGrey, kStepChroma);
        kept += cv::norm(far) >= kStepChroma && near.dot(far) > 0;
      }
      return 2 * looked >= planned && looked >= kShortestStretch / 2 && kept >= kRunShare * looked;
    };
    if (!runsOn(b, d) && !runsOn(a, -d)) continue;
    // The desk lies around an object on its other sides too; another thing lying over a part of one lies
    // beside that side alone.
    if (deskAlike(along, outside[(i + 1) % 4]) || deskAlike(along, outside[(i + 2) % 4]) ||
        deskAlike(along, outside[(i + 3) % 4]))
      continue;
    if (!desk) desk = deskAtTheBorder();
    if (!reachesOut(a, b, outward, along)) continue;
    // A card lying on such a thing, its side by chance along the thing's edge, has print all over it.
    if (!detail) detail = detailInside(gray, c);
    if (*detail < kLeastDetail) return true;
  }
  return false;
}

}  // namespace vorla::platform::rectangle_detection
