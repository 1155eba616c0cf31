#include <algorithm>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// How much less well the card with its band may be seen than its body: the band's far edge is often fainter
// than the body's, and the thumb hides part of the band's sides.
constexpr double kBandConfidenceLoss = 0.15;
// Least share of the grown outline that the stripe taken in covers: a band takes a tenth of a card or more,
// a side moved a few pixels onto a shadow's edge far less.
constexpr double kLeastBandShare = 0.1;
// A side moved less than this (pixels) stayed where it was.
constexpr double kLeastMove = 3;
// Share of the stripe's width that a side beside it must run on across.
constexpr double kRunAcrossShare = 0.7;

Vec unit(Vec v) {
  return v * (1.0 / std::max(length(v), 1e-9));
}

// Whether each side of `from` that `grown` moves out was a line across one object: at one of its corners at
// least, the side meeting it there runs on across the stripe taken in. A thumb may lie over the other.
bool sidesRunAcrossTheStripe(const cv::Mat& gray, const Candidate& from, const Outline& grown) {
  const Outline c = clockwise(from.corners);
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double reach = reachPast(grown, a, b);
    if (reach < kLeastMove) continue;
    const int stretch = static_cast<int>(kRunAcrossShare * reach);
    if (!sideRunsOnPast(gray, from, a, unit(a - c[(i + 3) % 4]), stretch) &&
        !sideRunsOnPast(gray, from, b, unit(b - c[(i + 2) % 4]), stretch))
      return false;
  }
  return true;
}

}  // namespace

std::optional<Candidate> grownAcrossABandPastTheHands(const cv::Mat& gray, const cv::Mat& filled,
                                                      const ColourPicture& colour,
                                                      const Candidate& candidate, const cv::Mat& hands,
                                                      double minimumConfidence) {
  const SeenOtherwise pastTheHands = [&](const Candidate& c, double minimum) {
    auto seen = seenPastAHand(gray, colour, c, minimum, true);
    if (!seen) seen = seenPastTheHands(gray, c, hands, minimum, true);
    return seen;
  };
  Candidate wider = grown(gray, candidate, minimumConfidence, pastTheHands, kBandConfidenceLoss);
  // A thumb holding the band's far edge hides too much of it for that edge to be found: it is looked for
  // with the hands filled in, where it runs on across the thumb. The checks below are made in the picture.
  if (area(wider.corners) - area(candidate.corners) < kLeastBandShare * area(wider.corners))
    wider = grown(filled, candidate, minimumConfidence, pastTheHands, kBandConfidenceLoss);
  if (area(wider.corners) - area(candidate.corners) < kLeastBandShare * area(wider.corners))
    return std::nullopt;
  if (!sidesRunAcrossTheStripe(gray, candidate, wider.corners)) return std::nullopt;
  // The stripe is told from the desk away from the hands, which lie across both.
  if (hiddenInPart(gray, wider) || grownOntoDesk(gray, colour, wider.corners, candidate.corners) ||
      takesInShadow(gray, colour, wider.corners, candidate.corners) ||
      restLikeTheDesk(gray, colour, wider.corners, candidate.corners, hands))
    return std::nullopt;
  Candidate band = candidate;
  band.corners = wider.corners;
  return band;
}

}  // namespace vorla::platform::rectangle_detection
