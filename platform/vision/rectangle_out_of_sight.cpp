#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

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

}  // namespace vorla::platform::rectangle_detection
