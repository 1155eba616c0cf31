#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {

cv::Vec2f chromaOf(const cv::Vec4b& p) {
  const float y = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
  return {0.713f * (p[2] - y), 0.564f * (p[0] - y)};
}

cv::Vec2f chromaAt(const ColourPicture& colour, Vec p) {
  const int x = std::clamp(static_cast<int>(p.x * colour.scaleX), 0, colour.pixels.cols - 1);
  const int y = std::clamp(static_cast<int>(p.y * colour.scaleY), 0, colour.pixels.rows - 1);
  return chromaOf(colour.pixels.at<cv::Vec4b>(y, x));
}

ChromaAgainstDesk chromaAgainstDesk(const cv::Vec2d& area, const cv::Vec2d& desk) {
  const double deskChroma = desk.dot(desk);
  const double share = deskChroma > 1e-9 ? std::max(0.0, area.dot(desk) / deskChroma) : 0;
  return {share, cv::norm(area - desk * share)};
}

float greyAt(const cv::Mat& gray, Vec p) {
  const int x = std::clamp(static_cast<int>(p.x), 0, gray.cols - 1);
  const int y = std::clamp(static_cast<int>(p.y), 0, gray.rows - 1);
  return gray.at<uint8_t>(y, x);
}

bool inPicture(const cv::Mat& gray, Vec p) {
  return p.x >= 0 && p.y >= 0 && p.x < gray.cols && p.y < gray.rows;
}

float median(std::vector<float>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

namespace {

// A side seen at least this share in grey is seen well.
constexpr double kSeenWell = 0.8;
// Least share of the faint side seen in grey.
constexpr double kLeastSeenInGrey = 0.2;
// A chroma step is about half the grey step of a change of colour as large: doubled, it faces the same
// thresholds as a grey one.
constexpr float kChromaGain = 2.0f;
// Least difference in chroma between the two sides of the side (before the gain) for its hue to say anything:
// below it the direction of the difference is noise.
constexpr double kLeastHueDifference = 3.0;
// Where the hues either side are compared: this many pixels off the side, past its blur.
constexpr int kHueFrom = 3, kHueTo = 10;
// How far the side is looked for in hue from where grey put it: under a shadow the grey edge may be the
// shadow's, a few pixels off the paper's.
constexpr double kHueSearchRadius = 6;

// Room read around a side for its support: as far as support looks either way, and a little more.
constexpr int kFarthestRead = 24;

// The colour picture around the side a -> b (refining-copy coordinates, inside to its left on screen),
// reduced to the refining scale and read along the difference between the hues just inside and just outside
// it: there a step in hue is a step in level, as a step in lightness is in the grey copy. None when the hues
// either side do not differ.
struct HuePicture {
  cv::Mat levels;
  Vec origin;             // of its first pixel in the refining copy
  double difference = 0;  // between the mean chroma just inside and just outside
};

std::optional<HuePicture> hueAround(const cv::Mat& gray, const ColourPicture& colour, Vec a, Vec b) {
  constexpr int kRoom = kFarthestRead + static_cast<int>(kHueSearchRadius);
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x))) - kRoom);
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y))) - kRoom);
  const int x1 = std::min(gray.cols, static_cast<int>(std::ceil(std::max(a.x, b.x))) + kRoom);
  const int y1 = std::min(gray.rows, static_cast<int>(std::ceil(std::max(a.y, b.y))) + kRoom);
  if (x1 - x0 < kRoom || y1 - y0 < kRoom) return std::nullopt;
  const cv::Rect around = cv::Rect(cv::Point(static_cast<int>(std::lround(x0 * colour.scaleX)),
                                             static_cast<int>(std::lround(y0 * colour.scaleY))),
                                   cv::Point(static_cast<int>(std::lround(x1 * colour.scaleX)),
                                             static_cast<int>(std::lround(y1 * colour.scaleY)))) &
                          cv::Rect(0, 0, colour.pixels.cols, colour.pixels.rows);
  if (around.empty()) return std::nullopt;
  cv::Mat reduced;
  if (around.width == x1 - x0 && around.height == y1 - y0) {
    reduced = colour.pixels(around);
  } else {
    cv::resize(colour.pixels(around), reduced, cv::Size(x1 - x0, y1 - y0), 0, 0, cv::INTER_AREA);
  }
  cv::Mat chroma(reduced.rows, reduced.cols, CV_32FC2);
  for (int y = 0; y < reduced.rows; ++y) {
    const auto* from = reduced.ptr<cv::Vec4b>(y);
    auto* to = chroma.ptr<cv::Vec2f>(y);
    for (int x = 0; x < reduced.cols; ++x) to[x] = chromaOf(from[x]);
  }
  const Vec origin(x0, y0);
  const Vec from = a - origin, to = b - origin;
  const Vec d = (to - from) * (1.0 / length(to - from));
  const Vec normal(-d.y, d.x);  // inward
  const auto at = [&](Vec p) {
    const int x = std::clamp(static_cast<int>(p.x), 0, chroma.cols - 1);
    const int y = std::clamp(static_cast<int>(p.y), 0, chroma.rows - 1);
    return chroma.at<cv::Vec2f>(y, x);
  };
  cv::Vec2d difference(0, 0);
  constexpr int kAlong = 20;
  for (int j = 1; j < kAlong; ++j) {
    const Vec p = from + (to - from) * (static_cast<double>(j) / kAlong);
    for (int k = kHueFrom; k <= kHueTo; ++k) {
      const cv::Vec2f inside = at(p + normal * static_cast<double>(k));
      const cv::Vec2f outside = at(p - normal * static_cast<double>(k));
      difference += cv::Vec2d(inside[0] - outside[0], inside[1] - outside[1]);
    }
  }
  difference *= 1.0 / ((kAlong - 1) * (kHueTo - kHueFrom + 1));
  const double size = cv::norm(difference);
  if (size < kLeastHueDifference) return std::nullopt;
  const float ur = static_cast<float>(kChromaGain * difference[0] / size);
  const float ub = static_cast<float>(kChromaGain * difference[1] / size);
  HuePicture hue{cv::Mat(chroma.rows, chroma.cols, CV_8UC1), origin, size};
  for (int y = 0; y < chroma.rows; ++y) {
    const auto* c = chroma.ptr<cv::Vec2f>(y);
    auto* h = hue.levels.ptr<uint8_t>(y);
    for (int x = 0; x < chroma.cols; ++x)
      h[x] = cv::saturate_cast<uint8_t>(128 + ur * c[x][0] + ub * c[x][1]);
  }
  return hue;
}

// Whether an area of chroma `area` is of another hue than one of chroma `desk`, not of the desk's hue lighter
// or darker (a shadow, the grain of wood): what is left of its chroma past the desk's own, scaled, still
// differs by `leastHue`; or its saturation is not one the desk keeps in light or shadow, and its chroma as a
// whole differs by that much.
bool ofAnotherHue(const cv::Vec2d& area, const cv::Vec2d& desk, double leastHue = 10) {
  // An area far more saturated is a colour of its own of about the desk's hue (a red band on a faintly pink
  // paper); on a desk of a hue of its own, so is one far greyer than any shadow leaves it (a grey or white
  // band on wood).
  constexpr double kMostSaturationOfOneSurface = 3;
  const ChromaAgainstDesk against = chromaAgainstDesk(area, desk);
  if (against.rest >= leastHue) return true;
  const bool saturationOfItsOwn = against.share > kMostSaturationOfOneSurface ||
                                  (cv::norm(desk) >= kLeastDeskHue && against.share < kLeastShareOfDeskHue);
  return saturationOfItsOwn && cv::norm(area - desk) >= leastHue;
}

// Difference between the mean chroma inside and outside the side a -> b (inside to its left on screen),
// from `from` to `to` pixels of the refining copy off it.
double hueDifferenceAcross(const ColourPicture& colour, Vec a, Vec b, int from, int to) {
  constexpr int kAlong = 20;
  const Vec d = (b - a) * (1.0 / std::max(length(b - a), 1e-9));
  const Vec normal(-d.y, d.x);  // inward
  cv::Vec2d difference(0, 0);
  for (int j = 1; j < kAlong; ++j) {
    const Vec p = a + (b - a) * (static_cast<double>(j) / kAlong);
    for (int k = from; k <= to; ++k) {
      const cv::Vec2f inside = chromaAt(colour, p + normal * static_cast<double>(k));
      const cv::Vec2f outside = chromaAt(colour, p - normal * static_cast<double>(k));
      difference += cv::Vec2d(inside[0] - outside[0], inside[1] - outside[1]);
    }
  }
  return cv::norm(difference) / ((kAlong - 1) * (to - from + 1));
}

double confidenceOf(const std::array<double, 4>& seen) {
  const double least = *std::min_element(seen.begin(), seen.end());
  return 0.25 * least + 0.75 * (seen[0] + seen[1] + seen[2] + seen[3]) / 4;
}

}  // namespace

std::optional<Candidate> seenInColour(const cv::Mat& gray, const ColourPicture& colour,
                                      const Candidate& candidate, double minimumConfidence) {
  const Outline c = clockwise(candidate.corners);
  std::array<double, 4> seen{};
  size_t faint = 4;
  for (size_t i = 0; i < 4; ++i) {
    seen[i] = sideSeen(gray, c[i], c[(i + 1) % 4]);
    if (seen[i] >= kSeenWell) continue;
    // A side not seen at all in grey is no edge in shadow, where the paper's edge still shows in places.
    if (seen[i] < kLeastSeenInGrey) return std::nullopt;
    // Two faint sides are more likely texture than an object's edge in shadow.
    if (faint < 4) return std::nullopt;
    faint = i;
  }
  if (faint == 4) return std::nullopt;
  std::array<double, 4> best = seen;
  best[faint] = 1;
  if (confidenceOf(best) < minimumConfidence) return std::nullopt;
  const size_t next = (faint + 1) % 4;
  const auto hue = hueAround(gray, colour, c[faint], c[next]);
  if (!hue) return std::nullopt;
  // The side where the hue changes, between the two sides beside it.
  const auto line = fittedSide(hue->levels, c[faint] - hue->origin, c[next] - hue->origin, kHueSearchRadius);
  if (!line) return std::nullopt;
  const Line onPicture{line->point + hue->origin, line->direction};
  const auto from = intersect({c[(faint + 3) % 4], c[faint] - c[(faint + 3) % 4]}, onPicture);
  const auto to = intersect(onPicture, {c[next], c[(faint + 2) % 4] - c[next]});
  if (!from || !to || length(*from - c[faint]) > 2 * kHueSearchRadius ||
      length(*to - c[next]) > 2 * kHueSearchRadius)
    return std::nullopt;
  Outline moved = c;
  moved[faint] = *from, moved[next] = *to;
  for (size_t i = 0; i < 4; ++i) seen[i] = sideSeen(gray, moved[i], moved[(i + 1) % 4]);
  seen[faint] = std::max(seen[faint], sideSeen(hue->levels, *from - hue->origin, *to - hue->origin));
  Candidate result = candidate;
  result.corners = moved;
  result.confidence = confidenceOf(seen);
  if (result.confidence < minimumConfidence) return std::nullopt;
  return result;
}

// An outline grown across a band of its own hue, whose sides fall short where they are longer than the
// card's body they grew from: the lines of a desk's pattern crossing them at a slant (ruled paper) hide them
// in short gaps, which count as seen between stretches seen as one step.
namespace {
std::optional<Candidate> acrossDeskLines(const cv::Mat& gray, const Outline& wider, double needed) {
  return refine(gray, wider, 2.5, needed, true);
}

// Share of the side a -> b seen in grey or as a step in hue, sample by sample, with the short gaps between
// samples seen counted as seen: the lines of a desk's pattern crossing the side hide it in both.
double seenInGreyOrHueAlong(const cv::Mat& gray, const ColourPicture& colour, Vec a, Vec b) {
  // Most samples between two seen that count as seen: a line crossing the side hides a few.
  constexpr size_t kBridgedGap = 6;
  const double inGrey = sideSeen(gray, a, b);
  if (inGrey >= kSeenWell) return inGrey;
  const auto hue = hueAround(gray, colour, a, b);
  if (!hue) return inGrey;
  const SideSamples grey = sideSamples(gray, a, b);
  const SideSamples inHue = sideSamples(hue->levels, a - hue->origin, b - hue->origin);
  const size_t n = grey.seen.size();
  if (n == 0 || inHue.seen.size() != n)
    return std::max(inGrey, sideSeen(hue->levels, a - hue->origin, b - hue->origin));
  std::vector<bool> seen(n);
  for (size_t i = 0; i < n; ++i) seen[i] = grey.seen[i] || inHue.seen[i];
  std::optional<size_t> last;
  for (size_t i = 0; i < n; ++i) {
    if (!seen[i]) continue;
    if (last && i - *last - 1 <= kBridgedGap)
      std::fill(seen.begin() + static_cast<std::ptrdiff_t>(*last + 1),
                seen.begin() + static_cast<std::ptrdiff_t>(i), true);
    last = i;
  }
  size_t counted = 0, hidden = 0;
  for (size_t i = 0; i < n; ++i) {
    counted += seen[i];
    hidden += !seen[i] && grey.hidden[i];
  }
  return std::max(inGrey,
                  static_cast<double>(counted) / static_cast<double>(std::max<size_t>(n - hidden, 1)));
}

// So, or piece by piece where that sees more: a side running along a card's body and on along its band
// borders the desk with two hues, and a single step in hue along it is the band's, not the body's.
double seenInGreyOrHue(const cv::Mat& gray, const ColourPicture& colour, Vec a, Vec b) {
  constexpr int kPieces = 3;
  // Shortest piece judged on its own, in pixels of the refining copy.
  constexpr double kShortestPiece = 16;
  const double whole = seenInGreyOrHueAlong(gray, colour, a, b);
  if (whole >= kSeenWell || length(b - a) < kPieces * kShortestPiece) return whole;
  double pieces = 0;
  for (int k = 0; k < kPieces; ++k) {
    const Vec from = a + (b - a) * (static_cast<double>(k) / kPieces);
    const Vec to = a + (b - a) * (static_cast<double>(k + 1) / kPieces);
    pieces += seenInGreyOrHueAlong(gray, colour, from, to) / kPieces;
  }
  return std::max(whole, pieces);
}

// An outline grown across a band of its own hue about as grey as the desk: the band's far side and the
// stretches of the sides beside it that run along the band may all be faint in grey, where a single faint
// side is all seenInColour() looks at. Those are judged in hue as well, each against the desk beyond it; so
// are the sides along the body the band grew from: a body found in hue on squared paper, its sides broken in
// grey by the paper's lines, is held to what it was seen as. `grown` is `from` with its side `side` moved
// out, both clockwise.
std::optional<Candidate> seenAcrossBandInHue(const cv::Mat& gray, const ColourPicture& colour,
                                             const Candidate& grown, const Outline& from, size_t side,
                                             double needed) {
  const Outline& g = grown.corners;
  // The side through corners k -> k + 1 of `g`, split where the band begins (at `from`'s corner `old`): the
  // stretch from `bandEnd` (a corner of the moved side) to there is judged in hue too.
  const auto split = [&](size_t k, size_t bandEnd, size_t old) {
    const Vec a = g[k], b = g[(k + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) return 0.0;
    const Vec d = (b - a) * (1.0 / sideLength);
    const double at = std::clamp((from[old] - a).dot(d), 0.0, sideLength);
    const Vec cut = a + d * at;
    const bool bandFirst = bandEnd == k;
    const double bandLength = bandFirst ? at : sideLength - at;
    const double band =
        bandFirst ? seenInGreyOrHue(gray, colour, a, cut) : seenInGreyOrHue(gray, colour, cut, b);
    const double body =
        bandFirst ? seenInGreyOrHue(gray, colour, cut, b) : seenInGreyOrHue(gray, colour, a, cut);
    return (bandLength * band + (sideLength - bandLength) * body) / sideLength;
  };
  const size_t next = (side + 1) % 4, before = (side + 3) % 4, opposite = (side + 2) % 4;
  std::array<double, 4> seen{};
  seen[side] = seenInGreyOrHue(gray, colour, g[side], g[next]);
  seen[before] = split(before, side, side);
  seen[next] = split(next, next, next);
  seen[opposite] = seenInGreyOrHue(gray, colour, g[opposite], g[before]);
  Candidate result = grown;
  result.confidence = confidenceOf(seen);
  if (result.confidence < needed) return std::nullopt;
  return result;
}
}  // namespace

std::optional<Candidate> fittedInHue(const cv::Mat& gray, const ColourPicture& colour, const Outline& outline,
                                     double searchRadius, double minimumConfidence) {
  // Least difference in chroma between the two sides of every side: a card's paper against the desk's,
  // where the shades of one desk's tiles or cells differ less.
  constexpr double kLeastCardHue = 8;
  Outline c = clockwise(outline);
  // Fitted from afar twice: a coarse corner may lie farther off than one search reaches.
  for (double radius : {searchRadius, searchRadius, 2.5}) {
    std::array<Line, 4> lines;
    for (size_t i = 0; i < 4; ++i) {
      const Vec a = c[i], b = c[(i + 1) % 4];
      const auto hue = hueAround(gray, colour, a, b);
      if (!hue) return std::nullopt;
      const auto line = fittedSide(hue->levels, a - hue->origin, b - hue->origin, radius);
      if (!line) return std::nullopt;
      lines[i] = {line->point + hue->origin, line->direction};
    }
    Outline fitted;
    for (size_t i = 0; i < 4; ++i) {
      const auto p = intersect(lines[(i + 3) % 4], lines[i]);
      if (!p || length(*p - c[i]) > 2 * radius + 2) return std::nullopt;
      fitted[i] = *p;
    }
    c = clockwise(fitted);
  }
  std::array<double, 4> seen{};
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const auto hue = hueAround(gray, colour, a, b);
    if (!hue || hue->difference < kLeastCardHue) return std::nullopt;
    if (hueDifferenceAcross(colour, a, b, kHueTo, 2 * kHueTo) < kLeastCardHue) return std::nullopt;
    seen[i] = std::max(sideSeen(gray, a, b), sideSeen(hue->levels, a - hue->origin, b - hue->origin));
  }
  Candidate result;
  result.corners = c;
  result.confidence = confidenceOf(seen);
  if (result.confidence < minimumConfidence) return std::nullopt;
  return result;
}

Candidate grownInColour(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate,
                        double minimumConfidence) {
  // Farthest a side is moved, over the length of the sides beside it: a band can be a third of a card.
  constexpr double kFarthestGrowth = 0.5;
  // Nearest: closer changes are the side's own blur.
  constexpr int kNearest = 4;
  constexpr int kSamples = 24;
  // Widths of the areas either side of the farther edge whose hues are compared.
  constexpr int kAreaWidth = 4;
  // How much less well the grown outline may be seen than the one it grows from.
  constexpr double kGrowthConfidenceLoss = 0.1;
  // Least difference in chroma, past the desk's own lighter or darker, of a band of its own hue: a shadow is
  // told apart by its soft edge below, not by its hue.
  constexpr double kLeastBandHue = 7;
  // Most chroma by which a band's hue strays across it from its mean.
  constexpr double kEvenBandHue = 5;
  // Least grey by which a stripe of about the desk's hue is darker than the desk to be a band.
  constexpr float kDarkerBand = 20;
  Candidate best = candidate;
  best.corners = clockwise(best.corners);
  for (size_t i = 0; i < 4; ++i) {
    const Outline& c = best.corners;
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) continue;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec outward(d.y, -d.x);
    const double beside = 0.5 * (length(c[(i + 2) % 4] - b) + length(c[(i + 3) % 4] - a));
    const int reach = static_cast<int>(kFarthestGrowth * beside);
    if (reach <= kNearest + 2 * kAreaWidth) continue;
    // Mean chroma at each distance outside the side, and median grey: the grout or grain lines crossing a
    // band here and there do not shift it.
    std::vector<cv::Vec2d> profile(static_cast<size_t>(reach + kAreaWidth + 1), cv::Vec2d(0, 0));
    std::vector<float> greys(static_cast<size_t>(reach + kAreaWidth + 1), 0);
    std::array<float, kSamples> along{};
    for (int o = 1; o <= reach + kAreaWidth; ++o) {
      for (int j = 0; j < kSamples; ++j) {
        const Vec p = a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kSamples) + outward * static_cast<double>(o);
        const cv::Vec2f v = chromaAt(colour, p);
        profile[static_cast<size_t>(o)] += cv::Vec2d(v[0], v[1]) * (1.0 / kSamples);
        along[static_cast<size_t>(j)] = greyAt(gray, p);
      }
      std::nth_element(along.begin(), along.begin() + kSamples / 2, along.end());
      greys[static_cast<size_t>(o)] = along[kSamples / 2];
    }
    const auto mean = [&](int from, int to) {
      cv::Vec2d sum(0, 0);
      for (int o = from; o <= to; ++o) sum += profile[static_cast<size_t>(o)];
      return sum * (1.0 / (to - from + 1));
    };
    // The farther edge: where the hue of the stripe out from the side changes the most.
    int edge = 0;
    double largest = 0;
    for (int o = kNearest + kAreaWidth; o + kAreaWidth <= reach; ++o) {
      const double change = cv::norm(mean(o + 1, o + kAreaWidth) - mean(o - kAreaWidth, o - 1));
      if (change > largest) largest = change, edge = o;
    }
    if (edge == 0) continue;
    // The stripe is of another hue than the desk beyond.
    cv::Vec2d stripe = mean(kNearest, edge - 1);
    const cv::Vec2d beyond = mean(edge + 1, edge + kAreaWidth);
    // Of a hue only a little off the desk's, it is one band only if even across: a stripe of desk with a
    // coloured line of the desk's pattern in it differs as much on the mean.
    const auto even = [&] {
      for (int o = kNearest; o <= edge - 3; ++o) {
        if (cv::norm(profile[static_cast<size_t>(o)] - stripe) >= kEvenBandHue) return false;
      }
      return true;
    };
    const bool ofItsOwnHue =
        ofAnotherHue(stripe, beyond) || (ofAnotherHue(stripe, beyond, kLeastBandHue) && even());
    // Or, of about the desk's hue, it is far darker than the desk beyond its farther edge in grey: a band of
    // a deeper shade of the desk's colour, or a shadow, told apart below.
    float stripeGrey = 0;
    if (!ofItsOwnHue) {
      const auto greyMean = [&](int from, int to) {
        float sum = 0;
        for (int o = from; o <= to; ++o) sum += greys[static_cast<size_t>(o)];
        return sum / static_cast<float>(to - from + 1);
      };
      int greyEdge = 0;
      float rise = 0;
      for (int o = kNearest + kAreaWidth; o + kAreaWidth <= reach; ++o) {
        const float change = greyMean(o + 1, o + kAreaWidth) - greyMean(o - kAreaWidth, o - 1);
        if (change > rise) rise = change, greyEdge = o;
      }
      if (greyEdge == 0) continue;
      stripeGrey = greyMean(kNearest, greyEdge - 1);
      if (greyMean(greyEdge + 1, greyEdge + kAreaWidth) - stripeGrey < kDarkerBand) continue;
      edge = greyEdge;
      stripe = mean(kNearest, edge - 1);
    }
    // Nor is it of the hue, or the grey, of the desk along the outline's other sides: a stripe of desk up to
    // something else lying beside the object.
    bool deskBeside = false;
    double leastHueFromTheDesk = chromaAgainstDesk(stripe, beyond).rest;
    for (size_t k = 1; k < 4 && !deskBeside; ++k) {
      const Vec p = c[(i + k) % 4], q = c[(i + k + 1) % 4];
      const Vec e = (q - p) * (1.0 / std::max(length(q - p), 1e-9));
      const Vec out(e.y, -e.x);
      cv::Vec2d desk(0, 0);
      float deskGrey = 0;
      for (int j = 0; j < kSamples; ++j) {
        const Vec origin = p + (q - p) * (0.15 + 0.7 * (j + 0.5) / kSamples);
        for (int o = kNearest; o < kNearest + kAreaWidth; ++o) {
          const cv::Vec2f v = chromaAt(colour, origin + out * static_cast<double>(o));
          desk += cv::Vec2d(v[0], v[1]) * (1.0 / (kSamples * kAreaWidth));
          deskGrey += greyAt(gray, origin + out * static_cast<double>(o)) / (kSamples * kAreaWidth);
        }
      }
      deskBeside =
          ofItsOwnHue ? !ofAnotherHue(stripe, desk, kLeastBandHue) : deskGrey - stripeGrey < kDarkerBand;
      leastHueFromTheDesk = std::min(leastHueFromTheDesk, chromaAgainstDesk(stripe, desk).rest);
    }
    if (deskBeside) continue;
    const Line moved{a + outward * static_cast<double>(edge), d};
    const auto from = intersect({c[(i + 3) % 4], c[i] - c[(i + 3) % 4]}, moved);
    const auto to = intersect(moved, {c[(i + 1) % 4], c[(i + 2) % 4] - c[(i + 1) % 4]});
    if (!from || !to) continue;
    Outline wider = c;
    wider[i] = *from, wider[(i + 1) % 4] = *to;
    const auto refined = refine(gray, wider, 2.5);
    if (!refined) continue;
    // It must have stayed out there, not gone back to the side it grew from.
    if (area(refined->corners) - area(c) < 0.5 * edge * sideLength) continue;
    // Seen well enough in grey for an outline of its own, it may still fall short of the one it grows from
    // there, where its side in colour makes up for it.
    const double needed = std::max(minimumConfidence, best.confidence - kGrowthConfidenceLoss);
    std::optional<Candidate> seen = refined;
    if (seen->confidence < needed) seen = seenInColour(gray, colour, *refined, needed);
    if (!seen || seen->confidence < needed) seen = acrossDeskLines(gray, wider, needed);
    if (!seen || seen->confidence < needed) {
      Candidate turned = *refined;
      turned.corners = clockwise(turned.corners);
      seen = seenAcrossBandInHue(gray, colour, turned, c, i, needed);
    }
    if (!seen || seen->confidence < needed) continue;
    // A band's far side may lie along the grain of wood, which runs on past its corners as a stripe of desk's
    // far side does; of a hue past any shade of the desk's, beyond it and all round, it is no stripe of desk.
    const bool farFromTheDesk = ofItsOwnHue && leastHueFromTheDesk >= kLeastBandHue;
    if (!farFromTheDesk && takesInDeskStripe(gray, seen->corners, c, true)) continue;
    // Darker than the desk and soft, keeping the desk's hue, it is the object's shadow.
    if (takesInShadow(gray, colour, seen->corners, c)) continue;
    best = *seen;
    best.corners = clockwise(best.corners);
  }
  return best;
}

}  // namespace vorla::platform::rectangle_detection
