#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/vision/rectangle_detector_stages.h"
#include "platform/vision/rectangle_grey_sampler.h"

namespace vorla::platform::rectangle_detection {
namespace {

// Weakest luma step per pixel that still counts as an edge.
constexpr float kMinimumEdgeGradient = 1.5f;
// Weakest luma step per pixel on a side that counts as seeing the side there.
constexpr float kSupportGradient = 1.5f;
// Of the edges across a side, the outermost one nearly as strong as the strongest is taken for the
// object's own: printed frames, bands and photo boxes lie inside it.
constexpr float kOuterEdgeShare = 0.8f;
// A paper edge can be much weaker than a print just inside it (a dark frame on a pale note, a band on a
// card on a desk of its colour): the outermost edge of at least this share is tried too, and the one of
// the two that is better seen as a step between areas along the side wins.
constexpr float kWeakOuterEdgeShare = 0.3f;
// How much better the strongest edge across a side must be seen than the outer one to be taken instead.
constexpr double kClearlyBetterSeen = 0.15;
// Fits closer than this (pixels at the side's middle) are one fit.
constexpr double kSameFitDistance = 0.75;
// A side is seen where the mean luma just outside and just inside it differ by at least this much: a step
// between two areas, not a printed line on one.
constexpr float kMinimumStep = 3.0f;
// A side is not seen where its own edge is weaker than this share of an edge just outside it: it lies beside
// the object's edge, not on it. Texture on a desk beside a faint paper edge may come close to the paper's.
constexpr float kOutsideShare = 0.75f;
// Part of each side, at both ends, left out of edge fitting: rounded corners and corner blur.
constexpr double kCornerMargin = 0.08;
constexpr int kMinimumSamples = 12;
// Fewest neighbouring samples along a side whose steps share a sign for them to count.
constexpr int kShortestRun = 4;
// Or, broken up, this many of the samples within kAgreeingReach of it either way, itself included.
constexpr int kAgreeingReach = 3;
constexpr int kAgreeing = 5;
// Most samples between two stretches seen as the same step that count as seen when gaps are bridged: where
// lines cross a side at a slant, each hides it for a few samples.
constexpr int kBridgedGap = 6;
constexpr int kMaximumSamples = 64;

// How many of the points (xs[k], ys[k]) for k in [from, to) lie within `close` of the line through p along d.
size_t closeCount(const double* xs, const double* ys, size_t from, size_t to, Vec d, Vec p, double close) {
  size_t count = 0, k = from;
#ifdef VORLA_GREY_SAMPLER_SSE2
  // Two points at a time, in the same operations as one at a time below.
  const __m128d dx = _mm_set1_pd(d.x), dy = _mm_set1_pd(d.y), px = _mm_set1_pd(p.x), py = _mm_set1_pd(p.y);
  const __m128d limit = _mm_set1_pd(close), signBit = _mm_set1_pd(-0.0);
  __m128i hits = _mm_setzero_si128();
  for (; k + 2 <= to; k += 2) {
    const __m128d across = _mm_sub_pd(_mm_mul_pd(dx, _mm_sub_pd(_mm_loadu_pd(ys + k), py)),
                                      _mm_mul_pd(dy, _mm_sub_pd(_mm_loadu_pd(xs + k), px)));
    // Each lane's all-ones mask is -1.
    hits = _mm_sub_epi64(hits, _mm_castpd_si128(_mm_cmple_pd(_mm_andnot_pd(signBit, across), limit)));
  }
  count = static_cast<size_t>(_mm_cvtsi128_si64(hits) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(hits, hits)));
#endif
  for (; k < to; ++k) count += std::abs(d.x * (ys[k] - p.y) - d.y * (xs[k] - p.x)) <= close;
  return count;
}

// Something lying across or beside a side gives edge points off the side, too many for the fit below to
// drop when they run a third of its length. The line through two of the points that most others lie close
// to is the side's; points far from it are dropped first. A curled side strays a few pixels only.
void dropPointsOffTheMostPopularLine(std::vector<Vec>& points, std::vector<double>& xs,
                                     std::vector<double>& ys) {
  constexpr double kClose = 1.5;
  constexpr double kFar = 5;
  constexpr size_t kAnchors = 10;
  const size_t n = points.size();
  if (n < 2 * kAnchors) return;
  // Nothing to drop when every point lies close to the line through them all.
  Vec mean(0, 0);
  for (const auto& p : points) mean += p;
  mean *= 1.0 / static_cast<double>(n);
  double sxx = 0, sxy = 0, syy = 0;
  for (const auto& p : points) {
    const Vec q = p - mean;
    sxx += q.x * q.x, sxy += q.x * q.y, syy += q.y * q.y;
  }
  const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  const Vec direction(std::cos(angle), std::sin(angle));
  if (std::all_of(points.begin(), points.end(),
                  [&](const Vec& p) { return std::abs(cross(direction, p - mean)) <= kClose; }))
    return;
  // Coordinates apart, so that the counts below read two points at a time.
  xs.resize(n), ys.resize(n);
  for (size_t k = 0; k < n; ++k) xs[k] = points[k].x, ys[k] = points[k].y;
  size_t bestCount = 0;
  Line best{};
  for (size_t i = 0; i < kAnchors; ++i) {
    for (size_t j = i + kAnchors / 3; j < kAnchors; ++j) {
      const Vec p = points[i * n / kAnchors], q = points[j * n / kAnchors];
      const double l = length(q - p);
      if (l < 1) continue;
      const Line line{p, (q - p) * (1.0 / l)};
      // Counted a block at a time, stopping once this line can no longer beat the best one.
      constexpr size_t kBlock = 16;
      size_t count = 0;
      for (size_t from = 0; from < n && count + (n - from) > bestCount; from += kBlock)
        count +=
            closeCount(xs.data(), ys.data(), from, std::min(n, from + kBlock), line.direction, p, kClose);
      if (count > bestCount) bestCount = count, best = line;
    }
  }
  if (bestCount * 2 < n) return;
  std::erase_if(points,
                [&](const Vec& r) { return !(std::abs(cross(best.direction, r - best.point)) <= kFar); });
}

}  // namespace

std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints, double tolerance,
                            std::vector<double>& residuals, std::vector<double>& sorted) {
  dropPointsOffTheMostPopularLine(points, residuals, sorted);
  for (int round = 0; round < 3; ++round) {
    if (points.size() < minimumPoints) return std::nullopt;
    Vec mean(0, 0);
    for (const auto& p : points) mean += p;
    mean *= 1.0 / static_cast<double>(points.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& p : points) {
      const Vec q = p - mean;
      sxx += q.x * q.x, sxy += q.x * q.y, syy += q.y * q.y;
    }
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    const Line line{mean, {std::cos(angle), std::sin(angle)}};
    if (round == 2) return line;
    residuals.clear();
    for (const auto& p : points) residuals.push_back(std::abs(cross(line.direction, p - mean)));
    sorted.assign(residuals.begin(), residuals.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const double limit = std::max(tolerance * (round == 0 ? 1.5 : 0.75), 3.0 * sorted[sorted.size() / 2]);
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      if (residuals[i] <= limit) points[kept++] = points[i];
    }
    points.resize(kept);
  }
  return std::nullopt;
}

std::optional<Line> fitLine(std::vector<Vec>& points, size_t minimumPoints, double tolerance) {
  std::vector<double> residuals, sorted;
  return fitLine(points, minimumPoints, tolerance, residuals, sorted);
}

namespace {

// Grey-level derivatives across the side a -> b, along its inward normal, up to `radius` pixels either way.
struct SideProfiles {
  Vec normal;  // inward
  int samples = 0;
  int reach = 0;  // tap index of the side itself
  int taps = 0;
  int step = 1;              // the derivative's half-width in pixels
  int first = 0, last = -1;  // taps of the searched band
  std::vector<Vec> origins;
  std::vector<float> derivative;  // samples x taps; 0 outside the searched band
  std::vector<float> strongest;   // per sample, the largest derivative magnitude
};

template <class S>
std::optional<SideProfiles> profileSideWith(const S& sampler, Vec a, Vec b, double radius, int step) {
  const double sideLength = length(b - a);
  if (sideLength < 8) return std::nullopt;
  SideProfiles e;
  const Vec d = (b - a) * (1.0 / sideLength);
  e.normal = Vec(-d.y, d.x);
  e.samples = std::clamp(static_cast<int>(sideLength / 3), kMinimumSamples, kMaximumSamples);
  e.step = step;
  e.reach = static_cast<int>(std::ceil(radius)) + step;
  e.taps = 2 * e.reach + 1;
  e.derivative.assign(static_cast<size_t>(e.samples * e.taps), 0.0f);
  e.origins.resize(static_cast<size_t>(e.samples));
  e.strongest.resize(static_cast<size_t>(e.samples));
  std::vector<float> profile(static_cast<size_t>(e.taps));
  const float scale = 0.5f / static_cast<float>(step);
  // Derivatives are taken at taps first..last, a band about the side; only the grey levels they use are read.
  int first = e.taps, last = -1;
  for (int k = step; k + step < e.taps; ++k) {
    if (std::abs(k - e.reach) > radius) continue;
    first = std::min(first, k), last = std::max(last, k);
  }
  e.first = first, e.last = last;
  const int needFrom = first - step, needTo = last + step;
  std::vector<Vec> centres(static_cast<size_t>(std::max(0, needTo - needFrom + 1)));
  // Each centre's offset from its sample's origin, the same for every sample.
  std::vector<Vec> offsets(centres.size());
  for (int k = needFrom; k <= needTo; ++k)
    offsets[static_cast<size_t>(k - needFrom)] = e.normal * static_cast<double>(k - e.reach);
  for (int i = 0; i < e.samples; ++i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / e.samples;
    const Vec origin = a + (b - a) * t;
    e.origins[static_cast<size_t>(i)] = origin;
    for (size_t k = 0; k < centres.size(); ++k) centres[k] = origin + offsets[k];
    sampler.acrossEach(centres.data(), static_cast<int>(centres.size()), d,
                       profile.data() + std::max(0, needFrom));
    // Outside the band the row stays 0, which no strongest magnitude is below.
    float* row = &e.derivative[static_cast<size_t>(i * e.taps)];
    float strongest = 0;
    for (int k = first; k <= last; ++k) {
      row[k] = scale * (profile[static_cast<size_t>(k + step)] - profile[static_cast<size_t>(k - step)]);
      strongest = std::max(strongest, std::abs(row[k]));
    }
    e.strongest[static_cast<size_t>(i)] = strongest;
  }
  return e;
}

std::optional<SideProfiles> profileSide(const Sampler& sampler, Vec a, Vec b, double radius, int step) {
  const double reach = std::ceil(radius) + step;
  return sampler.readingSide(a, b, -reach, reach,
                             [&](const auto& s) { return profileSideWith(s, a, b, radius, step); });
}

// The outermost strong edge of one profile, as an offset from the side along the inward normal.
std::optional<double> outerEdge(const SideProfiles& e, int sample, float share) {
  const float* row = &e.derivative[static_cast<size_t>(sample * e.taps)];
  const float strongest = e.strongest[static_cast<size_t>(sample)];
  if (strongest < kMinimumEdgeGradient) return std::nullopt;
  const float enough = std::max(kMinimumEdgeGradient, share * strongest);
  // Outside the band every derivative is 0, short of `enough`.
  for (int k = e.first; k <= e.last; ++k) {
    const float c = std::abs(row[k]);
    if (c < enough || c < std::abs(row[k - 1]) || c < std::abs(row[k + 1])) continue;
    // A peak of the same sign; sub-pixel by a parabola through it and its neighbours.
    const float sign = row[k] > 0 ? 1.0f : -1.0f;
    const double l = sign * row[k - 1], m = sign * row[k], r = sign * row[k + 1];
    const double denominator = l - 2 * m + r;
    double offset = 0;
    if (denominator < 0) offset = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    return k - e.reach + offset;
  }
  return std::nullopt;
}

// Lines through the outermost edges of each profile of a side, for one share or another of the strongest.
class SideFits {
 public:
  explicit SideFits(const SideProfiles& e) : e_(e) {}

  std::optional<Line> fit(float share) {
    std::vector<Vec> points;
    points.reserve(static_cast<size_t>(e_.samples));
    for (int i = 0; i < e_.samples; ++i) {
      if (const auto offset = outerEdge(e_, i, share))
        points.push_back(e_.origins[static_cast<size_t>(i)] + e_.normal * *offset);
    }
    // Different shares often pick the same edges: those are fitted once.
    for (size_t j = 0; j < count_; ++j) {
      if (done_[j].first == points) return done_[j].second;
    }
    kept_.assign(points.begin(), points.end());
    const auto line =
        fitLine(kept_, static_cast<size_t>(std::max(6, e_.samples / 3)), e_.step, residuals_, sorted_);
    if (count_ < done_.size()) done_[count_++] = {std::move(points), line};
    return line;
  }

 private:
  const SideProfiles& e_;
  // Reused from fit to fit.
  std::vector<Vec> kept_;
  std::vector<double> residuals_, sorted_;
  std::array<std::pair<std::vector<Vec>, std::optional<Line>>, 3> done_;
  size_t count_ = 0;
};

// Share of the side a -> b seen as an edge on it: a strong enough derivative at the side with no stronger
// one just outside it, and a step in mean grey level between the areas a few pixels either side of it, or a
// little farther off (past a printed border just inside the edge). A thin printed line on a page has the
// same paper on both sides and shows no such step.
struct SideSupport {
  double share = 0;
  double strength = 0;
};

// Widest printed line looked for, pixels.
constexpr int kWidestPrintedLine = 16;
// The paper either side of a printed line differs by noise and shading only: at most this share of the
// line's own contrast. A desk beyond a page's dark border differs more.
constexpr float kSamePaper = 0.08f;

// Whether the edge at `origin` runs along a printed line on a surface of one grey: outside it a stripe with a
// sharp far edge, and beyond that the inside's grey again, as around the cells of a table or inside a
// banknote's printed frame. A shadow beside a page fades out softly, and the desk beyond a page's border is
// not the page's grey. A stripe lighter than the inside is no ink, though: it may be desk, between the object
// and a line of the desk's pattern about as grey as the object (a grid's line beside a card), past which the
// desk's grey comes back within a few pixels and stays; paper beyond a printed line goes on.
constexpr int kBeyondPrintedLine = 4;  // width of the area looked at past the line
// Grey past a line of the desk's pattern is the desk's again to within this share of the contrast, and
// another line of the pattern darkens it by at least this share.
constexpr float kDeskAgain = 0.25f;
constexpr float kNextLine = 0.5f;

// Grey levels at whole pixels along the normal through a point of a side, each read once: the checks of one
// point look at many of the same.
template <class S>
class AlongNormal {
 public:
  static constexpr int kFarthestOutside = kWidestPrintedLine + kBeyondPrintedLine + 2;
  static constexpr int kFarthestInside = 12;

  AlongNormal(const S& sampler, Vec origin, Vec normal)
      : sampler_(sampler), origin_(origin), normal_(normal) {
    known_.fill(false);
  }

  // At `k` pixels along the inward normal; outside for negative `k`.
  float at(int k) {
    const size_t index = static_cast<size_t>(k + kFarthestOutside);
    if (!known_[index / kBlock]) read(index / kBlock);
    return values_[index];
  }

 private:
  static constexpr size_t kCount = kFarthestOutside + kFarthestInside + 1;
  // Levels are read four neighbours at a time, as cheap as one.
  static constexpr size_t kBlock = 4;

  void read(size_t block) {
    const size_t first = block * kBlock, count = std::min(kBlock, kCount - first);
    Vec points[kBlock];
    for (size_t j = 0; j < count; ++j) {
      const int k = static_cast<int>(first + j) - kFarthestOutside;
      points[j] =
          k >= 0 ? origin_ + normal_ * static_cast<double>(k) : origin_ - normal_ * static_cast<double>(-k);
    }
    sampler_.atEach(points, static_cast<int>(count), &values_[first]);
    known_[block] = true;
  }

  const S& sampler_;
  Vec origin_, normal_;
  std::array<float, kCount> values_;
  std::array<bool, (kCount + kBlock - 1) / kBlock> known_;
};

template <class Line>
bool alongPrintedLine(Line& line, float edgeStrength) {
  constexpr int kBeyond = kBeyondPrintedLine;
  constexpr int kCount = kWidestPrintedLine + kBeyond + 3;
  float values[kCount];
  for (int k = 0; k < kCount; ++k) values[k] = line.at(-k);
  auto mean = [&](int from, int to) {
    float sum = 0;
    for (int k = from; k <= to; ++k) sum += values[k];
    return sum / static_cast<float>(to - from + 1);
  };
  float inner = 0;
  for (int k = 2; k <= 5; ++k) inner += line.at(k);
  inner /= 4;
  const float contrast = inner - mean(2, 3);
  if (std::abs(contrast) < kMinimumStep) return false;
  for (int k = 4; k <= kWidestPrintedLine; ++k) {
    // Going outward, the grey comes back towards the inside's over a sharp edge.
    const float back = (values[k + 1] - values[k - 1]) * 0.5f * (contrast > 0 ? 1.0f : -1.0f);
    if (back < 0.5f * edgeStrength) continue;
    if (std::abs(mean(k + 2, k + 1 + kBeyond) - inner) >= kSamePaper * std::abs(contrast)) return false;
    if (contrast > 0) return true;
    // Past a lone line the desk goes on; past a line of a fabric's stripes or a weave the next comes soon,
    // and the side may be one of the pattern's own edges.
    const float stripe = mean(2, 3);
    for (int m = k + 2 + kBeyond; m < kCount; ++m) {
      if (std::abs(values[m] - stripe) >= kDeskAgain * -contrast) continue;
      for (int n = m + 1; n < kCount; ++n) {
        if (values[n] - stripe < kNextLine * contrast) return true;
      }
      return false;
    }
    return true;
  }
  return false;
}

// Something lying across a side (a thumb holding a card, a paper on it) hides a stretch of it: there one grey
// lies on both sides of the line, and it is neither the object's grey beside the stretch, where the side is
// seen, nor the desk's. A stretch running into a corner, seen beside it on one side only, may be hidden too
// (a thumb over the corner), held to a stricter test. The number of hidden samples, whose `counted` are
// false; none when they would be over half the side, which is then not judged by the rest. Given
// `hiddenAt`, the hidden samples are marked there too.
template <class S>
int hiddenUnderSomething(const S& sampler, Vec a, Vec b, const std::vector<bool>& counted,
                         std::vector<bool>* hiddenAt = nullptr) {
  // Fewest samples in a hidden stretch, and seen samples on either side read for the greys beside it.
  constexpr int kShortestHidden = 3, kBeside = 4;
  // Where the greys inside and outside are read, pixels from the side.
  constexpr int kFrom = 3, kInsideTo = 10, kOutsideTo = 12;
  // Shares of the step between object and desk: how close the greys either side of a hidden stretch lie, and
  // how far the grey over it lies from the object's and, further, from the desk's: a stretch where the object
  // is missing must not pass for one where it is hidden.
  constexpr float kSameGrey = 0.3f, kOtherThanObject = 0.15f, kOtherThanDesk = 0.3f;
  // Share of a stretch's samples that must look covered.
  constexpr double kCovered = 0.6;
  const int samples = static_cast<int>(counted.size());
  const Vec d = (b - a) * (1.0 / length(b - a));
  const Vec normal(-d.y, d.x);
  int hidden = 0;
  const auto greys = [&](int i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / samples;
    const Vec origin = a + (b - a) * t;
    constexpr int kInsideCount = kInsideTo - kFrom + 1, kOutsideCount = kOutsideTo - kFrom + 1;
    Vec points[kInsideCount + kOutsideCount];
    for (int k = kFrom; k <= kInsideTo; ++k) points[k - kFrom] = origin + normal * static_cast<double>(k);
    for (int k = kFrom; k <= kOutsideTo; ++k)
      points[kInsideCount + k - kFrom] = origin - normal * static_cast<double>(k);
    float levels[kInsideCount + kOutsideCount];
    sampler.atEach(points, kInsideCount + kOutsideCount, levels);
    float inside = 0, outside = 0;
    for (int k = 0; k < kInsideCount; ++k) inside += levels[k];
    for (int k = 0; k < kOutsideCount; ++k) outside += levels[kInsideCount + k];
    return std::pair(inside / (kInsideTo - kFrom + 1), outside / (kOutsideTo - kFrom + 1));
  };
  for (int i = 0; i < samples;) {
    if (counted[static_cast<size_t>(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < samples && !counted[static_cast<size_t>(j)]) ++j;
    // The object's and the desk's greys where the side is seen, before the stretch and after it: each is held
    // against the stretch on its own, since the surroundings may change under whatever hides it.
    struct Beside {
      float object = 0, desk = 0;
      int count = 0;
    };
    std::array<Beside, 2> ends;
    for (int k = std::max(0, i - kBeside); k < std::min(samples, j + kBeside); ++k) {
      if ((k >= i && k < j) || !counted[static_cast<size_t>(k)]) continue;
      const auto [in, out] = greys(k);
      Beside& end = ends[k < i ? 0 : 1];
      end.object += in, end.desk += out, ++end.count;
    }
    const bool atStart = i == 0, atEnd = j == samples;
    bool clear = j - i >= kShortestHidden && !(atStart && atEnd);
    for (auto& end : ends) {
      if (!clear) break;
      if (end.count == 0) {
        clear = atStart || atEnd;
        continue;
      }
      end.object /= static_cast<float>(end.count), end.desk /= static_cast<float>(end.count);
      clear = std::abs(end.object - end.desk) >= 2 * kMinimumStep;
    }
    if (clear) {
      // Judged from one side only, a stretch has to lie further from the object's grey.
      const float otherThanObject = atStart || atEnd ? kOtherThanDesk : kOtherThanObject;
      int covered = 0;
      for (int k = i; k < j; ++k) {
        const auto [in, out] = greys(k);
        const float over = 0.5f * (in + out);
        bool hides = true;
        for (const auto& end : ends) {
          if (end.count == 0) continue;
          const float step = std::abs(end.object - end.desk);
          hides = hides && std::abs(in - out) < kSameGrey * step &&
                  std::abs(over - end.object) > otherThanObject * step &&
                  std::abs(over - end.desk) > kOtherThanDesk * step;
        }
        covered += hides;
      }
      if (covered >= kCovered * (j - i)) {
        hidden += j - i;
        if (hiddenAt) std::fill(hiddenAt->begin() + i, hiddenAt->begin() + j, true);
      }
    }
    i = j;
  }
  if (2 * hidden > samples) {
    if (hiddenAt) std::fill(hiddenAt->begin(), hiddenAt->end(), false);
    return 0;
  }
  return hidden;
}

template <class S>
SideSupport supportWith(const S& sampler, Vec a, Vec b, bool printedLines, bool stepsOnly, bool bridgingGaps,
                        SideSamples* out = nullptr) {
  // The edge may stray a pixel or two from the fitted line where the paper curls.
  constexpr int kNear = 2, kAround = 4;
  // With `stepsOnly`, a side is not seen where the grey goes on changing the edge's way well inside it, by at
  // least half the edge's derivative at every pixel from 3 to 6 in: a soft ramp (the fading far side of a
  // shadow beside the paper), not the sharp step of an edge.
  constexpr int kRampFrom = 3, kRampTo = 6;
  constexpr float kRampShare = 0.5f;
  constexpr int kInside = kNear + kRampTo + 2;
  // Inside and outside, from and to. A margin of paper outside a printed frame may be only a few pixels
  // wide where the desk beyond the side goes on; it is looked at only where lighter than the desk, so that
  // a shadow's darkest strip beside a page is not taken for it.
  constexpr std::array<std::array<int, 4>, 3> kStepRanges = {{{1, 3, 2, 5}, {2, 5, 2, 5}, {6, 12, 6, 12}}};
  const double sideLength = length(b - a);
  const Vec d = (b - a) * (1.0 / sideLength);
  const Vec normal(-d.y, d.x);
  const int samples = std::clamp(static_cast<int>(sideLength / 3), kMinimumSamples, kMaximumSamples);
  // Along a real side the step keeps its sign for long runs (it changes only where the surface beside the
  // page changes); across texture it flips from sample to sample. Only runs of one sign count.
  std::vector<int> signs(static_cast<size_t>(samples), 0);
  double strength = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / samples;
    const Vec origin = a + (b - a) * t;
    // No step can be seen where the outside is not in the picture (a side along its border would otherwise
    // be seen in texture running beside it).
    if (!sampler.contains(origin - normal * static_cast<double>(kNear + 1))) continue;
    // Grey levels across the side, read as far as the checks below get.
    float values[kAround + kInside + 2];
    std::array<Vec, kAround + kInside + 2> centres;
    int readFrom = kNear + 3, readTo = kNear + 2;
    const auto readRange = [&](int from, int to) {
      for (int k = from; k <= to; ++k) centres[k - from] = origin + normal * static_cast<double>(k);
      sampler.acrossEach(centres.data(), to - from + 1, d, values + from + kAround + 1);
    };
    const auto read = [&](int from, int to) {
      if (from < readFrom) readRange(from, readFrom - 1);
      if (to > readTo) readRange(readTo + 1, to);
      readFrom = std::min(readFrom, from), readTo = std::max(readTo, to);
    };
    read(-kNear - 2, kNear + 2);
    auto derivative = [&](int k) { return 0.5f * (values[k + 2 + kAround] - values[k + kAround]); };
    float near = 0, outside = 0, edge = 0;
    int nearest = kNear + 1, edgeAt = 0;
    for (int k = -kNear; k <= kNear; ++k) {
      const float c = std::abs(derivative(k));
      near = std::max(near, c);
      // The edge on the side is the peak closest to it, not a stronger print line just inside.
      if (c >= kSupportGradient && c >= std::abs(derivative(k - 1)) && c >= std::abs(derivative(k + 1)) &&
          std::abs(k) < nearest) {
        nearest = std::abs(k), edge = derivative(k), edgeAt = k;
      }
    }
    strength += std::abs(derivative(0));
    if (near < kSupportGradient || edge == 0) continue;
    read(-kAround - 1, kNear + 2);
    for (int k = -kAround; k < -kNear; ++k) outside = std::max(outside, std::abs(derivative(k)));
    if (near < kOutsideShare * outside) continue;
    // The step goes the way the edge does: dark print a little inside a page must not turn it round.
    const float sign = edge > 0 ? 1.0f : -1.0f;
    bool ramp = stepsOnly;
    for (int k = edgeAt + kRampFrom; k <= edgeAt + kRampTo && ramp; ++k) {
      read(k - 1, k + 1);
      ramp = sign * derivative(k) >= kRampShare * std::abs(edge);
    }
    if (ramp) continue;
    float step = 0;
    AlongNormal<S> line(sampler, origin, normal);
    for (const auto& [from, to, outerFrom, outerTo] : kStepRanges) {
      if (from == 1 && sign < 0) continue;
      float inner = 0, outer = 0;
      for (int k = from; k <= to; ++k) inner += line.at(k);
      for (int k = outerFrom; k <= outerTo; ++k) outer += line.at(-k);
      step = std::max(step, sign * (inner / static_cast<float>(to - from + 1) -
                                    outer / static_cast<float>(outerTo - outerFrom + 1)));
    }
    if (step < kMinimumStep) continue;
    if (printedLines && alongPrintedLine(line, near)) continue;
    signs[static_cast<size_t>(i)] = static_cast<int>(sign);
  }
  std::vector<bool> counted(static_cast<size_t>(samples), false);
  for (int i = 0; i < samples;) {
    int j = i;
    while (j < samples && signs[static_cast<size_t>(j)] == signs[static_cast<size_t>(i)]) ++j;
    if (signs[static_cast<size_t>(i)] != 0 && j - i >= kShortestRun)
      std::fill(counted.begin() + i, counted.begin() + j, true);
    i = j;
  }
  // Where something crosses the side (a line of the desk's pattern, a stroke of print reaching the edge), the
  // step is lost or flips for a sample or two and breaks the run; the side's own step still holds most of the
  // samples around.
  for (int i = kAgreeingReach; i + kAgreeingReach < samples; ++i) {
    const int sign = signs[static_cast<size_t>(i)];
    if (sign == 0 || counted[static_cast<size_t>(i)]) continue;
    int agreeing = 0;
    for (int j = i - kAgreeingReach; j <= i + kAgreeingReach; ++j)
      agreeing += signs[static_cast<size_t>(j)] == sign;
    counted[static_cast<size_t>(i)] = agreeing >= kAgreeing;
  }
  if (bridgingGaps) {
    int last = -1;
    for (int i = 0; i < samples; ++i) {
      if (!counted[static_cast<size_t>(i)]) continue;
      if (last >= 0 && i - last - 1 <= kBridgedGap &&
          signs[static_cast<size_t>(i)] == signs[static_cast<size_t>(last)])
        std::fill(counted.begin() + last + 1, counted.begin() + i, true);
      last = i;
    }
  }
  const auto supported = std::count(counted.begin(), counted.end(), true);
  if (out) out->hidden.assign(counted.size(), false);
  const int hidden =
      printedLines ? hiddenUnderSomething(sampler, a, b, counted, out ? &out->hidden : nullptr) : 0;
  if (out) {
    out->at.clear();
    for (int i = 0; i < samples; ++i)
      out->at.push_back(a + (b - a) * (kCornerMargin + (1 - 2 * kCornerMargin) * (i + 0.5) / samples));
    out->seen = counted;
    out->steps = signs;
  }
  return {static_cast<double>(supported) / (samples - hidden), strength / samples};
}

}  // namespace

struct RememberedSides::Memory {
  // A side by its ends, to the bit, and how it is judged.
  struct Key {
    std::array<uint64_t, 4> ends;
    unsigned way;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& key) const {
      size_t h = key.way;
      for (const uint64_t e : key.ends) h = (h ^ e) * 0x100000001b3ULL + (h >> 29);
      return h;
    }
  };
  struct Judged {
    SideSupport support;
    SideSamples samples;
  };

  cv::Mat gray;
  std::unordered_map<Key, Judged, Hash> sides;
};

namespace {

thread_local RememberedSides::Memory* tRememberedSides = nullptr;

SideSupport support(const Sampler& sampler, Vec a, Vec b, bool printedLines = false, bool stepsOnly = false,
                    bool bridgingGaps = false, SideSamples* out = nullptr) {
  // Farthest any check of a point of the side reads, outside and inside, pixels.
  constexpr double kOutside = AlongNormal<Sampler>::kFarthestOutside;
  constexpr double kInside = AlongNormal<Sampler>::kFarthestInside;
  const auto judge = [&](SideSamples* samples) {
    return sampler.readingSide(a, b, -kOutside, kInside, [&](const auto& s) {
      return supportWith(s, a, b, printedLines, stepsOnly, bridgingGaps, samples);
    });
  };
  RememberedSides::Memory* memory = tRememberedSides;
  if (!memory || !sampler.reads(memory->gray)) return judge(out);
  RememberedSides::Memory::Key key{
      {}, (printedLines ? 1u : 0u) | (stepsOnly ? 2u : 0u) | (bridgingGaps ? 4u : 0u)};
  const double ends[4] = {a.x, a.y, b.x, b.y};
  std::memcpy(key.ends.data(), ends, sizeof ends);
  auto [at, fresh] = memory->sides.try_emplace(key);
  // Its samples are kept too: they cost little beside judging it.
  if (fresh) at->second.support = judge(&at->second.samples);
  if (out) *out = at->second.samples;
  return at->second.support;
}

// With `weighOuterEdges`, a weaker edge outside the strong one is weighed against it (on a picture at the
// scale that support() is meant for).
std::optional<Outline> fitOutline(const Sampler& sampler, const Outline& corners, double radius, int step,
                                  bool weighOuterEdges) {
  std::array<Line, 4> lines;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = corners[i], b = corners[(i + 1) % 4];
    const auto side = profileSide(sampler, a, b, radius, step);
    if (!side) return std::nullopt;
    SideFits fits(*side);
    auto line = fits.fit(kOuterEdgeShare);
    const auto outer = weighOuterEdges ? fits.fit(kWeakOuterEdgeShare) : std::nullopt;
    if (!line) line = outer;
    if (!line) return std::nullopt;
    const Vec middle = (a + b) * 0.5;
    const auto offset = [&](const Line& l) { return cross(l.direction, middle - l.point); };
    // The fits for different shares are often the same line: each is looked at once.
    std::array<std::pair<Line, double>, 3> looked;
    size_t lookedCount = 0;
    const auto seen = [&](const Line& l) {
      for (size_t j = 0; j < lookedCount; ++j) {
        const Line& m = looked[j].first;
        if (m.point == l.point && m.direction == l.direction) return looked[j].second;
      }
      auto onto = [&](Vec p) { return l.point + l.direction * (p - l.point).dot(l.direction); };
      const double share = support(sampler, onto(a), onto(b)).share;
      if (lookedCount < looked.size()) looked[lookedCount++] = {l, share};
      return share;
    };
    std::optional<double> lineSeen;
    // Ties go to the outer fit.
    if (outer && std::abs(offset(*outer) - offset(*line)) > kSameFitDistance) {
      const double outerSeen = seen(*outer), innerSeen = seen(*line);
      if (outerSeen >= innerSeen) line = outer;
      lineSeen = std::max(outerSeen, innerSeen);
    }
    if (weighOuterEdges) {
      // Another object's edge just outside the side, as strong as the paper's, takes the outermost fits
      // off it: the strongest edge is tried too, and taken only when clearly better seen.
      const auto strongest = fits.fit(1.0f);
      if (strongest && std::abs(offset(*strongest) - offset(*line)) > kSameFitDistance) {
        if (!lineSeen) lineSeen = seen(*line);
        if (*lineSeen + kClearlyBetterSeen < 1 && seen(*strongest) > *lineSeen + kClearlyBetterSeen)
          line = strongest;
      }
    }
    lines[i] = *line;
  }
  Outline fitted;
  for (size_t i = 0; i < 4; ++i) {
    const auto corner = intersect(lines[(i + 3) % 4], lines[i]);
    if (!corner) return std::nullopt;
    fitted[i] = *corner;
  }
  return fitted;
}

// The sides looked for within `searchRadius`, then fitted more closely; clockwise.
std::optional<Outline> fittedOutline(const Sampler& sampler, const Outline& outline, double searchRadius) {
  Outline corners = clockwise(outline);
  for (double radius : {searchRadius, 2.5}) {
    const auto fitted = fitOutline(sampler, corners, radius, 1, true);
    if (!fitted) return std::nullopt;
    corners = clockwise(*fitted);
  }
  return corners;
}

// A fitted outline judged side by side. With `stepsOnly`, a side is not seen where it lies on a soft ramp
// (see support()). None as soon as the outline cannot reach `minimumConfidence` even with the sides not yet
// looked at fully seen.
std::optional<Candidate> judgedOutline(const Sampler& sampler, const Outline& corners, bool stepsOnly,
                                       double minimumConfidence, bool bridgingGaps) {
  double minimum = 1, sum = 0, strength = 0;
  for (size_t i = 0; i < 4; ++i) {
    const SideSupport side =
        support(sampler, corners[i], corners[(i + 1) % 4], true, stepsOnly, bridgingGaps);
    minimum = std::min(minimum, side.share), sum += side.share, strength += side.strength / 4;
    // Summed in the same order as the confidence itself, so that this bound is never below it.
    double reachable = sum;
    for (size_t j = i + 1; j < 4; ++j) reachable += 1;
    if (0.25 * minimum + 0.75 * reachable / 4 < minimumConfidence) return std::nullopt;
  }
  return Candidate{corners, 0.25 * minimum + 0.75 * sum / 4, strength};
}

std::optional<Candidate> refineOutline(const cv::Mat& gray, const Outline& outline, double searchRadius,
                                       bool stepsOnly, double minimumConfidence, bool bridgingGaps = false) {
  const Sampler sampler(gray);
  const auto corners = fittedOutline(sampler, outline, searchRadius);
  if (!corners) return std::nullopt;
  return judgedOutline(sampler, *corners, stepsOnly, minimumConfidence, bridgingGaps);
}

// How far the side through `corner` along `along` (unit, pointing out of the outline) goes on as an edge past
// the corner, up to `reach` pixels: the farthest point up to which at least `share` of the line is seen as an
// edge between two areas, the inside being towards `normal`. None when it stops at the corner.
std::optional<double> continuationEnd(const Sampler& sampler, Vec corner, Vec along, Vec normal, int reach,
                                      double share) {
  // The edge may stray a pixel or two from the line.
  constexpr int kNear = 2;
  // The end is where the edge stops, not where sparse texture beyond it has not yet brought the share down:
  // the last stretch this long up to it must be seen as well.
  constexpr int kLastStretch = 8;
  std::array<bool, kLastStretch> recent{};
  int seen = 0, recentSeen = 0;
  std::optional<double> end;
  for (int t = 1; t <= reach; ++t) {
    const Vec p = corner + along * static_cast<double>(t);
    if (!sampler.contains(p)) break;
    float values[2 * kNear + 3];
    Vec centres[2 * kNear + 3];
    for (int k = -kNear - 1; k <= kNear + 1; ++k)
      centres[k + kNear + 1] = p + normal * static_cast<double>(k);
    sampler.acrossEach(centres, 2 * kNear + 3, along, values);
    float edge = 0;
    for (int k = -kNear; k <= kNear; ++k) {
      const float g = 0.5f * (values[k + kNear + 2] - values[k + kNear]);
      if (std::abs(g) > std::abs(edge)) edge = g;
    }
    bool here = false;
    if (std::abs(edge) >= kSupportGradient) {
      float inner = 0, outer = 0;
      for (int k = 2; k <= 5; ++k) {
        inner += sampler.at(p + normal * static_cast<double>(k));
        outer += sampler.at(p - normal * static_cast<double>(k));
      }
      here = (edge > 0 ? 1.0f : -1.0f) * (inner - outer) / 4 >= kMinimumStep;
    }
    seen += here;
    bool& slot = recent[static_cast<size_t>(t % kLastStretch)];
    recentSeen += static_cast<int>(here) - static_cast<int>(slot);
    slot = here;
    // Well past where it stopped: nothing farther can bring the share back.
    if (t > 2 * kLastStretch && seen < 0.5 * t) break;
    if (here && seen >= share * t && recentSeen >= share * std::min(t, kLastStretch)) end = t;
  }
  return end;
}

}  // namespace

std::optional<Candidate> refine(const cv::Mat& gray, const Outline& outline, double searchRadius,
                                double minimumConfidence, bool bridgingGaps) {
  return refineOutline(gray, outline, searchRadius, false, minimumConfidence, bridgingGaps);
}

std::optional<Outline> fittedToEdges(const cv::Mat& gray, const Outline& outline, double searchRadius) {
  return fittedOutline(Sampler(gray), outline, searchRadius);
}

std::optional<Candidate> judged(const cv::Mat& gray, const Outline& fitted, double minimumConfidence,
                                bool bridgingGaps) {
  return judgedOutline(Sampler(gray), fitted, false, minimumConfidence, bridgingGaps);
}

Candidate grown(const cv::Mat& gray, const Candidate& candidate, double minimumConfidence,
                const SeenOtherwise& seenOtherwise, double confidenceLoss, bool shortOfTheBorder) {
  // Farther still, over the longer of the side and those beside it, when the sides beside it run on straight
  // as edges out to the farther edge: the rest of a card found by its band alone.
  constexpr double kFarthestContinuation = 3;
  // Share of each side's run past the corner that must be seen as an edge for that.
  constexpr double kContinuationSeen = 0.8;
  // Farthest apart the two sides' ends may be, over the farther: the far side is about parallel.
  constexpr double kEndsApart = 0.3;
  // Where the sides stop is found to a few pixels only.
  constexpr double kContinuationRadius = 4;
  // Share of a stripe's width that the sides beside must run on across for it to be part of the object.
  constexpr double kStripeCrossed = 0.7;
  // Greys either side of a line of a desk's pattern differ by less than this share of the line's contrast.
  constexpr float kDeskShadeShare = 0.5f;
  // Nearest, in pixels: closer edges are the side's own blur, refinement's business.
  constexpr int kNearestGrowth = 3;
  constexpr int kGrowthSamples = 24;
  // Farther edges tried per side, outermost first.
  constexpr size_t kGrowthTries = 3;
  // Share of the samples along a side whose derivative must agree for a farther edge to be tried: an edge
  // runs the whole side, texture does not.
  constexpr double kGrowthAgreement = 0.5;
  // Least share of a farther edge's derivative that the grey keeps rising by at every pixel between the side
  // and it for the stripe to be taken for a shadow's ramp.
  constexpr float kShadowShare = 0.25f;
  // Weakest contrast of a printed line with the paper beside it.
  constexpr float kPrintedLineContrast = 20.0f;
  // Least width, in pixels, of the desk past a farther edge that shows what lies there: a few threads of a
  // weave or lines of grain, past the few pixels the edge's blur takes.
  constexpr double kDeskPastInSight = 12;
  const Sampler sampler(gray);
  // A grown outline judged in grey, steps only, then seen otherwise: what is seen so beyond grey is added to
  // what grey sees, so that a side on a soft ramp stays unseen. The side moved, `side`, must be seen in grey
  // for at least kMovedSideSeen of it: a thumb hides less of a band's edge than that, while a side moved
  // off the object onto the thumb's own edge is seen there only.
  const auto seenAlsoOtherwise = [&](const Outline& wider, size_t side) -> std::optional<Candidate> {
    constexpr double kMovedSideSeen = 0.5;
    auto steps = refineOutline(gray, wider, 2.5, true, 0);
    if (!steps) return std::nullopt;
    const Outline fitted = clockwise(steps->corners);
    if (support(sampler, fitted[side], fitted[(side + 1) % 4], true, true).share < kMovedSideSeen)
      return std::nullopt;
    const auto plain = judgedOutline(sampler, steps->corners, false, 0, false);
    const auto seen = seenOtherwise(*steps, 0);
    if (!plain || !seen) return std::nullopt;
    steps->confidence += std::max(0.0, seen->confidence - plain->confidence);
    return steps;
  };
  Candidate best = candidate;
  best.corners = clockwise(best.corners);
  // How well the outline grown from is seen, otherwise too: an outline grown and seen otherwise is held to
  // that, not to what grey alone sees of the one it grew from.
  std::optional<double> seenOtherwiseBefore;
  const auto bestSeenOtherwise = [&] {
    if (!seenOtherwiseBefore) {
      const auto seen = seenOtherwise(best, 0);
      seenOtherwiseBefore = seen ? std::max(seen->confidence, best.confidence) : best.confidence;
    }
    return *seenOtherwiseBefore;
  };
  // A side moved out to where the sides beside it stop makes them much longer, and may have a border beyond
  // it: it and those looked at before it are looked at once more.
  size_t looks = 4;
  for (size_t k = 0; k < looks; ++k) {
    const size_t i = k % 4;
    const Outline& c = best.corners;
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) continue;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);  // inward
    const double beside = 0.5 * (length(c[(i + 2) % 4] - b) + length(c[(i + 3) % 4] - a));
    const int reach = static_cast<int>(kFarthestGrowth * beside);
    if (reach <= kNearestGrowth + 1) continue;
    // The points along the side that farther edges are looked for from.
    const auto sampleOrigin = [&](int j) { return a + (b - a) * (0.15 + 0.7 * (j + 0.5) / kGrowthSamples); };
    // Mean grey at a distance outside the side.
    const auto greyAt = [&](double distance) {
      float sum = 0;
      for (int j = 0; j < kGrowthSamples; ++j) sum += sampler.across(sampleOrigin(j) - normal * distance, d);
      return sum / kGrowthSamples;
    };
    // Mean derivative into the outline at each distance outside the side, and how many samples agree.
    std::vector<float> mean(static_cast<size_t>(reach + 1), 0.0f);
    std::vector<int> rising(mean.size(), 0), falling(mean.size(), 0);
    std::vector<float> values(static_cast<size_t>(reach + 3));
    std::vector<Vec> centres(static_cast<size_t>(reach + 3 - kNearestGrowth));
    for (int j = 0; j < kGrowthSamples; ++j) {
      const Vec origin = sampleOrigin(j);
      for (int o = kNearestGrowth - 1; o <= reach + 1; ++o)
        centres[static_cast<size_t>(o - kNearestGrowth + 1)] = origin - normal * static_cast<double>(o);
      sampler.acrossEach(centres.data(), static_cast<int>(centres.size()), d, &values[kNearestGrowth - 1]);
      for (int o = kNearestGrowth; o <= reach; ++o) {
        const float g = 0.5f * (values[static_cast<size_t>(o - 1)] - values[static_cast<size_t>(o + 1)]);
        mean[static_cast<size_t>(o)] += g / kGrowthSamples;
        rising[static_cast<size_t>(o)] += g >= kMinimumEdgeGradient;
        falling[static_cast<size_t>(o)] += g <= -kMinimumEdgeGradient;
      }
    }
    std::vector<int> tries;
    for (int o = reach - 1; o > kNearestGrowth && tries.size() < kGrowthTries; --o) {
      const auto at = [&](int k) { return std::abs(mean[static_cast<size_t>(k)]); };
      const int agreeing =
          mean[static_cast<size_t>(o)] > 0 ? rising[static_cast<size_t>(o)] : falling[static_cast<size_t>(o)];
      if (at(o) >= kMinimumEdgeGradient && at(o) >= at(o - 1) && at(o) > at(o + 1) &&
          agreeing >= kGrowthAgreement * kGrowthSamples) {
        tries.push_back(o);
      }
    }
    // Whether both sides beside run on as edges past the corners for most of `o` pixels.
    const Vec u1 = (c[i] - c[(i + 3) % 4]) * (1.0 / std::max(length(c[i] - c[(i + 3) % 4]), 1e-9));
    const Vec u2 =
        (c[(i + 1) % 4] - c[(i + 2) % 4]) * (1.0 / std::max(length(c[(i + 1) % 4] - c[(i + 2) % 4]), 1e-9));
    const auto acrossStripe = [&](int o) {
      const auto end1 = continuationEnd(sampler, c[i], u1, Vec(-u1.y, u1.x), o, kContinuationSeen);
      const auto end2 = continuationEnd(sampler, c[(i + 1) % 4], u2, Vec(u2.y, -u2.x), o, kContinuationSeen);
      return end1 && end2 && std::min(*end1, *end2) >= kStripeCrossed * o;
    };
    // Whether the desk past a farther edge `o` pixels out is in sight, short of the picture's border, for
    // kDeskPastInSight pixels all along the side.
    const auto deskPastInSight = [&](int o) {
      for (int j = 0; j < kGrowthSamples; ++j) {
        if (!sampler.contains(sampleOrigin(j) - normal * (o + kDeskPastInSight))) return false;
      }
      return true;
    };
    bool grew = false;
    for (const int o : tries) {
      // Not onto the far side of a soft shadow: from the paper's edge out to there the grey rises all the
      // way, where a border or a margin of paper is flat up to a sharp far edge.
      const auto at = [&](int x) { return mean[static_cast<size_t>(x)]; };
      bool ramp = o >= kNearestGrowth + 6 && at(o) < 0;
      for (int x = kNearestGrowth + 2; x <= o - 2 && ramp; ++x) ramp = at(x) <= kShadowShare * at(o);
      if (ramp) continue;
      if (o <= kWidestPrintedLine) {
        // Not across a printed line: past a thin stripe, the inside's grey again.
        const float inside = greyAt(-3.0), stripe = greyAt(0.5 * o), beyond = greyAt(o + 3.0);
        if (std::abs(beyond - inside) < kSamePaper * std::abs(stripe - inside)) continue;
      }
      // A side on a printed frame is seen as well as the paper's own faint edge past the margin around it,
      // or better: when the stripe crossed is a line and then paper of the inside's grey, up to an edge, the
      // paper goes on and only needs to be seen well enough.
      bool paperMargin = false;
      if (o <= kWidestPrintedLine) {
        const float inside = greyAt(-4.0), margin = greyAt(o - 2.0);
        float line = 0;
        for (int x = -2; x <= o - 3; ++x) line = std::max(line, std::abs(greyAt(x) - inside));
        paperMargin = line >= kPrintedLineContrast && std::abs(margin - inside) < kSamePaper * line &&
                      std::abs(greyAt(o + 3.0) - margin) >= kMinimumStep;
      }
      if (!paperMargin) {
        // Not out onto a line of the desk's pattern (a ruled line, a tile's grout beside a card): the stripe
        // crossed is then the desk, of the grey past the line (tiles differ a little in shade), where a band
        // or a border is part of the object and runs up to its edge with no line between. Such a stripe is
        // taken for part of the object only when the sides beside run on across it as edges.
        const float stripe = (greyAt(0.3 * o) + greyAt(0.5 * o) + greyAt(0.7 * o)) / 3;
        // Past a line up to a few pixels wide whose near edge this may be.
        float beyond = greyAt(o + 3.0);
        if (const float farther = greyAt(o + 6.0); std::abs(farther - stripe) < std::abs(beyond - stripe))
          beyond = farther;
        float line = 0;
        for (int x = o - 1; x <= o + 4; ++x) {
          const float g = greyAt(x);
          if ((g - stripe) * (g - beyond) > 0)
            line = std::max(line, std::min(std::abs(g - stripe), std::abs(g - beyond)));
        }
        if (std::abs(stripe - beyond) < std::max(kMinimumStep, kDeskShadeShare * line) && !acrossStripe(o))
          continue;
        // Past the picture's border its last row is repeated, as flat as a surface beyond an object's edge:
        // the last thread of a weave or line of grain before the border would pass for one, and a sliver of
        // desk past an edge tells no more. There, only sides running on across the stripe make it the
        // object's.
        if (shortOfTheBorder && !deskPastInSight(o) && !acrossStripe(o)) continue;
      }
      const Line moved{a - normal * static_cast<double>(o), d};
      const Line before{c[(i + 3) % 4], c[i] - c[(i + 3) % 4]};
      const Line after{c[(i + 1) % 4], c[(i + 2) % 4] - c[(i + 1) % 4]};
      const auto from = intersect(before, moved), to = intersect(moved, after);
      if (!from || !to) continue;
      Outline wider = c;
      wider[i] = *from, wider[(i + 1) % 4] = *to;
      // A side moved out must land on a step: the fading far edge of a soft shadow is no side.
      const double needed =
          paperMargin ? minimumConfidence : std::max(minimumConfidence, best.confidence - confidenceLoss);
      auto refined = refineOutline(gray, wider, 2.5, true, needed);
      if ((!refined || refined->confidence < needed) && seenOtherwise) {
        refined = seenAlsoOtherwise(wider, i);
        const double neededOtherwise =
            paperMargin ? needed : std::max(needed, bestSeenOtherwise() - confidenceLoss);
        if (refined && refined->confidence < neededOtherwise) refined.reset();
      }
      if (!refined || refined->confidence < needed) continue;
      // It must have stayed out there, not gone back to the side it grew from.
      if (area(refined->corners) - area(c) < 0.5 * o * sideLength) continue;
      best = *refined;
      seenOtherwiseBefore.reset();
      grew = true;
      break;
    }
    if (grew) continue;
    // Else out to where the sides beside it stop being edges, when both go on past its corners: the side is a
    // line across one object (a band's inner edge), not its end.
    const int farthest = static_cast<int>(kFarthestContinuation * std::max(beside, sideLength));
    const auto end1 = continuationEnd(sampler, c[i], u1, Vec(-u1.y, u1.x), farthest, kContinuationSeen);
    const auto end2 =
        continuationEnd(sampler, c[(i + 1) % 4], u2, Vec(u2.y, -u2.x), farthest, kContinuationSeen);
    // Nearer edges are borders and shadows, for the tries above; the two ends lie on one straight side.
    if (!end1 || !end2 || std::min(*end1, *end2) <= kWidestPrintedLine ||
        std::abs(*end1 - *end2) > kEndsApart * std::max(*end1, *end2))
      continue;
    Outline wider = c;
    wider[i] = c[i] + u1 * *end1, wider[(i + 1) % 4] = c[(i + 1) % 4] + u2 * *end2;
    // Both sides running on straight to a farther edge show the object goes on: its far edge (a dark band
    // on a dark desk) need only be seen as well as asked.
    const double needed = minimumConfidence;
    const auto refined = refine(gray, wider, kContinuationRadius, needed);
    if (!refined || refined->confidence < needed) continue;
    if (area(refined->corners) - area(c) < 0.5 * (area(wider) - area(c))) continue;
    best = *refined;
    seenOtherwiseBefore.reset();
    if (k < 4) looks = 5 + i;
  }
  return best;
}

namespace {

// Whether the line from `start` along `along` (unit) for `stretch` pixels is one of many parallel stripes
// (the grain of a wooden desk), not the edge of a surface: within a few stripes' widths either side of it the
// grey swings back to that of the other side, where something lying across an object keeps its own grey
// farther than that on one side at least.
bool amongParallelStripes(const Sampler& sampler, Vec start, Vec along, int stretch) {
  // Each side's own grey, 2 to kNearSurface pixels off the line, and how far out the swing back is looked
  // for.
  constexpr int kNearSurface = 6;
  constexpr int kWide = 24;
  // Share of the step across the line by which each side's grey must swing back.
  constexpr float kSwingBack = 0.5f;
  // How far past the greys either side, over the step, the stripes' greys may go; a line the grain only
  // hints at (about one grey either side) still has stripes of this much contrast.
  constexpr float kOvershoot = 0.75f;
  constexpr float kLeastContrast = 10.0f;
  const Vec normal(-along.y, along.x);
  std::array<float, 2 * kWide + 1> profile{};
  for (int k = -kWide; k <= kWide; ++k) {
    float sum = 0;
    for (int t = 0; t < stretch; ++t)
      sum += sampler.at(start + along * static_cast<double>(t) + normal * static_cast<double>(k));
    profile[static_cast<size_t>(k + kWide)] = sum / static_cast<float>(stretch);
  }
  const auto at = [&](int k) { return profile[static_cast<size_t>(k + kWide)]; };
  float left = 0, right = 0;
  for (int k = 2; k <= kNearSurface; ++k) left += at(k), right += at(-k);
  left /= kNearSurface - 1, right /= kNearSurface - 1;
  const float step = left - right;
  if (step == 0) return false;
  // How far each side's grey comes back towards the other's beyond its own stretch, over the step.
  float leftBack = 0, rightBack = 0;
  for (int k = kNearSurface + 1; k <= kWide; ++k) {
    leftBack = std::max(leftBack, (left - at(k)) / step);
    rightBack = std::max(rightBack, (at(-k) - right) / step);
  }
  // Stripes of one pattern keep to about the greys of the two either side; print on an object beside its
  // edge (lines of text along it) swings far past the desk's grey.
  const float overshoot = kOvershoot * std::max(std::abs(step), kLeastContrast);
  const float lowest = std::min(left, right) - overshoot, highest = std::max(left, right) + overshoot;
  const bool withinPattern =
      std::all_of(profile.begin(), profile.end(), [&](float g) { return g >= lowest && g <= highest; });
  return withinPattern && leftBack >= kSwingBack && rightBack >= kSwingBack;
}

}  // namespace

bool takesInDeskStripe(const cv::Mat& gray, const Outline& outer, const Outline& inner,
                       bool stripeOfItsOwnHue) {
  // How far past its ends the moved side is looked along, over its length and at least in pixels.
  constexpr double kStretch = 0.15;
  constexpr int kShortestStretch = 12;
  // Farther across a stripe of its own hue: a band's far side may run on past its corners a little way in
  // grey (the card's shadow, a rounded corner's blur), where a line of the desk goes on across the desk.
  constexpr double kStretchPastABand = 0.375;
  // Share of that stretch it must run on across as an edge, and share of the run seen.
  constexpr double kRunOn = 0.5;
  constexpr double kSeen = 0.6;
  // Greys of two stretches of desk differ by less than this share of the object's contrast with the desk.
  constexpr float kDeskShade = 0.5f;
  constexpr double kNarrowestStripe = 8;
  const Outline o = clockwise(outer), c = clockwise(inner);
  for (size_t i = 0; i < 4; ++i) {
    // The corners left in place.
    const double tolerance = sameCornerTolerance(length(c[(i + 1) % 4] - c[i]));
    for (size_t k = 0; k < 4; ++k) {
      // The other three sides stay where they are, this one moved out by a stripe's width at both ends.
      if (length(o[(k + 2) % 4] - c[(i + 2) % 4]) > tolerance ||
          length(o[(k + 3) % 4] - c[(i + 3) % 4]) > tolerance)
        continue;
      const Vec a = o[k], b = o[(k + 1) % 4];
      const double sideLength = length(b - a);
      if (sideLength < 8) return false;
      const Vec d = (b - a) * (1.0 / sideLength);
      const Vec normal(-d.y, d.x);  // inward
      // A narrow stripe is a margin or the side's own blur, its grey not the desk's.
      const double stripeWidth = std::min((c[i] - a).dot(normal), (c[(i + 1) % 4] - a).dot(normal));
      if (stripeWidth < kNarrowestStripe) return false;
      const int reach =
          std::max(kShortestStretch,
                   static_cast<int>((stripeOfItsOwnHue ? kStretchPastABand : kStretch) * sideLength));
      const Sampler sampler(gray);
      // The stripe taken in is of the desk's grey beyond the side (past a line a few pixels wide), where a
      // band or a border differs from the desk around the object.
      const auto greyAt = [&](double distance) {
        float sum = 0;
        for (int j = 1; j < 16; ++j) sum += sampler.at(a + (b - a) * (j / 16.0) - normal * distance);
        return sum / 15;
      };
      // Across all of it: a printed line in a margin is as dark as a dark desk.
      const float inside = greyAt(-stripeWidth - 4), justBeyond = greyAt(4), farther = greyAt(8);
      for (const double share : {0.3, 0.5, 0.7}) {
        const float stripe = greyAt(-share * stripeWidth);
        const float beyond =
            std::abs(justBeyond - stripe) < std::abs(farther - stripe) ? justBeyond : farther;
        if (std::abs(stripe - beyond) >= std::max(kMinimumStep, kDeskShade * std::abs(stripe - inside)))
          return false;
      }
      const auto before = continuationEnd(sampler, a, -d, normal, reach, kSeen);
      const auto after = continuationEnd(sampler, b, d, normal, reach, kSeen);
      // A line of the desk's pattern runs on past the object; an object's own edge ends at its corners.
      if (!before || !after || std::min(*before, *after) < kRunOn * reach) return false;
      // The grain of wood runs on past anything lying on it, a band as well as a stripe of desk: where the
      // stripe's hue says it is no desk, a line that is one of many parallel stripes past both ends is grain.
      return !stripeOfItsOwnHue || !amongParallelStripes(sampler, a, -d, static_cast<int>(*before)) ||
             !amongParallelStripes(sampler, b, d, static_cast<int>(*after));
    }
  }
  return false;
}

namespace {

// How a side's line is judged past a corner: from a few pixels on, past the corner's blur.
constexpr int kPastCorner = 3;
// Share of the stretch looked along where an edge of one sign lies on the line (within a pixel) for the side
// to run on.
constexpr double kRunOnShare = 0.8;
// An edge there is at least this share of the outline's own edges, and no weaker than noise: another
// object's edge against the desk may be faint in grey.
constexpr double kRunOnEdgeShare = 0.15;
constexpr float kWeakestRunOnEdge = 2.0f;
// Mean grey step between the areas 2 to kFar pixels either side of the line: an edge between two surfaces
// steps by this much or more, a line of the desk's pattern (grain, a weave, a grid's line) by far less.
constexpr int kFar = 6;
constexpr double kSurfaceStep = 12;

// Mean grey step between the areas 2 to kFar pixels either side of the line through `start` along `along`
// (unit), over its pixels `first` to `first + count`, into the side that `normal` points to.
double stepBetweenSurfaces(const Sampler& sampler, Vec start, Vec along, Vec normal, int first, int count,
                           int from = 2, int to = kFar) {
  double step = 0;
  // The pairs, in and out, are read a few at a time.
  constexpr int kPairs = 8;
  Vec points[2 * kPairs];
  float levels[2 * kPairs];
  for (int t = first; t < first + count; ++t) {
    const Vec p = start + along * static_cast<double>(t);
    for (int k0 = from; k0 <= to; k0 += kPairs) {
      const int pairs = std::min(kPairs, to - k0 + 1);
      for (int j = 0; j < pairs; ++j) {
        const Vec off = normal * static_cast<double>(k0 + j);
        points[2 * j] = p + off, points[2 * j + 1] = p - off;
      }
      sampler.atEach(points, 2 * pairs, levels);
      for (int j = 0; j < pairs; ++j) step += levels[2 * j] - levels[2 * j + 1];
    }
  }
  return step / (count * (to - from + 1));
}

// Where the areas either side of a line are read again, farther out: past a thin line of a pattern lying
// just off the line looked along (a grid's line beside a card's side) the paper is alike on both sides,
// while two surfaces go on differing.
constexpr int kFartherFrom = kFar + 3, kFartherTo = kFar + 9;
// Share of the near step that the farther step keeps on an edge between two surfaces.
constexpr double kStepKeptFarther = 0.75;

// Whether the near step `step` across the line is kept farther out, the same way.
bool steppedFartherToo(const Sampler& sampler, Vec start, Vec along, Vec normal, int first, int count,
                       double step) {
  const double farther =
      stepBetweenSurfaces(sampler, start, along, normal, first, count, kFartherFrom, kFartherTo);
  return farther * step > 0 && std::abs(farther) >= kStepKeptFarther * std::abs(step);
}

// Mean grey `from` to `to` pixels off the line from `start` along `along` (unit) for `count` pixels, to the
// side that `normal` points to; by default the surface stepBetweenSurfaces() reads.
float greyBeside(const Sampler& sampler, Vec start, Vec along, Vec normal, int count, int from = 2,
                 int to = kFar) {
  float sum = 0;
  constexpr int kBlock = 8;
  Vec points[kBlock];
  float levels[kBlock];
  for (int t = 0; t < count; ++t) {
    for (int k0 = from; k0 <= to; k0 += kBlock) {
      const int n = std::min(kBlock, to - k0 + 1);
      for (int j = 0; j < n; ++j)
        points[j] = start + along * static_cast<double>(t) + normal * static_cast<double>(k0 + j);
      sampler.atEach(points, n, levels);
      for (int j = 0; j < n; ++j) sum += levels[j];
    }
  }
  return sum / static_cast<float>(count * (to - from + 1));
}

// The grey of the surface either side of a thin line (the grout between tiles) from `start` along `along`
// (unit) for `stretch` pixels, across which the surfaces beside it step by `nearStep`
// (stepBetweenSurfaces()); none when the line is the edge of a surface. A few pixels past the line's width
// either side the greys are about the same, where something lying across an object keeps a grey of its own on
// one side. Near the line, a side of the profile may take in the line itself and step far more.
std::optional<float> besideAThinLine(const Sampler& sampler, Vec start, Vec along, int stretch,
                                     double nearStep) {
  // Past the widest grout on the refining copy.
  constexpr int kFarFrom = 9, kFarTo = 14;
  // Share of the near step that the far greys may still differ by: tiles differ a little in shade.
  constexpr float kFarShare = 0.5f;
  const Vec normal(-along.y, along.x);
  const float left = greyBeside(sampler, start, along, normal, stretch, kFarFrom, kFarTo);
  const float right = greyBeside(sampler, start, along, -normal, stretch, kFarFrom, kFarTo);
  if (std::abs(left - right) >= kFarShare * std::abs(nearStep)) return std::nullopt;
  return (left + right) / 2;
}

// The mean grey step across a side's line past a corner: as stepBetweenSurfaces() reads it, and taken the
// way the line's edges step.
struct StepPast {
  double raw = 0, edgesWay = 0;
};

// Whether the side's line goes on as an edge between two surfaces past `corner` along `along` (unit, out of
// the outline) for `stretch` pixels, with edges at least `enough` on it; if so, `surfaceStep` (when given)
// takes the step across it.
bool runsOnPast(const Sampler& sampler, Vec corner, Vec along, int stretch, float enough,
                StepPast* surfaceStep = nullptr) {
  const Vec normal(-along.y, along.x);
  int rising = 0, falling = 0;
  for (int t = kPastCorner; t < kPastCorner + stretch; ++t) {
    const Vec p = corner + along * static_cast<double>(t);
    // Nothing is known past the picture's border.
    if (!sampler.contains(p - normal * (kFar + 1.0)) || !sampler.contains(p + normal * (kFar + 1.0)))
      return false;
    const float edge = edgeOnLine(sampler, p, along);
    rising += edge >= enough;
    falling += edge <= -enough;
    // Too few left to make up the share.
    if (std::max(rising, falling) + (kPastCorner + stretch - 1 - t) < kRunOnShare * stretch) return false;
  }
  if (std::max(rising, falling) < kRunOnShare * stretch) return false;
  const double sign = rising >= falling ? 1 : -1;
  const double step = stepBetweenSurfaces(sampler, corner, along, normal, kPastCorner, stretch);
  if (sign * step < kSurfaceStep) return false;
  if (surfaceStep) *surfaceStep = {step, sign * step};
  return true;
}

float runOnEdge(const Candidate& candidate) {
  return std::max(kWeakestRunOnEdge, static_cast<float>(kRunOnEdgeShare * candidate.edgeStrength));
}

}  // namespace

bool sideRunsOnPast(const cv::Mat& gray, const Candidate& candidate, Vec corner, Vec along, int stretch) {
  return runsOnPast(Sampler(gray), corner, along, stretch, runOnEdge(candidate));
}

bool partsTwoHuesPast(const ColourPicture& colour, Vec corner, Vec along, int run) {
  // Least difference in mean chroma between the two surfaces the line parts past the corner: a line of a
  // desk's grain parts a lighter and a darker stretch of one hue.
  constexpr double kOtherHue = 8;
  const Vec normal(-along.y, along.x);
  cv::Vec2d difference(0, 0);
  int count = 0;
  for (int t = kPastCorner; t < kPastCorner + run; t += 2) {
    const Vec p = corner + along * static_cast<double>(t);
    for (int k = 2; k <= kFar; k += 2) {
      const cv::Vec2f left = chromaAt(colour, p + normal * static_cast<double>(k));
      const cv::Vec2f right = chromaAt(colour, p - normal * static_cast<double>(k));
      difference += cv::Vec2d(left[0] - right[0], left[1] - right[1]);
      ++count;
    }
  }
  return count > 0 && cv::norm(difference * (1.0 / count)) >= kOtherHue;
}

bool hiddenInPart(const cv::Mat& gray, const Candidate& candidate, bool throughBothCorners) {
  // How far past a corner a side's line is looked along, over the side's length and at least in pixels.
  constexpr double kStretch = 0.2;
  constexpr int kShortestStretch = 12;
  const Sampler sampler(gray);
  const Outline c = clockwise(candidate.corners);
  const float enough = runOnEdge(candidate);
  // How many times a line of the desk's pattern (wood's grain, a tile's grout) a side must step to be taken
  // for an object's edge along that line, judged along the side but its ends (corners and their blur).
  constexpr double kOwnEdgeOverLine = 1.5;
  constexpr double kSideEnds = 0.1;
  // Least difference in grey between an object's inside along a side lying on a thin line of the desk (a
  // grout line) and the desk either side of that line past the corner: a tile beside the line differs from
  // the tiles past the corner by their shades only.
  constexpr float kOwnSurface = 15;
  // Whether the side a -> b runs on past `corner`, one of its ends, along `along`. Where the line running on
  // is a line of the desk's pattern (one of many parallel stripes of wood's grain, or a thin line between
  // tiles alike either side of it, the object's inside unlike them), it is no edge of something lying across
  // when the side itself steps far more than it does: the side is then the object's own edge, lying along
  // the line. An outline's side out on a line of the desk's pattern, with a stripe of desk inside, steps no
  // more than the line.
  const auto runsOn = [&](Vec a, Vec b, Vec corner, Vec along, double sideLength) {
    const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * sideLength));
    StepPast past;
    if (!runsOnPast(sampler, corner, along, stretch, enough, &past)) return false;
    const double lineStep = past.edgesWay;
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec sideStart = a + d * (kSideEnds * sideLength);
    const int sideCount = std::max(1, static_cast<int>((1 - 2 * kSideEnds) * sideLength));
    const Vec inward(-d.y, d.x);
    const double ownStep = stepBetweenSurfaces(sampler, sideStart, d, inward, 0, sideCount);
    // A thin line of the desk's pattern just off the side's line past the corner (the paper alike either side
    // of it a little farther out), while the side steps more and parts two surfaces: a line of squared or
    // ruled paper running on beside a card's edge, nothing lying across the card.
    constexpr double kOwnEdgeOverThinLine = 1.2;
    const Vec normal(-along.y, along.x);
    if (std::abs(ownStep) >= kOwnEdgeOverThinLine * lineStep &&
        !steppedFartherToo(sampler, corner, along, normal, kPastCorner, stretch, past.raw) &&
        steppedFartherToo(sampler, sideStart, d, inward, 0, sideCount, ownStep))
      return false;
    if (std::abs(ownStep) < kOwnEdgeOverLine * lineStep) return true;
    const Vec pastCorner = corner + along * static_cast<double>(kPastCorner);
    if (amongParallelStripes(sampler, pastCorner, along, stretch)) return false;
    const auto desk = besideAThinLine(sampler, pastCorner, along, stretch, past.raw);
    return !desk || std::abs(greyBeside(sampler, sideStart, d, inward, sideCount) - *desk) < kOwnSurface;
  };
  for (size_t i = 0; i < 4; ++i) {
    if (length(c[(i + 1) % 4] - c[i]) < 8) return false;
  }
  // Per side (corner i to corner i + 1), whether it runs on back past its first corner, and past its second;
  // each looked at only when asked.
  std::array<std::optional<bool>, 4> back, on;
  const auto runsOnAt = [&](size_t i, bool second) {
    std::optional<bool>& known = second ? on[i] : back[i];
    if (!known) {
      const Vec a = c[i], b = c[(i + 1) % 4];
      const double sideLength = length(b - a);
      const Vec d = (b - a) * (1.0 / sideLength);
      known = second ? runsOn(a, b, b, d, sideLength) : runsOn(a, b, a, -d, sideLength);
    }
    return *known;
  };
  // The side is the edge of the object lying across: it runs on past one of its corners at least, and at the
  // other either it does or the hidden object's own edge, beside it, runs on out from under it. A side that
  // only has the sides beside it running on past both its ends is a line across one object instead.
  for (size_t i = 0; i < 4; ++i) {
    const auto backPast = [&] { return runsOnAt(i, false); };
    const auto onPast = [&] { return runsOnAt(i, true); };
    if (throughBothCorners) {
      if (backPast() && onPast()) return true;
      continue;
    }
    if ((backPast() || onPast()) && (backPast() || runsOnAt((i + 3) % 4, true)) &&
        (onPast() || runsOnAt((i + 1) % 4, false)))
      return true;
  }
  return false;
}

namespace {

// How far from a corner a side is looked along for it to be seen up to the corner, in pixels.
constexpr int kFromCorner = 12;

// Whether the side leaving `corner` along `along` (unit) is seen as an edge right from the corner on, past
// its blur, with edges at least `enough` on it.
bool seenFrom(const Sampler& sampler, Vec corner, Vec along, float enough) {
  int seen = 0;
  for (int t = kPastCorner; t < kPastCorner + kFromCorner; ++t)
    seen += std::abs(edgeOnLine(sampler, corner + along * static_cast<double>(t), along)) >= enough;
  return seen >= kRunOnShare * kFromCorner;
}

}  // namespace

bool everyCornerMet(const cv::Mat& gray, const Candidate& candidate) {
  const Sampler sampler(gray);
  const Outline c = clockwise(candidate.corners);
  const float enough = runOnEdge(candidate);
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[(i + 3) % 4], b = c[i], e = c[(i + 1) % 4];
    if (length(a - b) < kFromCorner || length(e - b) < kFromCorner) return false;
    if (!seenFrom(sampler, b, (a - b) * (1.0 / length(a - b)), enough) ||
        !seenFrom(sampler, b, (e - b) * (1.0 / length(e - b)), enough))
      return false;
  }
  return true;
}

bool partOfALargerShape(const cv::Mat& gray, const ColourPicture& colour, const Candidate& candidate) {
  // How far past a corner the side's line must go on, over the outline's shorter side and at least in pixels.
  constexpr double kStretch = 1.0;
  constexpr int kShortestStretch = 12;
  // Where the surfaces either side of the line are read the second time, over the outline's shorter side.
  constexpr double kFarShare = 0.5;
  const Sampler sampler(gray);
  const Outline c = clockwise(candidate.corners);
  double shorter = INFINITY;
  for (size_t i = 0; i < 4; ++i) shorter = std::min(shorter, length(c[(i + 1) % 4] - c[i]));
  if (shorter < 8) return false;
  const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * shorter));
  const float enough = runOnEdge(candidate);
  // Surfaces as large as the outline, not a line up to a dozen pixels wide (a mug's rim, a cable) or a thumb
  // lying along it: the areas farther out either side, as far as half the outline's shorter side, still
  // differ by a surface's step, the same way round.
  const int farFrom = std::max(2 * kFar, static_cast<int>(kFarShare * shorter));
  const int farTo = std::max(4 * kFar, farFrom + 2 * kFar);
  const auto partsTwoSurfaces = [&](Vec corner, Vec along, int run) {
    const Vec normal(-along.y, along.x);
    double near = 0, far = 0;
    for (int t = kPastCorner; t < kPastCorner + run; t += 2) {
      const Vec p = corner + along * static_cast<double>(t);
      for (int k = 2; k <= kFar; ++k)
        near +=
            sampler.at(p + normal * static_cast<double>(k)) - sampler.at(p - normal * static_cast<double>(k));
      for (int k = farFrom; k <= farTo; k += 2)
        far +=
            sampler.at(p + normal * static_cast<double>(k)) - sampler.at(p - normal * static_cast<double>(k));
    }
    const int samples = (run + 1) / 2;
    near /= samples * (kFar - 1), far /= samples * ((farTo - farFrom) / 2 + 1);
    return (near > 0 ? far : -far) >= kSurfaceStep;
  };
  // What lies outside the side goes on past the corner: the larger shape itself, or the desk beside it.
  // Another object's edge that happens to lie in line with a document's side has something else beyond it.
  const Vec centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
  const auto outsideGoesOn = [&](Vec corner, Vec along, double sideLength, int run) {
    Vec outward(-along.y, along.x);
    if (outward.dot(centre - corner) > 0) outward = -outward;
    const int reach = std::min(run, static_cast<int>(sideLength / 2));
    double beside = 0, past = 0;
    for (int t = kPastCorner; t < kPastCorner + reach; ++t) {
      for (int k = 2; k <= kFar; ++k) {
        beside += sampler.at(corner - along * static_cast<double>(t) + outward * static_cast<double>(k));
        past += sampler.at(corner + along * static_cast<double>(t) + outward * static_cast<double>(k));
      }
    }
    return reach > 0 && std::abs(beside - past) / (reach * (kFar - 1)) < kSurfaceStep;
  };
  // A larger shape may go on out of the picture: a line running on up to the border is looked at as far as
  // it is in sight, when that is at least this share of the way.
  constexpr double kInSightShare = 0.5;
  const auto runsOn = [&](Vec corner, Vec along, double sideLength) {
    const Vec normal(-along.y, along.x);
    int inSight = 0;
    while (inSight < stretch) {
      const Vec p = corner + along * static_cast<double>(kPastCorner + inSight);
      if (!sampler.contains(p - normal * (kFar + 1.0)) || !sampler.contains(p + normal * (kFar + 1.0))) break;
      ++inSight;
    }
    if (inSight < std::max(static_cast<double>(kShortestStretch), kInSightShare * stretch)) return false;
    return runsOnPast(sampler, corner, along, inSight, enough) && partsTwoSurfaces(corner, along, inSight) &&
           partsTwoHuesPast(colour, corner, along, inSight) &&
           outsideGoesOn(corner, along, sideLength, inSight);
  };

  // The corner is where two edges meet: the other side there is seen right up to it. A side fitted a little
  // off an object's own onto an edge beside it ends where neither is.
  const auto seenFromCorner = [&](Vec corner, Vec along) { return seenFrom(sampler, corner, along, enough); };
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[(i + 3) % 4], b = c[i], e = c[(i + 1) % 4];
    // Corner b, with the side a -> b running on past it, or the side b -> e running on back past it.
    const Vec in = (a - b) * (1.0 / length(a - b)), out = (e - b) * (1.0 / length(e - b));
    const double before = length(a - b), after = length(e - b);
    if ((runsOn(b, -in, before) && seenFromCorner(b, out)) ||
        (runsOn(b, -out, after) && seenFromCorner(b, in)))
      return true;
  }
  return false;
}

// Whether lines crossing the sides go on across them: a grid's lines cross a block of its cells, where a
// desk's pattern stops at an object lying on it. Along each side the grey just outside and just inside rise
// and fall together then.
bool crossedLikeAGrid(const Sampler& sampler, const Outline& c) {
  constexpr double kOffset = 5;
  // Correlations of the two strips above which a side is crossed, below which it is an object's edge.
  constexpr double kCrossed = 0.6;
  constexpr double kNotCrossed = 0.3;
  // Strips flatter than this (grey levels, standard deviation) say nothing.
  constexpr double kFlat = 2.5;
  int crossed = 0, notCrossed = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);
    const int samples = static_cast<int>(0.8 * sideLength);
    if (samples < 16) continue;
    // Changes along the strips, not their levels: light falling off across both is no line.
    double so = 0, si = 0, soo = 0, sii = 0, soi = 0;
    int n = 0;
    double lastOut = 0, lastIn = 0;
    bool have = false;
    for (int j = 0; j < samples; j += 2) {
      const Vec p = a + d * (0.1 * sideLength + j);
      const Vec out = p - normal * kOffset, in = p + normal * kOffset;
      if (!sampler.contains(out - normal * 2.0) || !sampler.contains(in + normal * 2.0)) {
        have = false;
        continue;
      }
      const Vec points[6] = {out, out - normal, out - normal * 2.0, in, in + normal, in + normal * 2.0};
      float levels[6];
      sampler.atEach(points, 6, levels);
      const double o = (levels[0] + levels[1] + levels[2]) / 3;
      const double e = (levels[3] + levels[4] + levels[5]) / 3;
      if (have) {
        const double dOut = o - lastOut, dIn = e - lastIn;
        so += dOut, si += dIn, soo += dOut * dOut, sii += dIn * dIn, soi += dOut * dIn, ++n;
      }
      lastOut = o, lastIn = e, have = true;
    }
    if (n < 8) continue;
    const double vo = soo / n - (so / n) * (so / n), vi = sii / n - (si / n) * (si / n);
    if (vo < kFlat * kFlat || vi < kFlat * kFlat) continue;
    const double correlation = (soi / n - (so / n) * (si / n)) / std::sqrt(vo * vi);
    crossed += correlation >= kCrossed;
    notCrossed += correlation < kNotCrossed;
  }
  return crossed >= 2 && notCrossed == 0;
}

// Whether lines of the grid run straight across the outline from side to side both ways, as inside a block
// of tiles: a document's print stops short of its edges, and a band across it runs one way only. Lines are
// looked for between each pair of opposite sides, away from them (borders and printed frames lie near them).
bool linedAcrossLikeAGrid(const Sampler& sampler, const Outline& c, float enough) {
  // Share of a line's length, and of each of its ends, seen as an edge for it to run across.
  constexpr double kAcrossShare = 0.8;
  constexpr double kEndShare = 0.6;
  constexpr double kEnd = 0.1;
  // Part of the way from one side to the other where lines are looked for.
  constexpr double kFrom = 0.12;
  constexpr int kNear = 2;
  for (size_t i = 0; i < 2; ++i) {
    // Lines from side 3 + i to side 1 + i, between side i and the side across from it.
    const Vec a0 = c[i], b0 = c[(i + 1) % 4], a1 = c[(i + 3) % 4], b1 = c[(i + 2) % 4];
    const double apart = 0.5 * (length(a1 - a0) + length(b1 - b0));
    const double along = 0.5 * (length(b0 - a0) + length(b1 - a1));
    if (apart < 16 || along < 16) return false;
    const int samples = static_cast<int>(along / 2);
    // One line across is enough; a line is given up once too few samples are left to make up its share.
    const double leastSeen = kAcrossShare * samples;
    bool lined = false;
    for (double s = kFrom; s <= 1 - kFrom && !lined; s += 1 / apart) {
      const Vec a = a0 + (a1 - a0) * s, b = b0 + (b1 - b0) * s;
      const Vec d = (b - a) * (1.0 / length(b - a));
      int seen = 0, seenFirst = 0, seenLast = 0;
      for (int j = 0; j < samples; ++j) {
        const double t = (j + 0.5) / samples;
        const Vec p = a + (b - a) * t;
        const bool here = std::abs(edgeOnLine(sampler, p, d, kNear)) >= enough;
        seen += here;
        seenFirst += here && t < kEnd;
        seenLast += here && t > 1 - kEnd;
        if (seen + (samples - 1 - j) < leastSeen) break;
      }
      const double endSamples = kEnd * samples;
      lined = seen >= leastSeen && seenFirst >= kEndShare * endSamples && seenLast >= kEndShare * endSamples;
    }
    if (!lined) return false;
  }
  return true;
}

RunOnPastCorners::RunOnPastCorners(const cv::Mat& gray, const Candidate& candidate)
    : gray_(gray), corners_(clockwise(candidate.corners)) {
  // How far past each corner the side's line is looked along, over the side's length, and at least.
  constexpr double kStretch = 0.15;
  constexpr int kShortestStretch = 12;
  // Where two lines of a grid cross, the one across hides the other for a few pixels past the corner.
  constexpr int kCrossing = 4;
  // Share of that stretch where an edge lies on the line (within a pixel or two) for the line to run on.
  constexpr double kRunOnShare = 0.7;
  // An edge there is at least this share of the outline's own edges, and no weaker than noise.
  constexpr double kEdgeShare = 0.35;
  constexpr float kWeakestEdge = 3.0f;
  // The edge may stray this far across the line.
  constexpr int kNear = 2;
  const Sampler sampler(gray);
  const Outline& c = corners_;
  enough_ = std::max(kWeakestEdge, static_cast<float>(kEdgeShare * candidate.edgeStrength));
  for (size_t i = 0; i < 4; ++i) {
    const Vec a = c[i], b = c[(i + 1) % 4];
    const double sideLength = length(b - a);
    if (sideLength < 8) {
      tooShort_ = true;
      return;
    }
    const Vec d = (b - a) * (1.0 / sideLength);
    const Vec normal(-d.y, d.x);
    const int stretch = std::max(kShortestStretch, static_cast<int>(kStretch * sideLength));
    for (const auto& [end, along] : {std::pair{b, d}, std::pair{a, -d}}) {
      int seen = 0, t = kCrossing;
      for (; t < stretch + kCrossing; ++t) {
        const Vec p = end + along * static_cast<double>(t);
        if (!sampler.contains(p - normal * (kNear + 1.0)) || !sampler.contains(p + normal * (kNear + 1.0)))
          break;
        seen += std::abs(edgeOnLine(sampler, p, along, kNear)) >= enough_;
      }
      // A corner with little room past it in the picture says nothing.
      const int room = t - kCrossing;
      if (room < std::max(kShortestStretch, stretch / 3)) continue;
      ++looked_;
      runningOn_ += seen >= kRunOnShare * room;
      seenPast_ += seen, roomPast_ += room;
    }
  }
}

bool RunOnPastCorners::likeAGrid(double overallShare) const {
  if (tooShort_) return false;
  if (looked_ >= 3 && 4 * runningOn_ >= 3 * looked_) return true;
  // Or past all the corners looked at taken together: where a grid's lines cross, one may be broken for
  // longer than the crossing (grout of another shade, a tile's chipped edge), which no side's end of an
  // object makes up for.
  if (looked_ >= 3 && seenPast_ >= overallShare * roomPast_) return true;
  if (!linedOrCrossed_) {
    // Corners near the picture's border leave little to look at past them (a block of tiles filling the
    // frame, or cut off by the border on one or two sides): with no room past half of them or more, inside.
    constexpr int kRunsPastCorners = 8;
    const Sampler sampler(gray_);
    linedOrCrossed_ = (2 * looked_ <= kRunsPastCorners && linedAcrossLikeAGrid(sampler, corners_, enough_)) ||
                      crossedLikeAGrid(sampler, corners_);
  }
  return *linedOrCrossed_;
}

bool runsOnLikeAGrid(const cv::Mat& gray, const Candidate& candidate, double overallShare) {
  return RunOnPastCorners(gray, candidate).likeAGrid(overallShare);
}

std::optional<Outline> refineAtFullResolution(const cv::Mat& gray, const Outline& outline, int factor) {
  const Sampler sampler(gray);
  const Outline corners = clockwise(outline);
  const double radius = 1.5 * factor + 1;
  const auto fitted = fitOutline(sampler, corners, radius, std::max(1, factor / 2), false);
  if (!fitted) return std::nullopt;
  for (size_t i = 0; i < 4; ++i) {
    if (length((*fitted)[i] - corners[i]) > 2 * radius) return std::nullopt;
  }
  return clockwise(*fitted);
}

std::optional<Line> fittedSide(const cv::Mat& gray, Vec a, Vec b, double searchRadius) {
  const auto side = profileSide(Sampler(gray), a, b, searchRadius, 1);
  if (!side) return std::nullopt;
  return SideFits(*side).fit(kOuterEdgeShare);
}

SideSamples sideSamples(const cv::Mat& gray, Vec a, Vec b) {
  SideSamples samples;
  if (length(b - a) < 8) return samples;
  support(Sampler(gray), a, b, true, false, false, &samples);
  return samples;
}

RememberedSides::RememberedSides(const cv::Mat& gray)
    : memory_(std::make_unique<Memory>()), outer_(tRememberedSides) {
  memory_->gray = gray;
  tRememberedSides = memory_.get();
}

RememberedSides::~RememberedSides() {
  tRememberedSides = outer_;
}

double sideSeen(const cv::Mat& gray, Vec a, Vec b) {
  if (length(b - a) < 8) return 0;
  return support(Sampler(gray), a, b, true).share;
}

}  // namespace vorla::platform::rectangle_detection
