#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// A side moved out by fewer pixels than this stayed where it was (refinement moves sides a little).
constexpr double kLeastMove = 4;
// Where the stripe just outside the inner side is read, past the object's edge, and the desk beyond the
// outer side, past its blur.
constexpr int kStripeFrom = 2, kStripeTo = 4;
constexpr int kBeyondFrom = 4, kBeyondTo = 8;
// Least grey by which the stripe is darker than the desk beyond for it to be a shadow at all.
constexpr float kLeastShade = 8;
// Widest rise of an object's edge from a fifth of the step to four fifths, in pixels: an edge blurred over
// a pixel or two rises at once, a shadow's gradually.
constexpr float kSoftestEdgePixels = 3.0f;
// A shadow's grey overshoots the desk's beyond by less than this share of its depth.
constexpr float kOvershoot = 0.25f;
// Least share of its depth by which a shadow has lightened this many pixels on from the stripe's start.
constexpr float kEarlyRise = 0.1f;
constexpr int kEarlyFrom = 4;
// Most chroma a shadow's stripe has past the share of the desk's own it keeps.
constexpr double kShadowHueRest = 4;
// Largest share of its depth a shadow lightens by over two pixels.
constexpr float kSteepestShare = 0.5f;
// Share of the shade by which the desk may darken toward the opposite side too.
constexpr float kOppositeShare = 0.5f;
constexpr int kSamples = 24;
// A fall back on the way out by more than this share of the depth, over more pixels than a thin line of the
// paper, is no shadow's.
constexpr float kFallBack = 0.25f;
constexpr int kThinLinePixels = 4;

// Whether the grey out from the inner side falls back well below what it had risen to, for longer than a
// thin line, before the outer side: a shadow only lightens on its way out, where a stripe of an object's own
// (a band, then the object's darker border past it) lightens and darkens again. A line of the paper lying
// along the side is thinner.
bool fallsBackOnTheWay(const std::vector<float>& profile, int from, int to, float shade) {
  float highest = profile[static_cast<size_t>(from)];
  int fallen = 0;
  for (int k = from; k <= to && k < static_cast<int>(profile.size()); ++k) {
    const float here = profile[static_cast<size_t>(k)];
    highest = std::max(highest, here);
    fallen = here < highest - kFallBack * shade ? fallen + 1 : 0;
    if (fallen > kThinLinePixels) return true;
  }
  return false;
}

}  // namespace

bool takesInShadow(const cv::Mat& gray, const ColourPicture& colour, const Outline& outer,
                   const Outline& inner) {
  const Outline o = clockwise(outer), c = clockwise(inner);
  // Whether the side i, moved out by `moved`, was moved across a shadow.
  const auto acrossShadow = [&](size_t i, double moved) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const Vec d = (b - a) * (1.0 / length(b - a));
    const Vec outward(d.y, -d.x);
    const int farthest = static_cast<int>(std::ceil(moved)) + kBeyondTo;
    // Grey at each distance out from the side, the median along it: the lines of a grid or ruled paper
    // crossing the stripe here and there do not shift it.
    std::vector<float> profile(static_cast<size_t>(farthest + 1), 0), along;
    bool readable = true;
    for (int k = 1; k <= farthest && readable; ++k) {
      along.clear();
      for (int j = 0; j < kSamples; ++j) {
        const Vec p = a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kSamples) + outward * static_cast<double>(k);
        if (inPicture(gray, p)) along.push_back(greyAt(gray, p));
      }
      readable = along.size() * 2 >= kSamples;
      if (readable) profile[static_cast<size_t>(k)] = median(along);
    }
    if (!readable) return false;
    const auto mean = [&](int from, int to) {
      float sum = 0;
      for (int k = from; k <= to; ++k) sum += profile[static_cast<size_t>(k)];
      return sum / static_cast<float>(to - from + 1);
    };
    const int outerSide = static_cast<int>(std::lround(moved));
    const float stripe = mean(kStripeFrom, kStripeTo);
    const float beyond = mean(outerSide + kBeyondFrom, outerSide + kBeyondTo);
    const float shade = beyond - stripe;
    if (shade < kLeastShade) return false;
    // A shadow lightens from the object's edge on, steadily up to the desk's grey; a stripe of the object's
    // own grey first, or a lighter line on the way (a tile's grout), is no shadow.
    const float highest = *std::max_element(profile.begin() + kStripeFrom, profile.end());
    if (highest > beyond + kOvershoot * shade) return false;
    if (profile[static_cast<size_t>(kStripeFrom + kEarlyFrom)] - stripe < kEarlyRise * shade) return false;
    if (fallsBackOnTheWay(profile, kStripeFrom, outerSide, shade)) return false;
    // Where the grey has risen a fifth of the way from the stripe to the desk beyond, and four fifths.
    const auto risen = [&](float share) {
      const float level = stripe + share * shade;
      for (int k = kStripeFrom; k < farthest; ++k) {
        const float here = profile[static_cast<size_t>(k)], next = profile[static_cast<size_t>(k + 1)];
        if (here < level && next >= level) return k + (level - here) / (next - here);
      }
      return static_cast<float>(kStripeFrom);
    };
    if (risen(0.8f) - risen(0.2f) < kSoftestEdgePixels) return false;
    // An edge steps most of the way within two pixels, however its far side is shaded.
    float steepest = 0;
    for (int k = kStripeFrom + 1; k + 1 < farthest; ++k)
      steepest =
          std::max(steepest, profile[static_cast<size_t>(k + 1)] - profile[static_cast<size_t>(k - 1)]);
    if (steepest > kSteepestShare * shade) return false;
    // Darkening keeps the desk's hue; an object's own stripe (a band of another colour) does not.
    cv::Vec2d stripeHue(0, 0), deskHue(0, 0);
    for (int j = 0; j < kSamples; ++j) {
      const Vec p = a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kSamples);
      for (int k = kStripeFrom; k <= kStripeTo; ++k) {
        const cv::Vec2f v = chromaAt(colour, p + outward * static_cast<double>(k));
        stripeHue += cv::Vec2d(v[0], v[1]);
      }
      for (int k = outerSide + kBeyondFrom; k <= outerSide + kBeyondTo; ++k) {
        const cv::Vec2f v = chromaAt(colour, p + outward * static_cast<double>(k));
        deskHue += cv::Vec2d(v[0], v[1]);
      }
    }
    stripeHue *= 1.0 / (kSamples * (kStripeTo - kStripeFrom + 1));
    deskHue *= 1.0 / (kSamples * (kBeyondTo - kBeyondFrom + 1));
    if (chromaAgainstDesk(stripeHue, deskHue).rest >= kShadowHueRest) return false;
    // Light casts a shadow beside one side of an object or two, not beside opposite ones: darkening out from
    // the opposite side as well is the desk's own shading.
    const Vec e = c[(i + 2) % 4], f = c[(i + 3) % 4];
    const Vec away = Vec((f - e).y, -(f - e).x) * (1.0 / std::max(length(f - e), 1e-9));
    std::vector<float> near, far;
    for (int j = 0; j < kSamples; ++j) {
      const Vec p = e + (f - e) * (0.15 + 0.7 * (j + 0.5) / kSamples);
      for (int k = kStripeFrom; k <= kStripeTo; ++k)
        near.push_back(greyAt(gray, p + away * static_cast<double>(k)));
      for (int k = outerSide + kBeyondFrom; k <= outerSide + kBeyondTo; ++k)
        far.push_back(greyAt(gray, p + away * static_cast<double>(k)));
    }
    return median(far) - median(near) < kOppositeShare * shade;
  };
  // The outer outline may take in a shadow beside one side and a part of the object beside another (a card's
  // body found, and the whole card with the shadow beside it): it is the object then, where a side moved
  // out farther than the shadow is wide, by more than refinement moves a side.
  double widestShadow = 0, widestOther = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    if (length(b - a) < 8) continue;
    const double moved = reachPast(o, a, b);
    if (moved < kLeastMove) continue;
    double& widest = acrossShadow(i, moved) ? widestShadow : widestOther;
    widest = std::max(widest, moved);
  }
  return widestShadow > 0 && widestOther <= widestShadow + kLeastMove;
}

}  // namespace vorla::platform::rectangle_detection
